// The rows fed as tasks of their own: each row of a measure that writes
// numbers into that row alone is one task, on the workers when there are
// any, so the passes of wide layouts (few long rows of many cells) keep
// every core busy. The tasks are the same whatever the number of threads:
// a long row of the variance family is cut into parts fixed by the row,
// and a count of unique values does not depend on the order of its values.
#include <algorithm>
#include <cstring>

#include "cube/pvxcomputeworkers.h"
#include "rtl/assert.h"
#include "slice/pvxmatrixcomputation.h"

namespace {

// A part's copy of a variance slot starts as the walk of its records needs
// it: the first walk's sum empty (and no values counted), the second
// walk's sum of squares empty beside the mean.
void ClearForPart(TpvxMeasureValueWithCountAndVar& ASlot, int32_t AStep) {
  if (AStep == 1) {
    ASlot.VarTemp.VType = varEmpty;
    ASlot.VarTemp.Data = 0;
    ASlot.MeasureValue.Count = 0;
  } else {
    ASlot.MeasureValue.VType = varEmpty;
    ASlot.MeasureValue.Data = 0;
  }
}

// What a part added up joins the cell, as the part's records would have
// one by one (the sums associate by part). The values are plain numbers:
// the rows fed in parts hold nothing else.
void AddVariancePart(TpvxMeasureValueWithCountAndVar& ACell, const TpvxMeasureValueWithCountAndVar& APart,
                     int32_t AStep) {
  const TpvxMeasureValue& from = AStep == 1 ? APart.VarTemp : APart.MeasureValue;
  TpvxMeasureValue& to = AStep == 1 ? ACell.VarTemp : ACell.MeasureValue;
  if (TpvxMeasureValueStore::IsEmpty(from)) return;
  if (TpvxMeasureValueStore::IsEmpty(to)) {
    to.VType = from.VType;
    to.Data = from.Data;
    if (AStep == 1) ACell.MeasureValue.Count = APart.MeasureValue.Count;
    return;
  }
  PV_ASSERT(to.VType == varDouble && from.VType == varDouble);
  double a, b;
  std::memcpy(&a, &to.Data, sizeof a);
  std::memcpy(&b, &from.Data, sizeof b);
  if (!pvxAddFinite(a, b)) return;
  std::memcpy(&to.Data, &a, sizeof a);
  if (AStep == 1) ACell.MeasureValue.Count += APart.MeasureValue.Count;
}

}  // namespace

TpvxPartedPathCounts& pvxPartedPathCounts() {
  static TpvxPartedPathCounts counts;
  return counts;
}

bool TMatrixComputation::RowSafe(int16_t AMeasure, int ABaseLevel, int ASecondLevel, int32_t AStep) const {
  const TFeed feed = Feeds[static_cast<size_t>(AMeasure)];
  const TpvxMeasurePropInLevels& p = Measure(AMeasure)->PropInLevels(ABaseLevel, ASecondLevel);
  const bool additional = (ABaseLevel < DeepBaseLevel && !BaseAdditional(ABaseLevel).empty()) ||
                          (ASecondLevel < DeepSecondLevel && !SecondAdditional(ASecondLevel).empty());
  if (additional || feed == TFeed::Nothing || p.CreateAllCells || p.UseTotalToCalc ||
      !FilterPassed[static_cast<size_t>(AMeasure)].empty())
    return false;
  const int32_t fi = FieldOfMeasure.empty() ? -1 : FieldOfMeasure[static_cast<size_t>(AMeasure)];
  const TFieldValues* fv = feed == TFeed::Value && fi >= 0 ? &FieldValues[static_cast<size_t>(fi)] : nullptr;
  const bool numbers = fv && fv->AllNumbers;
  if (VARIANCEFUNCS.Contains(p.AgrFunc)) return numbers;
  if (AStep != 2) return false;
  switch (p.AgrFunc) {
    case af_Sum:
    case af_Avg:
    case af_Min:
    case af_Max: return numbers;
    // A count adds one per record with a value, whatever the value.
    case af_Count: return true;
    case af_CountOfUnique: return fv != nullptr;
    default: return false;
  }
}

