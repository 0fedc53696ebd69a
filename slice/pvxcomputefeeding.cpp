#include "slice/pvxmatrixcomputation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "cube/pvxcomputeworkers.h"
#include "rtl/assert.h"
#include "rtl/exceptions.h"
#include "rtl/variant_internal.h"
#include "slice/pvxprefetch.h"

namespace {

// The most levels of a row that the walks over plain numbers take at once
// (their arrays are sized by it, on the stack); a row with more levels is
// fed through its slots.
constexpr size_t kMaxHeldLevels = 4;

// An empty slot of a sum or an average takes its first number, counted
// once for an average, as the functions take a first value: the number
// itself, held as a double whatever the field's type (integers and dates
// add up as doubles exactly, and their cells take their type back after
// the feeding).
inline void BornNumberSlot(TpvxMeasureValue* ASlot, double AValue, bool AAverage) {
  std::memcpy(&ASlot->Data, &AValue, sizeof AValue);
  ASlot->VType = varDouble;
  if (AAverage) ASlot->Count = 1;
}

// A slot holding a plain number takes AValue, counted for an average.
inline void AddToNumberSlot(TpvxMeasureValue* ASlot, double AValue, bool AAverage) {
  double a;
  std::memcpy(&a, &ASlot->Data, sizeof a);
  if (!pvxAddFinite(a, AValue)) return;
  std::memcpy(&ASlot->Data, &a, sizeof a);
  if (AAverage) ++ASlot->Count;
}

// The walk of FeedRowAtOnce over sums and averages of plain numbers:
// each level's cells add up in an array of their own while they hold a
// plain number, and the row's one cell (if any) in a register, in the
// records' order. An empty cell takes its first number there as well, as
// the function would (the number itself, one value for an average). The
// loop calls nothing and writes nothing whose address escapes, so its
// running values stay in registers; it stops before the first record with
// a cell that holds something else (the caller feeds that one through its
// slot) and returns where it stopped.
struct THeldLevel {
  const int32_t* Map;  // nil: the deepest node is the position
  double* Sums;
  int32_t* Added;
  uint8_t* State;
};
// A cell's state in the walk: kHeld and kBorn (held since its first
// number here) add up in the arrays, kEmpty takes its first number, and
// the walk stops at kFresh (a value that is not a plain number) and kSlot
// (fed through its slot).
enum : uint8_t { kMissing = 0, kHeld = 1, kBorn = 3, kEmpty = 4, kFresh = 8, kSlot = 16 };
constexpr uint8_t kAdds = 1;  // the bit of the states that add up
struct THeldTotal {
  double Sum;
  int32_t Added;
};
// ALevelCount levels (0 to kMaxHeldLevels) known when compiled, so that
// the loop over the levels unrolls and their arrays stay in registers.
template <bool ACount, int ALevelCount>
__attribute__((noinline)) int32_t AddHeld(const int32_t* ASeconds, const double* ANumbers, int32_t AFrom, int32_t ATo,
                                          const THeldLevel* ALevels, bool ATotal, THeldTotal& AInOut) {
  static_assert(ALevelCount >= 0 && static_cast<size_t>(ALevelCount) <= kMaxHeldLevels);
  std::array<const int32_t*, ALevelCount> maps;
  std::array<double*, ALevelCount> sums;
  std::array<int32_t*, ALevelCount> added;
  std::array<uint8_t*, ALevelCount> states;
  for (int i = 0; i < ALevelCount; ++i) {
    maps[i] = ALevels[i].Map;
    sums[i] = ALevels[i].Sums;
    added[i] = ALevels[i].Added;
    states[i] = ALevels[i].State;
  }
  double sum = AInOut.Sum;
  int32_t total = AInOut.Added;
  int32_t k = AFrom;
  for (; k < ATo; ++k) {
    const int32_t d = ASeconds[k];
    std::array<int32_t, ALevelCount> pos;
    std::array<uint8_t, ALevelCount> st;
    uint8_t any = 0;
    for (int i = 0; i < ALevelCount; ++i) {
      pos[i] = maps[i] ? maps[i][d] : d;
      st[i] = states[i][pos[i]];
      any |= st[i];
    }
    if (any >= kFresh) [[unlikely]]
      break;
    const double y = ANumbers[k];
    for (int i = 0; i < ALevelCount; ++i) {
      if (st[i] & kAdds) {
        if (!pvxAddFinite(sums[i][pos[i]], y)) continue;
        if constexpr (ACount) ++added[i][pos[i]];
      } else if (st[i] == kEmpty) {
        sums[i][pos[i]] = y;
        states[i][pos[i]] = kBorn;
        if constexpr (ACount) added[i][pos[i]] = 1;
      }
    }
    if (ATotal && pvxAddFinite(sum, y)) ++total;
  }
  AInOut = {sum, total};
  return k;
}

// AddHeld over records that come in runs of one deepest node (a table in
// the order of a field on that axis, dates say): a run's numbers add up
// in a register per cell and are stored once, where record by record
// each addition would wait for the one before it through memory. The
// same additions in the same order per cell; it stops at the same record.
template <bool ACount, int ALevelCount>
__attribute__((noinline)) int32_t AddHeldRuns(const int32_t* ASeconds, const double* ANumbers, int32_t AFrom,
                                              int32_t ATo, const THeldLevel* ALevels, bool ATotal, THeldTotal& AInOut) {
  static_assert(ALevelCount >= 0 && static_cast<size_t>(ALevelCount) <= kMaxHeldLevels);
  double sum = AInOut.Sum;
  int32_t total = AInOut.Added;
  int32_t k = AFrom;
  while (k < ATo) {
    const int32_t d = ASeconds[k];
    int32_t end = k + 1;
    while (end < ATo && ASeconds[end] == d) ++end;
    std::array<int32_t, ALevelCount> pos;
    std::array<uint8_t, ALevelCount> st;
    uint8_t any = 0;
    for (int i = 0; i < ALevelCount; ++i) {
      pos[i] = ALevels[i].Map ? ALevels[i].Map[d] : d;
      st[i] = ALevels[i].State[pos[i]];
      any |= st[i];
    }
    if (any >= kFresh) [[unlikely]]
      break;
    // The run's first record: an empty cell takes its number.
    std::array<double, ALevelCount> s;
    std::array<int32_t, ALevelCount> added;
    std::array<bool, ALevelCount> adds;
    const double first = ANumbers[k];
    for (int i = 0; i < ALevelCount; ++i) {
      added[i] = 0;
      adds[i] = st[i] != kMissing;
      s[i] = 0;
      if (st[i] & kAdds) {
        s[i] = ALevels[i].Sums[pos[i]];
        if (pvxAddFinite(s[i], first)) added[i] = 1;
      } else if (st[i] == kEmpty) {
        s[i] = first;
        ALevels[i].State[pos[i]] = kBorn;
        added[i] = 1;
      }
    }
    if (ATotal && pvxAddFinite(sum, first)) ++total;
    // The others: every cell's chain of additions side by side.
    for (int32_t j = k + 1; j < end; ++j) {
      const double y = ANumbers[j];
      for (int i = 0; i < ALevelCount; ++i)
        if (adds[i] && pvxAddFinite(s[i], y)) ++added[i];
      if (ATotal && pvxAddFinite(sum, y)) ++total;
    }
    for (int i = 0; i < ALevelCount; ++i) {
      if (!adds[i]) continue;
      ALevels[i].Sums[pos[i]] = s[i];
      if constexpr (ACount) ALevels[i].Added[pos[i]] += added[i];
    }
    k = end;
  }
  AInOut = {sum, total};
  return k;
}

// True when the records [AFrom, ATo) come in runs of one deepest node
// long enough (four records on average) for the walks by runs, judged by
// their first records: a look at every record would cost a tenth of the
// walk it chooses (both walks give the same cells). Short rows walk
// record by record.
bool InRuns(const int32_t* ASeconds, int32_t AFrom, int32_t ATo) {
  constexpr int32_t kShortRow = 64, kSample = 512;
  if (ATo - AFrom < kShortRow) return false;
  const int32_t to = std::min(ATo, AFrom + kSample);
  int32_t breaks = 1;
  for (int32_t k = AFrom + 1; k < to; ++k) breaks += ASeconds[k] != ASeconds[k - 1];
  return to - AFrom >= 4 * breaks;
}

// The walk for the levels' count of the row, by runs or record by record.
template <bool ACount>
int32_t AddHeldLevels(const int32_t* ASeconds, const double* ANumbers, int32_t AFrom, int32_t ATo,
                      const THeldLevel* ALevels, int ALevelCount, bool ATotal, THeldTotal& AInOut, bool ARuns) {
  static_assert(kMaxHeldLevels == 4, "one case per level count below");
  PV_ASSERT(ALevelCount >= 0 && static_cast<size_t>(ALevelCount) <= kMaxHeldLevels);
  if (ARuns) switch (ALevelCount) {
      case 0: return AddHeldRuns<ACount, 0>(ASeconds, ANumbers, AFrom, ATo, ALevels, ATotal, AInOut);
      case 1: return AddHeldRuns<ACount, 1>(ASeconds, ANumbers, AFrom, ATo, ALevels, ATotal, AInOut);
      case 2: return AddHeldRuns<ACount, 2>(ASeconds, ANumbers, AFrom, ATo, ALevels, ATotal, AInOut);
      case 3: return AddHeldRuns<ACount, 3>(ASeconds, ANumbers, AFrom, ATo, ALevels, ATotal, AInOut);
      default: return AddHeldRuns<ACount, 4>(ASeconds, ANumbers, AFrom, ATo, ALevels, ATotal, AInOut);
    }
  switch (ALevelCount) {
    case 0: return AddHeld<ACount, 0>(ASeconds, ANumbers, AFrom, ATo, ALevels, ATotal, AInOut);
    case 1: return AddHeld<ACount, 1>(ASeconds, ANumbers, AFrom, ATo, ALevels, ATotal, AInOut);
    case 2: return AddHeld<ACount, 2>(ASeconds, ANumbers, AFrom, ATo, ALevels, ATotal, AInOut);
    case 3: return AddHeld<ACount, 3>(ASeconds, ANumbers, AFrom, ATo, ALevels, ATotal, AInOut);
    default: return AddHeld<ACount, 4>(ASeconds, ANumbers, AFrom, ATo, ALevels, ATotal, AInOut);
  }
}

// A variance slot's first value of the first walk, taken as a double
// (see BornNumberSlot); false where the slot already holds one.
inline bool BornVarianceValue(TpvxMeasureValueWithCountAndVar& ASlot, int32_t AStep, double AValue) {
  if (AStep != 1 || ASlot.VarTemp.VType != varEmpty) return false;
  std::memcpy(&ASlot.VarTemp.Data, &AValue, sizeof AValue);
  ASlot.VarTemp.VType = varDouble;
  ASlot.MeasureValue.Count = 1;
  return true;
}

// Whether a walk of the variance family adds into the slot as doubles:
// the first walk's sum, or the second's squares beside a plain mean.
inline bool PlainVarianceSlot(const TpvxMeasureValueWithCountAndVar& ASlot, int32_t AStep) {
  if (AStep == 1) return ASlot.VarTemp.VType == varDouble;
  return ASlot.VarTemp.VType == varDouble &&
         (ASlot.MeasureValue.VType == varDouble || ASlot.MeasureValue.VType == varEmpty);
}

// FeedVariance's walk over plain numbers, every record counted: from
// record AK on, each into its slot as FeedVariance takes it, until a slot
// whose values are not plain numbers (returned, for the processor) or
// ATo. The records after one into the same cell (the row's one cell, or a
// table in the order of a field of this axis) add up in a register, where
// each addition would wait for the one before it through memory.
template <int AStep>
int32_t AddPlainVariance(uint8_t* ASlots, int32_t AStride, const int32_t* APositions, int32_t AFrom, int32_t AK,
                         int32_t ATo, const double* ANumbers) {
  for (int32_t k = AK; k < ATo; ++k) {
    // The cells of a row's records lie anywhere in the row: asked for ahead.
    if (k + pvxPrefetchDistance < ATo)
      __builtin_prefetch(
          ASlots + static_cast<size_t>(APositions[k + pvxPrefetchDistance - AFrom]) * static_cast<size_t>(AStride), 1);
    const int32_t position = APositions[k - AFrom];
    auto* slot = reinterpret_cast<TpvxMeasureValueWithCountAndVar*>(ASlots + static_cast<size_t>(position) *
                                                                                 static_cast<size_t>(AStride));
    if (!(slot->MeasureValue.State & pvxSlotExists)) continue;
    double y = ANumbers[k];
    if (BornVarianceValue(*slot, AStep, y)) continue;
    if (!PlainVarianceSlot(*slot, AStep)) return k;
    TpvxMeasureValue& acc = AStep == 1 ? slot->VarTemp : slot->MeasureValue;
    double a = 0, mean = 0;
    if (AStep == 2) std::memcpy(&mean, &slot->VarTemp.Data, sizeof mean);
    if (acc.VType == varDouble) std::memcpy(&a, &acc.Data, sizeof a);
    int32_t added = 0;
    for (;;) {
      if (pvxAddFinite(a, AStep == 2 ? (y - mean) * (y - mean) : y)) ++added;
      if (k + 1 >= ATo || APositions[k + 1 - AFrom] != position) break;
      y = ANumbers[++k];
    }
    if (added == 0) continue;
    std::memcpy(&acc.Data, &a, sizeof a);
    acc.VType = varDouble;
    if (AStep == 1) slot->MeasureValue.Count += added;
  }
  return ATo;
}

// What a part of a long row added up in a cell joins the cell's value, as
// the part's records would have one by one (the sums associate by part).
void AddPart(TpvxAgrFunc AFunc, TpvxMeasureValue& ACell, const TpvxMeasureValue& APart, TpvxMeasureValueStore& AStore) {
  if (TpvxMeasureValueStore::IsEmpty(APart)) return;
  if (TpvxMeasureValueStore::IsEmpty(ACell)) {
    ACell.Data = APart.Data;
    ACell.VType = APart.VType;
    ACell.Count = APart.Count;
    return;
  }
  if (AFunc == af_Count) {
    if (APart.VType == varInteger && pvxCountHasRoom(ACell, APart.Data)) {
      ACell.Data += APart.Data;
      return;
    }
  } else if (ACell.VType == varDouble && APart.VType == varDouble) {
    double a, b;
    std::memcpy(&a, &ACell.Data, sizeof a);
    std::memcpy(&b, &APart.Data, sizeof b);
    if (!pvxAddFinite(a, b)) return;
    std::memcpy(&ACell.Data, &a, sizeof a);
    if (AFunc == af_Avg) ACell.Count += APart.Count;
    return;
  }
  // Parts are cut from rows of plain sums, averages and counts only, and
  // a count stays below the cap (a row holds fewer records).
  PV_ASSERT(false && "a part holds a plain number or count");
  try {
    AStore.Set(ACell, AStore.Get(ACell) + AStore.Get(APart));
    if (AFunc == af_Avg) ACell.Count += APart.Count;
  } catch (const Exception&) {
  }
}

// The value a record counter feeds.
const Variant& CounterValue() {
  static const Variant one(1);
  return one;
}

}  // namespace

