/*
 * Lets the user choose a rule class by radio button and edit a rule of that class in its frame.
 * The constructor asks for a frame for each registered class and keeps those it gets in FRules,
 * whose index is also the radio button's Tag and the value of FActive. Each frame holds its own
 * working rule, so Setup loads one page, SelectRuleClick switches between them and Result reads
 * the one shown. The installed procedure runs all this in a local dialog and hands out a clone.
 */
#include "editors/pvxhighlightruleeditor.h"

#include <algorithm>

#include "editors/pvxeditordialog.h"
#include "editors/pvxhighlighteditorframe.h"
#include "editors/pvxmeasureeditor.h"
#include "foundation/pvxres.h"
#include "slice/pvxhighlights.h"
#include "views/pvxhighlight.h"

namespace {

constexpr int32_t kRuleBorder = 6;
constexpr int32_t kApplyToWidth = 142;
constexpr int32_t kHeaderHeight = 20;
constexpr int32_t kListHeight = 62;

// In the order of hatCells to hatGrandTotal: Setup and Result use the enum value as the row index
// of the check list.
const char* const kApplyTo[] = {"sToCells", "sToTotals", "sToGrandTotal"};

}  // namespace

TpvxHighlightRuleEditorDialog::TpvxHighlightRuleEditorDialog(TComponent* AOwner) : TForm(AOwner) {
  TpvxResources* res = pvxResources();
  SetCaption(res->Get("sHighlightRuleEditor"));
  SetBorderStyle(bsDialog);
  Position = poScreenCenter;
  Pages = new TPanel(this);
  Pages->SetParent(this);
  pApplyTo = new TPanel(this);
  pApplyTo->SetParent(this);
  hdApplyTo = new THeaderControl(this);
  hdApplyTo->SetParent(pApplyTo);
  hdApplyTo->AddSection(res->Get("sApplyTo"), kApplyToWidth);
  hdApplyTo->SetBounds(0, 0, kApplyToWidth, kHeaderHeight);
  clbApplyTo = new TCheckListBox(this);
  clbApplyTo->SetParent(pApplyTo);
  for (const char* name : kApplyTo) clbApplyTo->AddItem(res->Get(name));
  clbApplyTo->SetBounds(0, kHeaderHeight, kApplyToWidth, kListHeight);
  OkBtn = pvxAddDialogButton(this, "sOkBtn", mrOk);
  CancelBtn = pvxAddDialogButton(this, "sCancelBtn", mrCancel);
  SetClientSize(615, 415);
  for (const std::string& c : pvxRegisteredHighlights()) AddRuleClass(c);
  // No page is active yet, so this first layout leaves room for the largest frame.
  DoFrameResize();
}

void TpvxHighlightRuleEditorDialog::AddRuleClass(const std::string& AClass) {
  // A rule class without an editor frame gets no page.
  TpvxCustomHighlightEditorFrame* frame = pvxCreateHighlightEditorFrame(AClass, this);
  if (frame == nullptr) return;
  frame->SetParent(Pages);
  frame->SetBounds(0, 0, frame->Width(), frame->Height());
  frame->SetVisible(false);
  auto* radio = new TRadioButton(this);
  radio->SetParent(this);
  auto* styled = dynamic_cast<TpvxStyledHighlight*>(frame->Highlight());
  radio->SetCaption(styled != nullptr ? styled->GetCaptionForEditor() : AClass);
  // Taken before the record is pushed, so it equals the index the record is about to get.
  radio->Tag = static_cast<int32_t>(FRules.size());
  radio->OnClick = [this](TObject* Sender) { SelectRuleClick(static_cast<TRadioButton*>(Sender)->Tag); };
  FRules.push_back({AClass, radio, frame});
}

// Shows one frame, hides the others and fits the dialog. An index outside FRules changes nothing.
void TpvxHighlightRuleEditorDialog::SelectRuleClick(int32_t AIndex) {
  if (AIndex < 0 || AIndex >= static_cast<int32_t>(FRules.size())) return;
  for (size_t i = 0; i < FRules.size(); ++i) {
    FRules[i].Frame->SetVisible(static_cast<int32_t>(i) == AIndex);
    // Only the frame shown may resize the dialog.
    if (static_cast<int32_t>(i) != AIndex) FRules[i].Frame->OnFrameResize = nullptr;
  }
  // Set before Prepare, because a frame that changes its size there calls DoFrameResize, which
  // measures the frame at FActive.
  FActive = AIndex;
  TRuleRec& rec = FRules[static_cast<size_t>(AIndex)];
  if (!rec.Radio->Checked()) rec.Radio->SetChecked(true);
  rec.Frame->OnFrameResize = [this](TObject* S) { DoFrameResize(S); };
  rec.Frame->Prepare();
  DoFrameResize();
}

