#include "slice/pvxtopn.h"

#include <algorithm>

#include "cube/pvxcomputeworkers.h"
#include "cube/pvxfilters.h"
#include "foundation/pvxres.h"
#include "rtl/format.h"
#include "slice/pvxaggregates.h"
#include "slice/pvxaxis.h"
#include "slice/pvxcomputation.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxsourcetree.h"

namespace {

TpvxAxisContainer* AxisOf(const TpvxAxisField* AField) {
  TpvxCommonFieldsOfRegion* owner = AField ? AField->Owner() : nullptr;
  return owner ? dynamic_cast<TpvxAxisContainer*>(owner->Container()) : nullptr;
}

}  // namespace

// ------------------------------------------------------------- condition

TpvxTopNProcessor::TpvxTopNProcessor(TpvxAxisField* AAxisField) : FAxisField(AAxisField) {}

TpvxTopNProcessor::~TpvxTopNProcessor() {
  *FAlive = false;
  if (!FActive) return;
  if (TpvxTopNs* m = Manager()) m->ConditionDeactivated(this);
}

TpvxSlice* TpvxTopNProcessor::Slice() const { return FAxisField ? FAxisField->Slice() : nullptr; }

TpvxTopNs* TpvxTopNProcessor::Manager() const {
  TpvxSlice* s = Slice();
  return s ? s->TopNs() : nullptr;
}

template <class F>
void TpvxTopNProcessor::Changing(F&& ABody) {
  if (TpvxSlice* s = Slice())
    s->InBracket({chs_TopNChanged}, ABody);
  else
    ABody();
}

void TpvxTopNProcessor::SetMeasure(TpvxMeasureField* Value) {
  if (Value == FMeasure) return;
  Changing([&] { FMeasure = Value; });
}

void TpvxTopNProcessor::SetTopType(TpvxTopType Value) {
  if (Value == FTopType) return;
  Changing([&] { FTopType = Value; });
}

void TpvxTopNProcessor::SetTopCount(int32_t Value) {
  if (Value == FTopCount) return;
  Changing([&] { FTopCount = Value; });
}

void TpvxTopNProcessor::SetCreateOthers(bool Value) {
  if (Value == FCreateOthers) return;
  Changing([&] {
    TpvxTopNs* m = Manager();
    if (!Value && m) m->ClearTopN();
    FCreateOthers = Value;
    // A filtering condition that gathers others from now on leaves the
    // filtering mode, so the record maps are never read without one.
    if (Value && m) m->ConditionLeavesFilter(this);
  });
}

void TpvxTopNProcessor::SetActive(bool Value) {
  if (Value == FActive) return;
  Changing([&] {
    TpvxTopNs* m = Manager();
    if (!m) {
      FActive = Value;
      return;
    }
    if (Value) {
      // A filtering condition stays the only one: it clears all others,
      // and any other condition ends it.
      if (!FCreateOthers || m->AsFilter())
        m->ClearTopN();
      else if (TpvxAxisContainer* a = AxisOf(FAxisField))
        m->ClearTopNInAxis(a);
      FActive = true;
      m->ConditionActivated(this, !FCreateOthers);
    } else {
      FActive = false;
      m->ConditionDeactivated(this);
    }
  });
}

void TpvxTopNProcessor::Prepare() {
  TpvxSlice* s = Slice();
  TpvxFilterManager* fm = s ? s->FilterManager() : nullptr;
  SetCount(FActive && fm ? fm->GetGoodRecCount() : 0);
  std::vector<int32_t>().swap(FRankList);
}

void TpvxTopNProcessor::SetCount(int32_t ACount) {
  FList.Release();
  std::vector<uint8_t>().swap(FOthersOfLeaves);
  FCount = std::max<int32_t>(ACount, 0);
  if (FActive && FCount > 0)
    FList.Assign(static_cast<size_t>(FCount) / 8 + 1, 0);
  else
    FCount = 0;
}

void TpvxTopNProcessor::SetIsOther(int32_t ARecIndex, bool Value) {
  if (!PutOther(ARecIndex, Value)) return;
  if (TpvxTopNs* m = Manager()) m->RecordMarked(Value);
}

std::string TpvxTopNProcessor::GetAsString() const {
  const std::string dir = pvxResources()->Get(FTopType == ttMax ? "sTopMax" : "sTopMin");
  const std::string measure = FMeasure ? FMeasure->Caption() : std::string();
  const std::string field = FAxisField ? FAxisField->Caption() : std::string();
  return Format("%s %d %s / %s", {dir, FTopCount, measure, field});
}

// --------------------------------------------------------------- manager

void TpvxTopNs::EndFilter() {
  FAsFilter = false;
  FFilterTopN = nullptr;
}

