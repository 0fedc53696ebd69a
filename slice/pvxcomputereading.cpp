#include "slice/pvxmatrixcomputation.h"

#include <algorithm>
#include <atomic>

#include "cube/pvxcomputeworkers.h"
#include "cube/pvxcube.h"
#include "cube/pvxcubefields.h"
#include "cube/pvxfilters.h"
#include "cube/pvxsourceholder.h"
#include "cube/pvxuniquevalues.h"
#include "rtl/variant_internal.h"
#include "slice/pvxaxis.h"
#include "slice/pvxprefetch.h"
#include "slice/pvxsourcetree.h"
#include "slice/pvxtopn.h"

namespace {

// The dictionaries whose numbers the column gives (TpvxSlotColumn::Numbers).
bool ReadsAsNumbers(TpvxDataTypeProcessorClass AKind) {
  return AKind == TpvxDoubleDTP::Class() || AKind == TpvxIntegerDTP::Class() || AKind == TpvxLargeIntDTP::Class() ||
         AKind == TpvxDateTimeDTP::Class() || AKind == TpvxDateDTP::Class();
}

}  // namespace

void TMatrixComputation::ReadRecords() {
  TpvxFilterManager* fm = Slice->FilterManager();
  TpvxTopNs* topNs = Slice->TopNs();
  // With one deepest base node BaseNodeOf stays empty: every record is on it.
  TpvxRecordNumbers().swap(BaseNodeOf);
  SecondsOfAll.clear();
  // Written whole below (in blocks on the workers): not zeroed first.
  if (BaseShape.NodeCount(DeepBaseLevel) != 1 || !FastPaths) BaseNodeOf.resize(static_cast<size_t>(GoodCount));
  SecondNodeOf.resize(static_cast<size_t>(GoodCount));
  // Each record's node at the deepest level of an axis: its place in the
  // source tree, then that place's node in the axis tree. A record past
  // the order's end, or at a place without a node, lies on node 0.
  // Each record's node is its own: the blocks of records go to the workers.
  const int threads = Settings.ThreadsFor(GoodCount);
  auto nodes = [GoodCount = GoodCount, threads](TpvxAxisContainer* AAxis, TpvxRecordNumbers& AOut) {
    AAxis->SourceTree()->WritePendingOrder();
    AAxis->WritePendingCoordinates();
    const TpvxRecordNumbers& order = AAxis->SourceTree()->SourceOrderIndexes();
    const TpvxRecordNumbers& coord = AAxis->AxisTree().Coordinate();
    const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(GoodCount), order.size()));
    const int32_t* at = order.data();
    const int32_t* to = coord.data();
    const uint32_t places = static_cast<uint32_t>(coord.size());
    int32_t* out = AOut.data();
    pvxForBlocks(n, threads, [&](int32_t AFrom, int32_t ATo) {
      // The coordinates are read in no order: past the caches' reach each
      // is asked for a few records ahead.
      if (places > (1u << 16)) {
        for (int32_t r = AFrom; r < ATo; ++r) {
          if (r + pvxPrefetchDistance < ATo) {
            const uint32_t ahead = static_cast<uint32_t>(at[r + pvxPrefetchDistance]);
            if (ahead < places) __builtin_prefetch(to + ahead);
          }
          const uint32_t p = static_cast<uint32_t>(at[r]);
          out[r] = p < places ? to[p] : 0;
        }
      } else {
        for (int32_t r = AFrom; r < ATo; ++r) {
          const uint32_t p = static_cast<uint32_t>(at[r]);
          out[r] = p < places ? to[p] : 0;
        }
      }
    });
    std::fill(out + n, out + GoodCount, 0);
  };
  // Without a Top-N filtering map or a filter's map the passing records
  // are the cube's records in order.
  IdentityRecordNumbers = !TopNMaps && (!fm || !fm->HasAbsIndexes()) && FastPaths;
  if (IdentityRecordNumbers && !ScriptsRun()) {
    std::vector<int32_t>().swap(RecordNumbers);
  } else if (IdentityRecordNumbers) {
    RecordNumbers.resize(static_cast<size_t>(GoodCount));
    for (int32_t r = 0; r < GoodCount; ++r) RecordNumbers[static_cast<size_t>(r)] = r;
  } else {
    RecordNumbers.resize(static_cast<size_t>(GoodCount));
    pvxForBlocks(GoodCount, threads, [&](int32_t AFrom, int32_t ATo) {
      for (int32_t r = AFrom; r < ATo; ++r) {
        const int32_t g = topNs ? topNs->GetGoodIndex(r) : r;
        RecordNumbers[static_cast<size_t>(r)] = fm ? fm->GetAbsIndex(g) : g;
      }
    });
  }
  // An axis whose deepest level has one node (no fields) places every
  // record on it.
  auto zeros = [&](TpvxRecordNumbers& AOut) {
    int32_t* out = AOut.data();
    pvxForBlocks(static_cast<int32_t>(AOut.size()), threads,
                 [&](int32_t AFrom, int32_t ATo) { std::fill(out + AFrom, out + ATo, 0); });
  };
  if (BaseShape.NodeCount(DeepBaseLevel) != 1) {
    if (!NodesByLeaf(BaseAxis, BaseNodeOf, threads)) nodes(BaseAxis, BaseNodeOf);
  } else {
    zeros(BaseNodeOf);
  }
  SecondNodes = nullptr;
  if (SecondShape.NodeCount(DeepSecondLevel) != 1) {
    // A ranking build (nothing kept but its cells) over an axis whose
    // nodes are its source tree's leaves reads the tree's own leaves.
    const TpvxAxisSourceTree* source = SecondAxis->SourceTree();
    const std::vector<int32_t>& nodeOf = SecondAxis->AxisTree().NodeOfSourceLeaf();
    const int32_t* leafOf = source->LeafOfEveryRecord();
    bool same = Container->RankingBuild() && !ScriptsRun() && FastPaths && IdentityRecordNumbers && leafOf &&
                GoodCount == source->FullRecordCount() &&
                static_cast<int32_t>(nodeOf.size()) == SecondShape.NodeCount(DeepSecondLevel);
    for (size_t i = 0; same && i < nodeOf.size(); ++i) same = nodeOf[i] == static_cast<int32_t>(i);
    if (same) {
      TpvxRecordNumbers().swap(SecondNodeOf);
      SecondNodes = leafOf;
    } else if (!NodesByLeaf(SecondAxis, SecondNodeOf, threads)) {
      nodes(SecondAxis, SecondNodeOf);
    }
  } else {
    zeros(SecondNodeOf);
  }
  if (!SecondNodes) SecondNodes = SecondNodeOf.data();
  auto ancestors = [](const TpvxMatrixAxisShape& AShape, std::vector<std::vector<int32_t>>& AOut) {
    const int deep = AShape.LevelCount - 1;
    const int32_t n = AShape.NodeCount(deep);
    AOut.assign(static_cast<size_t>(AShape.LevelCount) + 1, {});
    std::vector<int32_t>& own = AOut[static_cast<size_t>(deep + 1)];
    own.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) own[static_cast<size_t>(i)] = i;
    for (int l = deep - 1; l >= -1; --l) {
      const std::vector<int32_t>& below = AOut[static_cast<size_t>(l + 2)];
      const std::vector<int32_t>& parents = AShape.Parents[static_cast<size_t>(l + 2)];
      std::vector<int32_t>& out = AOut[static_cast<size_t>(l + 1)];
      out.resize(static_cast<size_t>(n));
      for (int32_t i = 0; i < n; ++i)
        out[static_cast<size_t>(i)] = parents[static_cast<size_t>(below[static_cast<size_t>(i)])];
    }
  };
  ancestors(BaseShape, BaseAncestors);
  ancestors(SecondShape, SecondAncestors);
}

