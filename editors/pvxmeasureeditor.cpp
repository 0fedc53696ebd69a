/*
 * Edits one measure of a slice on five pages: general, totals, filtering, highlight rules and
 * display format. Setup stores the slice and the measure, fills the texts and lists and then loads
 * each page; Apply writes the pages back inside one update of the measure. Highlight rules are
 * edited in the form's own collection FHighlightRules and reach the measure in Apply. The formula
 * editor and the rule dialog are reached through two procedure slots, which may be empty.
 * pvxEditMeasure opens the form for an existing measure, while pvxAddNewMeasure runs it on a new
 * one and adds that to the slice if confirmed.
 */
#include "editors/pvxmeasureeditor.h"

#include "editors/pvxhighlighteditorframe.h"
#include "editors/pvxhighlightruleeditor.h"
#include "editors/pvxslicegriddialogs.h"

#include <utility>
#include <vector>

#include "foundation/pvxcodeutils.h"
#include "foundation/pvxres.h"
#include "platform/pvcanvas.h"
#include "platform/pvdialogs.h"
#include "platform/pvimagelist.h"
#include "rtl/format.h"
#include "rtl/stringlist.h"
#include "slice/pvxaggregates.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "views/pvxfilterpopup.h"
#include "views/pvxhighlight.h"

namespace {

// The slot starts empty. EditScriptFunction tests it before the call, so the form works without a
// formula editor.
TpvxFormulaEditorProc& FormulaEditorSlot() {
  static TpvxFormulaEditorProc proc;
  return proc;
}
// While this slot is empty, UpdateActions keeps Add and Edit of rules disabled.
TpvxHighlightRuleDialogProc& RuleDialogSlot() {
  static TpvxHighlightRuleDialogProc proc;
  return proc;
}

// The aggregate combos leave out the first enum value, so item 0 stands for value 1 and item 4 for
// value 5. No selection (-1) gives af_None. The Setup methods do the reverse and subtract 1.
TpvxAgrFunc FuncOfIndex(int32_t AIndex) { return AIndex >= 0 ? static_cast<TpvxAgrFunc>(AIndex + 1) : af_None; }

TComboBox* AddCombo(TComponent* AOwner, TNativeWidget* AParent, TComboStyle AStyle, int32_t X, int32_t Y, int32_t W) {
  auto* c = new TComboBox(AOwner, AStyle);
  c->SetParent(AParent);
  c->SetBounds(X, Y, W, 24);
  return c;
}

TCheckBox* AddCheck(TComponent* AOwner, TNativeWidget* AParent, int32_t X, int32_t Y, int32_t W) {
  auto* c = new TCheckBox(AOwner);
  c->SetParent(AParent);
  c->SetBounds(X, Y, W, 22);
  return c;
}

// The range has to include -1, the order that the Apply methods store for a function without a
// script.
TSpinEdit* AddOrderSpin(TComponent* AOwner, TNativeWidget* AParent, int32_t X, int32_t Y) {
  auto* s = new TSpinEdit(AOwner);
  s->SetParent(AParent);
  // The orders are not bounded by the dialog.
  s->SetRange(-2147483647, 2147483647);
  s->SetBounds(X, Y, 90, 24);
  return s;
}

}  // namespace

void pvxSetFormulaEditor(TpvxFormulaEditorProc AProc) { FormulaEditorSlot() = std::move(AProc); }
const TpvxFormulaEditorProc& pvxFormulaEditor() { return FormulaEditorSlot(); }
void pvxSetHighlightRuleDialog(TpvxHighlightRuleDialogProc AProc) { RuleDialogSlot() = std::move(AProc); }
const TpvxHighlightRuleDialogProc& pvxHighlightRuleDialog() { return RuleDialogSlot(); }