// ------------------------------------------------------------------ pass 0

void TMatrixComputation::FeedSlot(int32_t AMeasure, TpvxMeasureValue* ASlot, TpvxAgrFunc AFunc, const Variant& AValue,
                                  int32_t AIndexValue, int32_t AStep) {
  if (!ASlot) return;
  // The first walk only gathers the sums of the variance family.
  if (AStep == 1 && !VARIANCEFUNCS.Contains(AFunc)) return;
  pvxProcessorOf(AFunc).FuncValues(ASlot, Store(AMeasure), AValue, false, AStep, AIndexValue);
}

void TMatrixComputation::MainProc(int32_t AStep) {
  const std::vector<std::vector<int16_t>>& lists = (AStep == 1 ? PreLists : MainLists)[0];
  std::vector<uint8_t> used(Measures.size(), 0);
  for (const auto& l : lists)
    for (int16_t m : l) used[static_cast<size_t>(m)] = 1;
  std::vector<int16_t> active;
  for (size_t m = 0; m < used.size(); ++m)
    if (used[m]) active.push_back(static_cast<int16_t>(m));
  if (active.empty()) return;
  ReadValues(active);
  RunFilters();
  // Each pair row by row: the records of a base node form one run, so a
  // row's slots and positions are found once for all its records.
  // Each base level's plain sums, counts and averages in one walk per row
  // where that pays; scripts see the cells filled pair by pair.
  const bool fast = FastPaths && !ScriptsRun();
  const bool atOnce = AStep == 2 && fast;
  const int threads = fast ? Settings.ThreadsFor(GoodCount) : 0;
  std::vector<std::vector<TAtOnceGroup>> groupsOfLevel(static_cast<size_t>(DeepBaseLevel + 2));
  // What the walks do not take: fed row by row as tasks of their own where
  // a row's feeding writes numbers into that row alone, else pair by pair.
  std::vector<std::vector<int16_t>> rest(lists.size()), rows(lists.size());
  bool onWorkers = false;
  for (int b = DeepBaseLevel; b >= -1; --b) {
    std::vector<std::vector<int16_t>> left;
    if (atOnce && PrepareLevelsAtOnce(b, lists, groupsOfLevel[static_cast<size_t>(b + 1)], left)) {
      if (threads > 0)
        onWorkers = true;
      else
        FeedLevelsAtOnce(b, groupsOfLevel[static_cast<size_t>(b + 1)]);
    } else {
      left.assign(static_cast<size_t>(DeepSecondLevel + 2), {});
      for (int s = DeepSecondLevel; s >= -1; --s) left[static_cast<size_t>(s + 1)] = lists[Pair(b, s)];
    }
    for (int s = DeepSecondLevel; s >= -1; --s)
      for (int16_t m : left[static_cast<size_t>(s + 1)])
        (fast && RowSafe(m, b, s, AStep) ? rows : rest)[Pair(b, s)].push_back(m);
  }
  for (int b = DeepBaseLevel; b >= -1; --b)
    for (int s = DeepSecondLevel; s >= -1; --s)
      if (!rest[Pair(b, s)].empty()) FeedPair(b, s, AStep, rest[Pair(b, s)]);
  if (onWorkers) FeedRowsOnWorkers(groupsOfLevel, threads);
  FeedRowTasks(rows, AStep, threads);
}

void TMatrixComputation::TypeNumberCells() {
  for (size_t m = 0; m < FieldOfMeasure.size(); ++m) {
    const int32_t fi = FieldOfMeasure[m];
    if (fi < 0 || !FieldValues[static_cast<size_t>(fi)].AllNumbers) continue;
    const TVarType type = FieldValues[static_cast<size_t>(fi)].NumberType;
    if (type == varDouble) continue;
    const auto measure = static_cast<int16_t>(m);
    TpvxMeasureValueStore& store = Store(measure);
    for (int b = -1; b <= DeepBaseLevel; ++b)
      for (int s = -1; s <= DeepSecondLevel; ++s) {
        const TpvxMeasurePropInLevels& p = Measure(measure)->PropInLevels(b, s);
        if (p.AgrFunc != af_Sum && p.AgrFunc != af_Avg && p.AgrFunc != af_Min && p.AgrFunc != af_Max) continue;
        for (int32_t a = 0; a < BaseShape.NodeCount(b); ++a) {
          int32_t stride = 0;
          uint8_t* slots = Matrix.RowSlots(b, s, a, measure, stride);
          if (!slots) continue;
          const TpvxLevelInCellList& row = Matrix.Row(b, s, a);
          const int32_t cells = p.CreateAllCells || row.Simple ? SecondShape.NodeCount(s) : row.Count;
          for (int32_t c = 0; c < cells; ++c) {
            auto* slot =
                reinterpret_cast<TpvxMeasureValue*>(slots + static_cast<size_t>(c) * static_cast<size_t>(stride));
            if (!(slot->State & pvxSlotExists) || slot->VType != varDouble) continue;
            double v;
            std::memcpy(&v, &slot->Data, sizeof v);
            store.Set(*slot, NumberAsVariant(v, type));
          }
        }
      }
  }
}

