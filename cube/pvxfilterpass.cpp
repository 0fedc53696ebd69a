// The record pass of the filter manager read as tables. Every record slot
// refers to an entry of its top-level field's dictionary, and a field
// filter's verdict depends only on that entry, so the verdicts are worked
// out once per entry; the pass over the records is then a look-up per slot,
// with no call per record. The availability marks are made later from the
// per-record verdicts, one field at a time, when first read.
//
// The verdicts and marks are those of the record-by-record pass: a record
// is rejected when any filtered array rejects it; a value of an array is
// available when a record carrying it passes everything except, at most,
// that array itself.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cube/pvxcomputeworkers.h"
#include "cube/pvxcubefields.h"
#include "cube/pvxfilters.h"
#include "cube/pvxsourceholder.h"
#include "cube/pvxuniquevalues.h"

namespace {

// One record slot that the pass's verdicts read: its top-level field's
// entry count (the null slot reads as that count) and per entry the
// verdict code: 0 no testing array rejects it, u + 1 exactly array u does,
// 255 two or more do.
struct TSlot {
  int32_t Slot = 0;
  int32_t Count = 0;
  std::vector<uint8_t> Code;
  const TpvxCommonField* Top = nullptr;
};

constexpr uint8_t kManyRejected = 255;

// A filter that tests records in the record-by-record pass: its array when
// it has excluded values, then its nested filters that have.
void GatherTesting(TpvxCubeFieldFilter* F, std::vector<TpvxNewFilterArray*>& AUnits) {
  if (F->NewFilterArray()->FilterCount() > 0) AUnits.push_back(F->NewFilterArray());
  TpvxCubeFieldFilters* nested = F->CubeFieldFilters();
  for (int32_t i = 0; i < nested->Count(); ++i)
    if (nested->GetItem(i)->CountFilteredFields() > 0) GatherTesting(nested->GetItem(i), AUnits);
}

// The top-level field whose record slot holds the array's values, with its
// dictionary indexed; nil when the store has no such slot.
const TpvxCommonField* SlotField(const TpvxNewFilterArray* A, const TpvxSourceHolder* ASH) {
  const TpvxCommonField* field = A->CubeFieldFilter() ? A->CubeFieldFilter()->Field() : nullptr;
  const TpvxCommonField* top = field ? TpvxSourceHolder::TopFieldOf(field) : nullptr;
  TpvxBaseUniqueValues* d = top ? top->Dictionary() : nullptr;
  if (!d || top->Index() < 0 || top->Index() >= ASH->BaseFieldsCount()) return nullptr;
  d->EnsureIndexed();
  return top;
}

}  // namespace