// Builds the controls without their texts; Localize adds them once Setup has supplied a measure.
// FHighlightRules is created in the initializer list, so it is there when its change event is
// connected below.
TpvxMeasureEditorForm::TpvxMeasureEditorForm(TComponent* AOwner)
    // Wider than 394 so the five tabs show whole in the platform's font.
    : TpvxEditorDialog(AOwner, 450, 389), FHighlightRules(std::make_unique<TpvxCustomHighlights>()) {
  SetMinSize(300, 389);
  TNativeWidget* general = Pages->AddPage(pvxResources()->Get("sGeneral"));
  TNativeWidget* totals = Pages->AddPage(pvxResources()->Get("sTotals"));
  TNativeWidget* filtering = Pages->AddPage(pvxResources()->Get("sFiltering"));
  TNativeWidget* style = Pages->AddPage(pvxResources()->Get("sDataMarker"));
  TNativeWidget* format = Pages->AddPage(pvxResources()->Get("sDisplayFormat"));
  const int32_t lx = 8, cx = 120, cw = 290;

  // General
  lblName = pvxAddLabel(this, general, "", lx, 12, 110);
  edName = new TEdit(this);
  edName->SetParent(general);
  edName->SetBounds(cx, 10, cw, 24);
  lblCaption = pvxAddLabel(this, general, "", lx, 42, 110);
  edCaption = new TEdit(this);
  edCaption->SetParent(general);
  edCaption->SetBounds(cx, 40, cw, 24);
  lblAggregate = pvxAddLabel(this, general, "", lx, 72, 110);
  cbAggregate = AddCombo(this, general, csDropDownList, cx, 70, cw);
  lblBaseField = pvxAddLabel(this, general, "", lx, 102, 110);
  cbBaseField = AddCombo(this, general, csDropDownList, cx, 100, cw);
  // The listed members receive the controls that AddScriptRows creates, so they must not be used
  // before this call.
  AddScriptRows(general, 130, {lblFunction, cbScriptFunction, lblOrder, edOrder, cbCalcAllCells});

  // Totals
  cbUseDifferentAggregateForTotals = AddCheck(this, totals, lx, 6, 410);
  lblAggregateTotal = pvxAddLabel(this, totals, "", lx, 34, 110);
  cbAggregateForTotals = AddCombo(this, totals, csDropDownList, cx, 32, cw);
  AddScriptRows(totals, 60,
                {lblFunctionTotal, cbScriptFunctionTotal, lblOrderTotal, edOrderTotal, cbCalcAllCellsTotal});
  cbCalcTotalsOnTotals = AddCheck(this, totals, lx, 142, 360);
  cbUseXAxisTotalsAsBase = AddCheck(this, totals, lx + 16, 164, 344);
  rbTotalsConflictResolving = new TRadioGroup(this);
  rbTotalsConflictResolving->SetParent(totals);
  rbTotalsConflictResolving->SetBounds(lx, 186, 402, 92);
  lblDefaultTotalPosition = pvxAddLabel(this, totals, "", lx, 286, 110);
  cbDefaultTotalPosition = AddCombo(this, totals, csDropDownList, cx, 284, cw);

  // Filtering
  lblFilterFunction = pvxAddLabel(this, filtering, "", lx, 12, 110);
  cbFilterFunction = AddCombo(this, filtering, csDropDown, cx, 10, cw);

  // Data marker
  ToolBar = new TToolBar(this);
  ToolBar->SetParentWidget(style);
  ToolBar->SetImages(pvxImageResources()->GetHighlightsImages());
  ToolBar->SetButtonSize(25, 25);
  actAdd = ToolBar->AddButton(tbsButton, 0);
  actEdit = ToolBar->AddButton(tbsButton, 4);
  ToolBar->AddButton(tbsSeparator);
  actDelete = ToolBar->AddButton(tbsButton, 1);
  actMoveUp = ToolBar->AddButton(tbsButton, 2);
  actMoveDown = ToolBar->AddButton(tbsButton, 3);
  ToolBar->SetBounds(4, 4, 420, 30);
  actAdd->OnClick = [this](TObject*) { actAddExecute(); };
  actEdit->OnClick = [this](TObject*) { actEditExecute(); };
  actDelete->OnClick = [this](TObject*) { actDeleteExecute(); };
  actMoveUp->OnClick = [this](TObject*) { actMoveUpExecute(); };
  actMoveDown->OnClick = [this](TObject*) { actMoveDownExecute(); };
  hdStyles = new THeaderControl(this);
  hdStyles->SetParent(style);
  hdStyles->SetBounds(4, 38, 422, 22);
  lbStyles = new TListBox(this, true);
  lbStyles->SetParent(style);
  lbStyles->SetItemHeight(30);
  lbStyles->SetBounds(4, 60, 422, 250);
  // A click goes through SetSelectedHighlight, so that FSelectedHighlight and the tool buttons
  // follow the list.
  lbStyles->OnClick = [this](TObject*) { SetSelectedHighlight(lbStyles->ItemIndex()); };
  lbStyles->OnDblClick = [this](TObject*) { actEditExecute(); };
  lbStyles->OnDrawItem = [this](TObject* Ctl, int32_t I, const TRect& R, uint32_t St, TCanvas* C) {
    lbStylesDrawItem(Ctl, I, R, St, C);
  };
  // Adding or removing a rule changes the count, on which the Move down button depends.
  FHighlightRules->OnChange = [this](TObject*) { UpdateActions(); };

  // Display format
  FormatFrame = new TpvxFormatEditorFrame(this, format);
  FormatFrame->SetBounds(4, 4, 422, 308);

  cbAggregate->OnChange = [this](TObject* S) { cbAggregateChange(S); };
  cbUseDifferentAggregateForTotals->OnClick = [this](TObject* S) { cbUseDifferentAggregateForTotalsClick(S); };
  // Shares the handler of the check box, because the state of the controls depends on both the box
  // and the chosen function.
  cbAggregateForTotals->OnChange = [this](TObject* S) { cbUseDifferentAggregateForTotalsClick(S); };
  cbCalcTotalsOnTotals->OnClick = [this](TObject* S) { cbCalcTotalsOnTotalsClick(S); };
  // The function combos list the fitting procedures as they open, and open
  // the named one (or a new one) in the formula editor on a double click.
  for (TComboBox* c : {cbScriptFunction, cbScriptFunctionTotal, cbFilterFunction}) {
    c->OnDropDown = [this, c](TObject*) { FillScriptFunctions(c); };
    c->OnDblClick = [this, c](TObject*) { EditScriptFunction(c); };
  }
}