// The common functions over plain numbers without a virtual call per
// record; a slot or value of another kind goes through the processor.
bool TMatrixComputation::FeedFast(TpvxAgrFunc AFunc, const TpvxMeasureProcessor& AProc, TpvxMeasureValueStore& AStore,
                                  uint8_t* ASlots, int32_t AStride, const int32_t* APositions, int32_t AFrom,
                                  int32_t ATo, const std::vector<uint8_t>* APassed, const TFieldValues* AValues,
                                  int32_t AStep, TRowScratch& AScratch) {
  const bool variance = VARIANCEFUNCS.Contains(AFunc);
  if (AFunc == af_CountOfUnique && AValues && AStep == 2) {
    FeedUniqueCounts(AStore, ASlots, AStride, APositions, AFrom, ATo, APassed, *AValues, AScratch);
    return true;
  }
  if (variance && AValues) {
    FeedVariance(AProc, AStore, ASlots, AStride, APositions, AFrom, ATo, APassed, *AValues, AStep);
    return true;
  }
  if (AStep == 2 && (AFunc == af_Min || AFunc == af_Max) && AValues && AValues->AllNumbers) {
    FeedExtremes(AFunc == af_Min, AProc, AStore, ASlots, AStride, APositions, AFrom, ATo, APassed, *AValues);
    return true;
  }
  if (AStep != 2 || (AFunc != af_Sum && AFunc != af_Count && AFunc != af_Avg)) return false;
  if (AFunc != af_Count && !AValues) return false;
  Variant scratch;
  if (AFunc != af_Count && AValues->AllNumbers) {
    const double* numbers = AValues->Numbers;
    for (int32_t k = AFrom; k < ATo; ++k) {
      if (APassed && !(*APassed)[static_cast<size_t>(k)]) continue;
      auto* slot = reinterpret_cast<TpvxMeasureValue*>(ASlots + static_cast<size_t>(APositions[k - AFrom]) *
                                                                    static_cast<size_t>(AStride));
      if (!(slot->State & pvxSlotExists)) continue;
      if (slot->VType == varDouble) {
        AddToNumberSlot(slot, numbers[k], AFunc == af_Avg);
        continue;
      }
      if (slot->VType == varEmpty) {
        BornNumberSlot(slot, numbers[k], AFunc == af_Avg);
        continue;
      }
      const int32_t uv = AValues->UVAt(k);
      AProc.FuncValues(slot, AStore, AValues->ValueAt(k, scratch), false, AStep, uv);
    }
    return true;
  }
  static const Variant one(1);
  for (int32_t k = AFrom; k < ATo; ++k) {
    if (APassed && !(*APassed)[static_cast<size_t>(k)]) continue;
    auto* slot = reinterpret_cast<TpvxMeasureValue*>(ASlots + static_cast<size_t>(APositions[k - AFrom]) *
                                                                  static_cast<size_t>(AStride));
    if (!(slot->State & pvxSlotExists)) continue;
    int32_t uv = -1;
    const Variant* value = &one;
    if (AValues) {
      uv = AValues->UVAt(k);
      value = &AValues->ValueAt(k, scratch);
    }
    const TVarType vt = value->VType();
    if (AFunc == af_Count) {
      if (pvxCountHasRoom(*slot)) {
        if (vt > varNull) ++slot->Data;
        continue;
      }
    } else if (slot->VType == varDouble && vt == varDouble) {
      AddToNumberSlot(slot, VariantAccess::Data(*value).VDouble, AFunc == af_Avg);
      continue;
    }
    AProc.FuncValues(slot, AStore, *value, false, AStep, uv);
  }
  return true;
}

bool TMatrixComputation::FeedsEachRecord(TpvxAgrFunc AFunc, const TFieldValues* AValues, int32_t AStep) {
  if (!AValues) return AStep == 2 && AFunc == af_Count;
  if (VARIANCEFUNCS.Contains(AFunc)) return true;
  if (AStep != 2) return false;
  if (AFunc == af_Min || AFunc == af_Max) return AValues->AllNumbers;
  return AFunc == af_Sum || AFunc == af_Count || AFunc == af_Avg;
}

void TMatrixComputation::FeedFastInPieces(TpvxAgrFunc AFunc, const TpvxMeasureProcessor& AProc,
                                          TpvxMeasureValueStore& AStore, uint8_t* ASlots, int32_t AStride,
                                          const int32_t* AAncestors, const int32_t* APositionOf, int32_t AFrom,
                                          int32_t ATo, const std::vector<uint8_t>* APassed, const TFieldValues* AValues,
                                          int32_t AStep, TRowScratch& AScratch) {
  std::vector<int32_t>& piece = AScratch.PiecePositions;
  piece.resize(static_cast<size_t>(kFeedPiece));
  for (int32_t from = AFrom; from < ATo; from += kFeedPiece) {
    const int32_t to = std::min(ATo, from + kFeedPiece);
    for (int32_t k = from; k < to; ++k) {
      const int32_t c = AAncestors[SortedSecond[k]];
      piece[static_cast<size_t>(k - from)] = APositionOf ? APositionOf[c] : c;
    }
    const bool fed =
        FeedFast(AFunc, AProc, AStore, ASlots, AStride, piece.data(), from, to, APassed, AValues, AStep, AScratch);
    PV_ASSERT(fed);
    (void)fed;
  }
}

// Minima and maxima of plain numbers: a cell's first number, then each one
// below (above) it, compared as numbers (a NaN replaces nothing and is
// replaced by nothing, as the variant comparison has it). The numbers are
// held as doubles, as the sums are (see BornNumberSlot).
void TMatrixComputation::FeedExtremes(bool AMin, const TpvxMeasureProcessor& AProc, TpvxMeasureValueStore& AStore,
                                      uint8_t* ASlots, int32_t AStride, const int32_t* APositions, int32_t AFrom,
                                      int32_t ATo, const std::vector<uint8_t>* APassed, const TFieldValues& AValues) {
  Variant scratch;
  for (int32_t k = AFrom; k < ATo; ++k) {
    if (APassed && !(*APassed)[static_cast<size_t>(k)]) continue;
    auto* slot = reinterpret_cast<TpvxMeasureValue*>(ASlots + static_cast<size_t>(APositions[k - AFrom]) *
                                                                  static_cast<size_t>(AStride));
    if (!(slot->State & pvxSlotExists)) continue;
    const double y = AValues.Numbers[static_cast<size_t>(k)];
    if (slot->VType == varDouble) {
      double a;
      std::memcpy(&a, &slot->Data, sizeof a);
      if (AMin ? a > y : a < y) a = y;
      // The records after it into the same cell (a table in the order of
      // a field of this axis) compare in a register.
      if (!APassed) {
        const int32_t position = APositions[k - AFrom];
        while (k + 1 < ATo && APositions[k + 1 - AFrom] == position) {
          const double z = AValues.Numbers[static_cast<size_t>(++k)];
          if (AMin ? a > z : a < z) a = z;
        }
      }
      std::memcpy(&slot->Data, &a, sizeof a);
      continue;
    }
    if (slot->VType == varEmpty) {
      BornNumberSlot(slot, y, false);
      continue;
    }
    AProc.FuncValues(slot, AStore, AValues.ValueAt(k, scratch), false, 2, AValues.UVAt(k));
  }
}

// The variance family over plain numbers: the first walk sums and counts,
// the second sums the squared deviations from the mean.
void TMatrixComputation::FeedVariance(const TpvxMeasureProcessor& AProc, TpvxMeasureValueStore& AStore, uint8_t* ASlots,
                                      int32_t AStride, const int32_t* APositions, int32_t AFrom, int32_t ATo,
                                      const std::vector<uint8_t>* APassed, const TFieldValues& AValues, int32_t AStep) {
  Variant scratch;
  if (AValues.AllNumbers && !APassed) {
    for (int32_t k = AFrom; k < ATo; ++k) {
      k = AStep == 1 ? AddPlainVariance<1>(ASlots, AStride, APositions, AFrom, k, ATo, AValues.Numbers)
                     : AddPlainVariance<2>(ASlots, AStride, APositions, AFrom, k, ATo, AValues.Numbers);
      if (k >= ATo) break;
      auto* slot = reinterpret_cast<TpvxMeasureValueWithCountAndVar*>(
          ASlots + static_cast<size_t>(APositions[k - AFrom]) * static_cast<size_t>(AStride));
      AProc.FuncValues(&slot->MeasureValue, AStore, AValues.ValueAt(k, scratch), false, AStep, AValues.UVAt(k));
    }
    return;
  }
  for (int32_t k = AFrom; k < ATo; ++k) {
    // The cells of a row's records lie anywhere in the row: asked for ahead.
    if (k + pvxPrefetchDistance < ATo)
      __builtin_prefetch(
          ASlots + static_cast<size_t>(APositions[k + pvxPrefetchDistance - AFrom]) * static_cast<size_t>(AStride), 1);
    if (APassed && !(*APassed)[static_cast<size_t>(k)]) continue;
    auto* slot = reinterpret_cast<TpvxMeasureValueWithCountAndVar*>(
        ASlots + static_cast<size_t>(APositions[k - AFrom]) * static_cast<size_t>(AStride));
    if (!(slot->MeasureValue.State & pvxSlotExists)) continue;
    const Variant* value = nullptr;
    if (!AValues.AllNumbers) value = &AValues.ValueAt(k, scratch);
    if (!value || value->VType() == varDouble) {
      const double b = value ? VariantAccess::Data(*value).VDouble : AValues.Numbers[static_cast<size_t>(k)];
      if (BornVarianceValue(*slot, AStep, b)) continue;
      if (PlainVarianceSlot(*slot, AStep)) {
        TpvxMeasureValue& acc = AStep == 1 ? slot->VarTemp : slot->MeasureValue;
        double a = 0, add = b;
        if (AStep == 2) {
          double mean;
          std::memcpy(&mean, &slot->VarTemp.Data, sizeof mean);
          add = (b - mean) * (b - mean);
        }
        if (acc.VType == varDouble) std::memcpy(&a, &acc.Data, sizeof a);
        if (pvxAddFinite(a, add)) {
          std::memcpy(&acc.Data, &a, sizeof a);
          acc.VType = varDouble;
          if (AStep == 1) ++slot->MeasureValue.Count;
        }
        continue;
      }
    }
    AProc.FuncValues(&slot->MeasureValue, AStore, value ? *value : AValues.ValueAt(k, scratch), false, AStep,
                     AValues.UVAt(k));
  }
}

