#include "slice/pvxranks.h"

#include <algorithm>
#include <cmath>

#include "slice/pvxaggregates.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"

namespace {

// Numbers and dates take part in extremes and percentiles; empty, null
// and text values are left out of both walks alike.
bool IsNumeric(const Variant& V) { return VarIsOrdinal(V) || VarIsFloat(V) || V.VType() == varDate; }

double NumberOf(const Variant& V) { return IsNumeric(V) ? V.AsDouble() : 0; }

// One cell of a sibling group: its row (base node), its position in the
// row, its second node and value: a number in D, anything else kept aside
// (Text indexes the buffer's texts; -1 for a number), so a group of
// numbers sorts as plain records.
struct TCellRef {
  int32_t Row;
  int32_t Pos;
  int32_t J;
  int32_t Text;
  double D;
};

struct TGroupBuf {
  std::vector<TCellRef> Cells;
  std::vector<Variant> Texts;
  void Clear() {
    Cells.clear();
    Texts.clear();
  }
  TCellRef* Begin() { return Cells.data(); }
  TCellRef* End() { return Cells.data() + Cells.size(); }
};

bool Rows(const TpvxCellMatrix& M) {
  return !M.IsCleared() && M.Base().CellsCount() > 0 && M.Second().CellsCount() > 0;
}

size_t Pair(const TpvxCellMatrix& M, int b, int s) {
  return static_cast<size_t>((b + 1) * (M.SecondLevelCount() + 1) + (s + 1));
}

int32_t ParentOf(const TpvxMatrixAxisShape& AShape, int ALevel, int32_t ANode) {
  return ALevel < 0 ? -1 : AShape.Parents[static_cast<size_t>(ALevel + 1)][static_cast<size_t>(ANode)];
}

// Calls AProc(second node, position, value) for every cell of a row.
template <class F>
void ForRow(const TpvxMeasuresContainer& C, int b, int s, int32_t i, int16_t m, F&& AProc) {
  const TpvxCellMatrix& M = C.Matrix();
  const TpvxLevelInCellList& row = M.Row(b, s, i);
  for (int32_t k = 0; k < row.Count; ++k) {
    const int32_t j = row.Simple ? k : row.IndexList[k];
    if (const TpvxMeasureValue* slot = M.GetCells(b, s, i, j, m)) {
      Variant v = C.CellValue(slot, m);
      if (!v.IsEmptyOrNull()) AProc(j, k, std::move(v));
    }
  }
}

// Calls AGroup(parent base node, parent second node, first, last) for every
// sibling group of level pair (b, s) along the second axis (the parent cell
// lies at (b, s - 1)) or along the base axis (at (b - 1, s)); a parent of
// -1 means the group's axis is at its grand total. Groups hold the cells
// that have a value; ANumeric keeps only numbers.
template <class F>
void ForGroups(const TpvxMeasuresContainer& C, int16_t m, int b, int s, bool AAlongSecond, bool ANumeric,
               TGroupBuf& ABuf, F&& AGroup) {
  const TpvxCellMatrix& M = C.Matrix();
  const int32_t nb = M.Base().NodeCount(b);
  auto add = [&](int32_t i, int32_t j, int32_t k, Variant&& v) {
    if (IsNumeric(v)) {
      ABuf.Cells.push_back({i, k, j, -1, v.AsDouble()});
    } else if (!ANumeric) {
      ABuf.Cells.push_back({i, k, j, static_cast<int32_t>(ABuf.Texts.size()), 0});
      ABuf.Texts.push_back(std::move(v));
    }
  };
  if (AAlongSecond) {
    for (int32_t i = 0; i < nb; ++i) {
      ABuf.Clear();
      int32_t parent = -2;
      ForRow(C, b, s, i, m, [&](int32_t j, int32_t k, Variant&& v) {
        const int32_t p = ParentOf(M.Second(), s, j);
        if (p != parent) {
          // A new group starts: the finished one is handed over and the
          // buffer begins again.
          if (!ABuf.Cells.empty()) AGroup(i, parent, ABuf.Begin(), ABuf.End());
          ABuf.Clear();
          parent = p;
        }
        add(i, j, k, std::move(v));
      });
      if (!ABuf.Cells.empty()) AGroup(i, parent, ABuf.Begin(), ABuf.End());
    }
    return;
  }
  // Along the base axis: the rows of base nodes with one parent, cell by
  // cell of the same second node.
  for (int32_t i0 = 0; i0 < nb;) {
    const int32_t parent = ParentOf(M.Base(), b, i0);
    int32_t i1 = i0 + 1;
    while (i1 < nb && ParentOf(M.Base(), b, i1) == parent) ++i1;
    ABuf.Clear();
    for (int32_t i = i0; i < i1; ++i)
      ForRow(C, b, s, i, m, [&](int32_t j, int32_t k, Variant&& v) { add(i, j, k, std::move(v)); });
    // One row lists its cells by second node already.
    std::vector<TCellRef>& cells = ABuf.Cells;
    if (i1 - i0 > 1)
      std::stable_sort(cells.begin(), cells.end(), [](const TCellRef& A, const TCellRef& B) { return A.J < B.J; });
    for (size_t a = 0; a < cells.size();) {
      size_t z = a + 1;
      while (z < cells.size() && cells[z].J == cells[a].J) ++z;
      AGroup(parent, cells[a].J, cells.data() + a, cells.data() + z);
      a = z;
    }
    i0 = i1;
  }
}

// Compares two cells of a group: numbers as numbers, anything else by the
// variant comparison.
int32_t CompareCells(const TGroupBuf& ABuf, const TCellRef& A, const TCellRef& B) {
  if (A.Text < 0 && B.Text < 0) return A.D < B.D ? -1 : (A.D > B.D ? 1 : 0);
  const Variant a = A.Text < 0 ? Variant(A.D) : ABuf.Texts[static_cast<size_t>(A.Text)];
  const Variant b = B.Text < 0 ? Variant(B.D) : ABuf.Texts[static_cast<size_t>(B.Text)];
  return VariantCompareNotNull(a, b);
}

// Sorts a group ascending by value.
void SortGroup(const TGroupBuf& ABuf, TCellRef* ABegin, TCellRef* AEnd) {
  if (AEnd - ABegin < 2) return;
  if (std::all_of(ABegin, AEnd, [](const TCellRef& C) { return C.Text < 0; }))
    std::sort(ABegin, AEnd, [](const TCellRef& A, const TCellRef& B) { return A.D < B.D; });
  else
    std::sort(ABegin, AEnd, [&](const TCellRef& A, const TCellRef& B) { return CompareCells(ABuf, A, B) < 0; });
}

// The record of the parent cell of a group, nil when the matrix has no
// cell there.
TpvxMeasureCellHighlights* ParentRecord(const TpvxCellMatrix& M, TpvxMeasureStats& St, int b, int s, int32_t i,
                                        int32_t j) {
  if (b < -1 || s < -1 || i < 0 || j < 0) return nullptr;
  const int32_t pos = M.Position(b, s, i, j);
  if (pos < 0) return nullptr;
  auto& row = St.Highlights[Pair(M, b, s)][static_cast<size_t>(i)];
  return static_cast<size_t>(pos) < row.size() ? &row[static_cast<size_t>(pos)] : nullptr;
}

// The percentile of sorted values: percentiles of 0 or less and of 100 or
// more give the smallest and the largest value, never a read outside.
double PercentileOf(const std::vector<double>& AValues, double APercentile) {
  const size_t n = AValues.size();
  if (n == 1 || APercentile <= 0) return AValues.front();
  if (APercentile >= 100) return AValues.back();
  const double s = static_cast<double>(n) * APercentile / 100;
  const size_t t = static_cast<size_t>(s);
  if (s != static_cast<double>(t)) return AValues[t];
  return (AValues[t - 1] + AValues[t]) / 2;
}

// Calls AGroup(parent record, along second, first, last) for the numeric
// cells of every sibling group whose parent cell exists, at every level
// pair and along both axes.
template <class F>
void ForParentGroups(const TpvxMeasuresContainer& C, TpvxMeasureStats& St, int16_t m, F&& AGroup) {
  const TpvxCellMatrix& M = C.Matrix();
  TGroupBuf buf;
  for (int b = M.BaseLevelCount() - 1; b >= -1; --b)
    for (int s = M.SecondLevelCount() - 1; s >= -1; --s)
      for (bool alongSecond : {true, false}) {
        if (alongSecond ? s == -1 : b == -1) continue;
        ForGroups(C, m, b, s, alongSecond, true, buf, [&](int32_t I, int32_t J, TCellRef* A, TCellRef* Z) {
          TpvxMeasureCellHighlights* rec =
              alongSecond ? ParentRecord(M, St, b, s - 1, I, J) : ParentRecord(M, St, b - 1, s, I, J);
          if (rec) AGroup(*rec, alongSecond, A, Z);
        });
      }
}

template <class T>
void AllocRows(const TpvxMeasuresContainer& C, TpvxMeasureStats::TRows<T>& ARows) {
  const TpvxCellMatrix& M = C.Matrix();
  ARows.assign(static_cast<size_t>((M.BaseLevelCount() + 1) * (M.SecondLevelCount() + 1)), {});
  for (int b = -1; b < M.BaseLevelCount(); ++b)
    for (int s = -1; s < M.SecondLevelCount(); ++s) {
      auto& rows = ARows[Pair(M, b, s)];
      rows.resize(static_cast<size_t>(M.Base().NodeCount(b)));
      for (int32_t i = 0; i < M.Base().NodeCount(b); ++i)
        rows[static_cast<size_t>(i)].resize(static_cast<size_t>(M.Row(b, s, i).Count));
    }
}

}  // namespace

