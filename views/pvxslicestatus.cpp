/*
 * Supplies what the band template asks for on each paint: first the section widths, then the
 * drawing of each section through DrawSection. Aggregates are read through one cache tied to the
 * selection rectangle, filled while the middle section is drawn and emptied when the selection or
 * slice changes. FPopupWindow holds the Top-N drop-down from DropDown until its OnDestroy handler
 * clears the pointer; accepted check states go back to the slice through ApplyTopN. The setters
 * only store and invalidate, so a change shows at the next paint.
 */
#include "views/pvxslicestatus.h"

#include <algorithm>
#include <vector>

#include "foundation/pvxformats.h"
#include "foundation/pvxres.h"
#include "platform/pvmenus.h"
#include "slice/pvxtopn.h"
#include "views/pvxgriddialogs.h"
#include "views/pvxpopupwindow.h"
#include "views/pvxtopnpopup.h"

namespace {


constexpr int32_t kTopNWidth = 150;
constexpr int32_t kScaleWidth = 50;
constexpr int32_t kSliderWidth = 150;

}  // namespace

TpvxSliceStatusZone::TpvxSliceStatusZone(TZoneContainer* AOwner)
    : TpvxStatusBand(AOwner), FFormat(std::make_unique<TpvxFormat>()) {
  FFormat->TypeFormat()->SetKind(fkNumeric);
  FFormat->TypeFormat()->SetFormatStr("#0.##");
}

TpvxSliceStatusZone::~TpvxSliceStatusZone() {
  // The popup's OnDestroy handler captures this zone and invalidates a section, so it is detached
  // before the delete; otherwise it would run on a zone that is being destroyed.
  if (FPopupWindow) {
    FPopupWindow->OnDestroy = nullptr;
    delete FPopupWindow;
  }
}

void TpvxSliceStatusZone::SetAgrFuncs(const TpvxSetSelAgrFunc& Value) {
  if (Value == FAgrFuncs) return;
  FAgrFuncs = Value;
  Invalidate(true);
}

void TpvxSliceStatusZone::SetHasScale(bool Value) {
  if (Value == FHasScale) return;
  FHasScale = Value;
  Invalidate(true);
}

void TpvxSliceStatusZone::SetHasScaleSlider(bool Value) {
  if (Value == FHasScaleSlider) return;
  FHasScaleSlider = Value;
  Invalidate(true);
}

int32_t TpvxSliceStatusZone::GetSectionCount() const { return (FHasScale || FHasScaleSlider) ? 3 : 2; }

int32_t TpvxSliceStatusZone::GetSectionWidth(int32_t Index) const {
  if (Index == 0) return kTopNWidth;
  // With button and slider on, this is 50 + 150 = 200. In a client area 600 wide the middle
  // section then gets 600 - 151 - 201 = 248, and the sections span 0-150, 151-399 and 400-600.
  if (Index == 2 && GetSectionCount() == 3) return (FHasScale ? kScaleWidth : 0) + (FHasScaleSlider ? kSliderWidth : 0);
  return -1;
}

TpvxSliceStatusZoneClientPart TpvxSliceStatusZone::ClientHitTest(TPoint P) const {
  // The rectangles are those of the last paint. Before the first one there are none, so each point
  // gives szpNone.
  int32_t s = GetSectionAt(P);
  if (s == 0) return szpTopN;
  if (s == 2 && P.X - FSectionRects[2].Left < kScaleWidth) return szpScaleButton;
  return szpNone;
}

void TpvxSliceStatusZone::SelectionChanged(TZone*) {
  // A new selection has aggregates of its own.
  if (!(GetGrid()->GetSelection().Rect == FCache.Rect)) ClearAggregates();
  InvalidateSection(1);
}

void TpvxSliceStatusZone::ClearAggregates() {
  FCache.Valid.fill(false);
  for (Variant& v : FCache.Values) v = Variant();
  // Stamping the current rectangle keeps AggregateValue from clearing the cache again on its next
  // call.
  FCache.Rect = GetGrid()->GetSelection().Rect;
}

