// What a user does inside a form besides its settings (support_walker_dialogs.h).
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTabWidget>

#include <algorithm>

#include "editors/pvxcontinuoushighlightframe.h"
#include "editors/qs_synmemo.h"
#include "foundation/pvxres.h"
#include "platform/pvapplication.h"
#include "platform/pvcontrols.h"
#include "platform/pvimagelist.h"
#include "tests/demo/support_walker_dialogs.h"
#include "tests/editors/support_iconrows.h"
#include "views/pvximagespopup.h"

namespace walk {

// Plays a user at random inside an open form, saying each step as it goes. Some forms, known by
// their title, first get a chance at a directed action; when the chance fails or the needed
// control is missing, control falls on to a single random action of ExploreWhat. Widgets are
// looked up on the form when needed, with pending events run after a change so that the next
// lookup sees its result. Choices of icons are also verified: the rows against the rule behind
// them, and a chosen image against what is painted and what the rule holds.
void TWalkDialogs::Explore(QDialog* D, const std::string& ATitle) {
  // A calculated measure: its procedure opened in the formula editor.
  if (IsForm(ATitle, "sMeasureEditor") && Chance(0.4)) {
    for (QComboBox* c : Shown<QComboBox>(D)) {
      const int i = c->findText(QString::fromStdString(Res("sFuncCaption")));
      if (i < 0) continue;
      Say("choose \"" + Res("sFuncCaption") + "\"");
      c->setCurrentIndex(i);
      // Qt emits activated only for a user's choice, not for setCurrentIndex, so it is emitted by
      // hand for the handlers that wait on it.
      emit c->activated(i);
      pvxProcessEvents();
      return ExploreWhat(D, ATitle, 4);
    }
  }
  // Its highlight rules: one added or edited in the rule editor.
  if (IsForm(ATitle, "sMeasureEditor") && Chance(0.35) && OpenRuleEditor(D, ATitle)) return;
  // Lines of script typed in the language chosen.
  if (IsForm(ATitle, "sFormulaEditor") && Chance(0.7)) {
    if (Chance(0.3)) SetControls(D);
    return ExploreWhat(D, ATitle, 5);
  }
  // A rule editor's kinds and image choosers are what it is about.
  if (IsForm(ATitle, "sHighlightRuleEditor") && Chance(0.6)) {
    // An icon set is the kind whose rows hold image choosers.
    if (Chance(0.7) && ChooseIconSet(D)) return ExploreWhat(D, ATitle, 3);
    // Also reached when no icon set could be chosen. If the next chance fails, the random action
    // at the end still follows.
    SetControls(D);
    if (Chance(0.5)) return ExploreWhat(D, ATitle, 3);
  }
  // A Top-N with an others member now and then: its figures are the
  // rest of the members', which the cells' check holds against SQL.
  if (IsForm(ATitle, "sShowTopN") && Chance(0.5))
    for (QCheckBox* b : Shown<QCheckBox>(D))
      if (b->text().toStdString() == Res("sCreateOthers") && !b->isChecked()) {
        Say("toggle \"" + b->text().toStdString() + "\"");
        // Only an unchecked box gets here, so this never switches the option off again.
        b->click();
      }
  // A draw from 0 to 5. A kind of control that the form does not have makes the step do nothing.
  ExploreWhat(D, ATitle, Below(6));
}

void TWalkDialogs::PressFormButton(const std::string& ATitle, QAbstractButton* B) {
  // A button without text goes by its tool tip. The name is copied before the click, and B is not
  // touched after it, since a click may close the form that owns it.
  const std::string name = B->text().isEmpty() ? B->toolTip().toStdString() : B->text().toStdString();
  W.Chosen.insert("form " + DialogName(ATitle) + " / " + name);
  W.Offered.insert("form " + DialogName(ATitle) + " / " + name);
  Say("press \"" + name + "\"");
  B->click();
}

// Turns to the page of the rules if another is current, then presses one of its add or edit
// buttons at random. On false the page may already have been turned, and Explore goes on with its
// other choices.
bool TWalkDialogs::OpenRuleEditor(QDialog* D, const std::string& ATitle) {
  const QString page = QString::fromStdString(pvxResources()->Get("sDataMarker"));
  for (QTabWidget* t : Shown<QTabWidget>(D))
    for (int i = 0; i < t->count(); ++i)
      if (t->tabText(i) == page && t->currentIndex() != i) {
        Say("page \"" + page.toStdString() + "\"");
        t->setCurrentIndex(i);
        // The page change has to be worked off before the buttons are gathered, or those of the
        // new page could be missed.
        pvxProcessEvents();
      }
  std::vector<QAbstractButton*> buttons;
  for (const char* name : {"sAdd", "sEditBtn"}) {
    const QString text = QString::fromStdString(pvxResources()->Get(name));
    for (QAbstractButton* b : Shown<QAbstractButton>(D))
      if (b->text() == text || (b->text().isEmpty() && b->toolTip() == text)) buttons.push_back(b);
  }
  if (buttons.empty()) return false;
  PressFormButton(ATitle, Pick(buttons));
  pvxProcessEvents();
  return true;
}

// Works in two stages, the radio button first and then the list holding the icon set. A missing
// radio button does not stop it; only a missing list entry gives false.
bool TWalkDialogs::ChooseIconSet(QDialog* D) {
  const QString continuous = QString::fromStdString(pvxResources()->Get("sContinuousHighlightCaption"));
  for (QRadioButton* r : Shown<QRadioButton>(D)) {
    if (r->text() != continuous) continue;
    Say("choose \"" + r->text().toStdString() + "\"");
    r->click();
    pvxProcessEvents();
    break;
  }
  const QString icons = QString::fromStdString(pvxResources()->Get("sIconSet"));
  for (QComboBox* c : Shown<QComboBox>(D)) {
    const int i = c->findText(icons);
    if (i < 0) continue;
    Say("choose \"" + icons.toStdString() + "\"");
    c->setCurrentIndex(i);
    emit c->activated(i);
    pvxProcessEvents();
    CheckIconRows(D);
    return true;
  }
  return false;
}

// Holds each frame to two rules: as many rows as its rule has images, and every row's chooser
// among the form's controls. The first breach is deferred and ends the check.
void TWalkDialogs::CheckIconRows(QDialog* D) {
  // The frame is found through the controls it holds.
  std::vector<TpvxContinuousHighlightEditorFrame*> frames;
  // Many controls share one owner, so a frame already found is not added twice.
  for (TControl* c : Controls<TControl>(D))
    if (auto* f = dynamic_cast<TpvxContinuousHighlightEditorFrame*>(c->Owner()))
      if (std::find(frames.begin(), frames.end(), f) == frames.end()) frames.push_back(f);
  if (frames.empty()) return Defer("\"Icon set\" chosen, but no continuous rule frame is shown");
  const auto combos = Controls<TpvxImageCombo>(D);
  for (TpvxContinuousHighlightEditorFrame* f : frames) {
    const auto* rule = dynamic_cast<const TpvxContinuousHighlight*>(f->Highlight());
    const auto& rows = f->IconRules().Rows;
    // A highlight of another kind casts to null and is reported as -1 icons, so 3 rows without a
    // continuous rule read "-1 icons, the frame 3 rows".
    if (rule == nullptr || static_cast<int32_t>(rows.size()) != rule->GetImageCount())
      return Defer("the icon set's rule has " + std::to_string(rule != nullptr ? rule->GetImageCount() : -1) +
                   " icons, the frame " + std::to_string(rows.size()) + " rows");
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].Icon == nullptr || std::find(combos.begin(), combos.end(), rows[i].Icon) == combos.end())
        return Defer("the image chooser of icon row " + std::to_string(i) + " is not shown");
  }
}