bool TMatrixComputation::NodesByLeaf(const TpvxAxisContainer* AAxis, TpvxRecordNumbers& AOut, int AThreads) {
  const TpvxAxisSourceTree* source = AAxis->SourceTree();
  const int32_t* leafOf = source->LeafOfEveryRecord();
  const std::vector<int32_t>& nodeOf = AAxis->AxisTree().NodeOfSourceLeaf();
  if (!FastPaths || !leafOf || nodeOf.empty()) return false;
  const int32_t* node = nodeOf.data();
  int32_t* out = AOut.data();
  if (IdentityRecordNumbers) {
    if (GoodCount != source->FullRecordCount()) return false;
    pvxForBlocks(GoodCount, AThreads, [&](int32_t AFrom, int32_t ATo) {
      for (int32_t r = AFrom; r < ATo; ++r) out[r] = std::max(node[leafOf[r]], 0);
    });
    // The nodes the records meet: those of the leaves holding any.
    if (AAxis == SecondAxis) {
      std::vector<uint8_t> met(static_cast<size_t>(SecondShape.NodeCount(DeepSecondLevel)), 0);
      for (size_t leaf = 0; leaf < nodeOf.size(); ++leaf)
        if (source->RecordCount(static_cast<int32_t>(leaf)) > 0)
          met[static_cast<size_t>(std::max(nodeOf[leaf], 0))] = 1;
      for (size_t s = 0; s < met.size(); ++s)
        if (met[s]) SecondsOfAll.push_back(static_cast<int32_t>(s));
    }
    return true;
  }
  // The passing records' numbers ascend: their leaves are read front to
  // back.
  const int32_t* number = RecordNumbers.data();
  const int32_t full = source->FullRecordCount();
  if (static_cast<int32_t>(RecordNumbers.size()) != GoodCount) return false;
  pvxForBlocks(GoodCount, AThreads, [&](int32_t AFrom, int32_t ATo) {
    for (int32_t r = AFrom; r < ATo; ++r) {
      const int32_t at = number[r];
      out[r] = at >= 0 && at < full ? std::max(node[leafOf[at]], 0) : 0;
    }
  });
  return true;
}

