// The column headers of a pivot table laid out on its header rows: the
// column axis is walked once and kept, and each header row is then handed
// out as its pieces in column order. A writer that writes a row's cells one
// after another (a document's table row, an HTML row) so puts every header
// at its place, whatever order the walk reported them in, and fills the
// places no header covers (above the deeper lines of a tree-like axis)
// instead of letting the headers right of them slide left.
#pragma once

#include <cstdint>
#include <vector>

#include "export/filters/pvxexportpivot.h"

class TpvxExportColumnHeaders {
public:
  enum TPieceKind : uint8_t {
    pkStart,    // a header whose first row this is
    pkSpanned,  // a header that spans into this row from a row above
    pkGap       // places no header covers
  };
  struct TPiece {
    TPieceKind Kind = pkStart;
    int32_t Col = 0;     // the first column
    int32_t Cols = 1;    // the columns covered
    int32_t Index = 0;   // of the header in Headers(), or of the gap in Gaps()
    bool First = false;  // the first row of the header or gap
  };

  // Walks the levels 0 .. ALevels - 1 of the source's column axis; a header
  // is cut to those rows, and one outside them is left out.
  TpvxExportColumnHeaders(IpvxExportPivotSource& ASource, int32_t ALevels);

  // The headers in the walk's order, their rows (Level, SizeLevel) and
  // columns (Cell, SizeCell) each at least one.
  const std::vector<TpvxExportHeader>& Headers() const { return FHeaders; }
  // The places no header covers, as rectangles in the same units; a gap
  // covers the same columns on each of its rows.
  const std::vector<TpvxExportCellRect>& Gaps() const { return FGaps; }
  // The pieces of header row ARow (0 .. ALevels - 1), in column order.
  std::vector<TPiece> Row(int32_t ARow) const;

private:
  void FindGaps(int32_t ALevels);

  std::vector<TpvxExportHeader> FHeaders;
  std::vector<TpvxExportCellRect> FGaps;
};
