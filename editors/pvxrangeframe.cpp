/*
 * Two-way binding between range conditions and dialog controls. Showing a condition runs from the
 * compare object to the comparison to the bounds, each step refreshing what depends on it, while a
 * flag keeps the controls' own change events from writing back. A user's change runs the other
 * way, through one guarded writer, and a second flag stops the resulting notification from
 * redrawing the control being typed in. The ranges dialog takes over its list's change event and,
 * at each change, adjusts the number of frames and operator rows and binds them again by position.
 * Frames must be localized before a selection can show, since the lists are filled there.
 */
#include "editors/pvxrangeframe.h"

#include <cmath>
#include <limits>

#include "editors/pvxeditordialog.h"
#include "foundation/pvxres.h"
#include "rtl/dateutils.h"
#include "rtl/sysutils.h"
#include "slice/pvxregions.h"
#include "slice/pvxslicefields.h"

namespace {

// Stands for a missing bound: minus infinity for the low one, plus infinity for the high one.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int32_t kGap = 6;

// The order must follow TpvxRangeCompareObject: the handlers cast a list index straight to the
// enum, and showing uses the enum value as the index.
const char* const kCompareObjects[] = {"sCellValue", "sCellText", "sCellDate", "sCellNull", "sCellNotNull"};
// Shared by number and date comparisons; a position here is cast to TpvxRangeValueCondition, so
// both orders must change together.
const char* const kValueConditions[] = {"sBetween", "sBeyond", "sEqual",          "sNotEqual",
                                        "sGreater", "sLess",   "sGreaterOrEqual", "sLessOrEqual"};
// Positions are cast to TpvxRangeTextCondition in the same way.
const char* const kTextConditions[] = {"sContains", "sNotContains", "sStartsWith", "sEndsWith"};

std::string Res(const char* AName) { return pvxResources()->Get(AName); }

// A typed bound: a finite number, or AUnlimited for anything else.
double BoundOf(const std::string& AText, double AUnlimited) {
  // "12" gives 12, while an empty edit or "abc" gives AUnlimited, so half-typed text opens the
  // bound instead of raising an error.
  double v = 0;
  return TryStrToFloat(std::string(TrimmedView(AText)), v) && std::isfinite(v) ? v : AUnlimited;
}

// Counterpart of BoundOf: an infinite bound becomes an empty edit, which reads back as unlimited.
std::string BoundText(double AValue) { return std::isfinite(AValue) ? FloatToStr(AValue) : std::string(); }

// Shows a date bound; an unlimited bound, or one the date edit cannot
// show, leaves it empty.
void ShowDate(TDateEdit* AEdit, double AValue) {
  // The earliest day that is passed to the date edit; computed once, on the first call.
  static const double kFirst = EncodeDate(1752, 9, 15);
  // The time of day is dropped for display, so 45000.75 shows as day 45000. Day zero lies inside
  // the permitted span and therefore needs its own test: 0.75 is a time without a date and leaves
  // the edit empty.
  if (std::isfinite(AValue) && AValue >= kFirst && AValue <= MaxDateTime && std::floor(AValue) != 0)
    AEdit->SetDate(std::floor(AValue));
  else
    AEdit->Clear();
}

// Sets a flag for the life of the object and puts back what it was.
class TFlagScope {
public:
  // The old value is kept because scopes nest: DoRangeChange, ShowCompareObject and ShowCondition
  // each raise FShowing. If an inner scope reset the flag to false, the rest of the outer method
  // would run unguarded.
  explicit TFlagScope(bool& AFlag) : FFlag(AFlag), FOld(AFlag) { FFlag = true; }
  ~TFlagScope() { FFlag = FOld; }
  // A copy would restore the flag a second time, possibly after the scope it belongs to has ended.
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

private:
  // Held by reference, so the flag has to outlive the scope object.
  bool& FFlag;
  bool FOld;
};

}  // namespace

// ============================================================ one condition

