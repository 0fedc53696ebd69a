// Renders the program's small boxes into PNG files, offscreen, as the
// desktop frames them: a title bar is drawn above each window, its title
// cut with "..." where the window is too narrow for it. The boxes are the
// real ones of the dialog service, each caught once it is on screen: the
// "Create a new group" and "Group rename" input boxes, the formula editor's
// Check result, the plain box of a failing script, a message of one long
// word and one that looks like markup.
//   pv_messages_picture [folder]
#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "cube/pvxcube.h"
#include "editors/pvxqsformulaeditor.h"
#include "foundation/pvxres.h"
#include "platform/pvapplication.h"
#include "platform/pvdialogs.h"
#include "scripting/bridge/pvxqsinterpreter.h"
#include "slice/pvxslice.h"
#include "tools/gui/pv_picture.h"

namespace {

constexpr int kBarHeight = 24;
// The title bar's buttons at its right end, as a desktop draws three.
constexpr int kButtons = 3, kButtonSize = 16, kButtonGap = 8;

// The window under a title bar: the bar's room for the title is what the
// buttons and a margin leave, and a longer title is cut.
QImage Framed(QWidget* W) {
  QImage window(W->size(), QImage::Format_ARGB32);
  window.fill(Qt::white);
  W->render(&window);
  QImage out(W->width(), W->height() + kBarHeight, QImage::Format_ARGB32);
  out.fill(QColor(60, 60, 60));
  QPainter p(&out);
  p.drawImage(0, kBarHeight, window);
  const int buttons = kButtons * (kButtonSize + kButtonGap);
  for (int i = 0; i < kButtons; ++i) {
    const int x = W->width() - (i + 1) * (kButtonSize + kButtonGap);
    p.fillRect(x, (kBarHeight - kButtonSize) / 2, kButtonSize, kButtonSize, QColor(120, 120, 120));
  }
  QFont f = QApplication::font();
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  const QRect room(8, 0, std::max(0, W->width() - buttons - 16), kBarHeight);
  p.drawText(room, Qt::AlignVCenter | Qt::AlignLeft,
             QFontMetrics(f).elidedText(W->windowTitle(), Qt::ElideMiddle, room.width()));
  return out;
}

// Writes the next modal window that opens into AFolder/AName and closes it
// (cancelled), while ARun, which opens it, runs.
bool Catch(const std::string& AFolder, const std::string& AName, const std::function<void()>& ARun) {
  bool written = false, seen = false;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* w = QApplication::activeModalWidget();
    if (w == nullptr || !w->isVisible() || seen) return;
    seen = true;
    const std::string path = AFolder + "/" + AName;
    written = Framed(w).save(QString::fromStdString(path));
    std::printf(written ? "wrote %s\n" : "cannot write %s\n", path.c_str());
    if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
  });
  poll.start();
  ARun();
  poll.stop();
  if (!seen) std::fprintf(stderr, "no window for %s\n", AName.c_str());
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = pvxStartPicture(argc, argv);
  pvxInitScripting();
  // The demo's title.
  pvxSetApplicationTitle("Pivora 2 demo");
  TpvxResources* res = pvxResources();
  IpvxDialogService* dialogs = pvxDialogs();
  bool ok = true;
  ok = Catch(folder, "box_create_group.png",
             [&] {
               std::string name = res->Get("sNewGroup");
               dialogs->InputQuery(res->Get("sCreateANewGroup"), res->Get("sEnterANewGroupName"), name);
             }) &&
       ok;
  ok = Catch(folder, "box_group_rename.png",
             [&] {
               std::string name = "Hot drinks";
               dialogs->InputQuery("Group rename", "Rename to:", name);
             }) &&
       ok;
  TpvxCube cube;
  if (!pvxOpenOrdersPicture(cube)) return 1;
  TpvxSlice slice;
  pvxLayOutOrdersPicture(slice, cube);
  {
    TpvxqsFormulaEditor editor;
    editor.SetScriptComponent(&slice);
    editor.Prepare(-1);
    ok = Catch(folder, "box_check_result.png", [&] { editor.btnCheckScriptClick(); }) && ok;
  }
  ok = Catch(folder, "box_script_error.png",
             [&] { dialogs->ShowMessage(res->Get("sScriptErrorCalc") + " Unknown identifier: Totl"); }) &&
       ok;
  // A message of one word of a megabyte, cut to 4,000 characters and
  // wrapped; and one that looks like markup, shown as it is.
  ok = Catch(folder, "box_long_word.png", [&] { dialogs->ShowMessage(std::string(1 << 20, 'w')); }) && ok;
  ok = Catch(folder, "box_markup.png",
             [&] {
               dialogs->MessageDlg(
                   "Measure \"<b>Sales</b> & <i>costs</i>\" <img src=\"/dev/zero\"> &amp; stays as typed", mtWarning,
                   mbOK);
             }) &&
       ok;
  return ok ? 0 : 1;
}