// Places three rows at ATop, ATop + 28 and ATop + 56. On the totals page, with ATop 60, the last
// check box spans 116 to 138 and so ends just above the next one at 142.
void TpvxMeasureEditorForm::AddScriptRows(TNativeWidget* APage, int32_t ATop, TScriptRows ARows) {
  const int32_t lx = 8, cx = 120, cw = 290;
  ARows.Label = pvxAddLabel(this, APage, "", lx, ATop + 2, 110);
  ARows.Function = AddCombo(this, APage, csDropDown, cx, ATop, cw);
  ARows.OrderLabel = pvxAddLabel(this, APage, "", lx, ATop + 30, 110);
  ARows.Order = AddOrderSpin(this, APage, cx, ATop + 28);
  ARows.CalcAll = AddCheck(this, APage, cx, ATop + 56, 290);
}

TpvxMeasureEditorForm::~TpvxMeasureEditorForm() {
  // The rule list's drawing and the collection's change event must not
  // outlive the form's controls.
  FHighlightRules->OnChange = nullptr;
}

// Needs FMeasure, whose caption, or name when the caption is empty, goes into the title. It runs
// on every Setup, so it has to stand being repeated.
void TpvxMeasureEditorForm::Localize() {
  auto* r = pvxResources();
  const std::string caption = FMeasure->Caption().empty() ? FMeasure->Name() : FMeasure->Caption();
  SetCaption(r->Get("sMeasureEditor") + Format(" [%s]", {StringToControl(caption)}));
  LocalizeButtons();
  lblName->SetCaption(pvxLabelText("sName"));
  lblCaption->SetCaption(pvxLabelText("sCaption"));
  lblAggregate->SetCaption(pvxLabelText("sAggregate"));
  lblBaseField->SetCaption(pvxLabelText("sBaseField"));
  lblFunction->SetCaption(pvxLabelText("sFunction"));
  lblOrder->SetCaption(pvxLabelText("sOrder"));
  cbCalcAllCells->SetCaption(r->Get("sCalcAllCells"));
  // Fills the list of functions. This must happen before SetupGeneralPage selects an item by
  // index.
  pvxFillAgrFuncs(cbAggregate);
  cbUseDifferentAggregateForTotals->SetCaption(r->Get("sUseDifferentAggregateForTotals"));
  lblAggregateTotal->SetCaption(pvxLabelText("sAggregate"));
  pvxFillAgrFuncs(cbAggregateForTotals);
  lblFunctionTotal->SetCaption(pvxLabelText("sFunction"));
  lblOrderTotal->SetCaption(pvxLabelText("sOrder"));
  cbCalcAllCellsTotal->SetCaption(r->Get("sCalcAllCells"));
  cbCalcTotalsOnTotals->SetCaption(r->Get("sCalcTotalsOnTotals"));
  cbUseXAxisTotalsAsBase->SetCaption(r->Get("sUseXAxisTotalsAsBase"));
  rbTotalsConflictResolving->SetCaption(r->Get("sTotalsConflictResolving"));
  // Filled once only, or a second Setup would add the three choices again. Their order gives the
  // index that ApplyTotalsPage casts to TpvxTotalsConflictResolve.
  if (rbTotalsConflictResolving->Count() == 0)
    for (const char* key : {"sEmptyCell", "sUseXAxisTotal", "sUseYAxisTotal"})
      rbTotalsConflictResolving->AddItem(r->Get(key));
  lblDefaultTotalPosition->SetCaption(pvxLabelText("sTotalPosition"));
  pvxFillTotalPositions(cbDefaultTotalPosition);
  lblFilterFunction->SetCaption(pvxLabelText("sFunction"));
  actAdd->SetHint(r->Get("sAdd"));
  actEdit->SetHint(r->Get("sEditBtn"));
  actDelete->SetHint(r->Get("sDelete"));
  actMoveUp->SetHint(r->Get("sMoveUp"));
  actMoveDown->SetHint(r->Get("sMoveDown"));
  // The sections are added on the first call only, for the same reason.
  if (hdStyles->SectionCount() == 0) {
    hdStyles->AddSection(r->Get("sRule"), 250);
    hdStyles->AddSection(r->Get("sStyle"), 172);
  }
}