const Variant& TpvxSliceStatusZone::AggregateValue(TpvxSelAgrFunc AFunc) {
  const TDataRect& r = GetGrid()->GetSelection().Rect;
  // The rectangle is compared here too, so a read that comes before SelectionChanged still gets no
  // value of the old selection. The returned reference points into the cache and shows the cleared
  // value after the next ClearAggregates.
  if (!(r == FCache.Rect)) ClearAggregates();
  auto i = static_cast<size_t>(AFunc);
  if (!FCache.Valid[i]) {
    // Every function shown is asked for next: one pass over the selection
    // answers them all.
    std::vector<TpvxSelAgrFunc> funcs = {AFunc};
    // With sum, count and average shown, the request for the sum fetches all three, and the two
    // requests that follow only read the cache.
    for (int32_t f = af_Sum; f <= af_Avg; ++f) {
      const auto fn = static_cast<TpvxSelAgrFunc>(f);
      if (fn != AFunc && FAgrFuncs.Contains(fn) && !FCache.Valid[static_cast<size_t>(f)]) funcs.push_back(fn);
    }
    TpvxSlice* s = GetGrid()->Slice();
    // The results are matched to funcs by position, with AFunc first. Without a slice, empty
    // values are stored and marked valid as well, so they stay until the cache is cleared.
    const std::vector<Variant> values =
        s ? s->CalcFuncsForSelectedArea(funcs, r.Left, r.Top, r.Right, r.Bottom) : std::vector<Variant>(funcs.size());
    for (size_t k = 0; k < funcs.size(); ++k) {
      FCache.Values[static_cast<size_t>(funcs[k])] = values[k];
      FCache.Valid[static_cast<size_t>(funcs[k])] = true;
    }
  }
  return FCache.Values[i];
}

std::string TpvxSliceStatusZone::AggregateText(TpvxSelAgrFunc AFunc) {
  const Variant& v = AggregateValue(AFunc);
  std::string text = pvxResText(sFuncCaptions[AFunc]) + ": ";
  // A value that is not numeric, such as the empty one of a missing slice, leaves just the caption
  // and colon.
  if (VarIsNumeric(v)) text += FFormat->FormatData(v);
  return text;
}

void TpvxSliceStatusZone::DrawSection(int32_t AIndex, TRect ARect) {
  if (AIndex == 0) DrawTopN(ARect);
  if (AIndex == 1) DrawArgFuncs(ARect);
  if (AIndex == 2) DrawScaleControls(ARect);
}

