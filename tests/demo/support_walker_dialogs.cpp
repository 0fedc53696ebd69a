/*
 * Answers the modal windows a walk runs into, in the place of a user. Tick finds the active one
 * and hands it once to Answer, which picks the handling by the window's class: files, inputs,
 * messages, progress, drill-through or a form. Forms get random settings from SetControls, may be
 * explored from the event loop and end in CloseDialog. Choices come from the walk's random
 * streams, so the order and number of draws matter for a replay, and what was shown, saved or
 * opened is left in W for the rest of the walk.
 */
#include "tests/demo/support_walker_dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <filesystem>

#include "platform/pvapplication.h"

namespace fs = std::filesystem;

namespace walk {

void TWalkDialogs::Tick() {
  QWidget* w = QApplication::activeModalWidget();
  if (w == nullptr || !w->isVisible()) return;
  // The count lives on the window itself and reads as 0 while unset, so each new window is
  // answered at its first tick. It is raised before Answer runs, because answering can enter an
  // event loop in which Tick is called again for the same window.
  const int tries = w->property("pvWalkerTries").toInt();
  w->setProperty("pvWalkerTries", tries + 1);
  if (tries > 0) {
    // Still open long after its answer: closed, so no walk waits.
    if (tries > 1600)
      if (auto* d = qobject_cast<QDialog*>(w)) {
        Say("form \"" + w->windowTitle().toStdString() + "\" left open; closed");
        d->reject();
      }
    return;
  }
  Answer(w);
}

void TWalkDialogs::Answer(QWidget* AWindow) {
  const std::string title = AWindow->windowTitle().toStdString();
  // File, input and message dialogs are all QDialogs too, so they must be recognised before the
  // general cast further down.
  if (auto* fd = qobject_cast<QFileDialog*>(AWindow)) return AnswerFile(fd);
  if (auto* in = qobject_cast<QInputDialog*>(AWindow)) {
    W.Dialogs.insert(DialogName(title));
    const bool ok = Chance(0.8);
    // The text is drawn even when the input is cancelled, so both answers take the same number of
    // draws.
    const std::string text = "Walked " + std::to_string(Below(100));
    Say("input \"" + title + "\": " + (ok ? text : "cancel"));
    in->setTextValue(QString::fromStdString(text));
    if (ok)
      in->accept();
    else
      in->reject();
    return;
  }
  if (auto* box = qobject_cast<QMessageBox*>(AWindow)) {
    W.Dialogs.insert("Message");
    const std::string text = box->text().toStdString();
    Say("message \"" + Shorten(text, 100) + "\"");
    // Recorded before a button is pressed, as the press may end the box.
    W.Messages.push_back(text);
    W.ErrorsShown.insert(text);
    const QList<QAbstractButton*> buttons = box->buttons();
    if (!buttons.isEmpty())
      buttons[Below(static_cast<int32_t>(buttons.size()))]->click();
    else
      box->close();
    return;
  }
  // A progress window: a user mostly waits for it, now and then cancels.
  if (AWindow->findChild<QLabel*>("ProgressText") != nullptr) {
    W.Dialogs.insert(DialogName(title));
    // Drawn once per window: after "wait" the later ticks only count, and the window goes when its
    // work is done or when Tick's limit is reached.
    if (Chance(0.2)) {
      Say("progress \"" + title + "\": Cancel");
      if (auto* b = AWindow->findChild<QPushButton*>("CancelB")) b->click();
    } else {
      Say("progress \"" + title + "\": wait");
    }
    return;
  }
  auto* dlg = qobject_cast<QDialog*>(AWindow);
  if (dlg == nullptr) {
    W.Dialogs.insert(DialogName(title));
    // The drill-through window is looked for here and again among the dialogs, so it is answered
    // whichever class it has.
    if (IsForm(title, "sDetailGridCaption")) return FDetails.AnswerDetails(AWindow);
    Say("window \"" + title + "\" closed");
    AWindow->close();
    return;
  }
  W.Dialogs.insert(DialogName(title));
  if (IsForm(title, "sDetailGridCaption")) return FDetails.AnswerDetails(AWindow);
  FillDialog(dlg, title);
}

void TWalkDialogs::AnswerFile(QFileDialog* D) {
  const QStringList filters = D->nameFilters();
  const bool save = D->acceptMode() == QFileDialog::AcceptSave;
  const bool folder = D->fileMode() == QFileDialog::Directory;
  W.Dialogs.insert(folder ? "Select directory" : save ? "Save As" : "Open");
  if (Chance(0.05)) {
    Say("cancel the file dialog");
    D->reject();
    return;
  }
  if (folder) {
    Say("choose the listing folder");
    D->selectFile(QString::fromStdString(W.Private->Path() + "listing"));
    // QFileDialog declares accept() protected while QDialog has it public; the call is virtual, so
    // the file dialog's own version still runs.
    static_cast<QDialog*>(D)->accept();
    return;
  }
  int32_t fi = filters.isEmpty() ? -1 : Below(static_cast<int32_t>(filters.size()));
  std::string ext;
  if (fi >= 0) {
    D->selectNameFilter(filters[fi]);
    const std::string f = filters[fi].toStdString();
    // Only the first pattern of the filter counts: "Text (*.txt;*.csv)" gives ".txt", the dot
    // included. "*.*" gives ".*", which is cleared and then stands for any file.
    const size_t star = f.find("*.");
    if (star != std::string::npos) {
      size_t e = star + 1;
      while (e < f.size() && f[e] != ')' && f[e] != ' ' && f[e] != ';') ++e;
      ext = f.substr(star + 1, e - star - 1);
      if (ext == ".*") ext.clear();
    }
  }
  if (save) {
    // The step and a running number keep names apart when a step saves more than once: the third
    // file, saved in step 12 as ".csv", is "f12_3.csv".
    const std::string name = W.Out + "f" + std::to_string(W.Step) + "_" + std::to_string(++FFileNo) + ext;
    Say("save as " + fs::path(name).filename().string() + (fi >= 0 ? " (" + filters[fi].toStdString() + ")" : ""));
    if (Lower(ext) == ".mds") W.LayoutSaved = name;
    D->selectFile(QString::fromStdString(name));
  } else {
    // A file the walk wrote with the filter's extension, or any.
    std::vector<std::string> files;
    for (const auto& [path, size] : Listing(W.Out, false))
      if (ext.empty() || Lower(fs::path(path).extension().string()) == Lower(ext) ||
          // A replay opens the file it was steered to whatever the filter.
          (!W.Options.Only.empty() && !W.Forced.empty() && fs::path(path).filename().string() == W.Forced.front()))
        files.push_back(path);
    if (files.empty()) {
      Say("nothing to open; cancel");
      D->reject();
      return;
    }
    // This draw is made even if the file is replaced below, and the steering draws from W.RngSteer
    // instead, so steering does not shift the walk's later choices.
    std::string f = Pick(files);
    // Now and then a layout the walk saved over the example it shows, so
    // that one is loaded into the screen it was saved from.
    std::vector<std::string> layouts;
    // A saved layout qualifies only if the cube it was saved over has the key of the one shown
    // now.
    for (const std::string& p : files)
      if (const auto it = W.SavedLayouts.find(p); it != W.SavedLayouts.end() && it->second.Cube == WalkCubeKey(W))
        layouts.push_back(p);
    bool steered = false;
    if (!W.Options.Only.empty()) {
      for (const std::string& p : files)
        if (!W.Forced.empty() && fs::path(p).filename().string() == W.Forced.front()) {
          // The forced name is used up, so the next file dialog of the replay looks for the one
          // after it. If no file bears the name, it stays and the drawn file is opened.
          W.Forced.erase(W.Forced.begin());
          f = p;
          steered = true;
          break;
        }
    } else if (!layouts.empty() && W.Options.Steer && std::uniform_real_distribution<double>(0, 1)(W.RngSteer) < 0.7) {
      const std::string& p = layouts[static_cast<size_t>(W.RngSteer() % layouts.size())];
      // A steered pick that equals the drawn file is logged as a plain open.
      steered = p != f;
      f = p;
    }
    if (steered)
      Say("open \"" + fs::path(f).filename().string() + "\" (steered)");
    else
      Say("open " + fs::path(f).filename().string());
    W.LayoutOpened = f;
    D->selectFile(QString::fromStdString(f));
  }
  static_cast<QDialog*>(D)->accept();
}

void TWalkDialogs::FillDialog(QDialog* D, const std::string& ATitle) {
  Say("form \"" + ATitle + "\"");
  if (IsForm(ATitle, "sShowTopN") && W.SteerTopNCount > 0) return FillSteeredTopN(D);
  SetControls(D);
  bool explore = false;
  {
    // The stream object lives only in this block, so the draw deciding on exploring is separate
    // from the draw of the form's answer after it.
    TLaterStream later(W);
    bool editor = false;
    for (const char* name : {"sMeasureEditor", "sDimensionEditor", "sFormulaEditor", "sStylesEditor",
                             "sHighlightRuleEditor", "sStyleEditor", "sRangeEditor"})
      editor |= IsForm(ATitle, name);
    explore = Chance(editor ? 0.8 : 0.4);
  }
  if (!explore) return CloseDialog(D);
  // The answer is drawn as before the form was explored, so the rest of
  // the step keeps its choices.
  QPushButton* ok = OkButton(D);
  // Settled here and passed on, so CloseDialog does not draw again after the exploring. With no
  // enabled OK button nothing is drawn and the answer is 0.
  const int wantOk = ok != nullptr && ok->isEnabled() ? (Chance(0.75) ? 1 : 0) : 0;
  QPointer<QDialog> d = D;
  QMetaObject::invokeMethod(
      qApp,
      [this, d, ATitle, wantOk] {
        TLaterStream later(W);
        // One to three rounds, fewer if a round closes the form.
        const int n = 1 + Below(3);
        for (int k = 0; k < n && d && d->isVisible(); ++k) Explore(d, ATitle);
        // If exploring left another modal window on top, the form is not closed beneath it.
        if (d && d->isVisible() && QApplication::activeModalWidget() == d) CloseDialog(d, wantOk);
      },
      Qt::QueuedConnection);
}

void TWalkDialogs::FillSteeredTopN(QDialog* D) {
  for (QSpinBox* s : Shown<QSpinBox>(D)) {
    // Each visible spin box gets the count; setValue holds it within the box's own range.
    Say("set " + s->objectName().toStdString() + " to " + std::to_string(W.SteerTopNCount));
    s->setValue(W.SteerTopNCount);
  }
  for (QCheckBox* b : Shown<QCheckBox>(D))
    if (b->text().toStdString() == Res("sCreateOthers") && !b->isChecked()) {
      Say("toggle \"" + b->text().toStdString() + "\"");
      b->click();
    }
  CloseDialog(D, 1);
}

TWalkDialogs::TButtonRole TWalkDialogs::RoleOf(QAbstractButton* B) {
  if (auto* box = qobject_cast<QDialogButtonBox*>(B->parentWidget())) {
    // Qt gives the standard Close button the reject role, so it has to be tested before the roles;
    // below, it would count as Cancel.
    if (box->standardButton(B) == QDialogButtonBox::Close) return brClose;
    switch (box->buttonRole(B)) {
      case QDialogButtonBox::AcceptRole:
      case QDialogButtonBox::YesRole: return brOk;
      case QDialogButtonBox::RejectRole:
      case QDialogButtonBox::NoRole: return brCancel;
      default: return brNone;
    }
  }
  // Buttons outside a button box are told by their object name or by their caption in the
  // program's resources.
  const std::string t = B->text().toStdString();
  if (B->objectName() == "OkB" || t == Res("SOkBtn")) return brOk;
  if (B->objectName() == "CancelB" || t == Res("SCancelBtn")) return brCancel;
  return brNone;
}

QPushButton* TWalkDialogs::OkButton(QDialog* D) {
  QPushButton* ok = nullptr;
  for (QPushButton* b : D->findChildren<QPushButton*>()) {
    if (!b->isVisible()) continue;
    const TButtonRole role = RoleOf(b);
    // An OK button replaces whatever was found before it, while a Close button is taken only as
    // long as there is nothing else. Close then OK, or OK then Close, both give OK.
    if (role == brOk) ok = b;
    if (ok == nullptr && role == brClose) ok = b;
  }
  return ok;
}

void TWalkDialogs::CloseDialog(QDialog* D, int AWantOk) {
  QPushButton* ok = OkButton(D);
  QPushButton* cancel = nullptr;
  for (QPushButton* b : D->findChildren<QPushButton*>())
    if (b->isVisible() && RoleOf(b) == brCancel) cancel = b;
  // A negative AWantOk leaves the answer to chance, 1 asks for OK and 0 for Cancel. A missing or
  // disabled OK button overrules the wish and costs no draw; with no Cancel button either, the
  // form is rejected.
  const bool pressOk = ok != nullptr && ok->isEnabled() && (AWantOk >= 0 ? AWantOk == 1 : Chance(0.75));
  if (pressOk) {
    Say("OK");
    ok->click();
  } else if (cancel != nullptr) {
    Say("Cancel");
    cancel->click();
  } else {
    Say("close");
    D->reject();
  }
}

void TWalkDialogs::SetControls(QDialog* D) {
  // Up to three changes. One whose kind of control the form lacks is used up without effect, so
  // fewer may happen.
  const int changes = Below(4);
  for (int k = 0; k < changes; ++k) {
    const int what = Below(4);
    if (what == 0) {
      QList<QCheckBox*> boxes;
      for (QCheckBox* b : D->findChildren<QCheckBox*>())
        if (b->isVisible() && b->isEnabled()) boxes.push_back(b);
      if (boxes.isEmpty()) continue;
      QCheckBox* b = boxes[Below(static_cast<int32_t>(boxes.size()))];
      Say("toggle \"" + b->text().toStdString() + "\"");
      b->click();
    } else if (what == 1) {
      QList<QComboBox*> combos;
      for (QComboBox* c : D->findChildren<QComboBox*>())
        if (c->isVisible() && c->isEnabled() && c->count() > 0) combos.push_back(c);
      if (combos.isEmpty()) continue;
      QComboBox* c = combos[Below(static_cast<int32_t>(combos.size()))];
      const int i = Below(c->count());
      Say("choose \"" + c->itemText(i).toStdString() + "\" in " + c->objectName().toStdString());
      c->setCurrentIndex(i);
      // setCurrentIndex does not send activated, which Qt keeps for a user's choice, so it is sent
      // by hand for the handlers bound to it.
      emit c->activated(i);
    } else if (what == 2) {
      QList<QSpinBox*> spins;
      for (QSpinBox* s : D->findChildren<QSpinBox*>())
        if (s->isVisible() && s->isEnabled()) spins.push_back(s);
      if (spins.isEmpty()) continue;
      QSpinBox* s = spins[Below(static_cast<int32_t>(spins.size()))];
      const int lo = s->minimum();
      // Values stay within 30 of the minimum: a range of 1 to 1000 is drawn from 1 to 31, one of 1
      // to 10 in full. The outer max keeps hi from falling below lo, so Below gets at least 1.
      const int hi = std::max(lo, std::min(s->maximum(), s->minimum() + 30));
      const int v = lo + Below(hi - lo + 1);
      Say("set " + s->objectName().toStdString() + " to " + std::to_string(v));
      s->setValue(v);
    } else {
      QList<QRadioButton*> radios;
      for (QRadioButton* r : D->findChildren<QRadioButton*>())
        if (r->isVisible() && r->isEnabled()) radios.push_back(r);
      if (radios.isEmpty()) continue;
      QRadioButton* r = radios[Below(static_cast<int32_t>(radios.size()))];
      Say("choose \"" + r->text().toStdString() + "\"");
      r->click();
    }
  }
}
}  // namespace walk