void TWalkDialogs::CheckChosenIcon(TpvxContinuousHighlightEditorFrame* F, int32_t ARow, int32_t AIcon) {
  const auto& rows = F->IconRules().Rows;
  // The row is looked up again by its chooser's tag, because the choice may have changed the
  // frame's rows.
  const auto row = std::find_if(rows.begin(), rows.end(), [&](const TpvxIconRuleControl& R) {
    return R.Icon != nullptr && R.Icon->Tag() == ARow;
  });
  if (row == rows.end()) return Defer("icon row " + std::to_string(ARow) + " went with a choice of its icon");
  const int32_t painted = PaintedIcon(*row->Icon);
  if (painted != AIcon)
    return Defer("icon row " + std::to_string(ARow) + " paints image " + std::to_string(painted) + ", image " +
                 std::to_string(AIcon) + " was chosen");
  const auto* rule = dynamic_cast<const TpvxContinuousHighlight*>(F->Highlight());
  // Compared only after the painted image has matched, so a failure here means that the screen and
  // the rule disagree. Rows past the rule's image count are skipped, having no image to ask for.
  if (rule != nullptr && ARow < rule->GetImageCount() && rule->GetImageIndex(ARow) != AIcon)
    Defer("icon row " + std::to_string(ARow) + " shows image " + std::to_string(AIcon) + ", the rule holds image " +
          std::to_string(rule->GetImageIndex(ARow)));
}