int32_t TMatrixComputation::PartsOfFeed(int ABaseLevel, int ASecondLevel, int32_t a, int32_t from, int32_t to,
                                        int16_t AMeasure) const {
  // The copies of a row's slots stay within this for all its parts.
  constexpr int64_t kPartBytes = int64_t(64) << 20;
  const int64_t length = to - from;
  // Rows shorter than this cannot occur when the pass runs on the calling
  // thread alone (fewer records in all), so the parts are the same on
  // every number of threads.
  if (length < int64_t(pvxComputeMinBlocks) * pvxComputeBlock || length * 8 <= GoodCount) return 0;
  int32_t stride = 0;
  if (!Matrix.RowSlots(ABaseLevel, ASecondLevel, a, AMeasure, stride)) return 0;
  const TpvxLevelInCellList& row = Matrix.Row(ABaseLevel, ASecondLevel, a);
  const int64_t bytes = int64_t(row.Simple ? SecondShape.NodeCount(ASecondLevel) : row.Count) * stride;
  const int64_t cells = row.Simple ? SecondShape.NodeCount(ASecondLevel) : row.Count;
  int64_t parts = std::clamp<int64_t>(length / pvxComputeBlock, 2, 16);
  // Each part copies and adds up the whole row: a part walks at least
  // twice as many records as the row has cells.
  while (parts > 2 && (parts * bytes > kPartBytes || length / parts < 2 * cells)) --parts;
  return parts * bytes > kPartBytes || length / parts < 2 * cells ? 0 : static_cast<int32_t>(parts);
}

void TMatrixComputation::FeedPartOfRow(TPartedFeed& ARow, int32_t APart, TRowScratch& AScratch,
                                       const std::vector<uint8_t>* AStart) {
  const int64_t length = ARow.To - ARow.From;
  const int32_t from = ARow.From + static_cast<int32_t>(length * APart / ARow.Parts);
  const int32_t to = ARow.From + static_cast<int32_t>(length * (APart + 1) / ARow.Parts);
  int32_t stride = 0;
  const uint8_t* slots = Matrix.RowSlots(ARow.BaseLevel, ARow.SecondLevel, ARow.Node, ARow.Measure, stride);
  const TpvxLevelInCellList& row = Matrix.Row(ARow.BaseLevel, ARow.SecondLevel, ARow.Node);
  const int32_t cells = row.Simple ? SecondShape.NodeCount(ARow.SecondLevel) : row.Count;
  std::vector<uint8_t>& copy = ARow.Slots[static_cast<size_t>(APart)];
  if (AStart)
    copy.assign(AStart->begin(), AStart->end());
  else
    copy.assign(slots, slots + static_cast<size_t>(cells) * static_cast<size_t>(stride));
  for (int32_t c = 0; c < cells; ++c)
    ClearForPart(*reinterpret_cast<TpvxMeasureValueWithCountAndVar*>(copy.data() + static_cast<size_t>(c) *
                                                                                       static_cast<size_t>(stride)),
                 ARow.Step);
  FeedRow(ARow.BaseLevel, ARow.SecondLevel, ARow.Node, from, to, ARow.Step, {ARow.Measure}, AScratch, copy.data());
}

// On one thread the parts of a long row follow each other through one
// copy, as FeedRowInTurn feeds the rows walked at once.
void TMatrixComputation::FeedPartsInTurn(TPartedFeed& ARow, TRowScratch& AScratch) {
  int32_t stride = 0;
  const uint8_t* slots = Matrix.RowSlots(ARow.BaseLevel, ARow.SecondLevel, ARow.Node, ARow.Measure, stride);
  const TpvxLevelInCellList& row = Matrix.Row(ARow.BaseLevel, ARow.SecondLevel, ARow.Node);
  const int32_t cells = row.Simple ? SecondShape.NodeCount(ARow.SecondLevel) : row.Count;
  const std::vector<uint8_t> start(slots, slots + static_cast<size_t>(cells) * static_cast<size_t>(stride));
  for (int32_t p = 0; p < ARow.Parts; ++p) {
    if (p > 0) ARow.Slots[static_cast<size_t>(p)].swap(ARow.Slots[static_cast<size_t>(p - 1)]);
    FeedPartOfRow(ARow, p, AScratch, &start);
    AddUpFeedParts(ARow, 0, p, p + 1);
  }
}