TpvxRangeEditorFrame::TpvxRangeEditorFrame(TComponent* AOwner) : TPanel(AOwner) {
  SetBounds(0, 0, FrameWidth, FrameHeight);
  // A control of the frame at its place, with its change handler.
  auto add = [this](auto* AControl, int32_t X, int32_t Y, int32_t W, void (TpvxRangeEditorFrame::*AChange)(TObject*)) {
    AControl->SetParent(this);
    AControl->SetBounds(X, Y, W, 22);
    // The handlers are attached from the start, so changes made by code can reach them too;
    // FShowing is what keeps those from being written into the condition.
    AControl->OnChange = [this, AChange](TObject* S) { (this->*AChange)(S); };
    return AControl;
  };
  cbCompareObject = add(new TComboBox(this), 8, 8, 145, &TpvxRangeEditorFrame::cbCompareObjectChange);
  cbCondition = add(new TComboBox(this), 160, 8, 145, &TpvxRangeEditorFrame::cbConditionChange);
  edRangeLow = add(new TEdit(this), 312, 8, 121, &TpvxRangeEditorFrame::edRangeLowChange);
  lblAnd = new TLabel(this);
  lblAnd->SetParent(this);
  lblAnd->SetBounds(432, 11, 33, 16);
  lblAnd->SetAlignment(taCenter);
  edRangeHigh = add(new TEdit(this), 464, 8, 121, &TpvxRangeEditorFrame::edRangeHighChange);
  // The date edits lie over the number edits; one pair shows at a time.
  edDateRangeLow = add(new TDateEdit(this), 312, 8, 121, &TpvxRangeEditorFrame::edDateRangeLowChange);
  edDateRangeLow->SetVisible(false);
  edDateRangeHigh = add(new TDateEdit(this), 464, 8, 121, &TpvxRangeEditorFrame::edDateRangeHighChange);
  edDateRangeHigh->SetVisible(false);
}

// Filling the list discards its selection, so a condition bound earlier is shown again at the end.
// The work runs under FShowing, which keeps the clearing from being taken for a user's choice.
void TpvxRangeEditorFrame::Localize() {
  if (FLocalized) return;
  FLocalized = true;
  TFlagScope showing(FShowing);
  lblAnd->SetCaption(Res("sAnd"));
  cbCompareObject->Clear();
  for (const char* name : kCompareObjects) cbCompareObject->AddItem(Res(name));
  if (FRange != nullptr) DoRangeChange();
}

void TpvxRangeEditorFrame::SetRange(TpvxRange* Value) {
  // The condition changing under the frame's own writing is no news to
  // the frame: refreshing then would rewrite what the user is typing.
  if (FWriting && Value == FRange) return;
  // With null the frame is merely unbound: DoRangeChange returns at once and the controls keep
  // their last contents.
  FRange = Value;
  DoRangeChange();
}

template <class F>
void TpvxRangeEditorFrame::Write(F AWrite) {
  // Two cases write nothing: the controls are being filled from the condition, or there is no
  // condition.
  if (FShowing || FRange == nullptr) return;
  // The flag covers just the duration of AWrite, so it holds back refreshes that arrive
  // synchronously, such as DoRangesChange calling SetRange on this frame.
  TFlagScope writing(FWriting);
  AWrite(FRange);
}

void TpvxRangeEditorFrame::DoRangeChange() {
  if (FRange == nullptr) return;
  TFlagScope showing(FShowing);
  // The compare object comes first because ShowCompareObject builds the comparison list from it.
  cbCompareObject->SetItemIndex(FRange->CompareObject());
  ShowCompareObject();
}

// Rebuilds the comparison list, since its entries differ by compare object. For the two null
// checks it stays empty and hidden, as they take no comparison. Ends in ShowCondition, so the
// bounds follow too.
void TpvxRangeEditorFrame::ShowCompareObject() {
  TFlagScope showing(FShowing);
  const TpvxRangeCompareObject co = FRange->CompareObject();
  cbCondition->Clear();
  if (co == rcoValue || co == rcoDate) {
    for (const char* name : kValueConditions) cbCondition->AddItem(Res(name));
    cbCondition->SetItemIndex(FRange->ValueCondition());
  } else if (co == rcoText) {
    for (const char* name : kTextConditions) cbCondition->AddItem(Res(name));
    cbCondition->SetItemIndex(FRange->TextCondition());
  }
  cbCondition->SetVisible(co == rcoValue || co == rcoText || co == rcoDate);
  ShowCondition();
}

