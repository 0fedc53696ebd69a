/*
 * Runs two modal dialogs and hands their choices back to the caller. pvxShowTopN finds the axis
 * container of a field, the Top-N form fills its lists from that container's slice, and after OK
 * pvxApplyTopNDialog reads the form's getters and writes the Top-N to the slice. The combo boxes
 * keep field pointers beside the captions, so the getters return the fields themselves. In the
 * zoom form a radio group and a spin edit show one value, and FBlockChange keeps a value set by
 * code from being taken for user input.
 */
#include "editors/pvxtopndialog.h"

#include "editors/pvxeditordialog.h"
#include "foundation/pvxres.h"
#include "rtl/sysutils.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxtopn.h"

namespace {

// The form owns the button. AResult is what ShowModal later returns, and it also picks the role:
// mrOk makes the default button, mrCancel the cancel button.
TButton* AddTopNButton(TForm* AForm, const std::string& AKey, int32_t AResult) {
  auto* b = new TButton(AForm);
  b->SetParent(AForm);
  b->SetCaption(pvxResources()->Get(AKey));
  b->ModalResult = AResult;
  b->SetDefault(AResult == mrOk);
  b->SetCancel(AResult == mrCancel);
  return b;
}

}  // namespace

// ------------------------------------------------------------------ Top-N

TpvxTopNDialogForm::TpvxTopNDialogForm(TComponent* AOwner) : TForm(AOwner) {
  SetBorderStyle(bsDialog);
  Position = poScreenCenter;
  SetClientSize(300, 121);
  SetMinSize(300, 100);
  const int32_t lx = 6, cx = 90, cw = 204;
  lblDimension = pvxAddLabel(this, Widget(), "", lx, 8, 82);
  cbDimension = new TComboBox(this, csDropDownList);
  cbDimension->SetParent(this);
  cbDimension->SetBounds(cx, 6, cw, 24);
  lblMeasure = pvxAddLabel(this, Widget(), "", lx, 36, 82);
  cbMeasure = new TComboBox(this, csDropDownList);
  cbMeasure->SetParent(this);
  cbMeasure->SetBounds(cx, 34, cw, 24);
  lblShow = pvxAddLabel(this, Widget(), "", lx, 64, 82);
  SpinEdit1 = new TSpinEdit(this);
  SpinEdit1->SetParent(this);
  SpinEdit1->SetRange(1, 99999);
  SpinEdit1->SetValue(5);
  SpinEdit1->SetBounds(cx, 62, 76, 24);
  cbTopType = new TComboBox(this, csDropDownList);
  cbTopType->SetParent(this);
  cbTopType->SetBounds(cx + 82, 62, cw - 82, 24);
  cbCreateOthers = new TCheckBox(this);
  cbCreateOthers->SetParent(this);
  cbCreateOthers->SetBounds(lx, 92, 130, 22);
  OkBtn = AddTopNButton(this, "sOkBtn", mrOk);
  CancelBtn = AddTopNButton(this, "sCancelBtn", mrCancel);
  // The bottom row follows the client size. At 300 by 121 the buttons start at x 138 and 219 with
  // top 90, and the check box ends at 132, six pixels before OK.
  OnResize = [this](TObject*) {
    const int32_t top = ClientHeight() - 6 - 25;
    CancelBtn->SetBounds(ClientWidth() - 6 - 75, top, 75, 25);
    OkBtn->SetBounds(ClientWidth() - 12 - 150, top, 75, 25);
    cbCreateOthers->SetBounds(6, top + 2, ClientWidth() - 174, 22);
  };
  // Called once by hand, as the buttons have no bounds before it.
  OnResize(this);
  cbDimension->OnChange = [this](TObject*) { UpdateOk(); };
  cbMeasure->OnChange = [this](TObject*) { UpdateOk(); };
}

