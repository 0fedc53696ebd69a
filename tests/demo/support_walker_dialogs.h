// The walker's answers to the forms, message boxes and file dialogs a step
// opens: random valid settings, now and then the form's own buttons, pages,
// texts, image choosers and script editors (support_walker_forms.cpp),
// then OK or Cancel. A timer answers whatever modal window is open, so the
// step that opened it goes on as after a user's answer.
#pragma once

#include <string>

#include "tests/demo/support_walker_details.h"
#include "tests/demo/support_walker_state.h"

class QAbstractButton;
class QDialog;
class QFileDialog;
class QPushButton;
class QWidget;
class TpvxContinuousHighlightEditorFrame;

namespace walk {

class TWalkDialogs : public TWalkPart {
public:
  TWalkDialogs(TWalkState& AState, TWalkDetails& ADetails) : TWalkPart(AState), FDetails(ADetails) {}

  // The timer's tick: the modal window open, answered once.
  void Tick();

private:
  // ---- support_walker_dialogs.cpp
  void Answer(QWidget* AWindow);
  void AnswerFile(QFileDialog* D);
  // A form: random valid settings in its controls, now and then the
  // form's own buttons, pages, texts, image choosers and script editors
  // (from the form's own event loop, where a form they open is answered
  // in turn), then OK or Cancel.
  void FillDialog(QDialog* D, const std::string& ATitle);
  // The Top-N form a steered step opened: its count, its others member, OK.
  void FillSteeredTopN(QDialog* D);
  // What a form's button ends the form with, by what the form made it
  // for: its role in a button box (the toolkit's standard buttons), else
  // the names and texts the program's forms give their OK and Cancel.
  enum TButtonRole : uint8_t { brNone, brOk, brCancel, brClose };
  static TButtonRole RoleOf(QAbstractButton* B);
  static bool IsOkOrCancel(QAbstractButton* B) { return RoleOf(B) != brNone; }
  // The button that accepts the form (a Close button where it has none).
  QPushButton* OkButton(QDialog* D);
  // AWantOk: the choice drawn before (-1: drawn now).
  void CloseDialog(QDialog* D, int AWantOk = -1);
  void SetControls(QDialog* D);

  // ---- support_walker_forms.cpp
  // One thing a user does inside a form besides its settings.
  void Explore(QDialog* D, const std::string& ATitle);
  // A form's own button pressed, counted as chosen by its text or tip.
  void PressFormButton(const std::string& ATitle, QAbstractButton* B);
  // The measure editor's page of rules, then its add or edit button; the
  // rule editor that opens is answered as any form. False when the form
  // offers neither button.
  bool OpenRuleEditor(QDialog* D, const std::string& ATitle);
  // The continuous rule kind, then "Icon set" among its kinds; false when
  // the form offers neither.
  bool ChooseIconSet(QDialog* D);
  // Each icon of the rule has its row, and the row's image chooser is
  // there for the user: shown where a click finds it.
  void CheckIconRows(QDialog* D);
  // After a choice in an icon row's drop-down (or none), the row shows
  // the icon AIcon and the rule being edited holds it for that row.
  void CheckChosenIcon(TpvxContinuousHighlightEditorFrame* F, int32_t ARow, int32_t AIcon);
  void ExploreWhat(QDialog* D, const std::string& ATitle, int what);

  TWalkDetails& FDetails;
  int32_t FFileNo = 0;
};

}  // namespace walk