// The order matters: both pointers are read by everything below, and Localize fills the combo
// boxes in which the page methods then select. ASlice and AMeasure are used without a check for
// nil, and must stay valid as long as the form works on them.
void TpvxMeasureEditorForm::Setup(TpvxSlice* ASlice, TpvxMeasureField* AMeasure, int32_t APageIndex) {
  FSlice = ASlice;
  FMeasure = AMeasure;
  Localize();
  Pages->SetActivePageIndex(APageIndex);
  SetupGeneralPage();
  SetupTotalsPage();
  SetupFilteringPage();
  SetupStylePage();
  FormatFrame->SetFormat(FMeasure->GetDisplayFormat());
}

bool TpvxMeasureEditorForm::Execute(TpvxSlice* ASlice, TpvxMeasureField* AMeasure, int32_t APageIndex) {
  Setup(ASlice, AMeasure, APageIndex);
  return RunModal();
}

// ---------------------------------------------------------------- General

void TpvxMeasureEditorForm::SetupGeneralPage() {
  edName->SetText(StringToControl(FMeasure->Name()));
  edCaption->SetText(StringToControl(FMeasure->Caption()));
  // One less than the enum value, the inverse of FuncOfIndex.
  cbAggregate->SetItemIndex(static_cast<int32_t>(FMeasure->AgrFunc()) - 1);
  cbBaseField->Clear();
  // Stays -1, nothing selected, when the measure has no slice field.
  int32_t base = -1;
  for (int32_t i = 0; i < FSlice->GetSliceFieldCount(); ++i) {
    TpvxSliceField* f = FSlice->GetSliceField(i);
    // Items are added in the order of the slice's fields, because ApplyGeneralPage turns the item
    // index back into a field with GetSliceField.
    cbBaseField->AddItem(StringToControl(f->Caption()), f);
    if (f == FMeasure->SliceField()) base = i;
  }
  cbBaseField->SetItemIndex(base);
  cbScriptFunction->SetText(FMeasure->ScriptFunction());
  edOrder->SetValue(FMeasure->ScriptOrder());
  cbCalcAllCells->SetChecked(FMeasure->CalcAllCells());
  // Called last, since the enabled state is derived from the function selected above.
  cbAggregateChange();
}

// A script function gets its value from a procedure, so the function and order rows are enabled
// and the base field is disabled; for other functions it is the other way round. The check box for
// all cells follows a set of its own.
void TpvxMeasureEditorForm::cbAggregateChange(TObject*) {
  const TpvxAgrFunc f = FuncOfIndex(cbAggregate->ItemIndex());
  const bool c = SCRIPTFUNCS.Contains(f);
  lblBaseField->SetEnabled(!c);
  cbBaseField->SetEnabled(!c);
  for (TWinControl* w : std::initializer_list<TWinControl*>{lblFunction, cbScriptFunction, lblOrder, edOrder})
    w->SetEnabled(c);
  cbCalcAllCells->SetEnabled(CANCREATEALLCELLSFUNCS.Contains(f));
}

void TpvxMeasureEditorForm::ApplyGeneralPage() {
  FMeasure->SetName(ControlToString(edName->Text()));
  FMeasure->SetCaption(ControlToString(edCaption->Text()));
  // Left untouched, a measure without a function keeps it.
  if (cbAggregate->ItemIndex() >= 0) FMeasure->SetAgrFunc(FuncOfIndex(cbAggregate->ItemIndex()));
  // Read back from the measure, so that the branch fits the function it really has when nothing
  // was selected in the combo.
  const TpvxAgrFunc f = FMeasure->AgrFunc();
  if (SCRIPTFUNCS.Contains(f)) {
    // The measure keeps either a script or a base field. Each branch resets what belongs to the
    // other, so no leftover of the previous function stays behind.
    FMeasure->SetSliceField(nullptr);
    FMeasure->SetScriptFunction(cbScriptFunction->Text());
    FMeasure->SetScriptOrder(edOrder->Value());
    // A disabled check box can still be checked, so the function is tested again here.
    FMeasure->SetCalcAllCells(CANCREATEALLCELLSFUNCS.Contains(f) && cbCalcAllCells->Checked());
  } else {
    const int32_t i = cbBaseField->ItemIndex();
    // Relies on the combo listing the fields in slice order; no selection clears the field.
    FMeasure->SetSliceField(i < 0 ? nullptr : FSlice->GetSliceField(i));
    FMeasure->SetScriptFunction("");
    FMeasure->SetScriptOrder(-1);
    FMeasure->SetCalcAllCells(false);
  }
}

