// The settings of a continuous highlight rule (colour scales, data bars,
// icon sets) as a HIGHLIGHTS document stores them, and their reader.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/pvxtypes.h"
#include "foundation/pvxutils.h"

class TpvxXMLItem;

PVX_ENUM(TpvxContinuousHighlightKind, chkTwoColorScale, chkThreeColorScale, chkBarChart, chkIconSet)

// How a point (lowest, middle, highest, an icon's threshold) becomes a
// number for a cell.
PVX_ENUM(TpvxContinuousHighlightValue, chvBoundByRow, chvBoundByCol, chvNumber, chvPercentByRow, chvPercentByCol,
         chvPercentileByRow, chvPercentileByCol)

// One icon of a rule.
struct TpvxIconRule {
  int32_t ImageIndex = -1;   // -1: no image
  bool GreaterEqual = true;  // True: from the threshold up, inclusive
  double Value = 0;
  TpvxContinuousHighlightValue ValueType = chvPercentByRow;
  friend bool operator==(const TpvxIconRule&, const TpvxIconRule&) = default;
};

struct TpvxContinuousHighlightSettings {
  TpvxContinuousHighlightKind Kind = chkTwoColorScale;
  double MinValue = 0;
  double MaxValue = 0;
  double MidValue = 0;
  TpvxContinuousHighlightValue MinValueType = chvBoundByRow;
  TpvxContinuousHighlightValue MaxValueType = chvBoundByRow;
  TpvxContinuousHighlightValue MidValueType = chvBoundByRow;
  TColor MinValueColor = 0;
  TColor MaxValueColor = 0;
  TColor MidValueColor = 0;
  bool GradientDraw = false;
  TColor FrameColor = 0;
  bool ShowCellValue = false;
  // The "ICONSET" element's set number; nullopt without the element.
  std::optional<int32_t> IconSet;
  // One per child of "ICONSET", in order; nullopt for a child that is not
  // an "ICON". An icon's value type is nullopt when absent or unknown.
  struct TIcon {
    int32_t ImageIndex = 0;
    double Value = 0;
    std::optional<TpvxContinuousHighlightValue> ValueType;
    bool GreaterEqual = false;
  };
  std::vector<std::optional<TIcon>> Icons;
};

// Reads a rule's element over ASettings: an absent or unknown kind or value
// type keeps the value held; numbers, colours and Booleans read as written
// (absent: 0 and False).
void pvxReadContinuousHighlight(TpvxXMLItem* AItem, TpvxContinuousHighlightSettings& ASettings);