void TpvxRangeEditorFrame::ShowCondition() {
  TFlagScope showing(FShowing);
  const TpvxRangeCompareObject co = FRange->CompareObject();
  // This is read even for a text condition, where it has no meaning; the visibility tests below
  // therefore combine it with value or date.
  const bool two = FRange->ValueCondition() == rvcBetween || FRange->ValueCondition() == rvcBeyond;
  const bool value = co == rcoValue, text = co == rcoText, date = co == rcoDate;
  edRangeLow->SetVisible(value || text);
  edRangeHigh->SetVisible(value && two);
  edDateRangeLow->SetVisible(date);
  edDateRangeHigh->SetVisible(date && two);
  // Just the editors of the current kind are filled; hidden ones may hold old contents. The high
  // bound is filled even when hidden, so it is right once the comparison takes two bounds.
  if (value) {
    edRangeLow->SetText(BoundText(FRange->LowRange()));
    edRangeHigh->SetText(BoundText(FRange->HighRange()));
  } else if (text) {
    edRangeLow->SetText(FRange->Text());
  } else if (date) {
    ShowDate(edDateRangeLow, FRange->LowRange());
    ShowDate(edDateRangeHigh, FRange->HighRange());
  }
  lblAnd->SetVisible((value || date) && two);
}

void TpvxRangeEditorFrame::cbCompareObjectChange(TObject*) {
  const int32_t index = cbCompareObject->ItemIndex();
  // An empty selection gives -1, which must not be cast to the enum.
  if (index < 0 || index > rcoNotNull) return;
  Write([&](TpvxRange* R) { R->SetCompareObject(static_cast<TpvxRangeCompareObject>(index)); });
  // Write holds back the refresh through SetRange, so the dependent controls are updated here.
  // While the frame is being shown, the caller does that itself.
  if (!FShowing && FRange != nullptr) ShowCompareObject();
}

// The same index means different things per compare object: index 1 is "sBeyond" for a value or
// date but "sNotContains" for text. The condition's compare object decides which enum it is cast
// to.
void TpvxRangeEditorFrame::cbConditionChange(TObject*) {
  if (FShowing || FRange == nullptr) return;
  const int32_t index = cbCondition->ItemIndex();
  const TpvxRangeCompareObject co = FRange->CompareObject();
  if ((co == rcoValue || co == rcoDate) && index >= 0 && index <= rvcLessOrEqual)
    Write([&](TpvxRange* R) { R->SetValueCondition(static_cast<TpvxRangeValueCondition>(index)); });
  else if (co == rcoText && index >= 0 && index <= rtcEndsWith)
    Write([&](TpvxRange* R) { R->SetTextCondition(static_cast<TpvxRangeTextCondition>(index)); });
  // Shows or hides the second bound, and reloads the edits from the condition: an unreadable "abc"
  // in a number edit becomes empty at this point.
  ShowCondition();
}

void TpvxRangeEditorFrame::edRangeLowChange(TObject*) {
  // One edit feeds the low bound and the text, in one notification.
  Write([&](TpvxRange* R) {
    // Typing "12" stores low bound 12 and text "12"; typing "abc" stores minus infinity and text
    // "abc". Both are kept current, so either is there when the compare object changes.
    const std::string text = edRangeLow->Text();
    R->BeginUpdate();
    R->SetLowRange(BoundOf(text, -kInf));
    R->SetText(text);
    R->EndUpdate();
  });
}

void TpvxRangeEditorFrame::edRangeHighChange(TObject*) {
  Write([&](TpvxRange* R) { R->SetHighRange(BoundOf(edRangeHigh->Text(), kInf)); });
}