// ------------------------------------------------------------------ ranks

void TpvxMeasuresContainer::CalcRank(int16_t AMeasureIndex) const {
  if (AMeasureIndex < 0 || AMeasureIndex >= GetCount() || !Rows(FMatrix)) return;
  TpvxMeasureStats& st = GetMeasure(AMeasureIndex)->Stats();
  if (st.RanksMade) return;
  AllocRows(*this, st.BaseRanks);
  AllocRows(*this, st.SecondRanks);
  TGroupBuf buf;
  // No group holds more cells than its level pair: the buffer is made
  // once at that size instead of growing through copies.
  size_t most = 0;
  for (const auto& rows : st.BaseRanks) {
    size_t cells = 0;
    for (const auto& r : rows) cells += r.size();
    most = std::max(most, cells);
  }
  buf.Cells.reserve(most);
  for (int b = FMatrix.BaseLevelCount() - 1; b >= -1; --b)
    for (int s = FMatrix.SecondLevelCount() - 1; s >= -1; --s) {
      const size_t pair = Pair(FMatrix, b, s);
      for (bool alongSecond : {true, false}) {
        auto& ranks = alongSecond ? st.SecondRanks[pair] : st.BaseRanks[pair];
        ForGroups(*this, AMeasureIndex, b, s, alongSecond, false, buf, [&](int32_t, int32_t, TCellRef* A, TCellRef* Z) {
          // Dense ranks from the largest value down: 9, 9, 5, 3 rank 1, 1, 2, 3.
          SortGroup(buf, A, Z);
          int32_t rank = 0;
          for (TCellRef* c = Z - 1; c >= A; --c) {
            if (c == Z - 1 || CompareCells(buf, *c, *(c + 1)) != 0) ++rank;
            ranks[static_cast<size_t>(c->Row)][static_cast<size_t>(c->Pos)] = rank;
          }
        });
      }
    }
  st.RanksMade = true;
}