// ----------------------------------------------------------------- Totals

void TpvxMeasureEditorForm::SetupTotalsPage() {
  cbUseDifferentAggregateForTotals->SetChecked(FMeasure->UseDifferentAggForTotals());
  cbAggregateForTotals->SetItemIndex(static_cast<int32_t>(FMeasure->AgrFuncForTotals()) - 1);
  cbScriptFunctionTotal->SetText(FMeasure->ScriptFunctionForTotals());
  edOrderTotal->SetValue(FMeasure->ScriptOrderForTotals());
  cbCalcAllCellsTotal->SetChecked(FMeasure->CalcAllCellsForTotals());
  cbCalcTotalsOnTotals->SetChecked(FMeasure->CalcTotalsOnTotals());
  cbUseXAxisTotalsAsBase->SetChecked(FMeasure->UseXAxisTotalsAsBase());
  rbTotalsConflictResolving->SetItemIndex(static_cast<int32_t>(FMeasure->ConflictResolve()));
  cbDefaultTotalPosition->SetItemIndex(static_cast<int32_t>(FMeasure->DefaultTotalPosition()));
  // These two calls set the enabled states from the check boxes and the combo, which therefore
  // have to be loaded first.
  cbUseDifferentAggregateForTotalsClick();
  cbCalcTotalsOnTotalsClick();
}

// The function for totals can be chosen only while the box is checked. Its script rows need the
// box and a script function together, so unchecking the box disables them whatever function is
// selected.
void TpvxMeasureEditorForm::cbUseDifferentAggregateForTotalsClick(TObject*) {
  const bool u = cbUseDifferentAggregateForTotals->Checked();
  const TpvxAgrFunc f = FuncOfIndex(cbAggregateForTotals->ItemIndex());
  const bool c = SCRIPTFUNCS.Contains(f);
  cbAggregateForTotals->SetEnabled(u);
  for (TWinControl* w :
       std::initializer_list<TWinControl*>{lblFunctionTotal, cbScriptFunctionTotal, lblOrderTotal, edOrderTotal})
    w->SetEnabled(u && c);
  cbCalcAllCellsTotal->SetEnabled(u && CANCREATEALLCELLSFUNCS.Contains(f));
}

void TpvxMeasureEditorForm::cbCalcTotalsOnTotalsClick(TObject*) {
  cbUseXAxisTotalsAsBase->SetEnabled(cbCalcTotalsOnTotals->Checked());
}

void TpvxMeasureEditorForm::ApplyTotalsPage() {
  FMeasure->SetUseDifferentAggForTotals(cbUseDifferentAggregateForTotals->Checked());
  // The selected function is stored even when the box above is unchecked, so the choice is kept
  // with the measure. No selection leaves the stored function alone.
  if (cbAggregateForTotals->ItemIndex() >= 0)
    FMeasure->SetAgrFuncForTotals(FuncOfIndex(cbAggregateForTotals->ItemIndex()));
  const TpvxAgrFunc f = FMeasure->AgrFuncForTotals();
  if (SCRIPTFUNCS.Contains(f)) {
    FMeasure->SetScriptFunctionForTotals(cbScriptFunctionTotal->Text());
    FMeasure->SetScriptOrderForTotals(edOrderTotal->Value());
    FMeasure->SetCalcAllCellsForTotals(CANCREATEALLCELLSFUNCS.Contains(f) && cbCalcAllCellsTotal->Checked());
  } else {
    FMeasure->SetScriptFunctionForTotals("");
    FMeasure->SetScriptOrderForTotals(-1);
    FMeasure->SetCalcAllCellsForTotals(false);
  }
  FMeasure->SetCalcTotalsOnTotals(cbCalcTotalsOnTotals->Checked());
  // Depends on the line before: the value is read back from the measure. A check left in the
  // disabled box therefore counts as False when totals are not calculated on totals.
  FMeasure->SetUseXAxisTotalsAsBase(FMeasure->CalcTotalsOnTotals() && cbUseXAxisTotalsAsBase->Checked());
  // No selection leaves the measure's setting unchanged, as -1 is no value to cast.
  if (rbTotalsConflictResolving->ItemIndex() >= 0)
    FMeasure->SetConflictResolve(static_cast<TpvxTotalsConflictResolve>(rbTotalsConflictResolving->ItemIndex()));
  if (cbDefaultTotalPosition->ItemIndex() >= 0)
    FMeasure->SetTotalPosition(static_cast<TpvxTotalPosition>(cbDefaultTotalPosition->ItemIndex()));
}