// Distinct values per cell without a hash of (cell, value): the run's
// records are grouped by cell, and a stamp per dictionary value marks the
// values the current cell has taken.
void TMatrixComputation::FeedUniqueCounts(TpvxMeasureValueStore& AStore, uint8_t* ASlots, int32_t AStride,
                                          const int32_t* APositions, int32_t AFrom, int32_t ATo,
                                          const std::vector<uint8_t>* APassed, const TFieldValues& AValues,
                                          TRowScratch& AScratch) {
  int32_t cells = 0;
  for (int32_t k = AFrom; k < ATo; ++k) cells = std::max(cells, APositions[k - AFrom] + 1);
  const int32_t* uvs = AValues.UVs(GoodCount);
  // The values of the run's records that count, grouped by cell: where
  // each cell's group starts, and the values one group after the other
  // (read in order below, not gathered record by record).
  auto counts = [&](int32_t k) {
    if (APassed && !(*APassed)[static_cast<size_t>(k)]) return false;
    const int32_t uv = uvs[static_cast<size_t>(k)];
    return uv >= 0 && (AValues.NumbersOnly || !AValues.Values[static_cast<size_t>(uv)].IsEmptyOrNull());
  };
  std::vector<int32_t> groupStart(static_cast<size_t>(cells) + 1, 0);
  for (int32_t k = AFrom; k < ATo; ++k)
    if (counts(k)) ++groupStart[static_cast<size_t>(APositions[k - AFrom]) + 1];
  for (int32_t c = 0; c < cells; ++c) groupStart[static_cast<size_t>(c) + 1] += groupStart[static_cast<size_t>(c)];
  TpvxRecordNumbers grouped(static_cast<size_t>(groupStart.back()));
  std::vector<int32_t> groupFill(groupStart.begin(), groupStart.end() - 1);
  for (int32_t k = AFrom; k < ATo; ++k)
    if (counts(k))
      grouped[static_cast<size_t>(groupFill[static_cast<size_t>(APositions[k - AFrom])]++)] =
          uvs[static_cast<size_t>(k)];
  CountGroups(AStore, ASlots, AStride, groupStart.data(), grouped.data(), 0, cells, AValues, AScratch);
}

void TMatrixComputation::CountGroups(TpvxMeasureValueStore& AStore, uint8_t* ASlots, int32_t AStride,
                                     const int32_t* AGroupStart, const int32_t* AValues, int32_t AFirstCell,
                                     int32_t ACells, const TFieldValues& AField, TRowScratch& AScratch) {
  std::vector<int32_t>& stamps = AScratch.ValueStamps;
  if (stamps.size() < AField.ValueCount) stamps.resize(AField.ValueCount, 0);
  for (int32_t c = 0; c < ACells; ++c) {
    const int32_t first = AGroupStart[c], last = AGroupStart[c + 1];
    if (first == last) continue;
    auto* slot = reinterpret_cast<TpvxMeasureValue*>(ASlots + static_cast<size_t>(AFirstCell + c) *
                                                                  static_cast<size_t>(AStride));
    if (!(slot->State & pvxSlotExists)) continue;
    const int32_t stamp = ++AScratch.CellStamp;
    int32_t count = 0;
    for (int32_t i = first; i < last; ++i) {
      const int32_t uv = AValues[i];
      if (stamps[static_cast<size_t>(uv)] == stamp) continue;
      stamps[static_cast<size_t>(uv)] = stamp;
      ++count;
    }
    if (TpvxMeasureValueStore::IsEmpty(*slot))
      AStore.Set(*slot, Variant(count));
    else
      AStore.Set(*slot, AStore.Get(*slot) + Variant(count));
  }
}

bool TMatrixComputation::PrepareLevelsAtOnce(int ABaseLevel, const std::vector<std::vector<int16_t>>& ALists,
                                             std::vector<TAtOnceGroup>& AGroups,
                                             std::vector<std::vector<int16_t>>& ALeft) {
  const int b = ABaseLevel;
  std::vector<TAtOnceGroup>& groups = AGroups;
  groups.clear();
  std::vector<std::vector<int16_t>>& rest = ALeft;
  rest.assign(static_cast<size_t>(DeepSecondLevel + 2), {});
  bool gains = false;
  for (int s = DeepSecondLevel; s >= -1; --s)
    for (int16_t m : ALists[Pair(b, s)]) {
      const TFeed feed = Feeds[static_cast<size_t>(m)];
      const TpvxMeasurePropInLevels& p = Measure(m)->PropInLevels(b, s);
      const int32_t fi = FieldOfMeasure.empty() ? -1 : FieldOfMeasure[static_cast<size_t>(m)];
      const TFieldValues* fv = feed == TFeed::Value && fi >= 0 ? &FieldValues[static_cast<size_t>(fi)] : nullptr;
      const bool additional =
          (b < DeepBaseLevel && !BaseAdditional(b).empty()) || (s < DeepSecondLevel && !SecondAdditional(s).empty());
      const bool numbers = fv && fv->AllNumbers;
      const bool fits = !additional && !p.CreateAllCells && FilterPassed[static_cast<size_t>(m)].empty() &&
                        (((p.AgrFunc == af_Sum || p.AgrFunc == af_Avg) && numbers) ||
                         (p.AgrFunc == af_Count && (numbers || feed == TFeed::One)));
      if (!fits) {
        rest[static_cast<size_t>(s + 1)].push_back(m);
        continue;
      }
      auto g = std::find_if(groups.begin(), groups.end(), [m](const TAtOnceGroup& G) { return G.Measure == m; });
      if (g == groups.end()) {
        groups.push_back({m, fv, {}});
        g = groups.end() - 1;
      }
      TAtOnceLevel l;
      l.Level = s;
      l.Func = p.AgrFunc;
      l.Proc = &pvxProcessorOf(p.AgrFunc);
      g->Levels.push_back(l);
      // One level gains too where its sums are added up in an array.
      gains = gains || g->Levels.size() > 1 || (numbers && (p.AgrFunc == af_Sum || p.AgrFunc == af_Avg));
    }
  if (!gains) {
    groups.clear();
    return false;
  }
  return true;
}

// One measure's walk over the records of one row, for every level of the
// measure fed at once: the row's one cell (Single) summed in registers
// while it holds a plain number or count (a record's value into the same
// cell as the record before is a chain through memory otherwise), the
// other levels' cells through their slots (Take) or, for sums and
// averages of plain numbers, added up in arrays of their own (WalkSums).
class TMatrixComputation::TAtOnceWalk {
public:
  // With AJoinParts the records are a part of a long row (see PartsOfRow)
  // walked on its own: each cell adds up the part's numbers from empty and
  // then takes them as AddUpParts joins a part's copy, without the copies.
  TAtOnceWalk(TMatrixComputation& AOwner, int ABaseLevel, int32_t ABaseNode, TAtOnceGroup& AGroup,
              TRowScratch& AScratch, bool AJoinParts = false);
  // Feeds the records at feeding positions [AFrom, ATo).
  void Run(int32_t AFrom, int32_t ATo);
  // True when the walk can join parts: sums and averages of plain numbers
  // at every level, added up in the arrays throughout.
  bool JoinsParts() const;

private:
  // A record into a slot the way the pair-by-pair feeding does it.
  void Feed(const TAtOnceLevel& ALevel, TpvxMeasureValue* ASlot, int32_t AK);
  // The single cell's value into registers while it is a plain number
  // (or count), and back into its slot.
  void Hold();
  void Release();
  // A record the way the pair-by-pair feeding takes it, into every
  // level's slot.
  void Take(int32_t AK);
  // Sums and averages of plain numbers are added up in arrays of their
  // own, a number per cell, while the cell holds a plain number: the same
  // additions in the same order, without the slot's checks per record. A
  // cell not made yet is fed through its slot until it holds a number;
  // one that cannot hold one stays with its slot.
  void WalkSums(int32_t AFrom, int32_t ATo, bool AAverages);
  // The arrays of the levels: each cell's state and, held, its number.
  void HoldLevels(THeldLevel* ALevels, int32_t* ACells);
  // A record with a cell not holding a plain number: through the slot of
  // such a cell, into the arrays for the others.
  void TakeOutsideArrays(int32_t AK, THeldLevel* ALevels);
  void StoreLevels(const THeldLevel* ALevels, const int32_t* ACells);
  // Counts of records at every level, counted in an array of their own
  // per level and added to the cells once: false (nothing fed) when a
  // cell cannot take them so (it holds no plain count).
  bool WalkCounts(int32_t AFrom, int32_t ATo);

  TMatrixComputation& Owner;
  const int BaseLevel;
  const int32_t BaseNode;
  TRowScratch& Scratch;
  const TFieldValues* Values;
  TpvxMeasureValueStore& Store;
  const double* Numbers;
  const TAtOnceLevel* Single = nullptr;
  std::vector<const TAtOnceLevel*> Many;  // the levels fed through slots or arrays
  TpvxMeasureValue* Total = nullptr;      // Single's slot, when it exists
  // Joining parts: the part's copy of the row's one cell (Total points to
  // it) and the row's own cell it joins.
  const bool JoinParts;
  TpvxMeasureValue TotalPart{};
  TpvxMeasureValue* TotalCell = nullptr;
  bool Held = false;
  double Sum = 0;
  uint64_t Count = 0;
  int32_t Added = 0;
  Variant ValueScratch;
};

TMatrixComputation::TAtOnceWalk::TAtOnceWalk(TMatrixComputation& AOwner, int ABaseLevel, int32_t ABaseNode,
                                             TAtOnceGroup& AGroup, TRowScratch& AScratch, bool AJoinParts)
    : Owner(AOwner),
      BaseLevel(ABaseLevel),
      BaseNode(ABaseNode),
      Scratch(AScratch),
      Values(AGroup.Values),
      Store(AOwner.Store(AGroup.Measure)),
      Numbers(AGroup.Values ? AGroup.Values->Numbers : nullptr),
      JoinParts(AJoinParts) {
  for (TAtOnceLevel& l : AGroup.Levels) {
    l.Slots = Owner.Matrix.RowSlots(BaseLevel, l.Level, BaseNode, AGroup.Measure, l.Stride);
    if (!l.Slots) continue;
    if (l.PartSlots) l.Slots = l.PartSlots;
    const TpvxLevelInCellList& row = Owner.Matrix.Row(BaseLevel, l.Level, BaseNode);
    l.Single = !Single && (row.Simple ? Owner.SecondShape.NodeCount(l.Level) == 1 : row.Count == 1);
    l.Map = nullptr;
    if (l.Single) {
      Single = &l;
      continue;
    }
    if (!(row.Simple && l.Level == Owner.DeepSecondLevel)) l.Map = Owner.RowMap(l.Level, row, Scratch);
    Many.push_back(&l);
  }
  Total = Single ? reinterpret_cast<TpvxMeasureValue*>(Single->Slots) : nullptr;
  if (Total && !(Total->State & pvxSlotExists)) Total = nullptr;
  if (JoinParts && Total) {
    // The part's copy starts empty, as FeedRowPart clears its copies.
    TotalCell = Total;
    TotalPart = *Total;
    TotalPart.VType = varEmpty;
    TotalPart.Data = 0;
    Total = &TotalPart;
  }
}

