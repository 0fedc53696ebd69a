/*
 * Supplies the frame that the editor dialogs derive from and the helpers that fill their pages.
 * The constructor creates the page control and buttons, and Relayout places them then and after
 * each resize. RunModal calls the derived Apply on OK, while the Apply button calls the same
 * method during the run. The list helpers fix the row order and stored values that editors turn
 * back into enumeration values.
 */
#include "editors/pvxeditordialog.h"

#include "foundation/pvxres.h"
#include "slice/pvxslice.h"

TpvxEditorDialog::TpvxEditorDialog(TComponent* AOwner, int32_t AClientWidth, int32_t AClientHeight, bool AWithApply)
    : TForm(AOwner) {
  SetBorderStyle(bsDialog);
  Position = poScreenCenter;
  Pages = new TPageControl(this);
  Pages->SetParent(this);
  OkBtn = pvxAddDialogButton(this, "sOkBtn", mrOk);
  CancelBtn = pvxAddDialogButton(this, "sCancelBtn", mrCancel);
  if (AWithApply) {
    ApplyBtn = new TButton(this);
    ApplyBtn->SetParent(this);
    ApplyBtn->OnClick = [this](TObject*) { Apply(); };
  }
  LocalizeButtons();
  SetClientSize(AClientWidth, AClientHeight);
  OnResize = [this](TObject*) { Relayout(); };
  // Called directly because the handler was set after the client size. Inside this constructor the
  // call reaches this class's Relayout; an override in a derived class first runs on a later
  // resize.
  Relayout();
}

void TpvxEditorDialog::LocalizeButtons() {
  OkBtn->SetCaption(pvxResources()->Get("sOkBtn"));
  CancelBtn->SetCaption(pvxResources()->Get("sCancelBtn"));
  if (ApplyBtn != nullptr) ApplyBtn->SetCaption(pvxResources()->Get("sApplyBtn"));
}

void TpvxEditorDialog::Relayout() {
  const int32_t border = 6, bw = 75, bh = 25, gap = 6;
  const int32_t w = ClientWidth(), h = ClientHeight();
  const int32_t top = h - border - bh;
  // The row is built from the right: at 394 by 389 Apply stands at 313, Cancel at 232 and OK at
  // 151, all at top 358. Without Apply, Cancel moves to 313.
  int32_t x = w - border - bw;
  if (ApplyBtn != nullptr) {
    ApplyBtn->SetBounds(x, top, bw, bh);
    x -= bw + gap;
  }
  CancelBtn->SetBounds(x, top, bw, bh);
  OkBtn->SetBounds(x - bw - gap, top, bw, bh);
  Pages->SetBounds(border, border, w - 2 * border, top - 2 * border);
}

bool TpvxEditorDialog::RunModal() {
  if (ShowModal() != mrOk) return false;
  Apply();
  return true;
}

TButton* pvxAddDialogButton(TForm* AForm, const std::string& ACaptionKey, int32_t AModalResult) {
  auto* b = new TButton(AForm);
  b->SetParent(AForm);
  b->SetCaption(pvxResources()->Get(ACaptionKey));
  b->ModalResult = AModalResult;
  if (AModalResult == mrOk) b->SetDefault(true);
  if (AModalResult == mrCancel) b->SetCancel(true);
  return b;
}

std::string pvxLabelText(const std::string& AKey) { return pvxResources()->Get(AKey) + ":"; }

TLabel* pvxAddLabel(TComponent* AOwner, TNativeWidget* AParent, const std::string& AText, int32_t X, int32_t Y,
                    int32_t W) {
  auto* l = new TLabel(AOwner);
  l->SetParent(AParent);
  l->SetCaption(AText);
  l->SetBounds(X, Y, W, 22);
  return l;
}

void pvxFillAgrFuncs(TItemList* AList) {
  AList->Clear();
  // Both ends are included. The ordinal is stored in the object pointer, so readers cast it back
  // through intptr_t.
  for (int32_t f = af_Sum; f <= af_FormulaDetail; ++f)
    AList->AddItem(pvxResources()->Get(sFuncCaptions[f]), reinterpret_cast<void*>(static_cast<intptr_t>(f)));
}

void pvxFillTotalPositions(TItemList* AList) {
  AList->Clear();
  for (const char* key : {"sBefore", "sAfter", "sHide"}) AList->AddItem(pvxResources()->Get(key));
}

bool pvxIsIdentifier(const std::string& AText) {
  if (AText.empty()) return false;
  for (size_t i = 0; i < AText.size(); ++i) {
    const char c = AText[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    // A digit passes only after the first place: "a1" is accepted, "1a" is not.
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

bool pvxBindSlice(TComponent* AListener, TpvxSlice*& ASlice, TpvxSlice* AValue) {
  if (AValue == ASlice) return false;
  // The old slice has to be released before ASlice, a reference to the caller's variable, is
  // overwritten. A null AValue only detaches the listener.
  if (ASlice != nullptr) {
    ASlice->RemoveFreeNotification(AListener);
    ASlice->ListnersManager()->RemoveListner(AListener);
  }
  ASlice = AValue;
  if (ASlice != nullptr) {
    ASlice->FreeNotification(AListener);
    ASlice->ListnersManager()->AddListner(AListener);
  }
  return true;
}
