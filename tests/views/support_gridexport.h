// A pivot grid over generated orders for the tests of its export. The
// export filters and the platform's dialogs each declare the modal results,
// so a test that includes a filter reaches the grid only through this
// header, which names neither.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/pvxutils.h"

class TpvxCube;
class TpvxCustomExportFilter;
class TpvxSlice;

class TOrdersGridForExport {
public:
  TOrdersGridForExport();
  ~TOrdersGridForExport();
  TpvxCube* Cube() const;
  TpvxSlice* Slice() const;
  // The grid's Export.
  bool Export(TpvxCustomExportFilter* AFilter);
  // The fill colour of one of the grid's styles.
  void SetStyleFill(int32_t AStyleIndex, TColor AColor);
  int32_t ColCount() const;
  int32_t RowCount() const;
  // The text of the first row header leaf the grid lays out.
  std::string FirstRowLeaf();
  // The display text of a data cell as the slice gives it.
  std::string CellText(int32_t ACol, int32_t ARow) const;
  // Its value as a number (0 when empty).
  double CellValue(int32_t ACol, int32_t ARow) const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
};
