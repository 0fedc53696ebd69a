// Menu entries shared by the menus that change a measure: the display
// modes in the order of TpvxDisplayAs, each with its text name and tool
// image.
#pragma once

#include <cstdint>

struct TpvxMeasureMenuEntry {
  const char* Name;
  int32_t Image;
};

inline constexpr TpvxMeasureMenuEntry pvxDisplayAsMenu[8] = {
    {"sOriginalValue", 17},   {"sRowPercentTotal", 18},   {"sColPercentTotal", 19}, {"sRowPercentGroup", 18},
    {"sColPercentGroup", 19}, {"sGrandTotalPercent", 20}, {"sRowRank", 21},         {"sColRank", 22}};