void TpvxTopNs::ConditionActivated(TpvxTopNProcessor* AProc, bool AFiltering) {
  ++FActiveCount;
  if (!AFiltering) return;
  FAsFilter = true;
  FFilterTopN = AProc;
}

void TpvxTopNs::ConditionDeactivated(const TpvxTopNProcessor* AProc) {
  --FActiveCount;
  ConditionLeavesFilter(AProc);
}

void TpvxTopNs::ConditionLeavesFilter(const TpvxTopNProcessor* AProc) {
  if (FFilterTopN == AProc) EndFilter();
}

void TpvxTopNs::ReleaseMaps() {
  std::vector<int32_t>().swap(FGoodRecIndex);
  std::vector<int32_t>().swap(FGoodRecIndexReverse);
}

void TpvxTopNs::SetTopN(TpvxAxisField* ADimension, TpvxMeasureField* AMeasure, TpvxTopType ATopType, int32_t ATopCount,
                        bool ACreateOthers) {
  if (!ADimension) return;
  FSlice->InBracket({chs_TopNChanged}, [&] {
    if (!ACreateOthers || FAsFilter)
      ClearTopN();
    else if (TpvxAxisContainer* a = AxisOf(ADimension))
      ClearTopNInAxis(a);
    TpvxTopNProcessor* p = ADimension->TopNProcessor();
    p->SetMeasure(AMeasure);
    p->SetTopType(ATopType);
    p->SetTopCount(ATopCount);
    // Set directly: SetCreateOthers(False) would clear the conditions again.
    p->FCreateOthers = ACreateOthers;
    p->SetActive(true);
  });
}

std::vector<TpvxFieldsContainer*> TpvxTopNs::ConditionRegions() const {
  return {FSlice->XAxisContainer(), FSlice->YAxisContainer(), FSlice->PageContainer()};
}

void TpvxTopNs::ClearTopN() {
  if (FActiveCount < 1) return;
  FSlice->InBracket({chs_TopNChanged}, [&] {
    FStep = 0;
    // A condition with others stays on in the filter area: it goes off
    // there too, or it would come back with its field.
    for (TpvxFieldsContainer* a : ConditionRegions())
      for (int32_t i = 0; i < a->FieldCount(); ++i) a->Fields()->GetItem(i)->TopNProcessor()->SetActive(false);
    EndFilter();
    FActiveCount = 0;
    ReleaseMaps();
    FGoodRecCount = 0;
  });
}

void TpvxTopNs::ClearTopNInAxis(TpvxAxisContainer* AAxis) {
  if (FActiveCount < 1 || !AAxis) return;
  FSlice->InBracket({chs_TopNChanged}, [&] {
    FStep = 0;
    for (int32_t i = 0; i < AAxis->FieldCount(); ++i) AAxis->Fields()->GetItem(i)->TopNProcessor()->SetActive(false);
  });
}

void TpvxTopNs::MeasureDeleting(TpvxMeasureField* AMeasure) {
  bool any = false;
  FSlice->StartChange();
  TScopeExit stop([&] { FSlice->StopChange(any ? TpvxChangesInSlice{chs_TopNChanged} : TpvxChangesInSlice()); });
  // The filter area's conditions too: none may keep a deleted measure.
  for (TpvxFieldsContainer* a : ConditionRegions())
    for (int32_t i = 0; i < a->FieldCount(); ++i) {
      TpvxTopNProcessor* p = a->Fields()->GetItem(i)->TopNProcessor();
      if (p->FMeasure != AMeasure || !AMeasure) continue;
      any = any || p->FActive;
      if (FFilterTopN == p) EndFilter();
      p->SetActive(false);
      p->FMeasure = nullptr;
    }
}

void TpvxTopNs::Prepare() {
  for (TpvxAxisContainer* a : {FSlice->XAxisContainer(), FSlice->YAxisContainer()})
    for (int32_t i = 0; i < a->FieldCount(); ++i) a->Fields()->GetItem(i)->TopNProcessor()->Prepare();
  ++FGeneration;
  FStep = 0;
  ReleaseMaps();
  FGoodRecCount = 0;
}

bool TpvxTopNs::HasActiveIn(bool AX) const {
  TpvxAxisContainer* a = AX ? FSlice->XAxisContainer() : FSlice->YAxisContainer();
  for (int32_t i = 0; i < a->FieldCount(); ++i)
    if (a->Fields()->GetItem(i)->TopNProcessor()->Active()) return true;
  return false;
}

bool TpvxTopNs::GathersOthers(bool AX) const {
  TpvxAxisContainer* a = AX ? FSlice->XAxisContainer() : FSlice->YAxisContainer();
  TpvxAxisSourceTree* t = a->SourceTree();
  if (!t || !t->Filled()) return false;
  for (int16_t L = 0; L < t->LevelCount(); ++L)
    if (t->Level(L).TopNCheck) return true;
  return false;
}