void TMatrixComputation::ReadValues(const std::vector<int16_t>& AActive) {
  if (FieldOfMeasure.empty()) FieldOfMeasure.assign(Measures.size(), -1);
  for (int16_t m : AActive) {
    TpvxSliceField* f = Measure(m)->SliceField();
    if (!f || Feeds[static_cast<size_t>(m)] != TFeed::Value || FieldOfMeasure[static_cast<size_t>(m)] >= 0) continue;
    int32_t at = -1;
    for (size_t i = 0; i < FieldValues.size(); ++i)
      if (FieldValues[i].Field == f) at = static_cast<int32_t>(i);
    if (at < 0) {
      at = static_cast<int32_t>(FieldValues.size());
      FieldValues.emplace_back();
      TFieldValues& fv = FieldValues.back();
      fv.Field = f;
      TpvxMeasuresContainer::TReadValues::TField& read = ReadField(f);
      fv.Values = read.Values->data();
      fv.ValueCount = read.Values->size();
      fv.AllNumbers = read.AllNumbers;
      fv.NumbersOnly = read.NumbersOnly;
      fv.NumberType = read.AllNumbers ? read.NumberType : varDouble;
      if (read.NumbersOnly) fv.ValueCount = static_cast<size_t>(read.ValueCount);
      // Placed in the order the feeding walks; in reading order the read's
      // arrays serve as they are (the read outlives the computation's use).
      if (InReadingOrder) {
        fv.UV = read.Column && read.UV.empty() ? nullptr : read.UV.data();
        fv.Column = read.Column.get();
        if (fv.AllNumbers) fv.Numbers = read.NumberData();
      } else {
        read.EnsureUV(GoodCount);
        // Scattered writes, each place asked for a few records ahead; each
        // record's place is its own, so the blocks go to the workers.
        const int threads = Settings.ThreadsFor(GoodCount);
        auto scatter = [&](auto& ATo, const auto* AFrom) {
          ATo.resize(static_cast<size_t>(GoodCount));
          pvxForBlocks(GoodCount, threads, [&](int32_t ABegin, int32_t AEnd) {
            for (int32_t r = ABegin; r < AEnd; ++r) {
              if (r + pvxPrefetchDistance < AEnd)
                __builtin_prefetch(ATo.data() + FeedPositionOf[static_cast<size_t>(r + pvxPrefetchDistance)], 1);
              ATo[static_cast<size_t>(FeedPositionOf[static_cast<size_t>(r)])] = AFrom[static_cast<size_t>(r)];
            }
          });
        };
        scatter(fv.OwnUV, read.UV.data());
        fv.UV = fv.OwnUV.data();
        if (fv.AllNumbers) {
          scatter(fv.OwnNumbers, read.NumberData());
          fv.Numbers = fv.OwnNumbers.data();
        }
      }
      if (!Container->KeepsReadValues() && !InReadingOrder) {
        // Read once per computation: the reading order is not needed again.
        TpvxRecordNumbers().swap(read.UV);
        TpvxRecordDoubles().swap(read.Numbers);
      }
    }
    FieldOfMeasure[static_cast<size_t>(m)] = at;
  }
}