// Lays out from top to bottom and derives the client size from the result. With a frame of 300 by
// 200 and two radio buttons 20 high, the page starts at 6 + 20 + 20 + 6 = 52, the dialog buttons
// at 52 + 200 + 6 = 258, and the width is 6 + 300 + 6 + 142 + 6 = 460.
void TpvxHighlightRuleEditorDialog::DoFrameResize(TObject*) {
  // Radio buttons on top, the page under them with the apply-to list at
  // its right, the buttons at the bottom right; the page fits its frame.
  int32_t fw = 0, fh = 0;
  if (FActive >= 0) {
    fw = FRules[static_cast<size_t>(FActive)].Frame->Width();
    fh = FRules[static_cast<size_t>(FActive)].Frame->Height();
  } else {
    for (const TRuleRec& r : FRules) {
      fw = std::max(fw, r.Frame->Width());
      fh = std::max(fh, r.Frame->Height());
    }
  }
  int32_t top = kRuleBorder;
  for (const TRuleRec& r : FRules) {
    const int32_t h = r.Radio->PreferredHeight();
    r.Radio->SetBounds(kRuleBorder, top, fw + kRuleBorder + kApplyToWidth, h);
    top += h;
  }
  top += kRuleBorder;
  // At least 20 + 62 = 82, so a low frame does not cut off the apply-to list.
  const int32_t pageHeight = std::max(fh, kHeaderHeight + kListHeight);
  Pages->SetBounds(kRuleBorder, top, fw, pageHeight);
  pApplyTo->SetBounds(kRuleBorder + fw + kRuleBorder, top, kApplyToWidth, pageHeight);
  const int32_t width = kRuleBorder + fw + kRuleBorder + kApplyToWidth + kRuleBorder;
  const int32_t buttons = top + pageHeight + kRuleBorder;
  OkBtn->SetBounds(width - kRuleBorder - 2 * kDialogButtonWidth - kRuleBorder, buttons, kDialogButtonWidth,
                   kDialogButtonHeight);
  CancelBtn->SetBounds(width - kRuleBorder - kDialogButtonWidth, buttons, kDialogButtonWidth, kDialogButtonHeight);
  SetClientSize(width, buttons + kDialogButtonHeight + kRuleBorder);
}

bool TpvxHighlightRuleEditorDialog::Setup(const TpvxCustomHighlight* ARule) {
  if (ARule == nullptr || FRules.empty()) return false;
  // A rule of a class without a page opens on the first page, with a new
  // rule of that page's class.
  int32_t page = 0;
  for (size_t i = 0; i < FRules.size(); ++i)
    if (FRules[i].RuleClass == ARule->RuleClassName()) page = static_cast<int32_t>(i);
  TRuleRec& rec = FRules[static_cast<size_t>(page)];
  // Loaded before SelectRuleClick, whose Prepare then shows the values of ARule.
  if (rec.RuleClass == ARule->RuleClassName()) rec.Frame->SetHighlight(ARule);
  SelectRuleClick(page);
  for (int32_t k = hatCells; k <= hatGrandTotal; ++k)
    clbApplyTo->SetChecked(k, (ARule->ApplyTo() & pvxApplyToBit(static_cast<TpvxHighlightApplyToEnum>(k))) != 0);
  return true;
}

// Writes the checked cells into the working rule at the moment of the call, replacing its earlier
// set. Without an active page the result is nil.
TpvxCustomHighlight* TpvxHighlightRuleEditorDialog::Result() {
  if (FActive < 0) return nullptr;
  TpvxCustomHighlight* rule = FRules[static_cast<size_t>(FActive)].Frame->Highlight();
  TpvxHighlightApplyTo applyTo = 0;
  for (int32_t k = hatCells; k <= hatGrandTotal; ++k)
    if (clbApplyTo->Checked(k)) applyTo |= pvxApplyToBit(static_cast<TpvxHighlightApplyToEnum>(k));
  rule->SetApplyTo(applyTo);
  return rule;
}

TpvxCustomHighlight* TpvxHighlightRuleEditorDialog::Execute(
    const TpvxCustomHighlight* ARule, const std::function<bool(TpvxHighlightRuleEditorDialog&)>& ARun) {
  if (!Setup(ARule)) return nullptr;
  const bool ok = ARun ? ARun(*this) : ShowModal() == mrOk;
  return ok ? Result() : nullptr;
}

void pvxInstallHighlightRuleDialog(const std::function<bool(TpvxHighlightRuleEditorDialog&)>& ARun) {
  pvxInstallHighlightEditorFrames();
  pvxSetHighlightRuleDialog(
      [ARun](TComponent*, const TpvxCustomHighlight* ARule) -> std::unique_ptr<TpvxCustomHighlight> {
        TpvxHighlightRuleEditorDialog dialog;
        TpvxCustomHighlight* result = dialog.Execute(ARule, ARun);
        // The result belongs to a frame of the local dialog and dies with it on return, so the
        // caller gets a clone of its own.
        return result != nullptr ? result->Clone() : nullptr;
      });
}
