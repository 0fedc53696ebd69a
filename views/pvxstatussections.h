// The sections of a grid's status band, laid out left to right, and the
// band that lays them out and follows the mouse over them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/pvcanvas.h"
#include "views/pvxcustomgrid.h"
#include "views/pvxgridpainter.h"

// Fixed widths, and -1 for a section that takes what the others leave; one
// pixel between sections, so the last one ends at ARect's right edge.
inline std::vector<TRect> pvxLayoutStatusSections(const TRect& ARect, const std::vector<int32_t>& AWidths) {
  int32_t free = ARect.Width();
  for (int32_t w : AWidths)
    if (w != -1) free -= w + 1;
  std::vector<TRect> out;
  int32_t x = ARect.Left;
  for (int32_t w : AWidths) {
    const int32_t width = w == -1 ? std::max(free, 0) : w;
    out.emplace_back(x, ARect.Top, x + width, ARect.Bottom);
    x += width + 1;
  }
  return out;
}

// The first section holding the point; -1 for none.
inline int32_t pvxStatusSectionAt(const std::vector<TRect>& ASections, TPoint P) {
  for (size_t i = 0; i < ASections.size(); ++i)
    if (ASections[i].Contains(P)) return static_cast<int32_t>(i);
  return -1;
}

// A grid's status band over the grid's kind of zone (TZoneBase): its
// sections laid out by width, the section and the part of it (TPart, whose
// zero value is "none") under the mouse, and each section repainted alone
// when either changes. A band names its sections, their widths and parts,
// and draws each one.
template <class TZoneBase, class TPart>
class TpvxStatusBand : public TZoneBase {
public:
  explicit TpvxStatusBand(TZoneContainer* AOwner) : TZoneBase(AOwner) { this->SetHasFrame(false); }

  int32_t CurrentSection() const { return FCurrentSection; }
  void SetCurrentSection(int32_t Value) {
    if (Value == FCurrentSection) return;
    const int32_t old = FCurrentSection;
    FCurrentSection = Value;
    InvalidateSection(old);
    InvalidateSection(Value);
  }
  TPart ActiveClientPart() const { return FActiveClientPart; }
  void SetActiveClientPart(TPart Value) {
    if (Value == FActiveClientPart) return;
    FActiveClientPart = Value;
    InvalidateSection(FCurrentSection);
  }
  const std::vector<TRect>& SectionRects() const { return FSectionRects; }

  virtual int32_t GetSectionCount() const = 0;
  // A fixed width, or -1 for the section that takes what the others leave.
  virtual int32_t GetSectionWidth(int32_t AIndex) const = 0;
  int32_t GetSectionAt(TPoint P) const { return pvxStatusSectionAt(FSectionRects, P); }
  virtual TPart ClientHitTest(TPoint P) const = 0;
  void InvalidateSection(int32_t AIndex) {
    if (AIndex < 0 || AIndex >= static_cast<int32_t>(FSectionRects.size())) return;
    this->Invalidate(false, &FSectionRects[static_cast<size_t>(AIndex)], true);
  }

  void ClientPaint() override {
    auto* g = this->GetGrid();
    TCanvas* c = this->Canvas();
    const TpvxCustomThemeStyle& st = g->Style(gsStatusArea);
    TRect R = this->GetClientRect();
    g->Painter()->DrawStatus(c, R, st);
    TpvxCustomGridPainter::ApplyStyleFont(c, st, st.TextColor());
    const int32_t n = GetSectionCount();
    std::vector<int32_t> widths;
    for (int32_t i = 0; i < n; ++i) widths.push_back(GetSectionWidth(i));
    FSectionRects = pvxLayoutStatusSections(R, widths);
    for (int32_t i = 0; i < n; ++i) {
      const TRect s = FSectionRects[static_cast<size_t>(i)];
      if (i < n - 1) g->Painter()->DrawStatusPane(c, s);
      DrawSection(i, s);
    }
  }
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override {
    TZoneBase::MouseDown(Button, Shift, X, Y);
    UpdateActiveClientPart({X, Y});
    InvalidateSection(FCurrentSection);
  }
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override {
    TZoneBase::MouseMove(Shift, X, Y);
    UpdateActiveClientPart({X, Y});
  }
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override {
    TZoneBase::MouseUp(Button, Shift, X, Y);
    UpdateActiveClientPart({X, Y});
    InvalidateSection(FCurrentSection);
  }
  void MouseLeave() override {
    TZoneBase::MouseLeave();
    UpdateActiveClientPart({-1, -1});
  }

protected:
  virtual void DrawSection(int32_t AIndex, TRect ARect) = 0;

  std::vector<TRect> FSectionRects;
  int32_t FCurrentSection = -1;
  TPart FActiveClientPart{};

private:
  void UpdateActiveClientPart(TPoint P) {
    if (this->ActivePart() == zpBody) {
      const TRect f = this->GetFrameRect();
      const TPoint cp{P.X - f.Left, P.Y - f.Top};
      const int32_t s = GetSectionAt(cp);
      SetCurrentSection(s);
      SetActiveClientPart(s != -1 ? ClientHitTest(cp) : TPart{});
    } else {
      SetCurrentSection(-1);
      SetActiveClientPart(TPart{});
    }
  }
};
