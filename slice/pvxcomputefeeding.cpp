#include "slice/pvxmatrixcomputation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cube/pvxcomputeworkers.h"
#include "rtl/variant_internal.h"

namespace {

// Adds AValue to AAcc unless the sum of two finite numbers overflows (the
// total then stays as it was, the rule of every sum here); true when added.
inline bool AddFinite(double& AAcc, double AValue) {
  const double r = AAcc + AValue;
  if (std::isinf(r) && std::isfinite(AAcc) && std::isfinite(AValue)) return false;
  AAcc = r;
  return true;
}

// A slot holding a plain number takes AValue, counted for an average.
inline void AddToNumberSlot(_pvxMeasureValue* ASlot, double AValue, bool AAverage) {
  double a;
  std::memcpy(&a, &ASlot->Data, sizeof a);
  if (!AddFinite(a, AValue)) return;
  std::memcpy(&ASlot->Data, &a, sizeof a);
  if (AAverage) ++ASlot->Count;
}

}  // namespace

// ------------------------------------------------------------------ pass 0

void TMatrixComputation::FeedSlot(int32_t AMeasure, _pvxMeasureValue* ASlot, TpvxAgrFunc AFunc,
                                  const Variant& AValue, int32_t AIndexValue, int32_t AStep) {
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
  const bool atOnce = AStep == 2 && FastPaths && !ScriptsRun();
  const int threads = atOnce ? pvxComputeThreadsFor(GoodCount) : 0;
  std::vector<std::vector<TAtOnceGroup>> groupsOfLevel(static_cast<size_t>(B + 2));
  bool onWorkers = false;
  for (int b = B; b >= -1; --b) {
    if (threads > 0 && PrepareLevelsAtOnce(b, lists, groupsOfLevel[static_cast<size_t>(b + 1)])) {
      onWorkers = true;
      continue;
    }
    if (threads == 0 && atOnce && FeedLevelsAtOnce(b, lists)) continue;
    for (int s = S; s >= -1; --s)
      if (!lists[Pair(b, s)].empty()) FeedPair(b, s, AStep, lists[Pair(b, s)]);
  }
  if (onWorkers) FeedRowsOnWorkers(groupsOfLevel, threads);
}

