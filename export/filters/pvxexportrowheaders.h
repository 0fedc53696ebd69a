// The row headers of a pivot table handed out row by row, so a writer can
// make each row's header cells as it writes the row instead of building
// every row's before the data (the column axis' headers the same way,
// column by column, where a writer needs them so).
//
// One walk of the row axis records each header (its place, alignment,
// text and what the writer noted of it) in the walk's order into lanes of
// a temporary store, each lane in increasing order of first row; asking
// for the rows in increasing order then reads every lane once. A header
// covers the rows from its first on, SizeCell of them (at least one).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "export/filters/pvxexportpivot.h"

class TpvxSpillStore;

class TpvxExportRowHeaders {
public:
  struct THeader {
    TpvxExportCellRect Rect;
    TAlignment Alignment = taLeftJustify;
    int32_t Tag[2] = {0, 0};  // what the writer noted during the walk
    uint32_t Order = 0;       // the position in the walk
    std::string Text;         // kept only when asked for
  };
  // Called once per header during the walk, in its order; it may note two
  // numbers in ATag (a shared string, a style) for the writer's later use.
  using TNoter = std::function<void(const TpvxExportHeader& AHeader, int32_t ATag[2])>;

  // Walks the levels 0 .. ALevels - 1 of the source's row axis (or of
  // AAxis).
  TpvxExportRowHeaders(IpvxExportPivotSource& ASource, int32_t ALevels, bool AKeepText, const TNoter& ANoter = {},
                       TpvxExportAxis AAxis = eaRows);
  ~TpvxExportRowHeaders();
  TpvxExportRowHeaders(const TpvxExportRowHeaders&) = delete;
  TpvxExportRowHeaders& operator=(const TpvxExportRowHeaders&) = delete;

  // One past the last row any header covers; 0 without headers.
  int32_t EndRow() const { return FEndRow; }
  // The headers covering ARow, in the walk's order; valid until the next
  // call. Rows are asked in increasing order.
  const std::vector<const THeader*>& At(int32_t ARow);

private:
  struct TLane;
  void Add(const TpvxExportHeader& AHeader, const int32_t ATag[2]);
  void FlushLane(TLane& ALane);
  bool ReadNext(TLane& ALane);

  bool FKeepText;
  std::unique_ptr<TpvxSpillStore> FStore;
  std::vector<std::unique_ptr<TLane>> FLanes;
  std::vector<int32_t> FLaneOfLevel;  // the lane a level's headers go to first
  uint32_t FCount = 0;
  int32_t FEndRow = 0;
  std::vector<const THeader*> FRow;
};