int32_t TpvxMeasuresContainer::GetCellRanks(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                                            int32_t AIndexInSecondLevel, int16_t AMeasureIndex, bool AAlongX,
                                            int32_t* AHint) const {
  if (!FMatrix.GetBaseAdditionalTotalCells(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel,
                                           AMeasureIndex, -1, AHint))
    return 0;
  CalcRank(AMeasureIndex);
  const TpvxMeasureStats& st = GetMeasure(AMeasureIndex)->Stats();
  if (!st.RanksMade) return 0;
  const int32_t pos = AHint ? FMatrix.Position(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel, *AHint)
                            : FMatrix.Position(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel);
  const auto& rows =
      (AAlongX == BaseAxisIsX() ? st.BaseRanks : st.SecondRanks)[Pair(FMatrix, ABaseLevel, ASecondLevel)];
  const auto& row = rows[static_cast<size_t>(AIndexInBaseLevel)];
  return pos >= 0 && static_cast<size_t>(pos) < row.size() ? row[static_cast<size_t>(pos)] : 0;
}

// ------------------------------------------------- extremes and percentiles

void TpvxMeasuresContainer::CalcMaxMins(int16_t AMeasureIndex) const {
  if (AMeasureIndex < 0 || AMeasureIndex >= GetCount() || !Rows(FMatrix)) return;
  TpvxMeasureStats& st = GetMeasure(AMeasureIndex)->Stats();
  if (st.HighlightsMade) return;
  AllocRows(*this, st.Highlights);
  st.Percentiles.clear();
  ForParentGroups(*this, st, AMeasureIndex,
                  [](TpvxMeasureCellHighlights& R, bool AAlongSecond, TCellRef* A, TCellRef* Z) {
                    double lo = A->D, hi = A->D;
                    for (TCellRef* c = A + 1; c < Z; ++c) {
                      lo = std::min(lo, c->D);
                      hi = std::max(hi, c->D);
                    }
                    (AAlongSecond ? R.MinSecond : R.MinBase) = lo;
                    (AAlongSecond ? R.MaxSecond : R.MaxBase) = hi;
                    (AAlongSecond ? R.HasSecond : R.HasBase) = true;
                  });
  st.HighlightsMade = true;
}

