/*
 * Builds a two-page dialog over one axis field and moves values between that field and the
 * controls. Setup stores the field, fills the captions and lists, and only then selects entries
 * and hands the display format to the frame, since there is nothing to select in an empty list.
 * Execute adds the modal run, and its OK leads through the base class to Apply. Apply writes the
 * general page and the format back inside one update bracket.
 */
#include "editors/pvxdimensioneditor.h"

#include "foundation/pvxres.h"
#include "rtl/format.h"
#include "slice/pvxregions.h"

TpvxDimensionEditorForm::TpvxDimensionEditorForm(TComponent* AOwner) : TpvxEditorDialog(AOwner, 394, 389) {
  SetMinSize(300, 389);
  TNativeWidget* general = Pages->AddPage(pvxResources()->Get("sGeneral"));
  TNativeWidget* format = Pages->AddPage(pvxResources()->Get("sDisplayFormat"));
  // Labels start at lx and the edits at cx with width cw; 130 + 232 = 362 is also the right edge
  // of the check list, 8 + 354.
  const int32_t lx = 8, cx = 130, cw = 232;
  lblCaption = pvxAddLabel(this, general, "", lx, 12);
  edCaption = new TEdit(this);
  edCaption->SetParent(general);
  edCaption->SetBounds(cx, 10, cw, 24);
  cbUseTotalPositionFromMeasure = new TCheckBox(this);
  cbUseTotalPositionFromMeasure->SetParent(general);
  cbUseTotalPositionFromMeasure->SetBounds(lx, 42, 350, 22);
  lblTotalPosition = pvxAddLabel(this, general, "", lx, 74);
  cbTotalPosition = new TComboBox(this, csDropDownList);
  cbTotalPosition->SetParent(general);
  cbTotalPosition->SetBounds(cx, 72, cw, 24);
  lblSortDirection = pvxAddLabel(this, general, "", lx, 106);
  cbSortDirection = new TComboBox(this, csDropDownList);
  cbSortDirection->SetParent(general);
  cbSortDirection->SetBounds(cx, 104, cw, 24);
  lblAdditionalTotals = pvxAddLabel(this, general, "", lx, 138, 200);
  clbAdditionalTotals = new TCheckListBox(this);
  clbAdditionalTotals->SetParent(general);
  clbAdditionalTotals->SetBounds(lx, 160, 354, 150);
  FormatFrame = new TpvxFormatEditorFrame(this, format);
  FormatFrame->SetBounds(4, 4, 366, 308);
}

// Clears and refills the lists, which drops their selections and check marks, so SetupGeneralPage
// has to run after it.
void TpvxDimensionEditorForm::Localize() {
  // An empty caption falls back to the field's name: caption "" and name "Region" give " [Region]"
  // after the title text.
  const std::string caption = FDimension != nullptr ? FDimension->Caption() : std::string();
  SetCaption(
      pvxResources()->Get("sDimensionEditor") +
      Format(" [%s]", {StringToControl(caption.empty() && FDimension != nullptr ? FDimension->Name() : caption)}));
  LocalizeButtons();
  lblCaption->SetCaption(pvxLabelText("sCaption"));
  cbUseTotalPositionFromMeasure->SetCaption(pvxResources()->Get("sUseTotalPositionFromMeasure"));
  lblTotalPosition->SetCaption(pvxLabelText("sTotalPosition"));
  pvxFillTotalPositions(cbTotalPosition);
  lblSortDirection->SetCaption(pvxLabelText("sSortDirection"));
  // The row number is cast to and from TpvxSortDirection, so the order of these items has to
  // follow that enumeration.
  cbSortDirection->Clear();
  cbSortDirection->AddItem(pvxResources()->Get("sAscending"));
  cbSortDirection->AddItem(pvxResources()->Get("sDescending"));
  lblAdditionalTotals->SetCaption(pvxLabelText("sAdditionalTotals"));
  pvxFillAgrFuncs(clbAdditionalTotals);
}

void TpvxDimensionEditorForm::Setup(TpvxSlice* ASlice, TpvxAxisField* ADimension, int32_t APageIndex) {
  FSlice = ASlice;
  FDimension = ADimension;
  Pages->SetActivePageIndex(APageIndex);
  Localize();
  SetupGeneralPage();
  FormatFrame->SetFormat(FDimension->GetDisplayFormat());
}

// False does not prove the field unchanged: the Apply button may have written values before the
// dialog was cancelled.
bool TpvxDimensionEditorForm::Execute(TpvxSlice* ASlice, TpvxAxisField* ADimension, int32_t APageIndex) {
  Setup(ASlice, ADimension, APageIndex);
  return RunModal();
}

void TpvxDimensionEditorForm::SetupGeneralPage() {
  edCaption->SetText(StringToControl(FDimension->Caption()));
  cbUseTotalPositionFromMeasure->SetChecked(FDimension->UseTotalPositionFromMeasure());
  cbTotalPosition->SetItemIndex(static_cast<int32_t>(FDimension->TotalPosition()));
  cbSortDirection->SetItemIndex(static_cast<int32_t>(FDimension->SortDirection()));
  const TpvxSetAgrFunc& extra = FDimension->AdditionalTotalFunctions();
  // Row i stands for the function with ordinal i + 1, as the list starts at af_Sum; row 0 tests
  // ordinal 1.
  for (int32_t i = 0; i < clbAdditionalTotals->Count(); ++i)
    clbAdditionalTotals->SetChecked(i, extra.Contains(static_cast<TpvxAgrFunc>(i + 1)));
}

void TpvxDimensionEditorForm::ApplyGeneralPage() {
  FDimension->SetCaption(ControlToString(edCaption->Text()));
  // An index of -1 means no selection; the field then keeps its value instead of taking a cast of
  // -1.
  if (cbTotalPosition->ItemIndex() >= 0)
    FDimension->SetTotalPosition(static_cast<TpvxTotalPosition>(cbTotalPosition->ItemIndex()));
  FDimension->SetUseTotalPositionFromMeasure(cbUseTotalPositionFromMeasure->Checked());
  if (cbSortDirection->ItemIndex() >= 0)
    FDimension->SetSortDirection(static_cast<TpvxSortDirection>(cbSortDirection->ItemIndex()));
  // The set is built from nothing, so a cleared box removes its function. The function comes from
  // the row's object pointer, which holds the ordinal itself and must not be dereferenced.
  TpvxSetAgrFunc extra;
  for (int32_t i = 0; i < clbAdditionalTotals->Count(); ++i)
    if (clbAdditionalTotals->Checked(i))
      extra.Include(static_cast<TpvxAgrFunc>(reinterpret_cast<intptr_t>(clbAdditionalTotals->Object(i))));
  FDimension->SetAdditionalTotalFunctions(extra);
}

void TpvxDimensionEditorForm::Apply() {
  if (FDimension == nullptr) return;
  // A return placed between BeginUpdate and EndUpdate would leave the bracket open.
  FDimension->BeginUpdate();
  ApplyGeneralPage();
  FDimension->SetDisplayFormat(FormatFrame->GetFormat());
  FDimension->EndUpdate();
}

bool pvxEditDimension(TComponent* AOwner, TpvxAxisField* ADimension) {
  if (ADimension == nullptr || ADimension->Slice() == nullptr) return false;
  TpvxDimensionEditorForm form(AOwner);
  return form.Execute(ADimension->Slice(), ADimension, 0);
}
