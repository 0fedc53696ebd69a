// The editors of range conditions: a one-line frame for one condition
// (what is compared, the comparison, one or two bounds), the operator row
// ("and"/"or", "Delete") between two conditions, and the ranges dialog
// that edits a list of conditions.
//
// The editors write into the conditions they were given at once: there is
// no copy and no undo on Cancel. A caller that must drop the edits on
// Cancel hands them a copy (the custom filter works on a list of its own
// and applies it only on OK).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/pvxrange.h"
#include "platform/pvforms.h"
#include "platform/pvwidgets.h"

class TpvxAxisField;
class TpvxSliceGrid;

class TpvxRangeEditorFrame : public TPanel {
public:
  static constexpr int32_t FrameWidth = 595;
  static constexpr int32_t FrameHeight = 36;

  explicit TpvxRangeEditorFrame(TComponent* AOwner);

  // Texts and the compare-object list; the first call only does the work.
  void Localize();
  TpvxRange* Range() const { return FRange; }
  // Binds the frame to a condition (not owned) and shows it.
  void SetRange(TpvxRange* Value);
  // Edits one condition in a dialog of its own: True on OK. ARun stands
  // for the modal run (tests); the edits stay in ARange either way.
  static bool Edit(TpvxRange* ARange, const std::function<bool(TForm&, TpvxRangeEditorFrame&)>& ARun = nullptr);

  // What the user's changes run (public so tests drive them).
  void cbCompareObjectChange(TObject* Sender = nullptr);
  void cbConditionChange(TObject* Sender = nullptr);
  void edRangeLowChange(TObject* Sender = nullptr);
  void edRangeHighChange(TObject* Sender = nullptr);
  void edDateRangeLowChange(TObject* Sender = nullptr);
  void edDateRangeHighChange(TObject* Sender = nullptr);

  TComboBox* cbCompareObject;
  TComboBox* cbCondition;
  TEdit* edRangeLow;
  TLabel* lblAnd;
  TEdit* edRangeHigh;
  TDateEdit* edDateRangeLow;
  TDateEdit* edDateRangeHigh;

private:
  // Shows the condition in every control.
  void DoRangeChange();
  // Fills the comparison list for the compare object and selects the
  // condition's comparison.
  void ShowCompareObject();
  // Shows the bound editors that fit the comparison.
  void ShowCondition();
  // Runs AWrite on the condition unless the frame is showing it; the frame
  // does not refresh itself from what it writes (the user's typing stays).
  template <class F>
  void Write(F AWrite);

  TpvxRange* FRange = nullptr;
  bool FLocalized = false;
  bool FShowing = false;
  bool FWriting = false;
};

// The row between two conditions: "and", "or" and "Delete". Index is the
// first of the two conditions it joins.
class TpvxRangeOperatorEditor : public TObject {
public:
  // The controls are owned by AOwner and freed by the row.
  explicit TpvxRangeOperatorEditor(TComponent* AOwner);
  ~TpvxRangeOperatorEditor() override;

  // Lays the row out at (ALeft, ATop) inside AParent and wires its events.
  void PlaceTo(TWinControl* AParent, int32_t ALeft, int32_t ATop);
  void PlaceTo(TForm* AParent, int32_t ALeft, int32_t ATop);
  int32_t GetHeight() const;
  TpvxRangeBinaryOperator Value() const;
  // Checks the matching radio without reporting a change.
  void SetValue(TpvxRangeBinaryOperator AValue);

  int32_t Index = 0;
  TNotifyEvent OnChange;
  TNotifyEvent OnDelete;

  TRadioButton* RadioAnd() const { return FRadioAnd; }
  TRadioButton* RadioOr() const { return FRadioOr; }
  TButton* DeleteButton() const { return FDelete; }
  TPanel* Placeholder() const { return FPlaceholder; }

private:
  void Layout(int32_t ALeft, int32_t ATop);
  void DoChange();

  TPanel* FPlaceholder;
  TRadioButton* FRadioAnd;
  TRadioButton* FRadioOr;
  TButton* FDelete;
  bool FBlock = false;
};

// The private message by which an operator row's "Delete" reaches the
// dialog after the click (the row is freed by the deletion).
constexpr uint32_t UM_OPERATOR_DELETE = 32769;

class TpvxRangesEditor : public TForm {
public:
  explicit TpvxRangesEditor(TComponent* AOwner = nullptr);
  ~TpvxRangesEditor() override;

  // Edits the list in a modal dialog: True on OK. ARun stands for the
  // modal run (tests); the edits stay in ARanges either way.
  static bool Edit(TpvxRanges* ARanges, const std::function<bool(TpvxRangesEditor&)>& ARun = nullptr);

  TpvxRanges* Ranges() const { return FRanges; }
  // Binds the dialog to a list (not owned): it follows the list's changes
  // while it is bound (the list's own change event is held back meanwhile
  // and restored after).
  void SetRanges(TpvxRanges* Value);

  int32_t FrameCount() const { return static_cast<int32_t>(FFrames.size()); }
  TpvxRangeEditorFrame* Frame(int32_t AIndex) const { return FFrames[static_cast<size_t>(AIndex)]; }
  int32_t OperatorCount() const { return static_cast<int32_t>(FOperators.size()); }
  TpvxRangeOperatorEditor* Operator(int32_t AIndex) const { return FOperators[static_cast<size_t>(AIndex)].get(); }
  TButton* AddBtn;
  TButton* CancelBtn;
  TButton* OkBtn;

  void WndProc(TMessage& Message) override;

private:
  void DoRangesChange(TObject* Sender = nullptr);
  void DoOperatorChange(TObject* Sender);
  void DoOperatorDelete(TObject* Sender);
  void PlaceButtons();

  TpvxRanges* FRanges = nullptr;
  TNotifyEvent FOldOnChange;
  std::vector<TpvxRangeEditorFrame*> FFrames;
  std::vector<std::unique_ptr<TpvxRangeOperatorEditor>> FOperators;
};

// Stands for the ranges dialog's modal run wherever Edit is given none
// (tests that reach the dialog through the grid's menu); empty: the dialog
// shows modally.
void pvxSetRangesEditorRun(std::function<bool(TpvxRangesEditor&)> ARun);

// The compare object a custom filter starts with for a field of that type:
// text for text fields, date for date and time fields, value otherwise.
TpvxRangeCompareObject pvxDefaultCompareObject(TpvxDataType AType);
// The pivot grid's custom filter of a field: a list of its own with one
// condition, edited in the ranges dialog; on OK the field is filtered by
// it. ARun stands for the modal run (tests). True on OK.
bool pvxEditCustomFilter(TpvxSliceGrid* AGrid, TpvxAxisField* AField,
                         const std::function<bool(TpvxRangesEditor&)>& ARun = nullptr);