bool TMatrixComputation::TAtOnceWalk::JoinsParts() const {
  auto adds = [](TpvxAgrFunc AFunc) { return AFunc == af_Sum || AFunc == af_Avg; };
  if (!Numbers || !Owner.FastPaths || Many.size() > kMaxHeldLevels || (Single && !adds(Single->Func))) return false;
  for (const TAtOnceLevel* l : Many)
    if (!adds(l->Func)) return false;
  return true;
}

void TMatrixComputation::TAtOnceWalk::Feed(const TAtOnceLevel& ALevel, TpvxMeasureValue* ASlot, int32_t AK) {
  if (!(ASlot->State & pvxSlotExists)) return;
  if (ALevel.Func == af_Count) {
    if (pvxCountHasRoom(*ASlot)) {
      ++ASlot->Data;
      return;
    }
  } else if (ASlot->VType == varDouble) {
    AddToNumberSlot(ASlot, Numbers[AK], ALevel.Func == af_Avg);
    return;
  } else if (ASlot->VType == varEmpty && Numbers) {
    BornNumberSlot(ASlot, Numbers[AK], ALevel.Func == af_Avg);
    return;
  }
  ALevel.Proc->FuncValues(ASlot, Store, Values ? Values->ValueAt(AK, ValueScratch) : CounterValue(), false, 2,
                          Values ? Values->UVAt(AK) : -1);
}

void TMatrixComputation::TAtOnceWalk::Hold() {
  Held = Single->Func == af_Count ? Total->VType == varInteger : Total->VType == varDouble;
  if (Held && Single->Func == af_Count) Count = Total->Data;
  if (Held && Single->Func != af_Count) std::memcpy(&Sum, &Total->Data, sizeof Sum);
  Added = 0;
}

void TMatrixComputation::TAtOnceWalk::Release() {
  if (!Held) return;
  if (Single->Func == af_Count) {
    Total->Data = Count;
  } else {
    std::memcpy(&Total->Data, &Sum, sizeof Sum);
    if (Single->Func == af_Avg) Total->Count += Added;
  }
  Held = false;
}

void TMatrixComputation::TAtOnceWalk::Take(int32_t AK) {
  const int32_t d = Owner.SortedSecond[AK];
  for (const TAtOnceLevel* l : Many) {
    const int32_t pos = l->Map ? l->Map[d] : d;
    Feed(*l, reinterpret_cast<TpvxMeasureValue*>(l->Slots + static_cast<size_t>(pos) * static_cast<size_t>(l->Stride)),
         AK);
  }
  if (!Total) return;
  if (Held) {
    if (Single->Func == af_Count) {
      if (Count < pvxCountCap) {
        ++Count;
        return;
      }
    } else {
      if (pvxAddFinite(Sum, Numbers[AK])) ++Added;
      return;
    }
    Release();
  }
  Feed(*Single, Total, AK);
  Hold();
}

void TMatrixComputation::TAtOnceWalk::Run(int32_t AFrom, int32_t ATo) {
  if (Total) Hold();
  if (JoinParts) {
    PV_ASSERT(JoinsParts());
    bool averages = Single && Single->Func == af_Avg;
    for (const TAtOnceLevel* l : Many) averages = averages || l->Func == af_Avg;
    WalkSums(AFrom, ATo, averages);
    if (!Total) return;
    Release();
    AddPart(Single->Func, *TotalCell, TotalPart, Store);
    return;
  }
  bool sums = Numbers && Many.size() <= kMaxHeldLevels && (!Total || Single->Func != af_Count) && Owner.FastPaths;
  bool averages = Total && Single->Func == af_Avg;
  for (const TAtOnceLevel* l : Many) {
    sums = sums && (l->Func == af_Sum || l->Func == af_Avg);
    averages = averages || l->Func == af_Avg;
  }
  bool counts = !sums && Many.size() <= kMaxHeldLevels && (!Total || Single->Func == af_Count) && Owner.FastPaths;
  for (const TAtOnceLevel* l : Many) counts = counts && l->Func == af_Count;
  int32_t k0 = AFrom;
  // The row's one cell holds no number before its first record.
  if ((sums || counts) && Total)
    while (k0 < ATo && !Held) Take(k0++);
  if (counts && (!Total || Held) && WalkCounts(k0, ATo)) {
    if (Total) Release();
    return;
  }
  if (!sums || (Total && !Held)) {
    for (int32_t k = k0; k < ATo; ++k) Take(k);
  } else {
    WalkSums(k0, ATo, averages);
  }
  if (Total) Release();
}

void TMatrixComputation::TAtOnceWalk::HoldLevels(THeldLevel* ALevels, int32_t* ACells) {
  size_t need = 0;
  for (const TAtOnceLevel* l : Many) {
    const TpvxLevelInCellList& row = Owner.Matrix.Row(BaseLevel, l->Level, BaseNode);
    need += static_cast<size_t>(row.Simple ? Owner.SecondShape.NodeCount(l->Level) : row.Count);
  }
  Scratch.HeldSums.resize(need);
  Scratch.HeldAdded.assign(need, 0);
  Scratch.HeldState.resize(need);
  size_t at = 0;
  for (size_t i = 0; i < Many.size(); ++i) {
    const TAtOnceLevel* l = Many[i];
    const TpvxLevelInCellList& row = Owner.Matrix.Row(BaseLevel, l->Level, BaseNode);
    THeldLevel& h = ALevels[i];
    ACells[i] = row.Simple ? Owner.SecondShape.NodeCount(l->Level) : row.Count;
    h = {l->Map, Scratch.HeldSums.data() + at, Scratch.HeldAdded.data() + at, Scratch.HeldState.data() + at};
    at += static_cast<size_t>(ACells[i]);
    for (int32_t c = 0; c < ACells[i]; ++c) {
      const auto* slot =
          reinterpret_cast<const TpvxMeasureValue*>(l->Slots + static_cast<size_t>(c) * static_cast<size_t>(l->Stride));
      h.State[c] = !(slot->State & pvxSlotExists)          ? kMissing
                   : JoinParts                             ? kEmpty
                   : slot->VType == varDouble              ? kHeld
                   : TpvxMeasureValueStore::IsEmpty(*slot) ? kEmpty
                                                           : kFresh;
      if (h.State[c] == kHeld) std::memcpy(&h.Sums[c], &slot->Data, sizeof(double));
    }
  }
}

void TMatrixComputation::TAtOnceWalk::TakeOutsideArrays(int32_t AK, THeldLevel* ALevels) {
  const int32_t d = Owner.SortedSecond[AK];
  const double y = Numbers[AK];
  for (size_t i = 0; i < Many.size(); ++i) {
    const TAtOnceLevel* l = Many[i];
    THeldLevel& h = ALevels[i];
    const int32_t pos = h.Map ? h.Map[d] : d;
    if (h.State[pos] == kMissing) continue;
    if (h.State[pos] & kAdds) {
      if (pvxAddFinite(h.Sums[pos], y)) ++h.Added[pos];
      continue;
    }
    if (h.State[pos] == kEmpty) {
      h.Sums[pos] = y;
      h.State[pos] = kBorn;
      h.Added[pos] = 1;
      continue;
    }
    auto* slot =
        reinterpret_cast<TpvxMeasureValue*>(l->Slots + static_cast<size_t>(pos) * static_cast<size_t>(l->Stride));
    Feed(*l, slot, AK);
    if (slot->VType == varDouble && h.State[pos] == kFresh) {
      h.State[pos] = kHeld;
      std::memcpy(&h.Sums[pos], &slot->Data, sizeof(double));
    } else {
      h.State[pos] = kSlot;
    }
  }
  if (Total && pvxAddFinite(Sum, y)) ++Added;
}

void TMatrixComputation::TAtOnceWalk::StoreLevels(const THeldLevel* ALevels, const int32_t* ACells) {
  for (size_t i = 0; i < Many.size(); ++i) {
    const TAtOnceLevel* l = Many[i];
    const THeldLevel& h = ALevels[i];
    for (int32_t c = 0; c < ACells[i]; ++c) {
      if (!(h.State[c] & kAdds)) continue;
      auto* slot =
          reinterpret_cast<TpvxMeasureValue*>(l->Slots + static_cast<size_t>(c) * static_cast<size_t>(l->Stride));
      if (JoinParts) {
        // The part's value, as its copy of the slot would hold it, joins
        // the cell.
        TpvxMeasureValue part = *slot;
        part.VType = varDouble;
        std::memcpy(&part.Data, &h.Sums[c], sizeof(double));
        if (l->Func == af_Avg) part.Count = h.Added[c];
        AddPart(l->Func, *slot, part, Store);
        continue;
      }
      // A cell born here holds a number from now on, and its average as
      // many values as it took.
      if (h.State[c] == kBorn) {
        slot->VType = varDouble;
        if (l->Func == af_Avg) slot->Count = 0;
      }
      std::memcpy(&slot->Data, &h.Sums[c], sizeof(double));
      if (l->Func == af_Avg) slot->Count += h.Added[c];
    }
  }
}