void TpvxRangeEditorFrame::edDateRangeLowChange(TObject*) {
  Write([&](TpvxRange* R) {
    // Emptiness is tested before the date is read, and it maps to an unlimited bound with an empty
    // text.
    const bool empty = edDateRangeLow->IsEmpty();
    R->BeginUpdate();
    R->SetLowRange(empty ? -kInf : edDateRangeLow->Date());
    R->SetText(empty ? std::string() : DateToStr(edDateRangeLow->Date()));
    R->EndUpdate();
  });
}

void TpvxRangeEditorFrame::edDateRangeHighChange(TObject*) {
  // An emptied edit means no upper limit, hence plus infinity, where the low edit uses minus
  // infinity.
  Write([&](TpvxRange* R) { R->SetHighRange(edDateRangeHigh->IsEmpty() ? kInf : edDateRangeHigh->Date()); });
}

bool TpvxRangeEditorFrame::Edit(TpvxRange* ARange, const std::function<bool(TForm&, TpvxRangeEditorFrame&)>& ARun) {
  if (ARange == nullptr) return false;
  TForm form;
  form.SetCaption(Res("sRangeEditor"));
  form.SetBorderStyle(bsDialog);
  form.Position = poScreenCenter;
  // The form owns the frame and frees it when it goes out of scope; there is no delete here.
  auto* frame = new TpvxRangeEditorFrame(&form);
  frame->SetParent(&form);
  frame->SetBounds(kGap, kGap, FrameWidth, FrameHeight);
  // Localize comes before SetRange so that the lists have entries when the selection is set.
  frame->Localize();
  frame->SetRange(ARange);
  // With a frame of 595 by 36 and a gap of 6, the width is 607 and the buttons start at 48.
  const int32_t width = FrameWidth + 2 * kGap;
  const int32_t top = kGap + FrameHeight + kGap;
  TButton* cancel = pvxAddDialogButton(&form, "sCancelBtn", mrCancel);
  cancel->SetBounds(width - kDialogButtonWidth - kGap, top, kDialogButtonWidth, kDialogButtonHeight);
  TButton* ok = pvxAddDialogButton(&form, "sOkBtn", mrOk);
  ok->SetBounds(width - 2 * kDialogButtonWidth - 2 * kGap, top, kDialogButtonWidth, kDialogButtonHeight);
  form.SetClientSize(width, top + kDialogButtonHeight + kGap);
  return ARun ? ARun(form, *frame) : form.ShowModal() == mrOk;
}

// ============================================================ operator row

TpvxRangeOperatorEditor::TpvxRangeOperatorEditor(TComponent* AOwner) {
  // The controls belong to AOwner as components but sit inside the placeholder panel, so moving
  // that panel moves the whole row.
  FPlaceholder = new TPanel(AOwner);
  FRadioAnd = new TRadioButton(AOwner);
  FRadioAnd->SetCaption(Res("sAnd"));
  FRadioAnd->SetParent(FPlaceholder);
  FRadioOr = new TRadioButton(AOwner);
  FRadioOr->SetCaption(Res("sOr"));
  FRadioOr->SetParent(FPlaceholder);
  FDelete = new TButton(AOwner);
  FDelete->SetCaption(Res("sDelete"));
  FDelete->SetParent(FPlaceholder);
}

// The inner controls go before the panel that contains them. The row must be destroyed while
// AOwner still exists, because AOwner would otherwise free the same controls first.
TpvxRangeOperatorEditor::~TpvxRangeOperatorEditor() {
  delete FDelete;
  delete FRadioOr;
  delete FRadioAnd;
  delete FPlaceholder;
}

void TpvxRangeOperatorEditor::PlaceTo(TWinControl* AParent, int32_t ALeft, int32_t ATop) {
  FPlaceholder->SetParent(AParent);
  Layout(ALeft, ATop);
}

