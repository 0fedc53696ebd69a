// Renders the header menu opened on a value group of the pivot grid, the
// grid with that group, and the highlight rule dialog as the measure
// editor's Add opens it, into PNG files, offscreen.
//   pv_menus_picture [folder]
#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <string>

#include "cube/pvxcube.h"
#include "cube/pvxgroups.h"
#include "editors/pvxmeasureeditor.h"
#include "platform/pvbitmap.h"
#include "platform/pvmenus.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "tools/gui/pv_picture.h"
#include "views/pvxhighlight.h"
#include "views/pvxslicegrid.h"

// Lays out a slice over the sample orders cube, groups two values of its row field and then makes
// three pictures in turn. The grid and the menu are painted straight into bitmaps, while the
// dialog is grabbed by a timer as the call that opens it is still running. A picture that cannot
// be saved only clears ok and the rest still run, but a missing cube or group cell ends the
// program with 1.
int main(int argc, char** argv) {
  const std::string folder = pvxStartPicture(argc, argv);
  pvxRegisterViewHighlights();
  pvxInstallEditorDialogs();
  TpvxCube cube;
  if (!pvxOpenOrdersPicture(cube)) return 1;
  TpvxSlice slice;
  pvxLayOutOrdersPicture(slice, cube);
  auto* m = slice.MeasuresContainer();
  TpvxSliceField* region = slice.YAxisContainer()->Fields()->GetItem(0)->SliceField();
  region->SetCanGroup(true);
  region->GetGroupManager()->CreateGroup("Old world");
  region->GetGroupManager()->AddUVValueInGroup(Variant("Europe"), 0);
  region->GetGroupManager()->AddUVValueInGroup(Variant("Asia"), 0);

  bool ok = true;
  TpvxSliceGrid grid;
  grid.SetBounds(0, 0, 760, 300);
  grid.SetSlice(&slice);
  {
    TBitmap b;
    grid.PaintTo(&b);
    // The save stands left of && so that it still runs after an earlier picture has failed.
    ok = pvxSavePicture(b, folder, "grid_group.png") && ok;
  }
  TpvxSliceYAxisZone* y = grid.YAxisZone();
  // The search below reads the zone's cells, so the layout is brought up to date first.
  y->EnsureLayout();
  TpvxCellInfo* group = nullptr;
  for (int32_t i = 0; i < y->Cells().Count(); ++i)
    if (y->Cells().Items(i)->Data.Text == "Old world") group = y->Cells().Items(i);
  if (group == nullptr) {
    std::fprintf(stderr, "no group cell\n");
    return 1;
  }
  y->PreparePopupMenuFor(group);
  {
    TBitmap b;
    y->GetPopupMenu()->PaintTo(&b);
    ok = pvxSavePicture(b, folder, "menu_header_group.png") && ok;
  }

  // The rule dialog over the measure editor's style page, as Add opens it.
  TpvxMeasureEditorForm form(nullptr);
  form.Setup(&slice, m->GetMeasure(0), 3);
  bool captured = false;
  QTimer poll;
  poll.setInterval(20);
  // The dialog is modal, so actAddExecute does not return while it is open; the timer fires from
  // the dialog's own event loop.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* w = QApplication::activeModalWidget();
    if (w == nullptr || captured) return;
    captured = true;
    QImage img = w->grab().toImage();
    const std::string path = folder + "/dialog_highlight_rule_from_measure_editor.png";
    if (img.save(QString::fromStdString(path)))
      std::printf("wrote %s\n", path.c_str());
    else
      ok = false;
    // Closing the dialog is what lets actAddExecute return. The slot is called by name because w
    // is only known as a QWidget.
    QMetaObject::invokeMethod(w, "reject");
  });
  poll.start();
  form.actAddExecute();
  poll.stop();
  if (!captured) {
    std::fprintf(stderr, "the rule dialog did not open\n");
    ok = false;
  }
  return ok ? 0 : 1;
}