bool TMatrixComputation::TAtOnceWalk::WalkCounts(int32_t AFrom, int32_t ATo) {
  if (Total && Count + static_cast<uint64_t>(ATo - AFrom) > pvxCountCap) return false;
  PV_ASSERT(Many.size() <= kMaxHeldLevels);
  const int32_t* maps[kMaxHeldLevels];
  int32_t cells[kMaxHeldLevels];
  size_t need = 0;
  for (size_t i = 0; i < Many.size(); ++i) {
    const TAtOnceLevel* l = Many[i];
    const TpvxLevelInCellList& row = Owner.Matrix.Row(BaseLevel, l->Level, BaseNode);
    cells[i] = row.Simple ? Owner.SecondShape.NodeCount(l->Level) : row.Count;
    maps[i] = l->Map;
    need += static_cast<size_t>(cells[i]);
    for (int32_t c = 0; c < cells[i]; ++c) {
      const auto* slot =
          reinterpret_cast<const TpvxMeasureValue*>(l->Slots + static_cast<size_t>(c) * static_cast<size_t>(l->Stride));
      // Empty, or a count with room for every record of the walk.
      const bool plain =
          TpvxMeasureValueStore::IsEmpty(*slot) || pvxCountHasRoom(*slot, static_cast<uint64_t>(ATo - AFrom));
      if ((slot->State & pvxSlotExists) && !plain) return false;
    }
  }
  std::vector<int32_t>& added = Scratch.HeldAdded;
  added.assign(need, 0);
  int32_t* counted[kMaxHeldLevels];
  for (size_t i = 0, at = 0; i < Many.size(); at += static_cast<size_t>(cells[i]), ++i) counted[i] = added.data() + at;
  const int32_t* seconds = Owner.SortedSecond;
  const size_t levels = Many.size();
  // Records in runs of one node count a run at once (see AddHeldRuns).
  if (levels > 0 && InRuns(seconds, AFrom, ATo)) {
    for (int32_t k = AFrom; k < ATo;) {
      const int32_t d = seconds[k];
      int32_t end = k + 1;
      while (end < ATo && seconds[end] == d) ++end;
      for (size_t i = 0; i < levels; ++i) counted[i][maps[i] ? maps[i][d] : d] += end - k;
      k = end;
    }
  } else {
    for (int32_t k = AFrom; k < ATo; ++k) {
      const int32_t d = seconds[k];
      for (size_t i = 0; i < levels; ++i) ++counted[i][maps[i] ? maps[i][d] : d];
    }
  }
  for (size_t i = 0; i < levels; ++i) {
    const TAtOnceLevel* l = Many[i];
    for (int32_t c = 0; c < cells[i]; ++c) {
      auto* slot =
          reinterpret_cast<TpvxMeasureValue*>(l->Slots + static_cast<size_t>(c) * static_cast<size_t>(l->Stride));
      if (!(slot->State & pvxSlotExists) || counted[i][c] == 0) continue;
      // A cell's first record makes it a count of none, as the feeding does.
      if (TpvxMeasureValueStore::IsEmpty(*slot)) Store.Set(*slot, Variant(0));
      slot->Data += static_cast<uint64_t>(counted[i][c]);
    }
  }
  if (Total) Count += static_cast<uint64_t>(ATo - AFrom);
  return true;
}

void TMatrixComputation::TAtOnceWalk::WalkSums(int32_t AFrom, int32_t ATo, bool AAverages) {
  PV_ASSERT(Many.size() <= kMaxHeldLevels);
  THeldLevel levels[kMaxHeldLevels];
  int32_t cells[kMaxHeldLevels];
  HoldLevels(levels, cells);
  const int levelCount = static_cast<int>(Many.size());
  const int32_t* seconds = Owner.SortedSecond;
  const bool runs = levelCount > 0 && InRuns(seconds, AFrom, ATo);
  int32_t k = AFrom;
  if (JoinParts && Total && !Held && k < ATo) {
    // The row's one cell takes the part's first number through its slot,
    // as Run feeds it before it holds a number; the levels' cells take it
    // in the arrays (empty there, it becomes their first number too).
    THeldTotal none{0, 0};
    k = AAverages ? AddHeldLevels<true>(seconds, Numbers, k, k + 1, levels, levelCount, false, none, false)
                  : AddHeldLevels<false>(seconds, Numbers, k, k + 1, levels, levelCount, false, none, false);
    Feed(*Single, Total, k - 1);
    Hold();
    PV_ASSERT(Held);
  }
  THeldTotal t{Sum, Added};
  while (k < ATo) {
    k = AAverages ? AddHeldLevels<true>(seconds, Numbers, k, ATo, levels, levelCount, Total != nullptr, t, runs)
                  : AddHeldLevels<false>(seconds, Numbers, k, ATo, levels, levelCount, Total != nullptr, t, runs);
    if (k >= ATo) break;
    // A part's cells start empty and take nothing but plain numbers.
    PV_ASSERT(!JoinParts);
    Sum = t.Sum;
    Added = t.Added;
    TakeOutsideArrays(k++, levels);
    t = {Sum, Added};
  }
  Sum = t.Sum;
  Added = t.Added;
  StoreLevels(levels, cells);
}

const int32_t* TMatrixComputation::RowMap(int ASecondLevel, const TpvxLevelInCellList& ARow, TRowScratch& AScratch) {
  std::vector<int32_t>& map = AScratch.Maps[static_cast<size_t>(ASecondLevel + 1)];
  if (AScratch.Mapped[static_cast<size_t>(ASecondLevel + 1)]) return map.data();
  AScratch.Mapped[static_cast<size_t>(ASecondLevel + 1)] = 1;
  std::vector<int32_t>& positionOf = AScratch.PositionOfSecond;
  positionOf.resize(static_cast<size_t>(SecondShape.NodeCount(ASecondLevel)));
  if (!ARow.Simple)
    for (int32_t p = 0; p < ARow.Count; ++p) positionOf[static_cast<size_t>(ARow.IndexList[p])] = p;
  const std::vector<int32_t>& ancestors = SecondAncestors[static_cast<size_t>(ASecondLevel + 1)];
  const int32_t deepSecond = SecondShape.NodeCount(DeepSecondLevel);
  map.resize(static_cast<size_t>(deepSecond));
  for (int32_t d = 0; d < deepSecond; ++d) {
    const int32_t node = ancestors[static_cast<size_t>(d)];
    map[static_cast<size_t>(d)] = ARow.Simple ? node : positionOf[static_cast<size_t>(node)];
  }
  return map.data();
}

void TMatrixComputation::FeedRowAtOnce(int ABaseLevel, int32_t a, int32_t from, int32_t to,
                                       std::vector<TAtOnceGroup>& AGroups, TRowScratch& AScratch) {
  if (to - from < SecondShape.NodeCount(DeepSecondLevel)) {
    // The maps would cost more than the walks they spare.
    std::vector<int16_t> measure(1);
    for (const TAtOnceGroup& g : AGroups)
      for (const TAtOnceLevel& l : g.Levels) {
        measure[0] = g.Measure;
        FeedRow(ABaseLevel, l.Level, a, from, to, 2, measure, AScratch);
      }
    return;
  }
  // The maps of the row's levels, shared by its measures.
  AScratch.Maps.resize(static_cast<size_t>(DeepSecondLevel + 2));
  AScratch.Mapped.assign(static_cast<size_t>(DeepSecondLevel + 2), 0);
  for (TAtOnceGroup& g : AGroups) TAtOnceWalk(*this, ABaseLevel, a, g, AScratch).Run(from, to);
}

void TMatrixComputation::FeedLevelsAtOnce(int ABaseLevel, std::vector<TAtOnceGroup>& AGroups) {
  std::vector<TAtOnceGroup>& groups = AGroups;
  for (int32_t a = 0, from, to; a < BaseShape.NodeCount(ABaseLevel); ++a) {
    if (!RunOf(ABaseLevel, a, from, to)) continue;
    // A long row in the parts the workers would take, for the same sums.
    if (const int32_t parts = PartsOfRow(ABaseLevel, a, from, to, groups)) {
      TPartedRow row = MakePartedRow(ABaseLevel, a, from, to, parts, groups);
      FeedRowInTurn(row, groups, OwnScratch);
      continue;
    }
    FeedRowAtOnce(ABaseLevel, a, from, to, groups, OwnScratch);
  }
}

int32_t TMatrixComputation::PartsOfRow(int ABaseLevel, int32_t a, int32_t from, int32_t to,
                                       const std::vector<TAtOnceGroup>& AGroups) const {
  // The copies of a row's slots stay within this for all its parts.
  constexpr int64_t kPartBytes = int64_t(64) << 20;
  const int64_t length = to - from;
  // Rows shorter than this cannot occur when the pass runs on the calling
  // thread alone (fewer records in all), so the parts are the same on
  // every number of threads.
  if (length < int64_t(pvxComputeMinBlocks) * pvxComputeBlock || length * 8 <= GoodCount) return 0;
  int64_t bytes = 0;
  for (const TAtOnceGroup& g : AGroups)
    for (const TAtOnceLevel& l : g.Levels) {
      int32_t stride = 0;
      if (!Matrix.RowSlots(ABaseLevel, l.Level, a, g.Measure, stride)) continue;
      const TpvxLevelInCellList& row = Matrix.Row(ABaseLevel, l.Level, a);
      bytes += int64_t(row.Simple ? SecondShape.NodeCount(l.Level) : row.Count) * stride;
    }
  int64_t parts = std::clamp<int64_t>(length / pvxComputeBlock, 2, 16);
  while (parts > 2 && parts * bytes > kPartBytes) --parts;
  // A part walks with the row's maps (see FeedRowAtOnce): it must be
  // longer than the deepest second level.
  if (parts * bytes > kPartBytes || length / parts < SecondShape.NodeCount(DeepSecondLevel)) return 0;
  return static_cast<int32_t>(parts);
}

void TMatrixComputation::FeedRowPart(TPartedRow& ARow, int32_t APart, const std::vector<TAtOnceGroup>& AGroups,
                                     TRowScratch& AScratch, const std::vector<std::vector<uint8_t>>* AStart) {
  const int64_t length = ARow.To - ARow.From;
  const int32_t from = ARow.From + static_cast<int32_t>(length * APart / ARow.Parts);
  const int32_t to = ARow.From + static_cast<int32_t>(length * (APart + 1) / ARow.Parts);
  std::vector<TAtOnceGroup> groups = AGroups;
  std::vector<std::vector<uint8_t>>& copies = ARow.Slots[static_cast<size_t>(APart)];
  size_t i = 0;
  for (TAtOnceGroup& g : groups)
    for (TAtOnceLevel& l : g.Levels) {
      std::vector<uint8_t>& copy = copies[i++];
      int32_t stride = 0;
      const uint8_t* slots = Matrix.RowSlots(ARow.BaseLevel, l.Level, ARow.Node, g.Measure, stride);
      if (!slots) continue;
      const TpvxLevelInCellList& row = Matrix.Row(ARow.BaseLevel, l.Level, ARow.Node);
      const int32_t cells = row.Simple ? SecondShape.NodeCount(l.Level) : row.Count;
      if (AStart)
        copy.assign((*AStart)[i - 1].begin(), (*AStart)[i - 1].end());
      else
        copy.assign(slots, slots + static_cast<size_t>(cells) * static_cast<size_t>(stride));
      // Every part starts from empty cells; the row's own values join
      // the parts' in AddUpParts.
      for (int32_t c = 0; c < cells; ++c) {
        auto* v =
            reinterpret_cast<TpvxMeasureValue*>(copy.data() + static_cast<size_t>(c) * static_cast<size_t>(stride));
        v->VType = varEmpty;
        v->Data = 0;
      }
      l.PartSlots = copy.data();
    }
  FeedRowAtOnce(ARow.BaseLevel, ARow.Node, from, to, groups, AScratch);
}