TpvxMeasuresContainer::TReadValues::TField& TMatrixComputation::ReadField(TpvxSliceField* f) {
  std::shared_ptr<TpvxMeasuresContainer::TReadValues>& kept =
      Container->KeepsReadValues() ? Container->ReadValuesKept() : OwnRead;
  // A kept read of other records is read again; this computation's own
  // read is of its records.
  if (kept && &kept != &OwnRead && (kept->Count != GoodCount || kept->RecordNumbers != RecordNumbers)) kept.reset();
  if (!kept) {
    kept = std::make_shared<TpvxMeasuresContainer::TReadValues>();
    // Compared by the next computation that may reuse what is kept; a
    // read of this computation alone needs no copy.
    if (&kept != &OwnRead) kept->RecordNumbers = RecordNumbers;
    kept->Count = GoodCount;
  }
  for (auto& one : kept->Fields)
    if (one.Field == f) return one;
  kept->Fields.emplace_back();
  TpvxMeasuresContainer::TReadValues::TField& read = kept->Fields.back();
  read.Field = f;
  read.Values = std::make_shared<std::vector<Variant>>();
  std::vector<Variant>& values = *read.Values;
  std::vector<uint8_t> known;
  // A cube field's index is read from the store's column of its top
  // field, through a table from that field's dictionary positions for a
  // sub-field.
  const TpvxSlotColumn* column = nullptr;
  // The cube's records in order: the store's numbers per record serve as
  // they are, kept with the column from one computation to the next.
  std::shared_ptr<const TpvxSlotColumn> shared;
  std::vector<int32_t> ofTop;
  if (auto* cf = dynamic_cast<TpvxCommonSliceCubeField*>(f); cf && cf->CubeField() && Slice->Cube()) {
    const TpvxCommonField* top = TpvxSourceHolder::TopFieldOf(cf->CubeField());
    TpvxBaseUniqueValues* d = top->Dictionary();
    if (d) d->EnsureIndexed();
    // A plain field of doubles, 32-bit or 64-bit integers or dates: the
    // numbers come by position from a table beside the column, and no
    // value of the dictionary need be made.
    const bool numbers = top == cf->CubeField() && d && dynamic_cast<const TpvxCommonUVField*>(top) &&
                         d->DataTypeProcessor() && ReadsAsNumbers(d->DataTypeProcessor()->ClassType());
    TpvxSourceHolder* holder = Slice->Cube()->SourceHolder();
    if (holder && numbers && FastPaths) {
      shared = holder->RecordNumbersColumn(top);
      column = shared.get();
    } else if (holder && (top == cf->CubeField() || d)) {
      column = holder->IndexColumn(top, numbers);
    }
    if (column && top != cf->CubeField()) {
      ofTop.resize(static_cast<size_t>(d->Count()));
      for (int32_t t = 0; t < d->Count(); ++t)
        ofTop[static_cast<size_t>(t)] = TpvxSourceHolder::IndexAtTopIndex(cf->CubeField(), t);
    }
  }
  // Any record without a number falls back to the reading by values below;
  // so does a field of 32-bit integers whose sums' types the numbers do
  // not tell (see NarrowSumsFollowTheirEnd).
  if (column && column->Numbers() && ofTop.empty() && GoodCount > 0 &&
      (column->NumberType() != varInteger || column->NarrowSumsFollowTheirEnd())) {
    read.NumberType = column->NumberType();
    if (shared && shared->RecordNumbers() && RecordNumbers.empty() && GoodCount <= shared->Count()) {
      read.Column = std::move(shared);
      read.AllNumbers = read.NumbersOnly = true;
      read.ValueCount = read.Column->NumberCount();
      return read;
    }
    read.UV.resize(static_cast<size_t>(GoodCount));
    const double* numbers = column->Numbers();
    // An empty slot and the null entry (the same code without one).
    const int32_t nullCode = column->NullPosition() + 1;
    read.Numbers.resize(static_cast<size_t>(GoodCount));
    // The numbers of some of the cube's records (a filter's): streamed
    // from the column's number per record where it has them, not looked
    // up by position in a dictionary of any size.
    const double* perRecord = shared && !RecordNumbers.empty() ? shared->RecordNumbers() : nullptr;
    // Each record's entries are its own: the blocks go to the workers.
    std::atomic<bool> all{true};
    pvxForBlocks(GoodCount, Settings.ThreadsFor(GoodCount), [&](int32_t AFrom, int32_t ATo) {
      const bool blockAll = column->Visit([&](const auto* ACodes) {
        for (int32_t r = AFrom; r < ATo && all.load(std::memory_order_relaxed); ++r) {
          const int32_t at = RecordNumbers.empty() ? r : RecordNumbers[static_cast<size_t>(r)];
          const int32_t code = ACodes[at];
          if (code == 0 || code == nullCode) return false;
          read.UV[static_cast<size_t>(r)] = code - 1;
          read.Numbers[static_cast<size_t>(r)] = perRecord ? perRecord[at] : numbers[code - 1];
        }
        return true;
      });
      if (!blockAll) all.store(false, std::memory_order_relaxed);
    });
    if (all) {
      read.AllNumbers = read.NumbersOnly = true;
      read.ValueCount = column->NumberCount();
      return read;
    }
    TpvxRecordDoubles().swap(read.Numbers);
  }
  // Read by values: numbers are doubles only.
  read.NumberType = varDouble;
  auto indexOf = [&](int32_t ARec) {
    if (!column) return f->GetUVIndexFromRec(ARec);
    const int32_t t = column->Code(ARec) - 1;
    if (ofTop.empty() || t < 0) return t;
    return static_cast<size_t>(t) < ofTop.size() ? ofTop[static_cast<size_t>(t)] : -1;
  };
  // In reading order: the records lie in that order.
  read.UV.resize(static_cast<size_t>(GoodCount));
  for (int32_t r = 0; r < GoodCount; ++r) {
    const int32_t uv = indexOf(RecordNumbers.empty() ? r : RecordNumbers[static_cast<size_t>(r)]);
    read.UV[static_cast<size_t>(r)] = uv;
    if (uv < 0) continue;
    if (static_cast<size_t>(uv) >= known.size()) {
      known.resize(static_cast<size_t>(uv) + 1, 0);
      values.resize(static_cast<size_t>(uv) + 1);
    }
    if (known[static_cast<size_t>(uv)]) continue;
    known[static_cast<size_t>(uv)] = 1;
    // The index is known: read the value by it, not the record again.
    values[static_cast<size_t>(uv)] = f->GetUVValue(uv);
  }
  read.AllNumbers = true;
  for (int32_t r = 0; r < GoodCount && read.AllNumbers; ++r) {
    const int32_t uv = read.UV[static_cast<size_t>(r)];
    read.AllNumbers = uv >= 0 && values[static_cast<size_t>(uv)].VType() == varDouble;
  }
  if (read.AllNumbers) {
    read.Numbers.resize(static_cast<size_t>(GoodCount));
    for (int32_t r = 0; r < GoodCount; ++r)
      read.Numbers[static_cast<size_t>(r)] =
          VariantAccess::Data(values[static_cast<size_t>(read.UV[static_cast<size_t>(r)])]).VDouble;
  }
  return read;
}