void TMatrixComputation::AddUpFeedParts(TPartedFeed& ARow, int AThreads, int32_t AFirstPart, int32_t AEndPart) {
  if (AFirstPart == 0) pvxPartedPathCounts().Feeds.fetch_add(1, std::memory_order_relaxed);
  const size_t first = static_cast<size_t>(AFirstPart);
  const size_t end = AEndPart < 0 ? ARow.Slots.size() : static_cast<size_t>(AEndPart);
  int32_t stride = 0;
  uint8_t* slots = Matrix.RowSlots(ARow.BaseLevel, ARow.SecondLevel, ARow.Node, ARow.Measure, stride);
  const TpvxLevelInCellList& row = Matrix.Row(ARow.BaseLevel, ARow.SecondLevel, ARow.Node);
  const int32_t cells = row.Simple ? SecondShape.NodeCount(ARow.SecondLevel) : row.Count;
  pvxForCellRanges(cells, AThreads, [&](int32_t AFrom, int32_t ATo) {
    for (int32_t c = AFrom; c < ATo; ++c) {
      const size_t at = static_cast<size_t>(c) * static_cast<size_t>(stride);
      auto* cell = reinterpret_cast<TpvxMeasureValueWithCountAndVar*>(slots + at);
      if (!(cell->MeasureValue.State & pvxSlotExists)) continue;
      for (size_t p = first; p < end; ++p)
        AddVariancePart(*cell, *reinterpret_cast<const TpvxMeasureValueWithCountAndVar*>(ARow.Slots[p].data() + at),
                        ARow.Step);
    }
  });
  if (end == ARow.Slots.size()) std::vector<std::vector<uint8_t>>().swap(ARow.Slots);
}

