// The sections of a grid's status band, laid out left to right.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/pvcanvas.h"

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