// -------------------------------------------------------------- Filtering

void TpvxMeasureEditorForm::SetupFilteringPage() { cbFilterFunction->SetText(FMeasure->FilterScriptFunction()); }

// ---------------------------------------------------------------- scripts

std::string TpvxMeasureEditorForm::ValueEventType() const {
  // Formula detail measures use a different event type from the other functions, so the combos
  // offer, and new procedures are declared with, the matching one.
  return FuncOfIndex(cbAggregate->ItemIndex()) == af_FormulaDetail ? pvxGetValue2Event : pvxGetValueEvent;
}

// Lists the procedures in the slice's script that fit the event of this combo. It runs at each
// opening of the list, so procedures added meanwhile show up.
void TpvxMeasureEditorForm::FillScriptFunctions(TComboBox* ACombo) {
  // Kept and put back after Clear, because the user may have typed a name that is not in the list.
  const std::string text = ACombo->Text();
  const std::string event = ACombo == cbFilterFunction ? std::string(pvxGetValueEvent) : ValueEventType();
  TStringList names;
  pvxGetEventHandlersList(FSlice->GetScript(), FSlice->GetScriptLanguage(), event, &names);
  ACombo->Clear();
  for (int32_t i = 0; i < names.Count(); ++i) ACombo->AddItem(names[i]);
  ACombo->SetText(text);
}

// Finds the procedure named in the combo, or creates one when the combo is empty, and opens the
// formula editor at its line. A new procedure goes directly into the slice's script, independent
// of Apply.
void TpvxMeasureEditorForm::EditScriptFunction(TComboBox* ACombo) {
  const std::string event = ACombo == cbFilterFunction ? std::string(pvxGetValueEvent) : ValueEventType();
  TStrings* script = FSlice->GetScript();
  const std::string language = FSlice->GetScriptLanguage();
  std::string name = ACombo->Text();
  int32_t line;
  if (name.empty()) {
    // The name is built from the measure name as typed: for Sales the cell function becomes
    // SalesOnGetValue, the one for totals SalesOnGetTotalValue and the filter SalesOnFilter.
    const char* suffix = ACombo == cbScriptFunction        ? "OnGetValue"
                         : ACombo == cbScriptFunctionTotal ? "OnGetTotalValue"
                                                           : "OnFilter";
    name = edName->Text() + suffix;
    // A measure name may hold anything; a procedure name may not. Nothing
    // is added to the script for a name the language cannot declare.
    if (!pvxIsIdentifier(name)) {
      pvxDialogs()->ShowMessage(Format(pvxResources()->Get("sBadHandlerName"), {name}));
      return;
    }
    // Shown in the combo, from which Apply later stores it in the measure.
    ACombo->SetText(name);
    // A procedure that already has this name is opened instead of being declared a second time; -1
    // means there is none.
    line = pvxLocateEventHandler(script, language, name, event);
    if (line == -1)
      line = pvxAddEvent(script, language, event, name);
    else
      line += 3;
  } else {
    line = pvxLocateEventHandler(script, language, name, event) + 3;
  }
  if (const TpvxFormulaEditorProc& editor = pvxFormulaEditor()) editor(this, FSlice, line);
}

// ------------------------------------------------------------ Data marker

void TpvxMeasureEditorForm::SetupStylePage() {
  FHighlightRules->Assign(FMeasure->Highlights());
  UpdateStylesList();
  SetSelectedHighlight(FHighlightRules->Count() > 0 ? 0 : -1);
}

void TpvxMeasureEditorForm::UpdateStylesList() {
  lbStyles->Clear();
  // The items have no text, because lbStylesDrawItem paints each row from the rule with the same
  // index. The list only has to have as many items as there are rules.
  for (int32_t i = 0; i < FHighlightRules->Count(); ++i) lbStyles->AddItem("");
  UpdateActions();
}

// Passes the selection to the list only when the index changes. UpdateStylesList clears the list
// but not FSelectedHighlight, so a caller that may select the same index again first sets the
// field to -2, which matches neither a rule nor the -1 for none.
void TpvxMeasureEditorForm::SetSelectedHighlight(int32_t Value) {
  if (Value != FSelectedHighlight) {
    FSelectedHighlight = Value;
    lbStyles->SetItemIndex(Value);
  }
  UpdateActions();
}

// With three rules, index 0 allows moving down only, index 1 both ways and index 2 up only, as 2 <
// 3 - 1 is false. At -1 only Add can be enabled.
void TpvxMeasureEditorForm::UpdateActions() {
  const int32_t s = FSelectedHighlight;
  actAdd->SetEnabled(static_cast<bool>(pvxHighlightRuleDialog()));
  actEdit->SetEnabled(s >= 0 && static_cast<bool>(pvxHighlightRuleDialog()));
  actDelete->SetEnabled(s >= 0);
  actMoveUp->SetEnabled(s > 0);
  actMoveDown->SetEnabled(s >= 0 && s < FHighlightRules->Count() - 1);
}