// The common functions over plain numbers without a virtual call per
// record; a slot or value of another kind goes through the processor.
bool TMatrixComputation::FeedFast(TpvxAgrFunc AFunc, const TpvxMeasureProcessor& AProc, TpvxMeasureValueStore& AStore,
                                  uint8_t* ASlots, int32_t AStride, const int32_t* APositions, int32_t AFrom,
                                  int32_t ATo, const std::vector<uint8_t>* APassed, const TFieldValues* AValues,
                                  int32_t AStep) {
  const bool variance = VARIANCEFUNCS.Contains(AFunc);
  if (AFunc == af_CountOfUnique && AValues && AStep == 2) {
    FeedUniqueCounts(AStore, ASlots, AStride, APositions, AFrom, ATo, APassed, *AValues);
    return true;
  }
  if (variance && AValues) {
    FeedVariance(AProc, AStore, ASlots, AStride, APositions, AFrom, ATo, APassed, *AValues, AStep);
    return true;
  }
  if (AStep != 2 || (AFunc != af_Sum && AFunc != af_Count && AFunc != af_Avg)) return false;
  if (AFunc != af_Count && !AValues) return false;
  Variant scratch;
  if (AFunc != af_Count && AValues->AllNumbers) {
    const double* numbers = AValues->Numbers;
    for (int32_t k = AFrom; k < ATo; ++k) {
      if (APassed && !(*APassed)[static_cast<size_t>(k)]) continue;
      auto* slot = reinterpret_cast<_pvxMeasureValue*>(ASlots + static_cast<size_t>(APositions[k - AFrom]) *
                                                                    static_cast<size_t>(AStride));
      if (!(slot->State & pvxSlotExists)) continue;
      if (slot->VType == varDouble) {
        AddToNumberSlot(slot, numbers[k], AFunc == af_Avg);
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
    auto* slot = reinterpret_cast<_pvxMeasureValue*>(ASlots + static_cast<size_t>(APositions[k - AFrom]) *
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
      if (slot->VType == varInteger && slot->Data < 0x7FFFFFFF) {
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

// The variance family over plain numbers: the first walk sums and counts,
// the second sums the squared deviations from the mean.
void TMatrixComputation::FeedVariance(const TpvxMeasureProcessor& AProc, TpvxMeasureValueStore& AStore,
                                      uint8_t* ASlots, int32_t AStride, const int32_t* APositions, int32_t AFrom,
                                      int32_t ATo, const std::vector<uint8_t>* APassed, const TFieldValues& AValues,
                                      int32_t AStep) {
  Variant scratch;
  for (int32_t k = AFrom; k < ATo; ++k) {
    if (APassed && !(*APassed)[static_cast<size_t>(k)]) continue;
    auto* slot = reinterpret_cast<_pvxMeasureValueWithCountAndVar*>(
        ASlots + static_cast<size_t>(APositions[k - AFrom]) * static_cast<size_t>(AStride));
    if (!(slot->MeasureValue.State & pvxSlotExists)) continue;
    const int32_t uv = AValues.UVAt(k);
    const Variant* value = nullptr;
    if (!AValues.AllNumbers) value = &AValues.ValueAt(k, scratch);
    if (!value || value->VType() == varDouble) {
      const double b = value ? VariantAccess::Data(*value).VDouble : AValues.Numbers[static_cast<size_t>(k)];
      _pvxMeasureValue& acc = AStep == 1 ? slot->VarTemp : slot->MeasureValue;
      const bool plain = AStep == 1 ? acc.VType == varDouble
                                    : slot->VarTemp.VType == varDouble && (acc.VType == varDouble || acc.VType == varEmpty);
      if (plain) {
        double a = 0, add = b;
        if (AStep == 2) {
          double mean;
          std::memcpy(&mean, &slot->VarTemp.Data, sizeof mean);
          add = (b - mean) * (b - mean);
        }
        if (acc.VType == varDouble) std::memcpy(&a, &acc.Data, sizeof a);
        if (AddFinite(a, add)) {
          std::memcpy(&acc.Data, &a, sizeof a);
          acc.VType = varDouble;
          if (AStep == 1) ++slot->MeasureValue.Count;
        }
        continue;
      }
    }
    AProc.FuncValues(&slot->MeasureValue, AStore, value ? *value : AValues.ValueAt(k, scratch), false, AStep, uv);
  }
}

// Distinct values per cell without a hash of (cell, value): the run's
// records are grouped by cell, and a stamp per dictionary value marks the
// values the current cell has taken.
void TMatrixComputation::FeedUniqueCounts(TpvxMeasureValueStore& AStore, uint8_t* ASlots, int32_t AStride,
                                          const int32_t* APositions, int32_t AFrom, int32_t ATo,
                                          const std::vector<uint8_t>* APassed, const TFieldValues& AValues) {
  int32_t cells = 0;
  for (int32_t k = AFrom; k < ATo; ++k) cells = std::max(cells, APositions[k - AFrom] + 1);
  GroupStart.assign(static_cast<size_t>(cells) + 1, 0);
  for (int32_t k = AFrom; k < ATo; ++k) ++GroupStart[static_cast<size_t>(APositions[k - AFrom]) + 1];
  for (int32_t c = 0; c < cells; ++c) GroupStart[static_cast<size_t>(c) + 1] += GroupStart[static_cast<size_t>(c)];
  Grouped.resize(static_cast<size_t>(ATo - AFrom));
  GroupFill.assign(GroupStart.begin(), GroupStart.end() - 1);
  for (int32_t k = AFrom; k < ATo; ++k)
    Grouped[static_cast<size_t>(GroupFill[static_cast<size_t>(APositions[k - AFrom])]++)] = k;
  if (Stamp.size() < AValues.ValueCount) Stamp.resize(AValues.ValueCount, 0);
  const int32_t* uvs = AValues.UVs(GoodCount);
  for (int32_t c = 0; c < cells; ++c) {
    const int32_t first = GroupStart[static_cast<size_t>(c)], last = GroupStart[static_cast<size_t>(c) + 1];
    if (first == last) continue;
    auto* slot = reinterpret_cast<_pvxMeasureValue*>(ASlots + static_cast<size_t>(c) * static_cast<size_t>(AStride));
    if (!(slot->State & pvxSlotExists)) continue;
    ++StampId;
    int32_t count = 0;
    for (int32_t i = first; i < last; ++i) {
      const int32_t k = Grouped[static_cast<size_t>(i)];
      if (APassed && !(*APassed)[static_cast<size_t>(k)]) continue;
      const int32_t uv = uvs[static_cast<size_t>(k)];
      if (uv < 0 || (!AValues.NumbersOnly && AValues.Values[static_cast<size_t>(uv)].IsEmptyOrNull())) continue;
      if (Stamp[static_cast<size_t>(uv)] == StampId) continue;
      Stamp[static_cast<size_t>(uv)] = StampId;
      ++count;
    }
    if (count == 0) continue;
    if (TpvxMeasureValueStore::IsEmpty(*slot))
      AStore.Set(*slot, Variant(count));
    else
      AStore.Set(*slot, AStore.Get(*slot) + Variant(count));
  }
}

// The walk of FeedRowAtOnce over sums and averages of plain numbers:
// each level's cells add up in an array of their own while they hold a
// plain number, and the row's one cell (if any) in a register, in the
// records' order. The loop calls nothing and writes nothing whose address
// escapes, so its running values stay in registers; it stops before the
// first record with a cell that holds no plain number yet (the caller
// feeds that one through its slot) and returns where it stopped.
struct THeldLevel {
  const int32_t* Map;  // nil: the deepest node is the position
  double* Sums;
  int32_t* Added;
  uint8_t* State;
};
enum : uint8_t { kHeld, kFresh, kMissing, kSlot };
struct THeldTotal {
  double Sum;
  int32_t Added;
};
template <bool ACount>
__attribute__((noinline)) int32_t AddHeld(const int32_t* ASeconds, const double* ANumbers, int32_t AFrom, int32_t ATo,
                                          const THeldLevel* ALevels, int ALevelCount, bool ATotal, THeldTotal& AInOut) {
  double sum = AInOut.Sum;
  int32_t added = AInOut.Added;
  int32_t k = AFrom;
  for (; k < ATo; ++k) {
    const int32_t d = ASeconds[k];
    bool plain = true;
    for (int i = 0; i < ALevelCount; ++i) {
      const THeldLevel& h = ALevels[i];
      const uint8_t st = h.State[h.Map ? h.Map[d] : d];
      plain = plain && (st == kHeld || st == kMissing);
    }
    if (!plain) [[unlikely]]
      break;
    const double y = ANumbers[k];
    for (int i = 0; i < ALevelCount; ++i) {
      const THeldLevel& h = ALevels[i];
      const int32_t pos = h.Map ? h.Map[d] : d;
      if (h.State[pos] != kHeld) continue;
      if (!AddFinite(h.Sums[pos], y)) continue;
      if constexpr (ACount) ++h.Added[pos];
    }
    if (ATotal && AddFinite(sum, y)) ++added;
  }
  AInOut = {sum, added};
  return k;
}

bool TMatrixComputation::PrepareLevelsAtOnce(int ABaseLevel, const std::vector<std::vector<int16_t>>& ALists,
                                             std::vector<TAtOnceGroup>& AGroups) {
  const int b = ABaseLevel;
  std::vector<TAtOnceGroup>& groups = AGroups;
  groups.clear();
  std::vector<std::vector<int16_t>> rest(static_cast<size_t>(S + 2));
  bool gains = false;
  for (int s = S; s >= -1; --s)
    for (int16_t m : ALists[Pair(b, s)]) {
      const TFeed feed = Feeds[static_cast<size_t>(m)];
      const _pvxMeasurePropInLevels& p = Measure(m)->PropInLevels(b, s);
      const int32_t fi = FieldOfMeasure.empty() ? -1 : FieldOfMeasure[static_cast<size_t>(m)];
      const TFieldValues* fv = feed == TFeed::Value && fi >= 0 ? &FieldValues[static_cast<size_t>(fi)] : nullptr;
      const bool additional = (b < B && !BaseAdditional(b).empty()) || (s < S && !SecondAdditional(s).empty());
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
  for (int s = S; s >= -1; --s)
    if (!rest[static_cast<size_t>(s + 1)].empty()) FeedPair(b, s, 2, rest[static_cast<size_t>(s + 1)]);
  return true;
}

void TMatrixComputation::FeedRowAtOnce(int ABaseLevel, int32_t a, int32_t from, int32_t to,
                                       std::vector<TAtOnceGroup>& AGroups, TRowScratch& AScratch) {
  const int b = ABaseLevel;
  static const Variant one(1);
  Variant scratch;
  const int32_t deepSecond = SecondShape.NodeCount(S);
  std::vector<std::vector<int32_t>>& maps = AScratch.Maps;
  std::vector<uint8_t>& mapped = AScratch.Mapped;
  maps.resize(static_cast<size_t>(S + 2));
  mapped.assign(static_cast<size_t>(S + 2), 0);
  std::vector<int32_t>& PosOf = AScratch.PosOf;
  std::vector<double>& HeldSums = AScratch.HeldSums;
  std::vector<int32_t>& HeldAdded = AScratch.HeldAdded;
  std::vector<uint8_t>& HeldState = AScratch.HeldState;
  if (to - from < deepSecond) {
    // The maps would cost more than the walks they spare.
    std::vector<int16_t> one16(1);
    for (const TAtOnceGroup& g : AGroups)
      for (const TAtOnceLevel& l : g.Levels) {
        one16[0] = g.Measure;
        FeedRow(b, l.Level, a, from, to, 2, one16, AScratch);
      }
    return;
  }
  {
    for (TAtOnceGroup& g : AGroups) {
      const TFieldValues* fv = g.Values;
      TpvxMeasureValueStore& store = Store(g.Measure);
      // One row of one cell is summed in registers (a record's value into
      // the same cell as the record before is a chain through memory
      // otherwise); the other levels through their slots.
      TAtOnceLevel* single = nullptr;
      std::vector<TAtOnceLevel*> many;
      for (TAtOnceLevel& l : g.Levels) {
        const int s = l.Level;
        l.Slots = M.RowSlots(b, s, a, g.Measure, l.Stride);
        if (!l.Slots) continue;
        const _pvxLevelInCellList& row = M.Row(b, s, a);
        l.Single = !single && (row.Simple ? SecondShape.NodeCount(s) == 1 : row.Count == 1);
        l.Map = nullptr;
        if (l.Single) {
          single = &l;
          continue;
        }
        if (!(row.Simple && s == S)) {
          std::vector<int32_t>& map = maps[static_cast<size_t>(s + 1)];
          if (!mapped[static_cast<size_t>(s + 1)]) {
            mapped[static_cast<size_t>(s + 1)] = 1;
            PosOf.resize(static_cast<size_t>(SecondShape.NodeCount(s)));
            if (!row.Simple)
              for (int32_t p = 0; p < row.Count; ++p) PosOf[static_cast<size_t>(row.IndexList[p])] = p;
            const std::vector<int32_t>& anc = SecondAncestors[static_cast<size_t>(s + 1)];
            map.resize(static_cast<size_t>(deepSecond));
            for (int32_t d = 0; d < deepSecond; ++d)
              map[static_cast<size_t>(d)] = row.Simple ? anc[static_cast<size_t>(d)] : PosOf[static_cast<size_t>(anc[static_cast<size_t>(d)])];
          }
          l.Map = map.data();
        }
        many.push_back(&l);
      }
      const double* numbers = fv ? fv->Numbers : nullptr;
      // A record into a slot the way the pair-by-pair feeding does it.
      auto feed = [&](const TAtOnceLevel& l, _pvxMeasureValue* slot, int32_t k) {
        if (!(slot->State & pvxSlotExists)) return;
        if (l.Func == af_Count) {
          if (slot->VType == varInteger && slot->Data < 0x7FFFFFFF) {
            ++slot->Data;
            return;
          }
        } else if (slot->VType == varDouble) {
          AddToNumberSlot(slot, numbers[k], l.Func == af_Avg);
          return;
        }
        l.Proc->FuncValues(slot, store, fv ? fv->ValueAt(k, scratch) : one, false, 2,
                           fv ? fv->UVAt(k) : -1);
      };
      _pvxMeasureValue* total = single ? reinterpret_cast<_pvxMeasureValue*>(single->Slots) : nullptr;
      if (total && !(total->State & pvxSlotExists)) total = nullptr;
      // The single cell's value while it is a plain number (or count).
      bool held = false;
      double sum = 0;
      uint64_t count = 0;
      int32_t added = 0;
      auto hold = [&] {
        held = single->Func == af_Count ? total->VType == varInteger : total->VType == varDouble;
        if (held && single->Func == af_Count) count = total->Data;
        if (held && single->Func != af_Count) std::memcpy(&sum, &total->Data, sizeof sum);
        added = 0;
      };
      auto release = [&] {
        if (!held) return;
        if (single->Func == af_Count) {
          total->Data = count;
        } else {
          std::memcpy(&total->Data, &sum, sizeof sum);
          if (single->Func == af_Avg) total->Count += added;
        }
        held = false;
      };
      if (total) hold();
      // A record the way the pair-by-pair feeding takes it, into every
      // level's slot.
      auto one = [&](int32_t k) {
        const int32_t d = SortedSecond[k];
        for (const TAtOnceLevel* l : many) {
          const int32_t pos = l->Map ? l->Map[d] : d;
          feed(*l, reinterpret_cast<_pvxMeasureValue*>(l->Slots + static_cast<size_t>(pos) * static_cast<size_t>(l->Stride)), k);
        }
        if (!total) return;
        if (held) {
          if (single->Func == af_Count) {
            if (count < 0x7FFFFFFF) {
              ++count;
              return;
            }
          } else {
            if (AddFinite(sum, numbers[k])) ++added;
            return;
          }
          release();
        }
        feed(*single, total, k);
        hold();
      };
      // Sums and averages of plain numbers are added up in arrays of their
      // own, a number per cell, while the cell holds a plain number: the
      // same additions in the same order, without the slot's checks per
      // record. A cell not made yet is fed through its slot until it holds
      // a number; one that cannot hold one stays with its slot.
      bool sums = numbers && many.size() <= 4 && (!total || single->Func != af_Count) && FastPaths;
      bool averages = total && single->Func == af_Avg;
      for (const TAtOnceLevel* l : many) {
        sums = sums && (l->Func == af_Sum || l->Func == af_Avg);
        averages = averages || l->Func == af_Avg;
      }
      int32_t k0 = from;
      // The row's one cell holds no number before its first record.
      if (sums && total)
        while (k0 < to && !held) one(k0++);
      if (!sums || (total && !held)) {
        for (int32_t k = k0; k < to; ++k) one(k);
        if (total) release();
        continue;
      }
      THeldLevel levels[4];
      int32_t cells[4];
      size_t need = 0;
      for (const TAtOnceLevel* l : many) {
        const _pvxLevelInCellList& row = M.Row(b, l->Level, a);
        need += static_cast<size_t>(row.Simple ? SecondShape.NodeCount(l->Level) : row.Count);
      }
      HeldSums.resize(need);
      HeldAdded.assign(need, 0);
      HeldState.resize(need);
      size_t at = 0;
      for (size_t i = 0; i < many.size(); ++i) {
        const TAtOnceLevel* l = many[i];
        const _pvxLevelInCellList& row = M.Row(b, l->Level, a);
        THeldLevel& h = levels[i];
        cells[i] = row.Simple ? SecondShape.NodeCount(l->Level) : row.Count;
        h = {l->Map, HeldSums.data() + at, HeldAdded.data() + at, HeldState.data() + at};
        at += static_cast<size_t>(cells[i]);
        for (int32_t c = 0; c < cells[i]; ++c) {
          const auto* slot =
              reinterpret_cast<const _pvxMeasureValue*>(l->Slots + static_cast<size_t>(c) * static_cast<size_t>(l->Stride));
          h.State[c] = !(slot->State & pvxSlotExists) ? kMissing : slot->VType == varDouble ? kHeld : kFresh;
          if (h.State[c] == kHeld) std::memcpy(&h.Sums[c], &slot->Data, sizeof(double));
        }
      }
      // A record with a cell not holding a plain number: through the slot
      // of such a cell, into the arrays for the others.
      auto slow = [&](int32_t k) {
        const int32_t d = SortedSecond[k];
        const double y = numbers[k];
        for (size_t i = 0; i < many.size(); ++i) {
          const TAtOnceLevel* l = many[i];
          THeldLevel& h = levels[i];
          const int32_t pos = h.Map ? h.Map[d] : d;
          if (h.State[pos] == kMissing) continue;
          if (h.State[pos] == kHeld) {
            if (AddFinite(h.Sums[pos], y)) ++h.Added[pos];
            continue;
          }
          auto* slot = reinterpret_cast<_pvxMeasureValue*>(l->Slots + static_cast<size_t>(pos) * static_cast<size_t>(l->Stride));
          feed(*l, slot, k);
          if (slot->VType == varDouble && h.State[pos] == kFresh) {
            h.State[pos] = kHeld;
            std::memcpy(&h.Sums[pos], &slot->Data, sizeof(double));
          } else {
            h.State[pos] = kSlot;
          }
        }
        if (total && AddFinite(sum, y)) ++added;
      };
      const int levelCount = static_cast<int>(many.size());
      THeldTotal t{sum, added};
      for (int32_t k = k0; k < to;) {
        k = averages ? AddHeld<true>(SortedSecond, numbers, k, to, levels, levelCount, total != nullptr, t)
                     : AddHeld<false>(SortedSecond, numbers, k, to, levels, levelCount, total != nullptr, t);
        if (k >= to) break;
        sum = t.Sum;
        added = t.Added;
        slow(k++);
        t = {sum, added};
      }
      sum = t.Sum;
      added = t.Added;
      if (total) release();
      for (int i = 0; i < levelCount; ++i) {
        const TAtOnceLevel* l = many[static_cast<size_t>(i)];
        const THeldLevel& h = levels[i];
        for (int32_t c = 0; c < cells[i]; ++c) {
          if (h.State[c] != kHeld) continue;
          auto* slot = reinterpret_cast<_pvxMeasureValue*>(l->Slots + static_cast<size_t>(c) * static_cast<size_t>(l->Stride));
          std::memcpy(&slot->Data, &h.Sums[c], sizeof(double));
          if (l->Func == af_Avg) slot->Count += h.Added[c];
        }
      }
    }
  }
}

bool TMatrixComputation::FeedLevelsAtOnce(int ABaseLevel, const std::vector<std::vector<int16_t>>& ALists) {
  std::vector<TAtOnceGroup> groups;
  if (!PrepareLevelsAtOnce(ABaseLevel, ALists, groups)) return false;
  for (int32_t a = 0, from, to; a < BaseShape.NodeCount(ABaseLevel); ++a)
    if (RunOf(ABaseLevel, a, from, to)) FeedRowAtOnce(ABaseLevel, a, from, to, groups, Own);
  return true;
}

void TMatrixComputation::FeedRowsOnWorkers(const std::vector<std::vector<TAtOnceGroup>>& AGroupsOfLevel, int AThreads) {
  // A row, or one level of one measure of a row (Group and Level >= 0).
  struct TRow {
    int BaseLevel;
    int32_t Node, From, To;
    int Group = -1, Level = -1;
  };
  std::vector<TRow> rows;
  for (int b = B; b >= -1; --b) {
    const std::vector<TAtOnceGroup>& groups = AGroupsOfLevel[static_cast<size_t>(b + 1)];
    if (groups.empty()) continue;
    for (int32_t a = 0, from, to; a < BaseShape.NodeCount(b); ++a) {
      if (!RunOf(b, a, from, to)) continue;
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
  std::stable_sort(rows.begin(), rows.end(),
                   [](const TRow& A, const TRow& B) { return A.To - A.From > B.To - B.From; });
  std::vector<TRowScratch> scratch(static_cast<size_t>(AThreads));
  pvxRunTasks(static_cast<int32_t>(rows.size()), AThreads, [&](int32_t ATask, int AWorker) {
    const TRow& r = rows[static_cast<size_t>(ATask)];
    const std::vector<TAtOnceGroup>& all = AGroupsOfLevel[static_cast<size_t>(r.BaseLevel + 1)];
    std::vector<TAtOnceGroup> groups;
    if (r.Group < 0) {
      groups = all;
    } else {
      const TAtOnceGroup& g = all[static_cast<size_t>(r.Group)];
      groups.push_back({g.Measure, g.Values, {g.Levels[static_cast<size_t>(r.Level)]}});
    }
    FeedRowAtOnce(r.BaseLevel, r.Node, r.From, r.To, groups, scratch[static_cast<size_t>(AWorker)]);
  });
}

bool TMatrixComputation::RunOf(int ABaseLevel, int32_t ABaseNode, int32_t& AFrom, int32_t& ATo) const {
  const auto [firstDeep, lastDeep] = DeepRange[static_cast<size_t>(ABaseLevel + 1)][static_cast<size_t>(ABaseNode)];
  if (lastDeep < 0) return false;
  AFrom = ByBaseStart[static_cast<size_t>(firstDeep)];
  ATo = ByBaseStart[static_cast<size_t>(lastDeep) + 1];
  return AFrom < ATo;
}

void TMatrixComputation::FeedPair(int ABaseLevel, int ASecondLevel, int32_t AStep, const std::vector<int16_t>& AList) {
  for (int32_t a = 0, from, to; a < BaseShape.NodeCount(ABaseLevel); ++a)
    if (RunOf(ABaseLevel, a, from, to)) FeedRow(ABaseLevel, ASecondLevel, a, from, to, AStep, AList, Own);
}

void TMatrixComputation::FeedRow(int ABaseLevel, int ASecondLevel, int32_t a, int32_t from, int32_t to, int32_t AStep,
                                 const std::vector<int16_t>& AList, TRowScratch& AScratch) {
  static const Variant one(1);
  Variant scratch;
  std::vector<int32_t>& PosOf = AScratch.PosOf;
  std::vector<int32_t>& Seconds = AScratch.Seconds;
  std::vector<int32_t>& Positions = AScratch.Positions;
  const std::vector<int32_t>& secondAnc = SecondAncestors[static_cast<size_t>(ASecondLevel + 1)];
  PosOf.resize(static_cast<size_t>(SecondShape.NodeCount(ASecondLevel)));
  {
    const _pvxLevelInCellList& row = M.Row(ABaseLevel, ASecondLevel, a);
    if (!row.Simple)
      for (int32_t p = 0; p < row.Count; ++p) PosOf[static_cast<size_t>(row.IndexList[p])] = p;
    // The second node and row position of each record of the run; at the
    // deepest second level the nodes are the records' own, and in a dense
    // row the positions are the nodes.
    const int32_t* seconds = SortedSecond + from;
    const int32_t* rowPositions = seconds;
    if (ASecondLevel < S || !row.Simple || !FastPaths) {
      Seconds.resize(static_cast<size_t>(to - from));
      Positions.resize(static_cast<size_t>(to - from));
      for (int32_t k = from; k < to; ++k) {
        const int32_t c = secondAnc[static_cast<size_t>(SortedSecond[k])];
        Seconds[static_cast<size_t>(k - from)] = c;
        Positions[static_cast<size_t>(k - from)] = row.Simple ? c : PosOf[static_cast<size_t>(c)];
      }
      seconds = Seconds.data();
      rowPositions = Positions.data();
    }
    for (int16_t m : AList) {
      const TFeed feed = Feeds[static_cast<size_t>(m)];
      TpvxMeasureField* mf = Measure(m);
      const _pvxMeasurePropInLevels& p = mf->PropInLevels(ABaseLevel, ASecondLevel);
      if (feed == TFeed::Nothing && p.AgrFunc != af_FormulaDetail) continue;
      const bool mainFed = p.AgrFunc == af_FormulaDetail ? AStep == 2
                                                          : p.AgrFunc != af_Formula && feed != TFeed::Nothing &&
                                                                (AStep == 2 || VARIANCEFUNCS.Contains(p.AgrFunc));
      const bool additional = feed != TFeed::Nothing && ((ABaseLevel < B && !BaseAdditional(ABaseLevel).empty()) ||
                                                         (ASecondLevel < S && !SecondAdditional(ASecondLevel).empty()));
      if (!mainFed && !additional) continue;
      int32_t stride = 0;
      uint8_t* slots = M.RowSlots(ABaseLevel, ASecondLevel, a, m, stride);
      const TpvxMeasureProcessor& proc = pvxProcessorOf(p.AgrFunc);
      TpvxMeasureValueStore& store = Store(m);
      const std::vector<uint8_t>* passed = FilterPassed[static_cast<size_t>(m)].empty() ? nullptr : &FilterPassed[static_cast<size_t>(m)];
      const int32_t fi = FieldOfMeasure.empty() ? -1 : FieldOfMeasure[static_cast<size_t>(m)];
      const TFieldValues* fv = feed == TFeed::Value && fi >= 0 ? &FieldValues[static_cast<size_t>(fi)] : nullptr;
      const int32_t* positions = p.CreateAllCells ? seconds : rowPositions;
      if (mainFed && slots && !additional && p.AgrFunc != af_FormulaDetail &&
          FeedFast(p.AgrFunc, proc, store, slots, stride, positions, from, to, passed, fv, AStep))
        continue;
      const std::vector<int32_t>& ordered = ReadingOrderRuns[static_cast<size_t>(ABaseLevel + 1)];
      const int32_t* order = !ordered.empty() && NeedsReadingOrder(p, ABaseLevel, ASecondLevel) ? ordered.data() : nullptr;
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
          auto* slot = reinterpret_cast<_pvxMeasureValue*>(slots + static_cast<size_t>(pos) * static_cast<size_t>(stride));
          if (slot->State & pvxSlotExists) {
            if (p.AgrFunc == af_FormulaDetail)
              proc.FuncValues(slot, store,
                              CalculateFormulaDetail(m, ABaseLevel, ASecondLevel, a, c, slot,
                                                     RecNo[static_cast<size_t>(RecordAt(k))], false),
                              false, AStep, -1);
            else
              proc.FuncValues(slot, store, *value, false, AStep, uv);
          }
        }
        if (!additional) continue;
        if (ABaseLevel < B) {
          const std::vector<TpvxAgrFunc>& funcs = BaseAdditional(ABaseLevel);
          for (size_t k2 = 0; k2 < funcs.size(); ++k2)
            if (funcs[k2] != af_Formula)
              FeedSlot(m, M.SlotAt(ABaseLevel, ASecondLevel, a, pos, m, static_cast<int32_t>(k2), -1), funcs[k2],
                       *value, uv, AStep);
        }
        if (ASecondLevel < S) {
          const std::vector<TpvxAgrFunc>& funcs = SecondAdditional(ASecondLevel);
          for (size_t k2 = 0; k2 < funcs.size(); ++k2)
            if (funcs[k2] != af_Formula)
              FeedSlot(m, M.SlotAt(ABaseLevel, ASecondLevel, a, pos, m, -1, static_cast<int32_t>(k2)), funcs[k2],
                       *value, uv, AStep);
        }
      }
    }
  }
}

// Between the two walks of a pass: the sums of the first walk become means.
void TMatrixComputation::PrepareVariance(int32_t APass) {
  for (int b = -1; b <= B; ++b)
    for (int s = -1; s <= S; ++s)
      for (int16_t m : PreLists[static_cast<size_t>(APass)][Pair(b, s)]) {
        M.PrepareVariance(b, s, m);
        if (APass != 0) continue;
        const bool allCells = Measure(m)->PropInLevels(b, s).CreateAllCells;
        auto prepare = [&](const std::vector<TpvxAgrFunc>& AFuncs, bool ABaseSide) {
          for (size_t k = 0; k < AFuncs.size(); ++k) {
            if (!VARIANCEFUNCS.Contains(AFuncs[k])) continue;
            for (int32_t i = 0; i < BaseShape.NodeCount(b); ++i) {
              const int32_t n = allCells ? SecondShape.NodeCount(s) : M.Row(b, s, i).Count;
              for (int32_t pos = 0; pos < n; ++pos) {
                const int32_t kk = static_cast<int32_t>(k);
                if (_pvxMeasureValue* slot = M.SlotAt(b, s, i, pos, m, ABaseSide ? kk : -1, ABaseSide ? -1 : kk))
                  TpvxVarianceMeasureProcessor::PrepareVariance(slot, Store(m));
              }
            }
          }
        };
        if (b < B) prepare(BaseAdditional(b), true);
        if (s < S) prepare(SecondAdditional(s), false);
      }
}

// ------------------------------------------------------------ later passes

void TMatrixComputation::MainProcTotals(int32_t APass, int32_t AStep) {
  const std::vector<std::vector<int16_t>>& lists = (AStep == 1 ? PreLists : MainLists)[static_cast<size_t>(APass)];
  for (int b = -1; b <= B; ++b)
    for (int s = -1; s <= S; ++s)
      for (int16_t m : lists[Pair(b, s)]) {
        TpvxMeasureField* mf = Measure(m);
        const _pvxMeasurePropInLevels& p = mf->PropInLevels(b, s);
        if (p.AgrFunc == af_Formula || !p.UseTotalToCalc) continue;
        const bool fromBase = p.UseTotalOfBaseAxis;
        const int sb = fromBase ? b + 1 : b, ss = fromBase ? s : s + 1;
        const _pvxMeasurePropInLevels& sp = mf->PropInLevels(sb, ss);
        const TpvxMeasureProcessor& source = pvxProcessorOf(sp.AgrFunc);
        for (int32_t i = 0; i < BaseShape.NodeCount(sb); ++i) {
          const int32_t tb = fromBase ? BaseParent(sb, i) : i;
          const _pvxLevelInCellList& row = M.Row(sb, ss, i);
          const bool dense = row.Simple || sp.CreateAllCells;
          const int32_t n = sp.CreateAllCells ? SecondShape.NodeCount(ss) : row.Count;
          for (int32_t pos = 0; pos < n; ++pos) {
            const _pvxMeasureValue* src = M.SlotAt(sb, ss, i, pos, m);
            if (!src) continue;
            const int32_t sc = dense ? pos : row.IndexList[pos];
            const int32_t tc = fromBase ? sc : SecondParent(ss, sc);
            const int32_t tpos = p.CreateAllCells ? tc : PositionOf(b, s, tb, tc);
            if (tpos < 0) continue;
            FeedSlot(m, M.SlotAt(b, s, tb, tpos, m), p.AgrFunc, source.GetItem(src, Store(m)), -1, AStep);
          }
        }
      }
}