// The number picks the action: 0 a page, 1 a text, 2 a button, 3 an image, 4 a double click,
// anything else a script line. Returning early skips the event processing at the end.
void TWalkDialogs::ExploreWhat(QDialog* D, const std::string& ATitle, int what) {
  if (what == 0) {
    const auto tabs = Shown<QTabWidget>(D);
    if (tabs.empty()) return;
    QTabWidget* t = Pick(tabs);
    const int i = Below(t->count());
    Say("page \"" + t->tabText(i).toStdString() + "\"");
    t->setCurrentIndex(i);
  } else if (what == 1) {
    const auto edits = Shown<QLineEdit>(D);
    if (edits.empty()) return;
    QLineEdit* e = Pick(edits);
    if (e->isReadOnly()) return;
    static const std::vector<std::string> texts = {"Walked", "12", "0", "-3.5", "", "a b", "Walked_2", "x"};
    const std::string t = Pick(texts);
    Say("type \"" + t + "\" in " + e->objectName().toStdString());
    e->setText(QString::fromStdString(t));
    // setText does not emit textEdited, which Qt keeps for typing, so it is sent here for the
    // handlers of a user's edit.
    emit e->textEdited(e->text());
  } else if (what == 2) {
    std::vector<QAbstractButton*> buttons;
    // Check boxes and radio buttons are abstract buttons too, but count as settings; OK and Cancel
    // would end the form.
    for (QAbstractButton* b : Shown<QAbstractButton>(D))
      if (!IsOkOrCancel(b) && !qobject_cast<QCheckBox*>(b) && !qobject_cast<QRadioButton*>(b)) buttons.push_back(b);
    if (buttons.empty()) return;
    PressFormButton(ATitle, Pick(buttons));
  } else if (what == 3) {
    const auto combos = Controls<TpvxImageCombo>(D);
    if (combos.empty()) return;
    TpvxImageCombo* c = Pick(combos);
    // An icon row's chooser: the row is checked after the choice.
    auto* frame = dynamic_cast<TpvxContinuousHighlightEditorFrame*>(c->Owner());
    // Both are read before the click: the tag finds the row again later, and the old image is what
    // must remain if the drop-down is just closed.
    const int32_t row = static_cast<int32_t>(c->Tag()), before = c->ImageIndex();
    Say("open an image chooser");
    c->MouseDown(mbLeft, ssLeft, 5, 5);
    c->MouseUp(mbLeft, 0, 5, 5);
    pvxProcessEvents();
    TpvxImagesPopup* p = c->Popup();
    if (p == nullptr) return Say("no image drop-down");
    W.Dialogs.insert("popup: images");
    const int32_t count = p->Images() != nullptr ? p->Images()->Count() : 0;
    // Runs from -1 to count - 1: with 3 images Below(4) gives 0 to 3, hence -1 to 2. Without an
    // image list only -1 is left.
    const int32_t i = Below(count + 1) - 1;
    int32_t chosen = before;
    if (Chance(0.2)) {
      Say("close it");
      p->CloseUp(true);
    } else {
      const TRect r = p->GetIndexRect(i);
      Say("click image " + std::to_string(i));
      const int32_t x = (r.Left + r.Right) / 2, y = (r.Top + r.Bottom) / 2;
      p->ClientMouseDown(mbLeft, ssLeft, x, y);
      // The press alone may already close the drop-down, so the chooser is asked for it again
      // before each further call.
      if (c->Popup() != nullptr) p->ClientMouseUp(mbLeft, 0, x, y);
      if (c->Popup() != nullptr) c->Popup()->CloseUp(false);
      chosen = i;
    }
    pvxProcessEvents();
    if (frame != nullptr) CheckChosenIcon(frame, row, chosen);
  } else if (what == 4) {
    // A double click on a procedure list opens it in the formula editor.
    std::vector<QComboBox*> combos;
    for (QComboBox* c : Shown<QComboBox>(D))
      if (c->isEditable()) combos.push_back(c);
    if (combos.empty()) return;
    QComboBox* c = Pick(combos);
    // In an editable list the line edit lies over the text and receives the mouse there, so the
    // event goes to it and its position is in that widget's coordinates.
    QWidget* target = c->lineEdit() != nullptr ? static_cast<QWidget*>(c->lineEdit()) : c;
    Say("double-click the list \"" + c->currentText().toStdString() + "\"");
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QMouseEvent e(QEvent::MouseButtonDblClick, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
    // sendEvent delivers before it returns, so the event may live on the stack.
    QApplication::sendEvent(target, &e);
  } else {
    const auto memos = Controls<TqsSyntaxMemo>(D);
    if (memos.empty()) return;
    TqsSyntaxMemo* m = Pick(memos);
    // A short line of each language the editor offers, or a broken one.
    static const std::vector<std::string> lines = {
        "  // walked", "  ' walked", "  { walked }", "  Result := 1 + 2;", "  x = 1 + 2;", "  Dim a", "  var a = 2;",
        "  begin",     "  end;",     "  (",          "  \"open",           "  1 +",
    };
    const std::string line = Pick(lines);
    const int32_t count = m->Lines()->Count();
    // One position more than there are lines: with 3 lines, 0 to 2 insert before a line and 3
    // appends.
    const int32_t at = Below(count + 1);
    Say("insert \"" + line + "\" at line " + std::to_string(at) + " of the script");
    m->Lines()->Insert(std::min(at, count), line);
  }
  pvxProcessEvents();
}
}  // namespace walk