void TpvxMeasureEditorForm::actAddExecute() {
  const TpvxHighlightRuleDialogProc& dialog = pvxHighlightRuleDialog();
  const std::vector<std::string> classes = pvxRegisteredHighlights();
  if (!dialog || classes.empty()) return;
  // The dialog needs a rule to start from, and the first registered class supplies it. The user
  // may still switch to another class there.
  std::unique_ptr<TpvxCustomHighlight> fresh = pvxCreateHighlight(classes.front());
  if (!fresh) return;
  std::unique_ptr<TpvxCustomHighlight> result = dialog(this, fresh.get());
  if (!result) return;
  // The new rule takes the class of the result, not that of the starting rule, and then its
  // settings.
  if (TpvxCustomHighlight* rule = FHighlightRules->Add(result->RuleClassName())) rule->Assign(result.get());
  UpdateStylesList();
  SetSelectedHighlight(FHighlightRules->Count() - 1);
}

// Runs the dialog on the selected rule and takes over its result. If the class stayed the same the
// rule is assigned in place; otherwise it is replaced by a rule of the new class at the same
// index.
void TpvxMeasureEditorForm::actEditExecute() {
  const TpvxHighlightRuleDialogProc& dialog = pvxHighlightRuleDialog();
  const int32_t index = FSelectedHighlight;
  if (!dialog || index < 0 || index >= FHighlightRules->Count()) return;
  std::unique_ptr<TpvxCustomHighlight> result = dialog(this, FHighlightRules->Items(index));
  if (!result) return;
  TpvxCustomHighlight* rule = FHighlightRules->Items(index);
  if (result->RuleClassName() != rule->RuleClassName()) {
    // Another kind of rule in the same place of the list.
    FHighlightRules->Delete(index);
    if (FHighlightRules->Add(result->RuleClassName()) == nullptr) {
      UpdateStylesList();
      return;
    }
    // Add puts the rule at the end, so it is moved back. Editing index 1 of three rules deletes
    // it, adds the new one at 2 and moves 2 to 1.
    MoveRule(FHighlightRules->Count() - 1, index);
    // The old pointer went with the deleted rule, and MoveRule refills the collection with clones,
    // so the rule has to be fetched again.
    rule = FHighlightRules->Items(index);
  }
  rule->Assign(result.get());
  UpdateStylesList();
  // Forces SetSelectedHighlight to select the row again, as the rebuilt list has lost its
  // selection while the index is the same.
  FSelectedHighlight = -2;
  SetSelectedHighlight(index);
}

void TpvxMeasureEditorForm::actDeleteExecute() {
  const int32_t index = FSelectedHighlight;
  if (index < 0 || index >= FHighlightRules->Count()) return;
  if (pvxDialogs()->MessageDlg(pvxResources()->Get("sConfirmDelete"), mtConfirmation, mbYesNo) != mrYes) return;
  FHighlightRules->Delete(index);
  UpdateStylesList();
  FSelectedHighlight = -2;
  // Selects the rule before the deleted one. Deleting index 0 gives -1, so nothing is selected
  // even if rules remain.
  SetSelectedHighlight(index - 1);
}

// Both indexes must be in range, and ATo is the position the rule has afterwards. For A, B, C,
// moving 0 to 2 takes out A, leaves B, C and inserts at 2, giving B, C, A. Rule pointers obtained
// earlier are no longer valid, because the collection ends up holding clones.
void TpvxMeasureEditorForm::MoveRule(int32_t AFrom, int32_t ATo) {
  // The collection has no move of its own: it is refilled in the new order.
  std::vector<std::unique_ptr<TpvxCustomHighlight>> rules;
  for (int32_t i = 0; i < FHighlightRules->Count(); ++i) rules.push_back(FHighlightRules->Items(i)->Clone());
  // Taken out before erase, which would otherwise destroy the rule along with its slot.
  auto moved = std::move(rules[static_cast<size_t>(AFrom)]);
  rules.erase(rules.begin() + AFrom);
  rules.insert(rules.begin() + ATo, std::move(moved));
  FHighlightRules->Clear();
  for (auto& r : rules) FHighlightRules->Add(std::move(r));
}

void TpvxMeasureEditorForm::actMoveUpExecute() {
  const int32_t index = FSelectedHighlight;
  // The first rule cannot move up; the check also covers an index of -1.
  if (index <= 0 || index >= FHighlightRules->Count()) return;
  MoveRule(index, index - 1);
  UpdateStylesList();
  FSelectedHighlight = -2;
  SetSelectedHighlight(index - 1);
}