TMatrixComputation::TPartedRow TMatrixComputation::MakePartedRow(int ABaseLevel, int32_t a, int32_t from, int32_t to,
                                                                 int32_t AParts,
                                                                 const std::vector<TAtOnceGroup>& AGroups) const {
  size_t levels = 0;
  for (const TAtOnceGroup& g : AGroups) levels += g.Levels.size();
  TPartedRow row{ABaseLevel, a, from, to, AParts, {}};
  row.Slots.assign(static_cast<size_t>(AParts), std::vector<std::vector<uint8_t>>(levels));
  return row;
}

// On one thread a long row's parts follow each other through one set of
// copies: each part starts from the row's slots as they were before any
// part joined them (kept aside once) and joins the row's cells as soon as
// it is fed, so each cell takes the same parts in the same order as when
// all parts are added up at the end.
void TMatrixComputation::FeedRowInTurn(TPartedRow& ARow, const std::vector<TAtOnceGroup>& AGroups,
                                       TRowScratch& AScratch) {
  // The groups whose walks join their parts need no copies; the others
  // go through them.
  const std::vector<TAtOnceGroup> groups = JoinPartsInTurn(ARow, AGroups, AScratch);
  if (groups.empty()) return;
  std::vector<std::vector<uint8_t>> start;
  for (const TAtOnceGroup& g : groups)
    for (const TAtOnceLevel& l : g.Levels) {
      std::vector<uint8_t>& copy = start.emplace_back();
      int32_t stride = 0;
      const uint8_t* slots = Matrix.RowSlots(ARow.BaseLevel, l.Level, ARow.Node, g.Measure, stride);
      if (!slots) continue;
      const TpvxLevelInCellList& row = Matrix.Row(ARow.BaseLevel, l.Level, ARow.Node);
      const int32_t cells = row.Simple ? SecondShape.NodeCount(l.Level) : row.Count;
      copy.assign(slots, slots + static_cast<size_t>(cells) * static_cast<size_t>(stride));
    }
  for (int32_t p = 0; p < ARow.Parts; ++p) {
    if (p > 0) ARow.Slots[static_cast<size_t>(p)].swap(ARow.Slots[static_cast<size_t>(p - 1)]);
    FeedRowPart(ARow, p, groups, AScratch, &start);
    AddUpParts(ARow, groups, 0, p, p + 1);
  }
}

std::vector<TMatrixComputation::TAtOnceGroup> TMatrixComputation::JoinPartsInTurn(
    TPartedRow& ARow, const std::vector<TAtOnceGroup>& AGroups, TRowScratch& AScratch) {
  const int64_t length = ARow.To - ARow.From;
  // Each part is walked as FeedRowAtOnce walks it (not record by record).
  if (length / ARow.Parts < SecondShape.NodeCount(DeepSecondLevel)) return AGroups;
  AScratch.Maps.resize(static_cast<size_t>(DeepSecondLevel + 2));
  AScratch.Mapped.assign(static_cast<size_t>(DeepSecondLevel + 2), 0);
  std::vector<TAtOnceGroup> joined, rest;
  for (TAtOnceGroup g : AGroups) {
    for (TAtOnceLevel& l : g.Levels) l.PartSlots = nullptr;
    (TAtOnceWalk(*this, ARow.BaseLevel, ARow.Node, g, AScratch, true).JoinsParts() ? joined : rest).push_back(g);
  }
  if (joined.empty()) return rest;
  pvxPartedPathCounts().Rows.fetch_add(1, std::memory_order_relaxed);
  for (int32_t p = 0; p < ARow.Parts; ++p) {
    const int32_t from = ARow.From + static_cast<int32_t>(length * p / ARow.Parts);
    const int32_t to = ARow.From + static_cast<int32_t>(length * (p + 1) / ARow.Parts);
    for (TAtOnceGroup& g : joined) TAtOnceWalk(*this, ARow.BaseLevel, ARow.Node, g, AScratch, true).Run(from, to);
  }
  return rest;
}

void TMatrixComputation::AddUpParts(TPartedRow& ARow, const std::vector<TAtOnceGroup>& AGroups, int AThreads,
                                    int32_t AFirstPart, int32_t AEndPart) {
  if (AFirstPart == 0) pvxPartedPathCounts().Rows.fetch_add(1, std::memory_order_relaxed);
  const size_t first = static_cast<size_t>(AFirstPart);
  const size_t end = AEndPart < 0 ? ARow.Slots.size() : static_cast<size_t>(AEndPart);
  size_t index = 0;
  for (const TAtOnceGroup& g : AGroups)
    for (const TAtOnceLevel& l : g.Levels) {
      const size_t level = index++;
      int32_t stride = 0;
      uint8_t* slots = Matrix.RowSlots(ARow.BaseLevel, l.Level, ARow.Node, g.Measure, stride);
      if (!slots) continue;
      const TpvxLevelInCellList& row = Matrix.Row(ARow.BaseLevel, l.Level, ARow.Node);
      const int32_t cells = row.Simple ? SecondShape.NodeCount(l.Level) : row.Count;
      TpvxMeasureValueStore& store = Store(g.Measure);
      pvxForCellRanges(cells, AThreads, [&](int32_t AFrom, int32_t ATo) {
        for (int32_t c = AFrom; c < ATo; ++c) {
          const size_t at = static_cast<size_t>(c) * static_cast<size_t>(stride);
          auto* cell = reinterpret_cast<TpvxMeasureValue*>(slots + at);
          if (!(cell->State & pvxSlotExists)) continue;
          for (size_t p = first; p < end; ++p)
            AddPart(l.Func, *cell, *reinterpret_cast<const TpvxMeasureValue*>(ARow.Slots[p][level].data() + at), store);
        }
      });
    }
}

void TMatrixComputation::FeedRowsOnWorkers(const std::vector<std::vector<TAtOnceGroup>>& AGroupsOfLevel, int AThreads) {
  // A row, one level of one measure of a row (Group and Level >= 0), or a
  // part of a long row (Parted >= 0).
  struct TRow {
    int BaseLevel;
    int32_t Node, From, To;
    int Group = -1, Level = -1;
    int32_t Parted = -1, Part = -1;
  };
  std::vector<TRow> rows;
  std::vector<TPartedRow> parted;
  for (int b = DeepBaseLevel; b >= -1; --b) {
    const std::vector<TAtOnceGroup>& groups = AGroupsOfLevel[static_cast<size_t>(b + 1)];
    if (groups.empty()) continue;
    for (int32_t a = 0, from, to; a < BaseShape.NodeCount(b); ++a) {
      if (!RunOf(b, a, from, to)) continue;
      if (const int32_t parts = PartsOfRow(b, a, from, to, groups)) {
        parted.push_back(MakePartedRow(b, a, from, to, parts, groups));
        // One thread feeds the parts in turn, below.
        if (AThreads <= 1) continue;
        for (int32_t p = 0; p < parts; ++p)
          rows.push_back({b, a, from + static_cast<int32_t>(int64_t(to - from) * p / parts),
                          from + static_cast<int32_t>(int64_t(to - from) * (p + 1) / parts), -1, -1,
                          static_cast<int32_t>(parted.size() - 1), p});
        continue;
      }
      // A row holding more than a worker's share of the records (the
      // grand total's, at least) is split by measure and level: each cell
      // still takes all its records in order, from one worker.
      if (static_cast<int64_t>(to - from) * AThreads <= GoodCount) {
        rows.push_back({b, a, from, to});
        continue;
      }
      for (size_t g = 0; g < groups.size(); ++g)
        for (size_t l = 0; l < groups[g].Levels.size(); ++l)
          rows.push_back({b, a, from, to, static_cast<int>(g), static_cast<int>(l)});
    }
  }
  // The longest rows first, so that no long row starts last.
  std::stable_sort(rows.begin(), rows.end(), [](const TRow& ALeft, const TRow& ARight) {
    return ALeft.To - ALeft.From > ARight.To - ARight.From;
  });
  std::vector<TRowScratch> scratch(static_cast<size_t>(AThreads));
  pvxRunTasks(static_cast<int32_t>(rows.size()), AThreads, [&](int32_t ATask, int AWorker) {
    const TRow& r = rows[static_cast<size_t>(ATask)];
    const std::vector<TAtOnceGroup>& all = AGroupsOfLevel[static_cast<size_t>(r.BaseLevel + 1)];
    if (r.Parted >= 0) {
      FeedRowPart(parted[static_cast<size_t>(r.Parted)], r.Part, all, scratch[static_cast<size_t>(AWorker)]);
      return;
    }
    std::vector<TAtOnceGroup> groups;
    if (r.Group < 0) {
      groups = all;
    } else {
      const TAtOnceGroup& g = all[static_cast<size_t>(r.Group)];
      groups.push_back({g.Measure, g.Values, {g.Levels[static_cast<size_t>(r.Level)]}});
    }
    FeedRowAtOnce(r.BaseLevel, r.Node, r.From, r.To, groups, scratch[static_cast<size_t>(AWorker)]);
  });
  // The parts into their rows' cells, in part order, ranges of cells on
  // the workers.
  for (TPartedRow& p : parted) {
    const std::vector<TAtOnceGroup>& groups = AGroupsOfLevel[static_cast<size_t>(p.BaseLevel + 1)];
    if (AThreads <= 1)
      FeedRowInTurn(p, groups, scratch.front());
    else
      AddUpParts(p, groups, AThreads);
  }
}

bool TMatrixComputation::RunOf(int ABaseLevel, int32_t ABaseNode, int32_t& AFrom, int32_t& ATo) const {
  const auto [firstDeep, lastDeep] =
      DeepNodesUnder[static_cast<size_t>(ABaseLevel + 1)][static_cast<size_t>(ABaseNode)];
  if (lastDeep < 0) return false;
  AFrom = BaseRunStart[static_cast<size_t>(firstDeep)];
  ATo = BaseRunStart[static_cast<size_t>(lastDeep) + 1];
  return AFrom < ATo;
}

void TMatrixComputation::FeedPair(int ABaseLevel, int ASecondLevel, int32_t AStep, const std::vector<int16_t>& AList) {
  for (int32_t a = 0, from, to; a < BaseShape.NodeCount(ABaseLevel); ++a)
    if (RunOf(ABaseLevel, a, from, to)) FeedRow(ABaseLevel, ASecondLevel, a, from, to, AStep, AList, OwnScratch);
}