void TpvxRangeOperatorEditor::PlaceTo(TForm* AParent, int32_t ALeft, int32_t ATop) {
  FPlaceholder->SetParent(AParent);
  Layout(ALeft, ATop);
}

// Sizes come from the localized captions: with preferred widths of 40 and 35, "or" starts at 43
// and "Delete" at 81.
void TpvxRangeOperatorEditor::Layout(int32_t ALeft, int32_t ATop) {
  const int32_t h = FRadioAnd->PreferredHeight();
  const int32_t andWidth = FRadioAnd->PreferredWidth();
  const int32_t orWidth = FRadioOr->PreferredWidth();
  FRadioAnd->SetBounds(0, 0, andWidth, h);
  FRadioOr->SetBounds(andWidth + 3, 0, orWidth, h);
  const int32_t left = andWidth + 3 + orWidth + 3;
  FDelete->SetBounds(left, 0, kDialogButtonWidth, h);
  FPlaceholder->SetBounds(ALeft, ATop, left + kDialogButtonWidth, h);
  // Clicks are wired here, so a row reports nothing before PlaceTo. OnChange and OnDelete are
  // looked up at click time and may be assigned afterwards, as DoRangesChange does.
  FRadioAnd->OnClick = [this](TObject*) { DoChange(); };
  FRadioOr->OnClick = [this](TObject*) { DoChange(); };
  FDelete->OnClick = [this](TObject*) {
    if (OnDelete) OnDelete(this);
  };
}

int32_t TpvxRangeOperatorEditor::GetHeight() const { return FRadioAnd->PreferredHeight(); }

// With neither radio checked this answers rboOr.
TpvxRangeBinaryOperator TpvxRangeOperatorEditor::Value() const { return FRadioAnd->Checked() ? rboAnd : rboOr; }

void TpvxRangeOperatorEditor::SetValue(TpvxRangeBinaryOperator AValue) {
  // Checking a radio can raise its click event; the block stops that from reaching OnChange and
  // being written back to the list.
  TFlagScope block(FBlock);
  (AValue == rboAnd ? FRadioAnd : FRadioOr)->SetChecked(true);
}

void TpvxRangeOperatorEditor::DoChange() {
  if (!FBlock && OnChange) OnChange(this);
}

// ============================================================ ranges dialog

TpvxRangesEditor::TpvxRangesEditor(TComponent* AOwner) : TForm(AOwner) {
  SetCaption(Res("sRangeEditor"));
  SetBorderStyle(bsDialog);
  Position = poScreenCenter;
  // The starting size, which remains while the list is empty; DoRangesChange resizes once there is
  // a frame.
  SetClientSize(200, 100);
  // mrNone keeps the dialog open when this button is pressed.
  AddBtn = pvxAddDialogButton(this, "sAdd", mrNone);
  AddBtn->OnClick = [this](TObject*) {
    if (FRanges == nullptr) return;
    // The last condition's operator joined nothing so far (it may be left
    // from a deleted condition): the new one is joined by "and".
    FRanges->BeginUpdate();
    // With two conditions present, operator 1 is set, and it joins condition 1 to the new
    // condition 2. The update bracket makes both changes one notification, so the rows are built
    // once from the final state.
    if (FRanges->Count() > 0) FRanges->SetOperator(FRanges->Count() - 1, rboAnd);
    FRanges->Add();
    FRanges->EndUpdate();
  };
  CancelBtn = pvxAddDialogButton(this, "sCancelBtn", mrCancel);
  OkBtn = pvxAddDialogButton(this, "sOkBtn", mrOk);
  PlaceButtons();
}

TpvxRangesEditor::~TpvxRangesEditor() {
  // The list must still exist here, since its previous listener is put back.
  if (FRanges != nullptr) FRanges->OnChange = std::move(FOldOnChange);
  // The rows delete controls owned by this form, so they have to go before the base destructor
  // frees the form's components. The frames are left to that destructor.
  FOperators.clear();
}