void TMatrixComputation::FeedRowTasks(const std::vector<std::vector<int16_t>>& ALists, int32_t AStep, int AThreads) {
  // One row of one measure, or a part of a long row (Parted >= 0).
  struct TTask {
    int BaseLevel, SecondLevel;
    int32_t Node, From, To;
    int16_t Measure;
    int32_t Parted = -1, Part = -1;
    int32_t Unique = -1;
  };
  struct TSplit {
    int BaseLevel, SecondLevel;
    int32_t Node, From, To;
    int16_t Measure;
  };
  std::vector<TTask> tasks;
  std::vector<TPartedFeed> parted;
  std::vector<TSplit> splits;
  // Long rows of unique counts with few cells: parts of their records mark
  // the values they meet per cell (Unique >= 0 in a task).
  std::vector<TUniqueMarks> marked;
  for (int b = DeepBaseLevel; b >= -1; --b)
    for (int s = DeepSecondLevel; s >= -1; --s)
      for (int16_t m : ALists[Pair(b, s)]) {
        const TpvxAgrFunc f = Measure(m)->PropInLevels(b, s).AgrFunc;
        // The value numbers are made here, before any worker asks.
        if (f == af_CountOfUnique)
          FieldValues[static_cast<size_t>(FieldOfMeasure[static_cast<size_t>(m)])].UVs(GoodCount);
        for (int32_t a = 0, from, to; a < BaseShape.NodeCount(b); ++a) {
          int32_t stride = 0;
          if (!RunOf(b, a, from, to) || !Matrix.RowSlots(b, s, a, m, stride)) continue;
          if (VARIANCEFUNCS.Contains(f))
            if (const int32_t parts = PartsOfFeed(b, s, a, from, to, m)) {
              parted.push_back({b, s, a, from, to, parts, AStep, m, {}});
              parted.back().Slots.resize(static_cast<size_t>(parts));
              // One thread feeds the parts in turn, below.
              if (AThreads <= 1) continue;
              for (int32_t p = 0; p < parts; ++p)
                tasks.push_back({b, s, a, from + static_cast<int32_t>(int64_t(to - from) * p / parts),
                                 from + static_cast<int32_t>(int64_t(to - from) * (p + 1) / parts), m,
                                 static_cast<int32_t>(parted.size() - 1), p});
              continue;
            }
          const TpvxLevelInCellList& row = Matrix.Row(b, s, a);
          const int32_t cells = row.Simple ? SecondShape.NodeCount(s) : row.Count;
          const size_t values =
              f == af_CountOfUnique
                  ? FieldValues[static_cast<size_t>(FieldOfMeasure[static_cast<size_t>(m)])].ValueCount
                  : 0;
          const int32_t parts = AThreads > 0 ? std::clamp<int32_t>((to - from) / pvxComputeBlock, 1, 16) : 1;
          // The marks of all parts cost no more than the row's records:
          // their memory stays within a byte per record.
          if (f == af_CountOfUnique && to - from >= pvxComputeBlock &&
              static_cast<uint64_t>(cells) * values * static_cast<uint64_t>(parts) <=
                  static_cast<uint64_t>(to - from)) {
            marked.push_back({b, s, a, from, to, m, parts, {}});
            marked.back().Seen.resize(static_cast<size_t>(parts));
            for (int32_t p = 0; p < parts; ++p)
              tasks.push_back({b, s, a, from + static_cast<int32_t>(int64_t(to - from) * p / parts),
                               from + static_cast<int32_t>(int64_t(to - from) * (p + 1) / parts), m, -1, p,
                               static_cast<int32_t>(marked.size() - 1)});
            continue;
          }
          if (f == af_CountOfUnique && AThreads > 1 && int64_t(to - from) * AThreads > GoodCount &&
              cells >= 4 * AThreads) {
            splits.push_back({b, s, a, from, to, m});
            continue;
          }
          tasks.push_back({b, s, a, from, to, m});
        }
      }
  // The longest first, so that no long one starts last.
  std::stable_sort(tasks.begin(), tasks.end(),
                   [](const TTask& L, const TTask& R) { return L.To - L.From > R.To - R.From; });
  std::vector<TRowScratch> scratch(static_cast<size_t>(std::max(AThreads, 1)));
  auto run = [&](int32_t ATask, int AWorker) {
    const TTask& t = tasks[static_cast<size_t>(ATask)];
    TRowScratch& mine = AThreads > 0 ? scratch[static_cast<size_t>(AWorker)] : OwnScratch;
    if (t.Parted >= 0)
      FeedPartOfRow(parted[static_cast<size_t>(t.Parted)], t.Part, mine);
    else if (t.Unique >= 0)
      MarkUniqueValues(marked[static_cast<size_t>(t.Unique)], t.Part);
    else
      FeedRow(t.BaseLevel, t.SecondLevel, t.Node, t.From, t.To, AStep, {t.Measure}, mine);
  };
  if (AThreads > 0) {
    pvxRunTasks(static_cast<int32_t>(tasks.size()), AThreads, run);
  } else {
    for (size_t i = 0; i < tasks.size(); ++i) run(static_cast<int32_t>(i), 0);
  }
  for (TPartedFeed& p : parted) {
    if (AThreads <= 1)
      FeedPartsInTurn(p, AThreads > 0 ? scratch.front() : OwnScratch);
    else
      AddUpFeedParts(p, AThreads);
  }
  for (TUniqueMarks& u : marked) CountMarkedValues(u, AThreads);
  for (const TSplit& s : splits)
    FeedUniqueByCells(s.BaseLevel, s.SecondLevel, s.Node, s.From, s.To, s.Measure, AThreads);
}