void TpvxMeasuresContainer::CalcPercentile(int16_t AMeasureIndex, double APercentile) const {
  if (AMeasureIndex < 0 || AMeasureIndex >= GetCount() || !Rows(FMatrix)) return;
  CalcMaxMins(AMeasureIndex);
  TpvxMeasureStats& st = GetMeasure(AMeasureIndex)->Stats();
  st.Percentiles.push_back(APercentile);
  const size_t k = st.Percentiles.size();
  std::vector<double> values;
  ForParentGroups(*this, st, AMeasureIndex,
                  [&](TpvxMeasureCellHighlights& R, bool AAlongSecond, TCellRef* A, TCellRef* Z) {
                    values.clear();
                    for (TCellRef* c = A; c < Z; ++c) values.push_back(c->D);
                    std::sort(values.begin(), values.end());
                    std::vector<double>& out = AAlongSecond ? R.PercentilesSecond : R.PercentilesBase;
                    out.resize(k, 0);
                    out[k - 1] = PercentileOf(values, APercentile);
                  });
}

double TpvxMeasuresContainer::GroupStatistic(int32_t ABaseIndex, int32_t ASecondIndex, int16_t AMeasureIndex,
                                             const Variant& AOwnValue, bool AByCol, int AKind,
                                             double APercentile) const {
  const double own = NumberOf(AOwnValue);
  if (AMeasureIndex < 0 || AMeasureIndex >= GetCount() || !Rows(FMatrix)) return own;
  const TpvxAxisTree& bt = (BaseAxisIsX() ? FSlice->XAxisContainer() : FSlice->YAxisContainer())->AxisTree();
  const TpvxAxisTree& stree = (BaseAxisIsX() ? FSlice->YAxisContainer() : FSlice->XAxisContainer())->AxisTree();
  if (ABaseIndex < 0 || ABaseIndex >= bt.CellsCount() || ASecondIndex < 0 || ASecondIndex >= stree.CellsCount())
    return own;
  const int b = bt.LevelOf(ABaseIndex), s = stree.LevelOf(ASecondIndex);
  const int32_t i = bt.IndexInLevel(ABaseIndex), j = stree.IndexInLevel(ASecondIndex);
  if (b >= FMatrix.BaseLevelCount() || s >= FMatrix.SecondLevelCount() || i >= FMatrix.Base().NodeCount(b) ||
      j >= FMatrix.Second().NodeCount(s))
    return own;
  CalcMaxMins(AMeasureIndex);
  TpvxMeasureStats& st = GetMeasure(AMeasureIndex)->Stats();
  size_t k = 0;
  if (AKind == 2) {
    auto it = std::find(st.Percentiles.begin(), st.Percentiles.end(), APercentile);
    if (it == st.Percentiles.end()) {
      CalcPercentile(AMeasureIndex, APercentile);
      k = st.Percentiles.size() - 1;
    } else {
      k = static_cast<size_t>(it - st.Percentiles.begin());
    }
  }
  // By column the rows vary: along the second axis when the base is X.
  const bool alongSecond = AByCol == BaseAxisIsX();
  // A cell without a parent on the group's axis, or whose parent cell is
  // missing, answers with its own value.
  const TpvxMeasureCellHighlights* rec =
      alongSecond ? (s < 0 ? nullptr : ParentRecord(FMatrix, st, b, s - 1, i, ParentOf(FMatrix.Second(), s, j)))
                  : (b < 0 ? nullptr : ParentRecord(FMatrix, st, b - 1, s, ParentOf(FMatrix.Base(), b, i), j));
  if (!rec || !(alongSecond ? rec->HasSecond : rec->HasBase)) return own;
  if (AKind == 0) return alongSecond ? rec->MinSecond : rec->MinBase;
  if (AKind == 1) return alongSecond ? rec->MaxSecond : rec->MaxBase;
  const std::vector<double>& p = alongSecond ? rec->PercentilesSecond : rec->PercentilesBase;
  return k < p.size() ? p[k] : own;
}