// Positions are measured from the bottom and right edges, so this has to follow each change of the
// client size.
void TpvxRangesEditor::PlaceButtons() {
  const int32_t top = ClientHeight() - kDialogButtonHeight - kGap, w = ClientWidth();
  AddBtn->SetBounds(kGap, top, kDialogButtonWidth, kDialogButtonHeight);
  CancelBtn->SetBounds(w - kDialogButtonWidth - kGap, top, kDialogButtonWidth, kDialogButtonHeight);
  OkBtn->SetBounds(w - 2 * kDialogButtonWidth - 2 * kGap, top, kDialogButtonWidth, kDialogButtonHeight);
}

void TpvxRangesEditor::SetRanges(TpvxRanges* Value) {
  // The dialog listens to the list while it is bound; the list's own
  // listener gets its place back afterwards.
  if (FRanges != nullptr) FRanges->OnChange = std::move(FOldOnChange);
  // A moved-from event has no dependable value, so it is cleared explicitly. Restoring before
  // taking over also matters when the same list is bound again: otherwise the dialog would save
  // its own handler as the old one.
  FOldOnChange = nullptr;
  FRanges = Value;
  if (FRanges != nullptr) {
    FOldOnChange = std::move(FRanges->OnChange);
    FRanges->OnChange = [this](TObject* S) { DoRangesChange(S); };
  }
  // Called directly to show the new list at once; with null it removes the frames and rows.
  DoRangesChange();
}

// Frames are matched to conditions by position, not identity. When condition 1 of three is
// deleted, the last frame is removed and frame 1 is bound to what was condition 2. The number of
// rows stays one below the number of frames, or zero for an empty list.
void TpvxRangesEditor::DoRangesChange(TObject*) {
  const int32_t n = FRanges != nullptr ? FRanges->Count() : 0;
  const int32_t fh = TpvxRangeEditorFrame::FrameHeight;
  for (auto i = static_cast<int32_t>(FFrames.size()); i < n; ++i) {
    if (i > 0) {
      auto row = std::make_unique<TpvxRangeOperatorEditor>(this);
      const int32_t oh = FOperators.empty() ? row->GetHeight() : FOperators.front()->GetHeight();
      // With a row height of 17, row 0 lies at 36 and frame 1 at 53, then row 1 at 89 and frame 2
      // at 106.
      row->PlaceTo(this, 30, fh * i + oh * (i - 1));
      row->OnChange = [this](TObject* S) { DoOperatorChange(S); };
      row->OnDelete = [this](TObject* S) { DoOperatorDelete(S); };
      FOperators.push_back(std::move(row));
    }
    // Read after the row was added, so frame 1 already sees its height. For frame 0 the height is
    // 0, which does not matter as it is multiplied by 0.
    const int32_t oh = FOperators.empty() ? 0 : FOperators.front()->GetHeight();
    auto* frame = new TpvxRangeEditorFrame(this);
    frame->SetParent(this);
    frame->SetBounds(0, (fh + oh) * i, TpvxRangeEditorFrame::FrameWidth, fh);
    frame->Localize();
    FFrames.push_back(frame);
  }
  while (static_cast<int32_t>(FFrames.size()) > n) {
    delete FFrames.back();
    FFrames.pop_back();
    // Going from three frames to two leaves two rows, so 2 >= 2 drops one. Removing the sole frame
    // finds no rows, which the empty test covers.
    if (!FOperators.empty() && FOperators.size() >= FFrames.size()) FOperators.pop_back();
  }
  if (!FFrames.empty()) {
    const int32_t oh = FOperators.empty() ? 0 : FOperators.front()->GetHeight();
    // The buttons end up directly below the last frame: for three frames and rows of 17, at 3 * 36
    // + 2 * 17 = 142.
    SetClientSize(FFrames.front()->Width(), fh * static_cast<int32_t>(FFrames.size()) +
                                                oh * static_cast<int32_t>(FOperators.size()) + kDialogButtonHeight +
                                                kGap);
  }
  PlaceButtons();
  // Runs for every frame after any change; the frame whose edit caused it ignores the call, so the
  // user's typing and cursor are left alone.
  for (int32_t i = 0; i < n; ++i) FFrames[static_cast<size_t>(i)]->SetRange(FRanges->Items(i));
  for (int32_t i = 0; i < static_cast<int32_t>(FOperators.size()); ++i) {
    // Index is what the row's events act on, so it is refreshed together with the operator. For an
    // unbound list there are no rows left, and FRanges is not touched.
    FOperators[static_cast<size_t>(i)]->Index = i;
    FOperators[static_cast<size_t>(i)]->SetValue(FRanges->Operator(i));
  }
}