void TpvxTopNs::Calculate() {
  FStep = 1;
  FGoodRecCount = 0;
  CalculateAxis(FSlice->XAxisContainer());
  CalculateAxis(FSlice->YAxisContainer());
  ReleaseMaps();
  if (!FAsFilter) return;
  // The maps come from the filtering condition alone; without one (it was
  // switched off behind the manager's back) every record is kept, so no
  // read leaves the maps.
  TpvxFilterManager* fm = FSlice->FilterManager();
  const int32_t good = fm ? fm->GetGoodRecCount() : 0;
  TpvxTopNProcessor* p = FFilterTopN && FFilterTopN->Active() ? FFilterTopN : nullptr;
  FGoodRecIndexReverse.assign(static_cast<size_t>(std::max(good, 0)), -1);
  FGoodRecIndex.reserve(static_cast<size_t>(std::max(good, 0)));
  for (int32_t r = 0; r < good; ++r) {
    if (p && (r >= p->Count() || p->GetIsOther(r))) continue;
    FGoodRecIndexReverse[static_cast<size_t>(r)] = static_cast<int32_t>(FGoodRecIndex.size());
    FGoodRecIndex.push_back(r);
  }
  FGoodRecCount = static_cast<int32_t>(FGoodRecIndex.size());
}

void TpvxTopNs::CalculateAxis(TpvxAxisContainer* AAxis) {
  for (int32_t i = 0; i < AAxis->FieldCount(); ++i) {
    TpvxTopNProcessor* p = AAxis->Fields()->GetItem(i)->TopNProcessor();
    if (p->Active()) CalculateProcessor(AAxis, static_cast<int16_t>(i), p);
  }
}