void TpvxTopNDialogForm::Setup(TpvxAxisContainer* AAxisContainer, TpvxAxisField* AField) {
  FAxisContainer = AAxisContainer;
  SetCaption(pvxResources()->Get("sShowTopN"));
  lblDimension->SetCaption(pvxLabelText("sDimension"));
  lblMeasure->SetCaption(pvxLabelText("sMeasure"));
  lblShow->SetCaption(pvxLabelText("sShow"));
  cbCreateOthers->SetCaption(pvxResources()->Get("sCreateOthers"));
  OkBtn->SetCaption(pvxResources()->Get("sOkBtn"));
  CancelBtn->SetCaption(pvxResources()->Get("sCancelBtn"));
  // The lists are emptied first, so Setup can run again on the same form. The order of the two
  // items matters: GetTopType takes index 1 as smallest and any other index as largest.
  cbTopType->Clear();
  cbTopType->AddItem(pvxResources()->Get("sTopMax"));
  cbTopType->AddItem(pvxResources()->Get("sTopMin"));
  cbDimension->Clear();
  cbMeasure->Clear();
  TpvxSlice* slice = AAxisContainer != nullptr ? AAxisContainer->Slice() : nullptr;
  if (slice != nullptr) {
    if (TpvxCommonFieldsOfRegion* fields = slice->GetFieldsOfRegion(AAxisContainer->Region()))
      for (int32_t i = 0; i < fields->GetCount(); ++i) {
        TpvxCommonFieldOfRegion* f = fields->GetItem(static_cast<int16_t>(i));
        cbDimension->AddItem(StringToControl(f->Caption()), f);
      }
    auto* measures = slice->MeasuresContainer();
    for (int32_t i = 0; i < measures->GetCount(); ++i) {
      TpvxMeasureField* m = measures->GetMeasure(i);
      cbMeasure->AddItem(StringToControl(m->Caption()), m);
    }
  }
  // A field that is not in the list leaves -1, so no dimension is preselected.
  int32_t sel = -1;
  for (int32_t i = 0; i < cbDimension->Count(); ++i)
    if (cbDimension->Object(i) == static_cast<TpvxCommonFieldOfRegion*>(AField)) sel = i;
  cbDimension->SetItemIndex(sel);
  cbMeasure->SetItemIndex(cbMeasure->Count() > 0 ? 0 : -1);
  cbTopType->SetItemIndex(0);
  // Brings OK in line with the starting choice, without relying on the combo boxes to report an
  // index set by code.
  UpdateOk();
}

bool TpvxTopNDialogForm::Execute(TpvxAxisContainer* AAxisContainer, TpvxAxisField* AField) {
  Setup(AAxisContainer, AField);
  return ShowModal() == mrOk;
}

void TpvxTopNDialogForm::UpdateOk() { OkBtn->SetEnabled(GetDimension() != nullptr && GetMeasure() != nullptr); }

TpvxAxisField* TpvxTopNDialogForm::GetDimension() const {
  // The list was filled with TpvxCommonFieldOfRegion pointers, so the object goes back to that
  // type first and then down to the axis field.
  auto* f = static_cast<TpvxCommonFieldOfRegion*>(cbDimension->Object(cbDimension->ItemIndex()));
  return static_cast<TpvxAxisField*>(f);
}

TpvxMeasureField* TpvxTopNDialogForm::GetMeasure() const {
  return static_cast<TpvxMeasureField*>(cbMeasure->Object(cbMeasure->ItemIndex()));
}

TpvxTopType TpvxTopNDialogForm::GetTopType() const { return cbTopType->ItemIndex() == 1 ? ttMin : ttMax; }

bool pvxApplyTopNDialog(const TpvxTopNDialogForm& ADialog) {
  TpvxAxisField* dim = ADialog.GetDimension();
  TpvxMeasureField* measure = ADialog.GetMeasure();
  if (dim == nullptr || measure == nullptr) return false;
  // The slice comes from the chosen dimension, so the form needs no slice of its own.
  dim->Slice()->TopNs()->SetTopN(dim, measure, ADialog.GetTopType(), ADialog.GetTopCount(), ADialog.GetCreateOthers());
  return true;
}

bool pvxShowTopN(TComponent* AOwner, TpvxAxisField* AField) {
  TpvxSlice* slice = AField != nullptr ? AField->Slice() : nullptr;
  if (slice == nullptr) return false;
  // Just the two axis regions have a container here; a field of another region returns False
  // before a form is built.
  auto* axis = AField->Region() == rf_CapXAx   ? slice->XAxisContainer()
               : AField->Region() == rf_CapYAx ? slice->YAxisContainer()
                                               : nullptr;
  if (axis == nullptr) return false;
  TpvxTopNDialogForm form(AOwner);
  // The Top-N is written after OK and not on Cancel, because && stops at a False from Execute.
  return form.Execute(axis, AField) && pvxApplyTopNDialog(form);
}

// ------------------------------------------------------------------- zoom

