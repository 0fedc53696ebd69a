// The column list of the flat view of a cube (every field and sub-field one
// column) and the time counters of a cube's last load or append.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "rtl/assert.h"

class TpvxCommonField;
class IpvxCube;

struct TpvxCubeDataColumn {
  int32_t Width = 0;                 // 0: not set yet
  TpvxCommonField* Field = nullptr;  // not owned
  bool Visible = true;
};
using PpvxCubeDataColumn = TpvxCubeDataColumn*;

constexpr TpvxCubeDataColumn DefaultColValue{};

class TpvxCubeDataColumns {
public:
  TpvxCubeDataColumns() : FCols(std::make_shared<std::vector<TpvxCubeDataColumn>>()) {}

  // Count 0; a list that shared its columns (Assign) no longer does, so the
  // other list keeps them.
  void Clear();
  int32_t GetCount() const { return static_cast<int32_t>(FCols->size()); }
  // Added columns are default columns; existing ones keep their values.
  // A list that shares its columns (Assign) takes its own copy first.
  void SetCount(int32_t Value);
  // AIndex is checked by the callers.
  PpvxCubeDataColumn GetAbsItem(int32_t AIndex) {
    PV_ASSERT(AIndex >= 0 && static_cast<size_t>(AIndex) < FCols->size());
    return &(*FCols)[static_cast<size_t>(AIndex)];
  }
  int32_t GetVisibleCount() const;
  PpvxCubeDataColumn GetVisItem(int32_t AIndex);
  PpvxCubeDataColumn GetFieldItem(const TpvxCommonField* AField);
  // Rebuilds the list from the cube's field tree, depth first; nil empties it.
  void Update(IpvxCube* Cube);
  // Both lists hold the same columns until the count of one changes.
  void Assign(const TpvxCubeDataColumns& ASource) { FCols = ASource.FCols; }
  // Ends the sharing of Assign: this list takes its own copy of the columns,
  // so nothing done through it reaches the other list any more.
  void Unshare();

private:
  std::shared_ptr<std::vector<TpvxCubeDataColumn>> FCols;
};

// Milliseconds from the low 32 bits of the tick counter (differences wrap).
class TpvxCubeTimeStat {
public:
  uint32_t FullTime = 0;
  uint32_t DBOpenTime = 0;
  uint32_t DBCloseTime = 0;
  uint32_t OpenTime = 0;
  uint32_t DBMoveTime = 0;
  uint32_t DBGetDataTime = 0;
  uint32_t ConvertTime = 0;
  uint32_t SortTime = 0;

  void Clear() { *this = TpvxCubeTimeStat(); }
};