void TpvxMeasureEditorForm::actMoveDownExecute() {
  const int32_t index = FSelectedHighlight;
  // The last rule has no place below it, and MoveRule relies on index + 1 being in range.
  if (index < 0 || index >= FHighlightRules->Count() - 1) return;
  MoveRule(index, index + 1);
  UpdateStylesList();
  FSelectedHighlight = -2;
  SetSelectedHighlight(index + 1);
}

void TpvxMeasureEditorForm::lbStylesDrawItem(TObject*, int32_t Index, const TRect& R, uint32_t, TCanvas* C) {
  if (Index < 0 || Index >= FHighlightRules->Count()) return;
  TpvxCustomHighlight* rule = FHighlightRules->Items(Index);
  C->FillRect(R);
  // The first column follows the width of the header section, so text and sample stay under their
  // headings. 250 is the width Localize gives it.
  const int32_t w = hdStyles->SectionCount() > 0 ? hdStyles->SectionWidth(0) : 250;
  const std::string text = StringToControl(rule->AsString());
  // Centres the text in the first column: at left 0 and width 250, a text of 100 starts at 75. A
  // text of 300 would start at -25 and is held at 2 below.
  const int32_t x = (R.Left + w - C->TextWidth(text)) / 2;
  const int32_t y = (R.Top + R.Bottom - C->TextHeight(text)) / 2;
  C->TextOut(std::max(R.Left + 2, x), y, text);
  if (auto* styled = dynamic_cast<TpvxStyledHighlight*>(rule)) {
    // Takes the second column less 5 pixels on each side, so a row 30 high leaves 20 for the
    // sample. A column too narrow for that gets none.
    TRect sample(R.Left + w + 5, R.Top + 5, R.Right - 5, R.Bottom - 5);
    if (sample.Right > sample.Left && sample.Bottom > sample.Top) styled->DrawExample(C, sample);
  }
}

// ------------------------------------------------------------------ Apply

void TpvxMeasureEditorForm::Apply() {
  if (FMeasure == nullptr) return;
  // Encloses all changes in one update of the measure. Both page methods set the aggregate
  // function first and then read it back to decide which script settings to keep.
  FMeasure->BeginUpdate();
  ApplyGeneralPage();
  ApplyTotalsPage();
  FMeasure->SetFilterScriptFunction(cbFilterFunction->Text());
  FMeasure->SetHighlights(FHighlightRules.get());
  FMeasure->SetDisplayFormat(FormatFrame->GetFormat());
  FMeasure->EndUpdate();
}

// ---------------------------------------------------------------- callers

void pvxEditMeasure(TpvxSlice* ASlice, TpvxMeasureField* AMeasure, int32_t APage) {
  if (ASlice == nullptr || AMeasure == nullptr) return;
  // The form lives for this call only and has no owner to free it.
  TpvxMeasureEditorForm form(nullptr);
  form.Execute(ASlice, AMeasure, APage);
}

// Edits a measure that is not yet in the container, and adds it only after confirmation. Returns
// the added measure, or nil without a slice or when the dialog is cancelled. ARun, if given, takes
// the place of the modal run.
TpvxMeasureField* pvxAddNewMeasure(TpvxSlice* ASlice, const std::function<bool(TpvxMeasureEditorForm&)>& ARun) {
  if (ASlice == nullptr) return nullptr;
  auto* measures = ASlice->MeasuresContainer();
  // Made as a new measure (shown), not as one about to be read from a layout.
  auto measure = std::make_unique<TpvxMeasureField>(measures->MeasureFields(), af_None, std::string(), std::string());
  TpvxMeasureEditorForm form(nullptr);
  form.Setup(ASlice, measure.get(), 0);
  const bool ok = ARun ? ARun(form) : form.ShowModal() == mrOk;
  // The measure is still held by the unique_ptr here, so leaving early frees it. The form was
  // declared later and is destroyed before it.
  if (!ok) return nullptr;
  // Applied before AddMeasure, so the container receives the measure with its settings complete.
  form.Apply();
  // Gives up ownership before the pointer is handed to the container, which would otherwise get a
  // measure that is freed on return.
  TpvxMeasureField* added = measure.release();
  measures->AddMeasure(added, true);
  return added;
}

// Fills the slots through which the dialogs are reached, so it has to run before they are asked
// for. The highlight frames are registered again by the call after it, which just replaces the
// same entries.
void pvxInstallEditorDialogs() {
  pvxSetMeasureEditor(pvxEditMeasure);
  pvxInstallHighlightEditorFrames();
  pvxInstallHighlightRuleDialog();
  pvxInstallSliceGridDialogs();
}