void TpvxRangesEditor::DoOperatorChange(TObject* Sender) {
  auto* row = static_cast<TpvxRangeOperatorEditor*>(Sender);
  if (FRanges != nullptr && row->Index >= 0 && row->Index < FRanges->Count())
    FRanges->SetOperator(row->Index, row->Value());
}

void TpvxRangesEditor::DoOperatorDelete(TObject* Sender) {
  // After the click: the deletion frees the row whose button was clicked.
  PostMessage(UM_OPERATOR_DELETE, static_cast<TpvxRangeOperatorEditor*>(Sender)->Index + 1, 0);
}

void TpvxRangesEditor::WndProc(TMessage& Message) {
  if (Message.Msg == UM_OPERATOR_DELETE) {
    // The first condition has no row above it: the list never empties here.
    const auto index = static_cast<int32_t>(Message.WParam);
    // The range is checked on arrival, because the list may have become shorter since the message
    // was posted. The deletion's change event then brings the frames and rows into line.
    if (FRanges != nullptr && index > 0 && index < FRanges->Count()) FRanges->Delete(index);
    return;
  }
  TForm::WndProc(Message);
}

namespace {
std::function<bool(TpvxRangesEditor&)>& RangesEditorRun() {
  // A local static is created on first use, so it does not depend on the order in which static
  // objects are initialized.
  static std::function<bool(TpvxRangesEditor&)> run;
  return run;
}
}  // namespace

void pvxSetRangesEditorRun(std::function<bool(TpvxRangesEditor&)> ARun) { RangesEditorRun() = std::move(ARun); }

bool TpvxRangesEditor::Edit(TpvxRanges* ARanges, const std::function<bool(TpvxRangesEditor&)>& ARun) {
  if (ARanges == nullptr) return false;
  TpvxRangesEditor dialog;
  dialog.SetRanges(ARanges);
  // A runner passed by the caller takes precedence over the installed one, and the modal window is
  // the last choice. On each of these returns the dialog's destructor gives the list its own
  // listener back.
  if (ARun) return ARun(dialog);
  if (RangesEditorRun()) return RangesEditorRun()(dialog);
  return dialog.ShowModal() == mrOk;
}

// ============================================================ custom filter

TpvxRangeCompareObject pvxDefaultCompareObject(TpvxDataType AType) {
  // Types not named here, numbers among them, fall to rcoValue.
  switch (AType) {
    case pvdt_String:
    case pvdt_WideString: return rcoText;
    case pvdt_DateTime:
    case pvdt_Date:
    case pvdt_TimeStamp: return rcoDate;
    default: return rcoValue;
  }
}

bool pvxEditCustomFilter(TpvxSliceGrid*, TpvxAxisField* AField, const std::function<bool(TpvxRangesEditor&)>& ARun) {
  TpvxSliceField* field = AField != nullptr ? AField->SliceField() : nullptr;
  // Without an axis field or its slice field there is nothing to filter, and no dialog opens.
  if (field == nullptr) return false;
  TpvxRanges ranges;
  // Set before Add, so that it is in place when the first condition is created.
  ranges.SetDefaultCompareObject(pvxDefaultCompareObject(field->GetDataType()));
  ranges.Add();
  // Leaving here on Cancel discards the local list, so the field's filter stays as it was.
  if (!TpvxRangesEditor::Edit(&ranges, ARun)) return false;
  field->SetRangeFilter(ranges);
  return true;
}