TpvxScaleDialogForm::TpvxScaleDialogForm(TComponent* AOwner) : TForm(AOwner) {
  SetBorderStyle(bsDialog);
  Position = poScreenCenter;
  SetClientSize(177, 217);
  SetCaption(pvxResources()->Get("sScale"));
  rgScale = new TRadioGroup(this);
  rgScale->SetParent(this);
  rgScale->SetCaption(pvxLabelText("sScale"));
  // These strings are text keys and also the source of the numbers: GetScaleFrom reads them, not
  // the shown captions. The custom entry must stay last, since IsCustomItem and the loops go by
  // position.
  FItems = {"300%", "200%", "100%", "75%", "50%", "25%", "sCustom"};
  for (size_t i = 0; i < FItems.size(); ++i) {
    // The percentages have no text of their own and stay as they are.
    std::string text = pvxResources()->Get(FItems[i]);
    if (i + 1 == FItems.size()) text += ":";
    rgScale->AddItem(text);
  }
  rgScale->SetBounds(6, 6, 165, 174);
  rgScale->OnClick = [this](TObject* S) { rgScaleClick(S); };
  spCustomScale = new TSpinEdit(this);
  spCustomScale->SetParent(rgScale);
  spCustomScale->SetRange(10, 400);
  const TRect g = rgScale->BoundsRect();
  // The group is the parent, so the position counts from its corner: 165 by 174 puts the edit at
  // 99, 144.
  spCustomScale->SetBounds(g.Width() - 60 - 6, g.Height() - 24 - 6, 60, 24);
  spCustomScale->OnChange = [this](TObject* S) { DoCustomScaleChange(S); };
  OkBtn = AddTopNButton(this, "sOkBtn", mrOk);
  CancelBtn = AddTopNButton(this, "sCancelBtn", mrCancel);
  CancelBtn->SetBounds(177 - 6 - 75, 217 - 6 - 25, 75, 25);
  OkBtn->SetBounds(177 - 12 - 150, 217 - 6 - 25, 75, 25);
}

int32_t TpvxScaleDialogForm::GetScaleFrom(const std::string& S) {
  // "75%" gives 75. "sCustom" has no percent sign and "75%%" has text after the first one, so both
  // give 0.
  const size_t p = S.find('%');
  if (p == std::string::npos || p + 1 != S.size()) return 0;
  return StrToIntDef(S.substr(0, p), 0);
}

// Shows Value in both controls: 75 selects index 3, while 120 matches no fixed entry and selects
// the custom item, which is the default of sel.
void TpvxScaleDialogForm::SetScale(int32_t Value) {
  FBlockChange = true;
  spCustomScale->SetValue(Value);
  FBlockChange = false;
  int32_t sel = rgScale->Count() - 1;
  for (int32_t i = 0; i + 1 < static_cast<int32_t>(FItems.size()); ++i)
    if (GetScaleFrom(FItems[static_cast<size_t>(i)]) == Value) {
      sel = i;
      break;
    }
  rgScale->SetItemIndex(sel);
}

int32_t TpvxScaleDialogForm::GetScale() const {
  const int32_t i = rgScale->ItemIndex();
  // With nothing selected or the custom item selected, the spin edit holds the answer.
  if (i < 0 || IsCustomItem(i)) return spCustomScale->Value();
  return GetScaleFrom(FItems[static_cast<size_t>(i)]);
}

bool TpvxScaleDialogForm::Execute() { return ShowModal() == mrOk; }

void TpvxScaleDialogForm::rgScaleClick(TObject*) {
  const int32_t i = rgScale->ItemIndex();
  if (i < 0 || IsCustomItem(i)) return;
  // Without the flag, filling in the clicked percentage would run DoCustomScaleChange, which would
  // move the selection straight on to the custom item.
  FBlockChange = true;
  spCustomScale->SetValue(GetScaleFrom(FItems[static_cast<size_t>(i)]));
  FBlockChange = false;
}

void TpvxScaleDialogForm::DoCustomScaleChange(TObject*) {
  // A value the user enters selects the custom item, even when it equals a fixed percentage.
  if (!FBlockChange) rgScale->SetItemIndex(rgScale->Count() - 1);
}

bool pvxShowScale(TComponent* AOwner, int32_t& AScale) {
  TpvxScaleDialogForm form(AOwner);
  form.SetScale(AScale);
  if (!form.Execute()) return false;
  AScale = form.GetScale();
  return true;
}