void TpvxTopNs::CalculateProcessor(TpvxAxisContainer* AAxis, int16_t AFieldIndex, TpvxTopNProcessor* AProc) {
  // Every record starts as other.
  AProc->FList.Fill(0xFF);
  std::vector<uint8_t>().swap(AProc->FOthersOfLeaves);
  const TpvxAxisTree& tree = AAxis->AxisTree();
  const TpvxAxisSourceTree* source = AAxis->SourceTree();
  const TpvxMeasuresContainer* mc = FSlice->MeasuresContainer();
  if (!tree.Built() || !source || !source->Filled()) return;
  // The level that shows the field (its first, for a grouped field).
  int16_t level = -1;
  for (int16_t L = 0; L < source->LevelCount() && L < tree.LevelCount(); ++L)
    if (source->FieldIndexOfLevel(L) == AFieldIndex) {
      level = L;
      break;
    }
  if (level < 0) return;
  const TpvxAxisTreeLevel& tl = tree.Level(level);
  AProc->FRankList.assign(static_cast<size_t>(tl.Count), 0);
  const int16_t measure = AProc->FMeasure ? mc->MeasureFields()->GetIndexOf(AProc->FMeasure) : int16_t(-1);
  if (measure < 0 || mc->IsCleared() || AProc->FTopCount <= 0) return;
  const bool onBase = mc->BaseAxisIsX() == AAxis->IsX();

  // Each member's cell against the other axis' grand total, ranked among
  // the members of its parent.
  struct TItem {
    Variant Value;
    int32_t Node;
  };
  std::vector<TItem> group;
  auto rankGroup = [&] {
    if (group.empty()) return;
    std::stable_sort(group.begin(), group.end(),
                     [](const TItem& A, const TItem& B) { return VariantCompareNotNull(A.Value, B.Value) < 0; });
    const int32_t n = static_cast<int32_t>(group.size());
    int32_t rank = 0;
    for (int32_t k = 0; k < n; ++k) {
      const int32_t at = AProc->FTopType == ttMax ? n - 1 - k : k;
      const int32_t prev = AProc->FTopType == ttMax ? at + 1 : at - 1;
      if (k == 0 ||
          VariantCompareNotNull(group[static_cast<size_t>(at)].Value, group[static_cast<size_t>(prev)].Value) != 0)
        ++rank;
      if (rank > AProc->FTopCount) break;
      AProc->FRankList[static_cast<size_t>(group[static_cast<size_t>(at)].Node)] = rank;
    }
    group.clear();
  };
  int32_t parent = -2;
  for (int32_t j = 0; j < tl.Count; ++j) {
    const TpvxMeasureValue* slot =
        onBase ? mc->GetCells(level, -1, j, 0, measure) : mc->GetCells(-1, level, 0, j, measure);
    if (!slot) continue;
    Variant v = mc->CellValue(slot, measure);
    // A member without a value falls outside the top.
    if (v.IsEmptyOrNull()) continue;
    const int32_t p = tl.Nodes[static_cast<size_t>(j)].IndParent;
    if (p != parent) {
      rankGroup();
      parent = p;
    }
    group.push_back({std::move(v), j});
  }
  rankGroup();

  // The records of the top members are no others. A member's records are
  // those under its source node: a contiguous run of the last level.
  TpvxFilterManager* fm = FSlice->FilterManager();
  const int16_t last = static_cast<int16_t>(source->LevelCount() - 1);
  // Every record passing and its leaf kept: the records are read front to
  // back, a byte of bits at a time, against the leaves of the top members.
  const int32_t* leafOf = source->LeafOfRecords();
  const bool byLeaf = leafOf && (!fm || !fm->HasGoodIndexes()) && FSlice->ComputeSettings().FastPaths;
  std::vector<uint8_t> topLeaf(byLeaf ? source->Level(last).Index.size() : 0, 0);
  if (!byLeaf) AAxis->WritePendingRecords();
  for (int32_t j = 0; j < tl.Count; ++j) {
    if (AProc->FRankList[static_cast<size_t>(j)] <= 0) continue;
    int32_t lo = tl.Nodes[static_cast<size_t>(j)].SSelfNode, hi = lo + 1;
    for (int16_t L = static_cast<int16_t>(level + 1); L <= last && lo < hi; ++L) {
      const std::vector<int32_t>& parents = source->Level(L).Parent;
      lo = static_cast<int32_t>(std::lower_bound(parents.begin(), parents.end(), lo) - parents.begin());
      hi = static_cast<int32_t>(std::lower_bound(parents.begin(), parents.end(), hi) - parents.begin());
    }
    if (lo >= hi) continue;
    if (byLeaf) {
      std::fill(topLeaf.begin() + lo, topLeaf.begin() + hi, uint8_t(1));
      continue;
    }
    // Counted once per member, not per record: a member's records can be
    // many.
    int32_t cleared = 0;
    for (const int32_t* r = source->RecordsBegin(lo); r != source->RecordsEnd(hi - 1); ++r)
      cleared += AProc->PutOther(fm ? fm->GetGoodIndex(*r) : *r, false);
    FGoodRecCount += cleared;
  }
  if (!byLeaf) return;
  // Each bit starts set: a record of a top member clears its own.
  // Blocks of records on the workers: a block is a whole number of bytes
  // of bits, each block counts its own kept records.
  static_assert(pvxComputeBlock % TpvxBitVector::UnitBits == 0);
  const int32_t n = std::min(AProc->FCount, source->FullRecordCount());
  const uint8_t* top = topLeaf.data();
  TpvxBitVector& bits = AProc->FList;
  const int32_t blocks = (n + pvxComputeBlock - 1) / pvxComputeBlock;
  std::vector<int32_t> keptOf(static_cast<size_t>(blocks), 0);
  pvxRunTasks(blocks, FSlice->ComputeSettings().ThreadsFor(n), [&](int32_t ABlock, int) {
    const int32_t from = ABlock * pvxComputeBlock, to = std::min(n, from + pvxComputeBlock);
    int32_t kept = 0;
    int32_t r = from;
    for (; r + 8 <= to; r += 8) {
      unsigned in = 0;
      for (int k = 0; k < 8; ++k) {
        in |= static_cast<unsigned>(top[leafOf[r + k]]) << k;
        kept += top[leafOf[r + k]];
      }
      bits.Byte(static_cast<size_t>(r) / TpvxBitVector::UnitBits) = static_cast<uint8_t>(~in);
    }
    // The tail's bits are the last block's alone.
    for (; r < to; ++r) kept += AProc->PutOther(r, top[leafOf[r]] == 0);
    keptOf[static_cast<size_t>(ABlock)] = kept;
  });
  for (const int32_t k : keptOf) FGoodRecCount += k;
  // Every record marked by its leaf: the refill of the tree reads the
  // leaves' marks instead of each record's bit.
  if (n == AProc->FCount && n == source->FullRecordCount()) {
    AProc->FOthersOfLeaves.resize(topLeaf.size());
    for (size_t leaf = 0; leaf < topLeaf.size(); ++leaf) AProc->FOthersOfLeaves[leaf] = topLeaf[leaf] ? 0 : 1;
  }
}

std::unique_ptr<TpvxTree> TpvxTopNs::BuildTree() const {
  auto tree = std::make_unique<TpvxTree>();
  for (TpvxAxisContainer* a : {FSlice->XAxisContainer(), FSlice->YAxisContainer()})
    for (int32_t i = 0; i < a->FieldCount(); ++i) {
      TpvxTopNProcessor* p = a->Fields()->GetItem(i)->TopNProcessor();
      if (p->Active()) tree->AddChild(nullptr)->Data = p;
    }
  return tree;
}
