/*
 * Lets the user edit a copy of a style set and puts the copy into the grid on OK. SetStyles makes
 * the copy, UpdateStyles lists its styles, and UpdateStyle hands the selected one to StyleFrame,
 * which writes into it directly. The list entries and the frame hold plain pointers into the copy,
 * so both must be cleared before the copy is replaced or destroyed.
 */
#include "editors/pvxstyleseditor.h"

#include "foundation/pvxalerts.h"
#include "foundation/pvxres.h"
#include "views/pvxcustomgrid.h"

TpvxStylesEditorDialog::TpvxStylesEditorDialog(TComponent* AOwner) : TForm(AOwner) {
  SetBorderStyle(bsDialog);
  Position = poScreenCenter;
  SetClientSize(386, 304);
  lbStyles = new TListBox(this);
  lbStyles->SetParent(this);
  lbStyles->SetBounds(8, 8, 369, 97);
  lbStyles->OnClick = [this](TObject* S) { lbStylesClick(S); };
  StyleFrame = new TpvxStyleEditorFrame(this);
  StyleFrame->SetParent(this);
  StyleFrame->SetBounds(8, 112, pvxStyleFrameWidth, pvxStyleFrameHeight);
  OkBtn = new TButton(this);
  OkBtn->SetParent(this);
  OkBtn->SetBounds(224, 272, 75, 25);
  OkBtn->SetDefault(true);
  OkBtn->ModalResult = mrOk;
  CancelBtn = new TButton(this);
  CancelBtn->SetParent(this);
  CancelBtn->SetBounds(304, 272, 75, 25);
  CancelBtn->SetCancel(true);
  CancelBtn->ModalResult = mrCancel;
  // Closing frees the dialog, so an instance that is shown must not live on the stack.
  OnClose = [](TObject*, TCloseAction& Action) { Action = caFree; };
  Localize();
  UpdateStyles();
}

TpvxStylesEditorDialog::~TpvxStylesEditorDialog() {
  // The frame points into the copy: it goes first.
  StyleFrame->SetStyle(nullptr);
  // Destroys the child controls while FStyles still exists; as a member it goes after this body.
  DestroyComponents();
}

void TpvxStylesEditorDialog::Localize() {
  StyleFrame->Localize();
  TpvxResources* res = pvxResources();
  SetCaption(res->Get("sStylesEditor"));
  OkBtn->SetCaption(res->Get("sOkBtn"));
  CancelBtn->SetCaption(res->Get("sCancelBtn"));
}

void TpvxStylesEditorDialog::SetStyles(const TpvxCustomThemeStyles* Value) {
  // Nothing may point into the copy that goes.
  StyleFrame->SetStyle(nullptr);
  lbStyles->Clear();
  FStyles.reset();
  if (Value != nullptr) {
    // CreateSameKind keeps the class of the set, and with it the range of style indexes that
    // UpdateStyles walks.
    FStyles = Value->CreateSameKind();
    FStyles->Assign(const_cast<TpvxCustomThemeStyles*>(Value));
  }
  UpdateStyles();
}

void TpvxStylesEditorDialog::UpdateStyles() {
  lbStyles->Clear();
  if (FStyles != nullptr)
    for (int32_t i = FStyles->GetFirstStyleIndex(); i <= FStyles->GetLastStyleIndex(); ++i)
      lbStyles->AddItem(FStyles->GetStyleName(i), FStyles->GetStyle(i));
  // Selects the first style, or none when the list is empty; UpdateStyle then disables the frame.
  lbStyles->SetItemIndex(lbStyles->Count() > 0 ? 0 : -1);
  UpdateStyle();
}

void TpvxStylesEditorDialog::lbStylesClick(TObject*) { UpdateStyle(); }

void TpvxStylesEditorDialog::UpdateStyle() {
  const int32_t i = lbStyles->ItemIndex();
  // The object stored with each entry is the style itself, so the frame edits the copy without a
  // write-back step.
  auto* style = i >= 0 ? static_cast<TpvxCustomThemeStyle*>(lbStyles->Object(i)) : nullptr;
  StyleFrame->SetEnabled(style != nullptr);
  StyleFrame->SetStyle(style);
}

bool TpvxStylesEditorDialog::Execute() { return ShowModal() == mrOk; }

void pvxApplyGridStyles(TpvxCustomGrid* AGrid, const TpvxCustomThemeStyles* AStyles) {
  if (AGrid == nullptr || AStyles == nullptr) return;
  // The notification follows EndUpdate, so listeners are told after the update bracket has closed.
  AGrid->BeginUpdate();
  AGrid->SetStyles(AStyles);
  AGrid->EndUpdate();
  AGrid->DoChange(new TpvxChangeAlert(at_Slice));
}

bool pvxEditGridStyles(TpvxCustomGrid* AGrid) {
  if (AGrid == nullptr) return false;
  // The dialog frees itself once its modal run is over.
  auto* dialog = new TpvxStylesEditorDialog();
  dialog->SetStyles(AGrid->Styles());
  if (!dialog->Execute()) return false;
  // The dialog's copy is still there at this point, so it must be applied now and its pointer not
  // kept.
  pvxApplyGridStyles(AGrid, dialog->Styles());
  return true;
}