void TMatrixComputation::FeedRow(int ABaseLevel, int ASecondLevel, int32_t a, int32_t from, int32_t to, int32_t AStep,
                                 const std::vector<int16_t>& AList, TRowScratch& AScratch, uint8_t* ASlots) {
  PV_ASSERT(!ASlots || AList.size() == 1);
  static const Variant one(1);
  Variant scratch;
  std::vector<int32_t>& positionOf = AScratch.PositionOfSecond;
  TpvxRecordNumbers& runSeconds = AScratch.Seconds;
  TpvxRecordNumbers& runPositions = AScratch.Positions;
  const std::vector<int32_t>& secondAnc = SecondAncestors[static_cast<size_t>(ASecondLevel + 1)];
  positionOf.resize(static_cast<size_t>(SecondShape.NodeCount(ASecondLevel)));
  {
    const TpvxLevelInCellList& row = Matrix.Row(ABaseLevel, ASecondLevel, a);
    if (!row.Simple)
      for (int32_t p = 0; p < row.Count; ++p) positionOf[static_cast<size_t>(row.IndexList[p])] = p;
    // The second node and row position of each record of the run; at the
    // deepest second level the nodes are the records' own, and in a dense
    // row the positions are the nodes.
    const int32_t* seconds = SortedSecond + from;
    const int32_t* rowPositions = seconds;
    // Written for the whole run only when a feeding needs them so; a long
    // run's feeding that takes each record on its own is given them a
    // piece at a time (FeedFastInPieces).
    const bool mapped = ASecondLevel < DeepSecondLevel || !row.Simple || !FastPaths;
    bool written = !mapped;
    auto writeRun = [&] {
      if (written) return;
      written = true;
      runSeconds.resize(static_cast<size_t>(to - from));
      runPositions.resize(static_cast<size_t>(to - from));
      for (int32_t k = from; k < to; ++k) {
        const int32_t c = secondAnc[static_cast<size_t>(SortedSecond[k])];
        runSeconds[static_cast<size_t>(k - from)] = c;
        runPositions[static_cast<size_t>(k - from)] = row.Simple ? c : positionOf[static_cast<size_t>(c)];
      }
      seconds = runSeconds.data();
      rowPositions = runPositions.data();
    };
    for (int16_t m : AList) {
      const TFeed feed = Feeds[static_cast<size_t>(m)];
      TpvxMeasureField* mf = Measure(m);
      const TpvxMeasurePropInLevels& p = mf->PropInLevels(ABaseLevel, ASecondLevel);
      if (feed == TFeed::Nothing && p.AgrFunc != af_FormulaDetail) continue;
      const bool mainFed = p.AgrFunc == af_FormulaDetail ? AStep == 2
                                                         : p.AgrFunc != af_Formula && feed != TFeed::Nothing &&
                                                               (AStep == 2 || VARIANCEFUNCS.Contains(p.AgrFunc));
      const bool additional =
          feed != TFeed::Nothing && ((ABaseLevel < DeepBaseLevel && !BaseAdditional(ABaseLevel).empty()) ||
                                     (ASecondLevel < DeepSecondLevel && !SecondAdditional(ASecondLevel).empty()));
      if (!mainFed && !additional) continue;
      int32_t stride = 0;
      uint8_t* slots = Matrix.RowSlots(ABaseLevel, ASecondLevel, a, m, stride);
      if (slots && ASlots) slots = ASlots;
      const TpvxMeasureProcessor& proc = pvxProcessorOf(p.AgrFunc);
      TpvxMeasureValueStore& store = Store(m);
      const std::vector<uint8_t>* passed =
          FilterPassed[static_cast<size_t>(m)].empty() ? nullptr : &FilterPassed[static_cast<size_t>(m)];
      const int32_t fi = FieldOfMeasure.empty() ? -1 : FieldOfMeasure[static_cast<size_t>(m)];
      const TFieldValues* fv = feed == TFeed::Value && fi >= 0 ? &FieldValues[static_cast<size_t>(fi)] : nullptr;
      if (mainFed && slots && !additional && p.AgrFunc != af_FormulaDetail && mapped && FastPaths &&
          to - from > kFeedPiece && FeedsEachRecord(p.AgrFunc, fv, AStep)) {
        const int32_t* map = p.CreateAllCells || row.Simple ? nullptr : positionOf.data();
        FeedFastInPieces(p.AgrFunc, proc, store, slots, stride, secondAnc.data(), map, from, to, passed, fv, AStep,
                         AScratch);
        continue;
      }
      writeRun();
      const int32_t* positions = p.CreateAllCells ? seconds : rowPositions;
      if (mainFed && slots && !additional && p.AgrFunc != af_FormulaDetail &&
          FeedFast(p.AgrFunc, proc, store, slots, stride, positions, from, to, passed, fv, AStep, AScratch))
        continue;
      const std::vector<int32_t>& ordered = ReadingOrderRuns[static_cast<size_t>(ABaseLevel + 1)];
      const int32_t* order =
          !ordered.empty() && NeedsReadingOrder(p, ABaseLevel, ASecondLevel) ? ordered.data() : nullptr;
      for (int32_t i = from; i < to; ++i) {
        const int32_t k = order ? order[i] : i;
        if (passed && !(*passed)[static_cast<size_t>(k)]) continue;
        const int32_t c = seconds[k - from];
        const int32_t pos = positions[k - from];
        int32_t uv = -1;
        const Variant* value = &one;
        if (fv) {
          uv = fv->UVAt(k);
          value = &fv->ValueAt(k, scratch);
        }
        if (mainFed && slots) {
          auto* slot =
              reinterpret_cast<TpvxMeasureValue*>(slots + static_cast<size_t>(pos) * static_cast<size_t>(stride));
          if (slot->State & pvxSlotExists) {
            if (p.AgrFunc == af_FormulaDetail)
              proc.FuncValues(slot, store,
                              CalculateFormulaDetail(m, ABaseLevel, ASecondLevel, a, c, slot,
                                                     RecordNumbers[static_cast<size_t>(RecordAt(k))], false),
                              false, AStep, -1);
            else
              proc.FuncValues(slot, store, *value, false, AStep, uv);
          }
        }
        if (!additional) continue;
        if (ABaseLevel < DeepBaseLevel) {
          const std::vector<TpvxAgrFunc>& funcs = BaseAdditional(ABaseLevel);
          for (size_t k2 = 0; k2 < funcs.size(); ++k2)
            if (funcs[k2] != af_Formula)
              FeedSlot(m, Matrix.SlotAt(ABaseLevel, ASecondLevel, a, pos, m, static_cast<int32_t>(k2), -1), funcs[k2],
                       *value, uv, AStep);
        }
        if (ASecondLevel < DeepSecondLevel) {
          const std::vector<TpvxAgrFunc>& funcs = SecondAdditional(ASecondLevel);
          for (size_t k2 = 0; k2 < funcs.size(); ++k2)
            if (funcs[k2] != af_Formula)
              FeedSlot(m, Matrix.SlotAt(ABaseLevel, ASecondLevel, a, pos, m, -1, static_cast<int32_t>(k2)), funcs[k2],
                       *value, uv, AStep);
        }
      }
    }
  }
}

// Between the two walks of a pass: the sums of the first walk become means.
void TMatrixComputation::PrepareVariance(int32_t APass) {
  for (int b = -1; b <= DeepBaseLevel; ++b)
    for (int s = -1; s <= DeepSecondLevel; ++s)
      for (int16_t m : PreLists[static_cast<size_t>(APass)][Pair(b, s)]) {
        Matrix.PrepareVariance(b, s, m, FastPaths && !ScriptsRun() ? Settings.ThreadsFor(GoodCount) : 0);
        if (APass != 0) continue;
        const bool allCells = Measure(m)->PropInLevels(b, s).CreateAllCells;
        auto prepare = [&](const std::vector<TpvxAgrFunc>& AFuncs, bool ABaseSide) {
          for (size_t k = 0; k < AFuncs.size(); ++k) {
            if (!VARIANCEFUNCS.Contains(AFuncs[k])) continue;
            for (int32_t i = 0; i < BaseShape.NodeCount(b); ++i) {
              const int32_t n = allCells ? SecondShape.NodeCount(s) : Matrix.Row(b, s, i).Count;
              for (int32_t pos = 0; pos < n; ++pos) {
                const int32_t kk = static_cast<int32_t>(k);
                if (TpvxMeasureValue* slot = Matrix.SlotAt(b, s, i, pos, m, ABaseSide ? kk : -1, ABaseSide ? -1 : kk))
                  TpvxVarianceMeasureProcessor::PrepareVariance(slot, Store(m));
              }
            }
          }
        };
        if (b < DeepBaseLevel) prepare(BaseAdditional(b), true);
        if (s < DeepSecondLevel) prepare(SecondAdditional(s), false);
      }
}

// ------------------------------------------------------------ later passes

void TMatrixComputation::MainProcTotals(int32_t APass, int32_t AStep) {
  const std::vector<std::vector<int16_t>>& lists = (AStep == 1 ? PreLists : MainLists)[static_cast<size_t>(APass)];
  for (int b = -1; b <= DeepBaseLevel; ++b)
    for (int s = -1; s <= DeepSecondLevel; ++s)
      for (int16_t m : lists[Pair(b, s)]) {
        TpvxMeasureField* mf = Measure(m);
        const TpvxMeasurePropInLevels& p = mf->PropInLevels(b, s);
        if (p.AgrFunc == af_Formula || !p.UseTotalToCalc) continue;
        const bool fromBase = p.UseTotalOfBaseAxis;
        const int sb = fromBase ? b + 1 : b, ss = fromBase ? s : s + 1;
        const TpvxMeasurePropInLevels& sp = mf->PropInLevels(sb, ss);
        const TpvxMeasureProcessor& source = pvxProcessorOf(sp.AgrFunc);
        for (int32_t i = 0; i < BaseShape.NodeCount(sb); ++i) {
          const int32_t tb = fromBase ? BaseParent(sb, i) : i;
          const TpvxLevelInCellList& row = Matrix.Row(sb, ss, i);
          const bool dense = row.Simple || sp.CreateAllCells;
          const int32_t n = sp.CreateAllCells ? SecondShape.NodeCount(ss) : row.Count;
          for (int32_t pos = 0; pos < n; ++pos) {
            const TpvxMeasureValue* src = Matrix.SlotAt(sb, ss, i, pos, m);
            if (!src) continue;
            const int32_t sc = dense ? pos : row.IndexList[pos];
            const int32_t tc = fromBase ? sc : SecondParent(ss, sc);
            const int32_t tpos = p.CreateAllCells ? tc : Matrix.Position(b, s, tb, tc);
            if (tpos < 0) continue;
            FeedSlot(m, Matrix.SlotAt(b, s, tb, tpos, m), p.AgrFunc, source.GetItem(src, Store(m)), -1, AStep);
          }
        }
      }
}