void TMatrixComputation::FeedUniqueByCells(int ABaseLevel, int ASecondLevel, int32_t a, int32_t from, int32_t to,
                                           int16_t AMeasure, int AThreads) {
  int32_t stride = 0;
  uint8_t* slots = Matrix.RowSlots(ABaseLevel, ASecondLevel, a, AMeasure, stride);
  const TpvxLevelInCellList& row = Matrix.Row(ABaseLevel, ASecondLevel, a);
  const int32_t cells = row.Simple ? SecondShape.NodeCount(ASecondLevel) : row.Count;
  const TFieldValues& field = FieldValues[static_cast<size_t>(FieldOfMeasure[static_cast<size_t>(AMeasure)])];
  const int32_t* uvs = field.UVs(GoodCount);
  TpvxMeasureValueStore& store = Store(AMeasure);
  std::vector<int32_t> positionOf;
  if (!row.Simple) {
    positionOf.resize(static_cast<size_t>(SecondShape.NodeCount(ASecondLevel)));
    for (int32_t p = 0; p < row.Count; ++p) positionOf[static_cast<size_t>(row.IndexList[p])] = p;
  }
  const int32_t* ancestor = SecondAncestors[static_cast<size_t>(ASecondLevel + 1)].data();
  const int32_t* position = row.Simple ? nullptr : positionOf.data();
  auto positionAt = [&](int32_t k) {
    const int32_t c = ancestor[SortedSecond[k]];
    return position ? position[c] : c;
  };
  auto counts = [&](int32_t k) {
    const int32_t uv = uvs[static_cast<size_t>(k)];
    return uv >= 0 && (field.NumbersOnly || !field.Values[static_cast<size_t>(uv)].IsEmptyOrNull());
  };
  // Range r holds the cells c with c * ranges / cells == r.
  const int32_t ranges = std::min(cells, AThreads * 4);
  auto rangeOf = [&](int32_t c) { return static_cast<int32_t>(int64_t(c) * ranges / cells); };
  auto firstCell = [&](int32_t r) { return static_cast<int32_t>((int64_t(r) * cells + ranges - 1) / ranges); };
  const int32_t length = to - from;
  const int32_t blocks = (length + pvxComputeBlock - 1) / pvxComputeBlock;
  // Per block and range: the block's records of the range, then where the
  // block writes the first of them.
  std::vector<int32_t> at(static_cast<size_t>(blocks) * static_cast<size_t>(ranges), 0);
  auto blockOf = [&](int32_t ABlock, int32_t& AFrom, int32_t& ATo) {
    AFrom = from + ABlock * pvxComputeBlock;
    ATo = std::min(to, AFrom + pvxComputeBlock);
  };
  pvxRunTasks(blocks, AThreads, [&](int32_t ABlock, int) {
    int32_t* n = at.data() + static_cast<size_t>(ABlock) * static_cast<size_t>(ranges);
    int32_t f, t;
    blockOf(ABlock, f, t);
    for (int32_t k = f; k < t; ++k)
      if (counts(k)) ++n[rangeOf(positionAt(k))];
  });
  std::vector<int32_t> rangeStart(static_cast<size_t>(ranges) + 1, 0);
  pvxBlockPlaces(at.data(), blocks, ranges, rangeStart.data());
  // The records that count, as (cell, value), range after range.
  TpvxRecordNumbers cellOf(static_cast<size_t>(rangeStart.back())), valueOf(cellOf.size());
  pvxRunTasks(blocks, AThreads, [&](int32_t ABlock, int) {
    int32_t* fill = at.data() + static_cast<size_t>(ABlock) * static_cast<size_t>(ranges);
    int32_t f, t;
    blockOf(ABlock, f, t);
    for (int32_t k = f; k < t; ++k) {
      if (!counts(k)) continue;
      const int32_t c = positionAt(k);
      const size_t i = static_cast<size_t>(fill[rangeOf(c)]++);
      cellOf[i] = c;
      valueOf[i] = uvs[static_cast<size_t>(k)];
    }
  });
  std::vector<TRowScratch> scratch(static_cast<size_t>(AThreads));
  pvxRunTasks(ranges, AThreads, [&](int32_t ARange, int AWorker) {
    const int32_t first = firstCell(ARange), n = firstCell(ARange + 1) - first;
    const int32_t begin = rangeStart[static_cast<size_t>(ARange)], end = rangeStart[static_cast<size_t>(ARange) + 1];
    // The range's values grouped by cell.
    std::vector<int32_t> groupStart(static_cast<size_t>(n) + 1, 0);
    TpvxRecordNumbers grouped(static_cast<size_t>(end - begin));
    for (int32_t i = begin; i < end; ++i) ++groupStart[static_cast<size_t>(cellOf[static_cast<size_t>(i)] - first) + 1];
    for (int32_t c = 0; c < n; ++c) groupStart[static_cast<size_t>(c) + 1] += groupStart[static_cast<size_t>(c)];
    std::vector<int32_t> fill(groupStart.begin(), groupStart.end() - 1);
    for (int32_t i = begin; i < end; ++i)
      grouped[static_cast<size_t>(fill[static_cast<size_t>(cellOf[static_cast<size_t>(i)] - first)]++)] =
          valueOf[static_cast<size_t>(i)];
    CountGroups(store, slots, stride, groupStart.data(), grouped.data(), first, n, field,
                scratch[static_cast<size_t>(AWorker)]);
  });
}

