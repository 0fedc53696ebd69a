/*
 * Holds the highlight rules that restyle or draw into data cells, their XML form, their
 * registration by class name and the two steps that apply them to a cell. pvxMergeHighlightStyles
 * comes first: it merges the styles of the plain rules that apply into the cell's style and
 * returns the custom drawn ones. pvxDrawCustomHighlights then lets those draw. A change in a
 * rule's style or range reaches the rule's own DoChange through an OnChange handler.
 */
#include "views/pvxhighlight.h"

#include "foundation/pvxres.h"
#include "foundation/pvxxml.h"
#include "platform/pvcanvas.h"
#include "slice/pvxslice.h"
#include "views/pvxcontinuoushighlight.h"
#include "views/pvxgridpainter.h"

// ------------------------------------------------------------ styled rule

TpvxStyledHighlight::TpvxStyledHighlight() : FStyle(std::make_unique<TpvxCustomThemeStyle>()) {
  FStyle->OnChange = [this](TObject* Sender) { DoStyleChange(Sender); };
}

// The handler captures this, so it is detached before the style is destroyed and cannot call into
// a rule that is half gone.
TpvxStyledHighlight::~TpvxStyledHighlight() { FStyle->OnChange = nullptr; }

void TpvxStyledHighlight::SetStyle(const TpvxCustomThemeStyle* Value) {
  // The rule keeps its own style object and takes over only the contents; null and the rule's own
  // style are ignored.
  if (Value && Value != FStyle.get()) FStyle->Assign(const_cast<TpvxCustomThemeStyle*>(Value));
}

void TpvxStyledHighlight::DoStyleChange(TObject*) { DoChange(); }

const TpvxCustomThemeStyle* TpvxStyledHighlight::GetStyleFor(const void*) { return FStyle.get(); }

// Draws nothing here and leaves the rectangle and both flags as they came, so a rule that only
// restyles needs no override.
void TpvxStyledHighlight::DrawValue(TCanvas*, int32_t, TRect&, const void*, bool&, bool&) {}

void TpvxStyledHighlight::DrawExample(TCanvas* ACanvas, const TRect& ARect) {
  // With neither a fill colour nor a gradient there is no background to show, so the sample gets
  // the window colour.
  if (FStyle->FillColor() == pvclNone && FStyle->GradientDirection() == tgdNone) {
    const TColor old = ACanvas->Brush().Color;
    ACanvas->Brush().Color = clWindow;
    ACanvas->FillRect(ARect);
    ACanvas->Brush().Color = old;
  } else {
    TpvxCustomGridPainter::DrawStyledBackground(ACanvas, ARect, *FStyle);
  }
  const std::string text = pvxResources()->Get("sExample");
  const TBrushStyle oldStyle = ACanvas->Brush().Style;
  // A clear brush keeps TextOut from painting a box over the background just drawn.
  ACanvas->Brush().Style = bsClear;
  TpvxCustomGridPainter::ApplyStyleFont(ACanvas, *FStyle, FStyle->TextColor());
  const TSize size = ACanvas->TextExtent(text);
  // Centres the text: between 0 and 100, a text 40 wide starts at (0 + 100 - 40) / 2 = 30.
  ACanvas->TextOut((ARect.Left + ARect.Right - size.cx) / 2, (ARect.Top + ARect.Bottom - size.cy) / 2, text);
  ACanvas->Brush().Style = oldStyle;
}

void TpvxStyledHighlight::SaveToXml(TpvxXMLItem* AItem) const {
  TpvxCustomHighlight::SaveToXml(AItem);
  FStyle->SaveToXML(AItem->Add("STYLE"));
}

void TpvxStyledHighlight::LoadFromXml(TpvxXMLItem* AItem) {
  TpvxCustomHighlight::LoadFromXml(AItem);
  // Without a "STYLE" child the style reads an empty one, as the style
  // reader leaves it for an element with nothing set.
  TpvxXMLItem* style = AItem->FindItem("STYLE");
  if (style == nullptr) style = AItem->Add("STYLE");
  FStyle->LoadFromXML(style);
}

// ------------------------------------------------------------- range rule

TpvxRangeHighlight::TpvxRangeHighlight() : FRange(std::make_unique<TpvxRange>()) {
  FRange->OnChange = [this](TObject*) { DoChange(); };
}

TpvxRangeHighlight::~TpvxRangeHighlight() { FRange->OnChange = nullptr; }

bool TpvxRangeHighlight::AcceptValue(const Variant& AValue) const { return FRange->Match(AValue); }

std::string TpvxRangeHighlight::AsString() const { return FRange->AsString(); }

std::string TpvxRangeHighlight::GetCaptionForEditor() const { return pvxResources()->Get("sRangeHighlightCaption"); }

void TpvxRangeHighlight::SaveToXml(TpvxXMLItem* AItem) const {
  TpvxStyledHighlight::SaveToXml(AItem);
  // The range goes into the rule's own element, not a child like the style, and LoadFromXml reads
  // it from there.
  FRange->SaveToXML(AItem);
}

void TpvxRangeHighlight::LoadFromXml(TpvxXMLItem* AItem) {
  TpvxStyledHighlight::LoadFromXml(AItem);
  FRange->LoadFromXML(AItem);
}

// ------------------------------------------------------------- registry

void pvxRegisterViewHighlights() {
  // Re-registering a name replaces its maker in place, so the order stays.
  // The continuous rule comes first: it is the kind a new rule takes.
  pvxRegisterHighlightClass("TpvxContinuousHighlight", [] { return std::make_unique<TpvxContinuousHighlight>(); });
  pvxRegisterHighlightClass("TpvxRangeHighlight", [] { return std::make_unique<TpvxRangeHighlight>(); });
}

namespace {
// The classes are known before any layout is read.
const bool kRegistered = (pvxRegisterViewHighlights(), true);
}  // namespace

// ------------------------------------------------------------- painting

std::vector<TpvxStyledHighlight*> pvxMergeHighlightStyles(TpvxCustomHighlights* ARules, const TpvxMeasureCell& ACell,
                                                          TpvxCustomThemeStyle& AStyle) {
  // These pointers are borrowed from ARules, so the result must not outlive the rules.
  std::vector<TpvxStyledHighlight*> drawn;
  if (ARules == nullptr) return drawn;
  const TpvxHighlightApplyToEnum kind = pvxHighlightCellKind(ACell.IsTotal, ACell.IsGrandTotal);
  for (int32_t i = 0; i < ARules->Count(); ++i) {
    auto* rule = dynamic_cast<TpvxStyledHighlight*>(ARules->Items(i));
    if (rule == nullptr || !rule->Applies(ACell.Value, kind)) continue;
    // With rules A plain, B custom drawn and C plain, all applying, AStyle merges A, then C, and
    // the result holds only B.
    if (rule->CustomDrawn())
      drawn.push_back(rule);
    else if (const TpvxCustomThemeStyle* s = rule->GetStyleFor(&ACell))
      AStyle.MergeWith(s);
  }
  return drawn;
}

void pvxDrawCustomHighlights(const std::vector<TpvxStyledHighlight*>& ARules, TCanvas* ACanvas, int32_t AScale,
                             TRect& ARect, const TpvxMeasureCell& ACell, bool& CanDrawImage, bool& CanDrawText) {
  if (ACell.Value.IsEmptyOrNull()) return;
  // The rectangle and flags are shared by reference, so each rule sees what earlier ones changed,
  // and the caller gets the final values.
  for (TpvxStyledHighlight* rule : ARules) rule->DrawValue(ACanvas, AScale, ARect, &ACell, CanDrawImage, CanDrawText);
}