// ------------------------------------------------------------- requests

namespace {

const TpvxMeasuresContainer* ContainerOfRules(TpvxMeasureField* AMeasure) {
  TpvxSlice* s = AMeasure ? AMeasure->Slice() : nullptr;
  return s ? s->MeasuresContainer() : nullptr;
}

}  // namespace

double TpvxMeasureHighlights::RequestValue(const void* AValue) {
  return AValue ? NumberOf(static_cast<const TpvxMeasureCell*>(AValue)->Value) : 0;
}

double TpvxMeasureHighlights::RequestMinMax(const void* AValue, bool AMax, bool ByCol) {
  if (!AValue) return 0;
  const auto* cell = static_cast<const TpvxMeasureCell*>(AValue);
  const TpvxMeasuresContainer* c = ContainerOfRules(Measure());
  if (!c) return NumberOf(cell->Value);
  return c->GroupStatistic(cell->BaseIndex, cell->SecondIndex, cell->MeasureIndex, cell->Value, ByCol, AMax ? 1 : 0, 0);
}

double TpvxMeasureHighlights::RequestPercentile(const void* AValue, double APercentile, bool ByCol) {
  if (!AValue) return 0;
  const auto* cell = static_cast<const TpvxMeasureCell*>(AValue);
  const TpvxMeasuresContainer* c = ContainerOfRules(Measure());
  if (!c) return NumberOf(cell->Value);
  return c->GroupStatistic(cell->BaseIndex, cell->SecondIndex, cell->MeasureIndex, cell->Value, ByCol, 2, APercentile);
}