void TpvxSliceStatusZone::DrawTopN(TRect R) {
  TpvxSliceGrid* g = GetGrid();
  TpvxThemeState state = tsNormal;
  if (FActiveClientPart == szpTopN) state = pvxLeftButtonDown() ? tsPressed : tsHot;
  // An open drop-down keeps the button pressed wherever the mouse is.
  if (FPopupWindow) state = tsPressed;
  g->Painter()->DrawToolButton(Canvas(), R, state);
  InflateRect(R, -2, -2);
  int32_t n = g->Slice() && g->Slice()->TopNs() ? g->Slice()->TopNs()->ActiveCount() : 0;
  // The count replaces the text's %d; the text is never used as a format.
  std::string text = pvxResText("sActiveTopN");
  size_t p = text.find("%d");
  if (p != std::string::npos) text.replace(p, 2, std::to_string(n));
  TpvxCustomGridPainter::DrawText(Canvas(), R, text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
}

void TpvxSliceStatusZone::DrawArgFuncs(TRect R) {
  TCanvas* c = Canvas();
  // The slots grow leftwards from the right edge; whatever does not fit
  // is cut at the section's left edge so the Top-N button stays whole.
  const TRect section = R;
  TpvxSavedClip clip = TpvxCustomGridPainter::SetClipRegion(c, section);
  for (int32_t f = af_Sum; f <= af_Avg; ++f) {
    const auto fn = static_cast<TpvxSelAgrFunc>(f);
    if (!FAgrFuncs.Contains(fn)) continue;
    std::string text = AggregateText(fn);
    int32_t w = c->TextWidth(text);
    if (FFuncWidth.size() <= static_cast<size_t>(f)) FFuncWidth.resize(static_cast<size_t>(f) + 1, 0);
    // A slot keeps the widest text it has held, so the neighbours stay put while the numbers
    // change: after a text of 62 pixels, one of 50 still gets 62.
    int32_t& kept = FFuncWidth[static_cast<size_t>(f)];
    if (kept < w)
      kept = w;
    else
      w = kept;
    // Six pixels separate the slots. In a section spanning 151-399, a text 60 wide takes 333-399,
    // and the next slot ends at 333.
    R.Left = R.Right - w - 6;
    if (R.Right <= section.Left) break;
    TRect t = R;
    TpvxCustomGridPainter::DrawText(c, t, text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    R.Right = R.Left;
  }
  TpvxCustomGridPainter::RestoreClipRegion(c, clip);
}

void TpvxSliceStatusZone::DrawScaleControls(TRect R) {
  TpvxSliceGrid* g = GetGrid();
  if (FHasScale) {
    R.Right = R.Left + kScaleWidth;
    TpvxThemeState state = tsNormal;
    if (FActiveClientPart == szpScaleButton) state = pvxLeftButtonDown() ? tsPressed : tsHot;
    g->Painter()->DrawToolButton(Canvas(), R, state);
    TRect t = R;
    TpvxCustomGridPainter::DrawText(Canvas(), t, std::to_string(g->Scale()) + "%",
                                    DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    // The slider starts where the button ends, or at the section's left edge when there is no
    // button.
    R.Left = R.Right;
  }
  if (FHasScaleSlider) {
    R.Right = R.Left + g->Painter()->GetScaleSliderButtonSize();
    g->Painter()->DrawScaleSliderButton(Canvas(), R, g->Style(gsStatusArea), tsNormal);
  }
}

void TpvxSliceStatusZone::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // The base call comes first because it sets FActiveClientPart from this very point; the test
  // below relies on it.
  TpvxStatusBand::MouseDown(Button, Shift, X, Y);
  if (Button == mbLeft && FActiveClientPart == szpTopN && !FPopupWindow) DropDown();
}

void TpvxSliceStatusZone::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TpvxStatusBand::MouseUp(Button, Shift, X, Y);
  if (Button == mbLeft && FActiveClientPart == szpScaleButton && pvxSliceGridDialogs().Zoom)
    pvxSliceGridDialogs().Zoom(GetGrid());
}

void TpvxSliceStatusZone::DropDown() {
  TpvxSliceGrid* g = GetGrid();
  if (FPopupWindow || !g->Slice()) return;
  auto* popup = new TpvxTopNPopup(g);
  popup->SetSlice(g->Slice());
  FPopupWindow = popup;
  // Whoever deletes the popup, this clears the pointer, which lets DropDown open a new one and
  // redraws the button as released.
  FPopupWindow->OnDestroy = [this](TObject*) {
    FPopupWindow = nullptr;
    InvalidateSection(0);
  };
  g->PreparePopup(FPopupWindow);
  // Only the active conditions are listed: all start checked.
  TpvxTopNDataProvider* provider = popup->GetDataProvider();
  provider->ForEach([](TObject* Sender, TpvxPopupNode ANode, void*) {
    static_cast<TpvxTopNDataProvider*>(Sender)->SetNodeState(ANode, cbChecked);
  });
  provider->OnAfterCloseUp = [this, provider](TObject*, bool Cancel) {
    if (!Cancel) ApplyTopN(provider);
    InvalidateSection(0);
  };
  FPopupWindow->SetOptions({pwoShowFooter, pwoAllowResize});
  TRect s0 = FSectionRects.empty() ? GetClientRect() : FSectionRects[0];
  TPoint p = ClientToScreen({s0.Left, s0.Top});
  // The popup opens upwards: with the button's top at 700 and a height of 200 it is placed at 500.
  FPopupWindow->PopupAt({p.X, p.Y - FPopupWindow->Height()});
}

void TpvxSliceStatusZone::CloseGonePopup() {
  auto* popup = dynamic_cast<TpvxTopNPopup*>(FPopupWindow);
  // Closing as cancelled keeps ApplyTopN from running on conditions that have been freed.
  if (popup != nullptr && popup->GetDataProvider() != nullptr && popup->GetDataProvider()->Gone()) popup->CloseUp(true);
}

void TpvxSliceStatusZone::ApplyTopN(TpvxTopNDataProvider* AProvider) {
  TpvxSlice* s = GetGrid()->Slice();
  if (!s || !s->TopNs() || AProvider->Gone()) return;
  // Collected first: switching one condition changes the slice, not the
  // provider's tree.
  std::vector<std::pair<TpvxTopNProcessor*, bool>> states;
  AProvider->ForEach([&](TObject*, TpvxPopupNode ANode, void* AData) {
    if (AData) states.emplace_back(static_cast<TpvxTopNProcessor*>(AData), AProvider->GetNodeState(ANode) == cbChecked);
  });
  for (auto& [topN, checked] : states) {
    // In filter mode one unchecked condition clears the whole Top-N. The loop must end there, as
    // the other collected pointers may no longer be valid.
    if (s->TopNs()->AsFilter() && !checked) {
      s->TopNs()->ClearTopN();
      return;
    }
    topN->SetActive(checked);
  }
}

std::unique_ptr<TPopupMenu> TpvxSliceStatusZone::CreatePopupMenu() {
  auto m = TpvxSliceGridZone::CreatePopupMenu();
  // Positions matter: PreparePopupMenu and the loop below reach these items by index, which relies
  // on the inherited menu being empty.
  static constexpr const char* Names[4] = {"sCalcForSelection", "-", "sScale", "sScaleSlider"};
  for (int32_t i = 0; i < 4; ++i) {
    auto* item = new TMenuItem(nullptr);
    item->SetCaption(Names[i][0] == '-' ? std::string("-") : pvxResText(Names[i]));
    if (i == 2) item->OnClick = [this](TObject*) { SetHasScale(!FHasScale); };
    if (i == 3) item->OnClick = [this](TObject*) { SetHasScaleSlider(!FHasScaleSlider); };
    m->Items()->Add(item);
  }
  for (int32_t f = af_Sum; f <= af_Avg; ++f) {
    auto* item = new TMenuItem(nullptr);
    item->SetCaption(pvxResText(sFuncCaptions[f]));
    item->OnClick = [this, f](TObject*) {
      // The handler edits a copy, because SetAgrFuncs ignores a value equal to the field.
      TpvxSetSelAgrFunc s = FAgrFuncs;
      const auto fn = static_cast<TpvxSelAgrFunc>(f);
      if (s.Contains(fn))
        s.Exclude(fn);
      else
        s.Include(fn);
      SetAgrFuncs(s);
      InvalidateSection(1);
    };
    m->Items()->Items(0)->Add(item);
  }
  return m;
}

void TpvxSliceStatusZone::PreparePopupMenu() {
  TMenuItem* root = GetPopupMenu()->Items();
  for (int32_t i = 0; i < root->Items(0)->Count(); ++i)
    root->Items(0)->Items(i)->SetChecked(FAgrFuncs.Contains(static_cast<TpvxSelAgrFunc>(i + 1)));
  root->Items(2)->SetChecked(FHasScale);
  root->Items(3)->SetChecked(FHasScaleSlider);
}

void TpvxSliceStatusZone::ContextPopup(int32_t X, int32_t Y, bool& Handled) {
  Handled = true;
  PreparePopupMenu();
  // X and Y count from the zone's outer corner, not from its client area, hence ZoneToScreen.
  TPoint p = ZoneToScreen({X, Y});
  GetPopupMenu()->Popup(p.X, p.Y);
}