void TMatrixComputation::MarkUniqueValues(TUniqueMarks& ARow, int32_t APart) {
  const int64_t length = ARow.To - ARow.From;
  const int32_t from = ARow.From + static_cast<int32_t>(length * APart / ARow.Parts);
  const int32_t to = ARow.From + static_cast<int32_t>(length * (APart + 1) / ARow.Parts);
  const TpvxLevelInCellList& row = Matrix.Row(ARow.BaseLevel, ARow.SecondLevel, ARow.Node);
  const int32_t cells = row.Simple ? SecondShape.NodeCount(ARow.SecondLevel) : row.Count;
  const TFieldValues& field = FieldValues[static_cast<size_t>(FieldOfMeasure[static_cast<size_t>(ARow.Measure)])];
  const size_t values = field.ValueCount;
  const int32_t* uvs = field.UVs(GoodCount);
  // A sparse row's position of each second node of its level.
  std::vector<int32_t> positionOf;
  if (!row.Simple) {
    positionOf.resize(static_cast<size_t>(SecondShape.NodeCount(ARow.SecondLevel)));
    for (int32_t p = 0; p < row.Count; ++p) positionOf[static_cast<size_t>(row.IndexList[p])] = p;
  }
  const int32_t* ancestor = SecondAncestors[static_cast<size_t>(ARow.SecondLevel + 1)].data();
  std::vector<uint8_t>& seen = ARow.Seen[static_cast<size_t>(APart)];
  seen.assign(static_cast<size_t>(cells) * values, 0);
  for (int32_t k = from; k < to; ++k) {
    const int32_t uv = uvs[static_cast<size_t>(k)];
    if (uv < 0 || (!field.NumbersOnly && field.Values[static_cast<size_t>(uv)].IsEmptyOrNull())) continue;
    const int32_t c = ancestor[SortedSecond[k]];
    const size_t pos = static_cast<size_t>(row.Simple ? c : positionOf[static_cast<size_t>(c)]);
    seen[pos * values + static_cast<size_t>(uv)] = 1;
  }
}

void TMatrixComputation::CountMarkedValues(TUniqueMarks& ARow, int AThreads) {
  pvxPartedPathCounts().Marked.fetch_add(1, std::memory_order_relaxed);
  int32_t stride = 0;
  uint8_t* slots = Matrix.RowSlots(ARow.BaseLevel, ARow.SecondLevel, ARow.Node, ARow.Measure, stride);
  const TpvxLevelInCellList& row = Matrix.Row(ARow.BaseLevel, ARow.SecondLevel, ARow.Node);
  const int32_t cells = row.Simple ? SecondShape.NodeCount(ARow.SecondLevel) : row.Count;
  const size_t values = FieldValues[static_cast<size_t>(FieldOfMeasure[static_cast<size_t>(ARow.Measure)])].ValueCount;
  TpvxMeasureValueStore& store = Store(ARow.Measure);
  pvxForCellRanges(cells, AThreads, [&](int32_t AFrom, int32_t ATo) {
    for (int32_t c = AFrom; c < ATo; ++c) {
      auto* slot = reinterpret_cast<TpvxMeasureValue*>(slots + static_cast<size_t>(c) * static_cast<size_t>(stride));
      if (!(slot->State & pvxSlotExists)) continue;
      int32_t count = 0;
      for (size_t v = 0; v < values; ++v) {
        uint8_t any = 0;
        for (const std::vector<uint8_t>& part : ARow.Seen) any |= part[static_cast<size_t>(c) * values + v];
        count += any;
      }
      if (count == 0) continue;
      if (TpvxMeasureValueStore::IsEmpty(*slot))
        store.Set(*slot, Variant(count));
      else
        store.Set(*slot, store.Get(*slot) + Variant(count));
    }
  });
  std::vector<std::vector<uint8_t>>().swap(ARow.Seen);
}