bool TpvxFilterManager::CalcFilterByTables(TpvxUVFilter* AUV, std::vector<uint8_t>& ARejected, int AWorkers) {
  TpvxSourceHolder* sh = FSourceHolder;
  if (!sh || FRecCount < 0) return false;
  for (int32_t i = 1; i < FFilters->Count(); ++i) {
    TpvxFilter* f = FFilters->GetItem(i);
    if (f->Active() && !f->RejectsNone()) return false;
  }

  // The testing arrays. With availability marks a filtered field's own
  // array always tests and its nested filters test as one each; a filter
  // nested two deep would make a single failing test stand for several
  // arrays, which only the record-by-record pass tells apart.
  std::vector<TpvxNewFilterArray*> units;
  if (AUV->Active()) {
    if (FOnlyAvailableSupport) {
      for (TpvxCubeFieldFilter* f : AUV->FPassFiltered) {
        units.push_back(f->NewFilterArray());
        TpvxCubeFieldFilters* nested = f->CubeFieldFilters();
        for (int32_t i = 0; i < nested->Count(); ++i) {
          TpvxCubeFieldFilter* n = nested->GetItem(i);
          TpvxCubeFieldFilters* deeper = n->CubeFieldFilters();
          for (int32_t j = 0; j < deeper->Count(); ++j)
            if (deeper->GetItem(j)->CountFilteredFields() > 0) return false;
          if (n->NewFilterArray()->FilterCount() > 0) units.push_back(n->NewFilterArray());
        }
      }
    } else {
      for (TpvxCubeFieldFilter* f : AUV->FPassFiltered) GatherTesting(f, units);
    }
  }
  if (units.size() >= kManyRejected) return false;

  // Each entry's verdict; the array reads the null slot as -1, and so does
  // a sub-field whose value the entry does not reach.
  std::vector<TSlot> slots;
  for (size_t u = 0; u < units.size(); ++u) {
    const TpvxCommonField* top = SlotField(units[u], sh);
    if (!top) return false;
    TSlot* s = nullptr;
    for (TSlot& o : slots)
      if (o.Slot == top->Index()) s = &o;
    if (!s) {
      slots.emplace_back();
      s = &slots.back();
      s->Slot = top->Index();
      s->Top = top;
      s->Count = top->Dictionary()->Count();
      s->Code.assign(static_cast<size_t>(s->Count) + 1, 0);
    }
    const TpvxCommonField* field = units[u]->CubeFieldFilter()->Field();
    for (int32_t t = 0; t <= s->Count; ++t) {
      int32_t v = t == s->Count ? -1 : TpvxSourceHolder::IndexAtTopIndex(field, t);
      if (units[u]->GetFilter(v)) continue;
      uint8_t& c = s->Code[static_cast<size_t>(t)];
      c = c == 0 ? static_cast<uint8_t>(u + 1) : kManyRejected;
    }
  }
  // Slots whose every entry passes decide nothing.
  std::vector<const TSlot*> read;
  for (const TSlot& s : slots)
    for (uint8_t c : s.Code)
      if (c != 0) {
        read.push_back(&s);
        break;
      }

  // A slot at a time, from the store's column of the slot: per column
  // code (position plus one, 0 for the null slot) its verdict.
  ARejected.assign(static_cast<size_t>(FRecCount), 0);
  uint8_t* out = ARejected.data();
  std::vector<uint8_t> byCode;
  std::vector<const TpvxCommonField*> tops;
  for (const TSlot* s : read) tops.push_back(s->Top);
  const std::vector<const TpvxSlotColumn*> columns = sh->IndexColumns(tops);
  for (size_t k = 0; k < read.size(); ++k) {
    const TSlot* s = read[k];
    const TpvxSlotColumn* column = columns[k];
    // An entry outside its dictionary: the store and the fields disagree,
    // a case for the careful pass.
    if (!column || column->Outside() || column->Count() < FRecCount) return false;
    byCode.assign(s->Code.size(), 0);
    byCode[0] = s->Code[static_cast<size_t>(s->Count)];
    std::copy(s->Code.begin(), s->Code.end() - 1, byCode.begin() + 1);
    const uint8_t* verdictOf = byCode.data();
    // Each record's verdict is its own: the blocks go to the workers.
    column->Visit([&](const auto* ACodes) {
      pvxForBlocks(FRecCount, pvxComputeThreadsFor(FRecCount, AWorkers), [&](int32_t AFrom, int32_t ATo) {
        // Without a branch on the verdict: a code joins the record's
        // verdict as the first rejecting array's, or as many.
        for (int32_t r = AFrom; r < ATo; ++r) {
          const uint8_t c = verdictOf[ACodes[r]], o = out[r];
          const uint8_t takes = static_cast<uint8_t>(-static_cast<int>(c != 0));
          const uint8_t joined = static_cast<uint8_t>(static_cast<uint8_t>(-static_cast<int>(o != 0)) | c);
          out[r] = static_cast<uint8_t>((takes & joined) | (~takes & o));
        }
      });
    });
  }

  // The marks wait until they are read.
  if (FOnlyAvailableSupport)
    for (TpvxNewFilterArray* a : AUV->FPassArrays) {
      if (a->AvailableComplete()) continue;
      int32_t unit = -1;
      for (size_t u = 0; u < units.size(); ++u)
        if (units[u] == a) unit = static_cast<int32_t>(u);
      a->SetAvailablePending(unit);
    }
  return true;
}

void TpvxFilterManager::MakeAvailableMarks(TpvxNewFilterArray* AArray, int32_t AUnit) {
  TpvxSourceHolder* sh = FSourceHolder;
  if (!sh || !AArray) return;
  const TpvxCommonField* top = SlotField(AArray, sh);
  if (!top) return;
  const TpvxCommonField* field = AArray->CubeFieldFilter()->Field();
  const int32_t count = top->Dictionary()->Count();
  const uint8_t own = AUnit >= 0 ? static_cast<uint8_t>(AUnit + 1) : 0;
  const int32_t n = std::min(static_cast<int32_t>(FRecVerdicts.size()), sh->RecordsCount());
  std::vector<uint8_t> seen(static_cast<size_t>(count), 0);
  int32_t unseen = count;
  const TpvxSlotColumn* column = sh->IndexColumn(top);
  for (int32_t r = 0; r < n && unseen > 0; ++r) {
    uint8_t v = FRecVerdicts[static_cast<size_t>(r)];
    if (v != 0 && v != own) continue;
    const int32_t t = column->Code(r) - 1;
    if (t < 0 || t >= count) continue;
    uint8_t& s = seen[static_cast<size_t>(t)];
    if (!s) {
      s = 1;
      --unseen;
    }
  }
  for (int32_t t = 0; t < count; ++t)
    if (seen[static_cast<size_t>(t)]) AArray->SetAvailable(TpvxSourceHolder::IndexAtTopIndex(field, t));
}
