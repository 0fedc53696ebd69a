#include "cube/pvxsourceholder.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "cube/pvxcubefields.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxstreams.h"
#include "rtl/dateutils.h"
#include "rtl/exceptions.h"
#include "rtl/hugeblocks.h"
#include "rtl/scopeguard.h"

namespace {

constexpr int32_t kRecordStep = 10000;

// Slabs of 1 MB or more are huge blocks of their own (see FreeSlab).
constexpr size_t kMappedFrom = size_t(1) << 20;
constexpr size_t kPage = 4096;

size_t PageRound(size_t ABytes) { return (ABytes + kPage - 1) & ~(kPage - 1); }

// A growing slab maps room for four times its need, and at least this
// much: it then grows in place, with no copy, and its pages stay huge
// pages (a moved mapping loses their alignment). The room costs address
// space only until records are written into it.
constexpr size_t kGrowthRoom = size_t(256) << 20;

size_t SlabBytes(int64_t ARecords, int32_t AFields) {
  return static_cast<size_t>(ARecords) * static_cast<size_t>(AFields > 0 ? AFields : 0) * sizeof(PpvxCommonUV);
}

// A slab is a huge block of AMapped bytes, or a heap block when AMapped is 0.
void FreeSlab(void* P, size_t AMapped) {
  if (!P) return;
  if (AMapped)
    UnmapHugeBlock(P, AMapped);
  else
    std::free(P);
}

// A new slab of ABytes (undefined bytes when on the heap, zero when mapped).
void* NewSlab(size_t ABytes, size_t& AMapped) {
  AMapped = 0;
  if (ABytes == 0) return nullptr;
  void* p;
  if (ABytes < kMappedFrom) {
    p = std::malloc(ABytes);
  } else {
    p = MapHugeBlock(ABytes);
    AMapped = HugeBlockSize(ABytes);
  }
  if (!p) throw EOutOfMemory("Out of memory");
  return p;
}

// Takes in the pages of bytes AFrom up to ATo of a mapped slab for writing
// in one call (one fault per page otherwise); false where the kernel lacks
// the call.
bool PopulateBytes(void* ASlab, size_t AFrom, size_t ATo) {
#ifdef MADV_POPULATE_WRITE
  const size_t from = AFrom & ~(kPage - 1);
  return ATo <= from || madvise(static_cast<char*>(ASlab) + from, PageRound(ATo) - from, MADV_POPULATE_WRITE) == 0;
#else
  (void)ASlab;
  (void)AFrom;
  (void)ATo;
  return false;
#endif
}

}  // namespace

void TpvxSourceHolder::ResizeSlab(size_t AOld, size_t ANew, bool AGrowing) {
  if (ANew == 0) {
    FreeSlab(FSlab, FMapped);
    FSlab = nullptr;
    FMapped = 0;
    return;
  }
  if (FMapped && ANew <= FMapped) {
    // In place: growing takes room mapped already, shrinking gives back
    // the whole units past the end.
    if (!AGrowing) FMapped = TrimHugeBlock(FSlab, FMapped, ANew);
    return;
  }
  if (!FMapped && ANew < kMappedFrom) {
    void* q = std::realloc(FSlab, ANew);
    if (!q) throw EOutOfMemory("Out of memory");
    FSlab = static_cast<PpvxCUVArray>(q);
    return;
  }
  size_t mapped = 0;
  void* q = nullptr;
  if (AGrowing && ANew >= kMappedFrom) {
    const size_t room = std::max(kGrowthRoom, ANew > SIZE_MAX / 4 ? ANew : ANew * 4);
    q = MapHugeBlock(room);
    if (q) mapped = HugeBlockSize(room);
  }
  if (!q) q = NewSlab(ANew, mapped);
  if (FSlab) std::memcpy(q, FSlab, std::min(AOld, ANew));
  FreeSlab(FSlab, FMapped);
  FSlab = static_cast<PpvxCUVArray>(q);
  FMapped = mapped;
}

TpvxSourceHolder::TpvxSourceHolder(IpvxCube* ACube) : FCube(ACube) {
  if (ACube && ACube->GetCubeFields()) FBaseFieldsCount = ACube->GetCubeFields()->Count();
}

TpvxSourceHolder::~TpvxSourceHolder() { FreeSlab(FSlab, FMapped); }

void TpvxSourceHolder::SetCapacity(int32_t ACapacity) {
  if (ACapacity < FRecordsCount) ACapacity = FRecordsCount;
  int64_t slots = static_cast<int64_t>(ACapacity) * FBaseFieldsCount;
  if (slots == 0) {
    ResizeSlab(0, 0, false);
    FAllocated = 0;
  } else {
    // The capacity grows in steps, the slab behind it geometrically while
    // it grows: a step-wise realloc would copy the whole slab every step
    // once other blocks sit behind it. Shrinking (the trim after a load)
    // fits it exactly.
    int32_t alloc = FAllocated;
    if (ACapacity > FCapacity) {
      if (ACapacity > FAllocated)
        alloc = static_cast<int32_t>(
            std::min<int64_t>(INT32_MAX, std::max<int64_t>(ACapacity, FAllocated + FAllocated / 2LL)));
    } else {
      alloc = ACapacity;
    }
    if (alloc != FAllocated || !FSlab) {
      ResizeSlab(FSlab ? SlabBytes(FAllocated, FBaseFieldsCount) : 0, SlabBytes(alloc, FBaseFieldsCount),
                 alloc > FAllocated);
      FAllocated = alloc;
    }
  }
  FCapacity = ACapacity;
}

PpvxCUVArray TpvxSourceHolder::AddRecord() {
  if (!FColumns.empty()) SlotsChanged();
  if (FRecordsCount >= FCapacity) SetCapacity(FCapacity + kRecordStep);
  if (FRecordsCount >= FPopulated) PopulateAhead();
  PpvxCUVArray rec = GetSourceRec(FRecordsCount);
  for (int32_t j = 0; j < FBaseFieldsCount; ++j) rec[j] = nullptr;
  ++FRecordsCount;
  return rec;
}

void TpvxSourceHolder::PopulateAhead() {
  // A mapped slab filled record by record would take one page fault per
  // page; asking for the next few megabytes in one call is far cheaper.
  // Kernels without the call fault page by page as before.
  const size_t bytes = SlabBytes(FAllocated, FBaseFieldsCount);
  const size_t rec = SlabBytes(1, FBaseFieldsCount);
  if (FPopulated > FAllocated) FPopulated = FAllocated;
  if (!FMapped || rec == 0 || FPopulated >= FAllocated) {
    FPopulated = FAllocated;
    return;
  }
  constexpr size_t kAhead = size_t(4) << 20;
  const size_t from = SlabBytes(FRecordsCount, FBaseFieldsCount) & ~(kPage - 1);
  const size_t to = std::min(bytes, PageRound(from + kAhead));
  if (!PopulateBytes(FSlab, from, to)) {
    FPopulated = INT32_MAX;
    return;
  }
  FPopulated = static_cast<int32_t>(std::min<size_t>(to / rec, static_cast<size_t>(FAllocated)));
}

void TpvxSourceHolder::AddRecords(int32_t ACount, bool AClear) {
  if (ACount <= 0) return;
  if (static_cast<int64_t>(FRecordsCount) + ACount > INT32_MAX) throw EOutOfMemory("Too many records");
  SlotsChanged();
  if (FRecordsCount + ACount > FCapacity) SetCapacity(FCapacity + std::max(ACount, kRecordStep));
  if (FBaseFieldsCount > 0 && AClear)
    std::memset(GetSourceRec(FRecordsCount), 0,
                static_cast<size_t>(ACount) * static_cast<size_t>(FBaseFieldsCount) * sizeof(PpvxCommonUV));
  FRecordsCount += ACount;
}

bool TpvxSourceHolder::PopulateRecords(int32_t AFrom, int32_t ATo) const {
  if (!FMapped || AFrom < 0 || ATo > FCapacity) return false;
  return PopulateBytes(FSlab, SlabBytes(AFrom, FBaseFieldsCount), SlabBytes(ATo, FBaseFieldsCount));
}

void TpvxSourceHolder::Reserve(int32_t ACount) {
  if (ACount <= 0 || static_cast<int64_t>(FRecordsCount) + ACount > INT32_MAX) return;
  if (FRecordsCount + ACount > FCapacity) SetCapacity(FRecordsCount + ACount);
}

template <class F>
void TpvxSourceHolder::Restride(int32_t ANewCount, F MapSlot) {
  SlotsChanged();
  const size_t bytes = SlabBytes(FCapacity, ANewCount);
  size_t mapped = 0;
  auto* slab = static_cast<PpvxCUVArray>(NewSlab(bytes, mapped));
  if (slab && !mapped) std::memset(slab, 0, bytes);
  for (int32_t r = 0; r < FRecordsCount; ++r) {
    PpvxCUVArray src = GetSourceRec(r);
    PpvxCUVArray dst = slab + static_cast<int64_t>(r) * ANewCount;
    for (int32_t j = 0; j < FBaseFieldsCount; ++j) {
      int32_t k = MapSlot(j);
      if (k >= 0) dst[k] = src[j];
    }
  }
  FreeSlab(FSlab, FMapped);
  FSlab = slab;
  FMapped = mapped;
  FAllocated = slab ? FCapacity : 0;
  FBaseFieldsCount = ANewCount;
}

void TpvxSourceHolder::AddField(int32_t AIndex) {
  if (AIndex > FBaseFieldsCount) AIndex = FBaseFieldsCount;
  if (AIndex < 0) AIndex = 0;
  Restride(FBaseFieldsCount + 1, [AIndex](int32_t j) { return j < AIndex ? j : j + 1; });
}

void TpvxSourceHolder::AddFields(int32_t ACount) {
  if (ACount <= 0) return;
  Restride(FBaseFieldsCount + ACount, [](int32_t j) { return j; });
}

void TpvxSourceHolder::DeleteField(int32_t AIndex) {
  if (AIndex < 0 || AIndex >= FBaseFieldsCount) return;
  Restride(FBaseFieldsCount - 1, [AIndex](int32_t j) { return j < AIndex ? j : (j == AIndex ? -1 : j - 1); });
}

void TpvxSourceHolder::Recapacity() { SetCapacity(FRecordsCount); }

const TpvxCommonField* TpvxSourceHolder::TopFieldOf(const TpvxCommonField* AField) {
  return AField->Level() == 0 ? AField : AField->MasterFieldsMap()[0];
}

int32_t TpvxSourceHolder::IndexAtTopIndex(const TpvxCommonField* AField, int32_t ATopIndex) {
  int32_t pos = ATopIndex;
  if (AField->Level() == 0 || pos < 0) return pos;
  const auto& map = AField->MasterFieldsMap();
  for (size_t i = 1; i < map.size() && pos >= 0; ++i) pos = map[i]->GetIndexAtMasterUVIndex(pos);
  return pos >= 0 ? AField->GetIndexAtMasterUVIndex(pos) : -1;
}

int32_t TpvxSourceHolder::GetUniqueValueIndex(int32_t ARow, const TpvxCommonField* AField) const {
  const TpvxCommonField* top = TopFieldOf(AField);
  PpvxCommonUV uv = GetSourceRec(ARow)[top->Index()];
  if (!uv) return -1;
  if (TpvxBaseUniqueValues* d = top->Dictionary()) d->EnsureIndexed();
  return IndexAtTopIndex(AField, uv->Index);
}

void TpvxSourceHolder::SlotsChanged() {
  std::lock_guard<std::mutex> lock(FColumnsLock);
  FColumns.clear();
}

std::vector<const TpvxSlotColumn*> TpvxSourceHolder::IndexColumns(const std::vector<const TpvxCommonField*>& ATops) {
  std::vector<const TpvxSlotColumn*> out(ATops.size(), nullptr);
  std::vector<TpvxBaseUniqueValues*> dicts(ATops.size(), nullptr);
  for (size_t i = 0; i < ATops.size(); ++i)
    if (ATops[i])
      if ((dicts[i] = ATops[i]->Dictionary())) dicts[i]->EnsureIndexed();
  std::lock_guard<std::mutex> lock(FColumnsLock);
  if (FColumns.size() < static_cast<size_t>(FBaseFieldsCount)) FColumns.resize(static_cast<size_t>(FBaseFieldsCount));
  // The columns to read, each with the largest code it may hold.
  struct TRead {
    TpvxSlotColumn* Column;
    int32_t Slot;
    int64_t Top;
  };
  std::vector<TRead> reads;
  for (size_t i = 0; i < ATops.size(); ++i) {
    const TpvxCommonField* field = ATops[i];
    // A sub-field has no slot of its own: its readers map the top field's.
    if (!field || field->Level() != 0 || field->Index() < 0 || field->Index() >= FBaseFieldsCount) continue;
    const int32_t slot = field->Index();
    TpvxBaseUniqueValues* d = dicts[i];
    std::shared_ptr<TpvxSlotColumn>& kept = FColumns[static_cast<size_t>(slot)];
    out[i] = kept.get();
    bool reading = false;
    for (const TRead& rd : reads) reading = reading || rd.Slot == slot;
    // Without a dictionary nothing tells when the entries' positions
    // change: such a column is read afresh on every request.
    if (reading || (kept && d && kept->FDictionary == d && kept->FDictionaryStamp == d->PositionsStamp() &&
                    kept->FCount == FRecordsCount))
      continue;
    // Someone may still hold the old one.
    kept = std::make_shared<TpvxSlotColumn>();
    TpvxSlotColumn& c = *kept;
    out[i] = &c;
    c.FDictionary = d;
    c.FDictionaryStamp = d ? d->PositionsStamp() : 0;
    c.FCount = FRecordsCount;
    c.FNullPosition = d && d->HasNull() && d->NullValue() ? d->NullValue()->Index : -1;
    c.FOutside = false;
    // The widest code is the dictionary's size; without a dictionary the
    // entries tell.
    int64_t top = 0;
    if (d) {
      top = d->Count();
    } else {
      for (int32_t r = 0; r < FRecordsCount; ++r)
        if (const TpvxCommonUV* e = GetSourceRec(r)[slot]) top = std::max<int64_t>(top, int64_t(e->Index) + 1);
    }
    c.FWidth = top < 0xFF ? 1 : (top < 0xFFFF ? 2 : 4);
    std::vector<uint8_t>().swap(c.FData);
    c.FData.resize(static_cast<size_t>(FRecordsCount) * static_cast<size_t>(c.FWidth));
    reads.push_back({&c, slot, top});
  }
  // One pass over the records for all of them, a block of records at a
  // time, so each record's row is fetched once.
  constexpr int32_t kBlock = 4096;
  const size_t stride = static_cast<size_t>(FBaseFieldsCount);
  for (int32_t r0 = 0; r0 < FRecordsCount && !reads.empty(); r0 += kBlock) {
    const int32_t r1 = std::min(FRecordsCount, r0 + kBlock);
    for (TRead& rd : reads) {
      auto fill = [&](auto* ACodes) {
        using T = std::remove_pointer_t<decltype(ACodes)>;
        const PpvxCommonUV* at = FSlab + static_cast<size_t>(r0) * stride + static_cast<size_t>(rd.Slot);
        bool outside = false;
        for (int32_t r = r0; r < r1; ++r, at += stride) {
          const TpvxCommonUV* e = *at;
          T code = 0;
          if (e) {
            if (static_cast<uint64_t>(static_cast<uint32_t>(e->Index)) < static_cast<uint64_t>(rd.Top))
              code = static_cast<T>(e->Index + 1);
            else
              outside = true;
          }
          ACodes[r] = code;
        }
        if (outside) rd.Column->FOutside = true;
      };
      uint8_t* data = rd.Column->FData.data();
      if (rd.Column->FWidth == 1)
        fill(data);
      else if (rd.Column->FWidth == 2)
        fill(reinterpret_cast<uint16_t*>(data));
      else
        fill(reinterpret_cast<int32_t*>(data));
    }
  }
  return out;
}

const TpvxSlotColumn* TpvxSourceHolder::IndexColumn(const TpvxCommonField* ATop, bool ANumbers) {
  const TpvxSlotColumn* found = IndexColumns({ATop})[0];
  if (!found || !ANumbers) return found;
  std::lock_guard<std::mutex> lock(FColumnsLock);
  TpvxSlotColumn& c = *FColumns[static_cast<size_t>(ATop->Index())];
  TpvxBaseUniqueValues* d = ATop->Dictionary();
  if (!c.FNumbersRead) {
    c.FNumbersRead = true;
    ReadNumbers(c, d);
  }
  return &c;
}

void TpvxSourceHolder::ReadNumbers(TpvxSlotColumn& AColumn, TpvxBaseUniqueValues* ADictionary) {
  TpvxDataTypeProcessor* p = ADictionary ? ADictionary->DataTypeProcessor() : nullptr;
  if (!p || ADictionary->Count() == 0) return;
  // Each kind's value as a double (an integer kind: and its magnitude).
  const auto kind = p->ClassType();
  std::vector<double>& out = AColumn.FNumbers;
  const size_t n = static_cast<size_t>(ADictionary->Count());
  auto each = [&](auto AToDouble) {
    out.resize(n);
    for (size_t i = 0; i < n; ++i)
      out[i] = AToDouble(TpvxFixedDTP::ValuePtr(ADictionary->List()[static_cast<int32_t>(i)]));
  };
  auto load = [](const void* A, auto AType) {
    decltype(AType) v;
    std::memcpy(&v, A, sizeof v);
    return v;
  };
  if (kind == TpvxDoubleDTP::Class()) {
    each([&](const void* A) { return load(A, 0.0); });
    AColumn.FNumberType = varDouble;
  } else if (kind == TpvxDateTimeDTP::Class()) {
    each([&](const void* A) { return load(A, 0.0); });
    AColumn.FNumberType = varDate;
  } else if (kind == TpvxDateDTP::Class()) {
    each([&](const void* A) { return static_cast<double>(DateToDateTime(load(A, int32_t{0}))); });
    AColumn.FNumberType = varDate;
  } else if (kind == TpvxIntegerDTP::Class()) {
    each([&](const void* A) { return static_cast<double>(load(A, int32_t{0})); });
    AColumn.FNumberType = varInteger;
  } else if (kind == TpvxLargeIntDTP::Class()) {
    each([&](const void* A) { return static_cast<double>(load(A, int64_t{0})); });
    AColumn.FNumberType = varInt64;
  } else {
    return;
  }
  if (AColumn.FNumberType != varInteger && AColumn.FNumberType != varInt64) return;
  // Integers add up exactly as doubles while every partial sum stays
  // within 2^53: the absolute values of all records together bound them.
  constexpr double kExact = 9007199254740992.0;  // 2^53
  bool positive = true, negative = true;
  double largest = 0;
  for (double v : out) {
    largest = std::max(largest, std::fabs(v));
    positive = positive && v >= 0;
    negative = negative && v <= 0;
  }
  constexpr double kNarrow = 2147483647.0;  // 2^31 - 1
  const bool oneSign = positive || negative;
  // The records' sum counted only where the bound by the largest value
  // is not enough: up to 2^53, the sums of whole numbers are exact.
  double total = largest * AColumn.FCount;
  if (largest <= kExact && total > (AColumn.FNumberType == varInteger && !oneSign ? kNarrow : kExact)) {
    const int32_t nullCode = AColumn.FNullPosition + 1;
    total = 0;
    AColumn.Visit([&](const auto* ACodes) {
      for (int32_t r = 0; r < AColumn.FCount && total <= kExact; ++r)
        if (ACodes[r] != 0 && ACodes[r] != nullCode) total += std::fabs(out[static_cast<size_t>(ACodes[r] - 1)]);
    });
  }
  if (largest > kExact || total > kExact) {
    std::vector<double>().swap(out);
    return;
  }
  AColumn.FNarrowByEnd = total <= kNarrow || oneSign;
}

std::shared_ptr<const TpvxSlotColumn> TpvxSourceHolder::RecordNumbersColumn(const TpvxCommonField* ATop) {
  const TpvxSlotColumn* found = IndexColumn(ATop, true);
  if (!found) return nullptr;
  std::lock_guard<std::mutex> lock(FColumnsLock);
  std::shared_ptr<TpvxSlotColumn> c = FColumns[static_cast<size_t>(ATop->Index())];
  if (!c->FRecordNumbersRead) {
    c->FRecordNumbersRead = true;
    const double* numbers = c->Numbers();
    const int32_t nullCode = c->FNullPosition + 1;
    std::vector<double> out;
    const bool all = numbers && c->Visit([&](const auto* ACodes) {
      out.resize(static_cast<size_t>(c->FCount));
      for (int32_t r = 0; r < c->FCount; ++r) {
        const int32_t code = ACodes[r];
        if (code == 0 || code == nullCode) return false;
        out[static_cast<size_t>(r)] = numbers[code - 1];
      }
      return true;
    });
    if (all) c->FRecordNumbers.swap(out);
  }
  return c;
}

Variant TpvxSourceHolder::GetUniqueValueAsVariant(int32_t ARow, TpvxCommonField* AField) const {
  int32_t i = GetUniqueValueIndex(ARow, AField);
  return i >= 0 ? AField->GetValueAsVariantAtIndex(i) : Unassigned();
}

std::string TpvxSourceHolder::GetUniqueValueCaption(int32_t ARow, TpvxCommonField* AField) const {
  int32_t i = GetUniqueValueIndex(ARow, AField);
  return i >= 0 ? AField->GetCaptionValueAtIndex(i) : std::string();
}

int32_t TpvxSourceHolder::GetUniqueValueIndexAndAsVariant(int32_t ARow, TpvxCommonField* AField,
                                                          Variant& AVariantValue) const {
  int32_t i = GetUniqueValueIndex(ARow, AField);
  AVariantValue = i >= 0 ? AField->GetValueAsVariantAtIndex(i) : Unassigned();
  return i;
}

void TpvxSourceHolder::SaveToStream(TStream* ACubeStream) {
  TpvxMasterFields* fields = FCube ? FCube->GetCubeFields() : nullptr;
  if (fields)
    for (int32_t j = 0; j < fields->Count() && j < FBaseFieldsCount; ++j)
      if (TpvxBaseUniqueValues* d = fields->GetItem(j)->Dictionary()) d->EnsureIndexed();
  IpvxRecordFilter* filter = FCube ? FCube->GetSaveFilter() : nullptr;
  std::vector<int32_t> block(static_cast<size_t>(FBaseFieldsCount));
  WriteInteger(ACubeStream, filter ? filter->GetGoodRecCount() : FRecordsCount);
  // Records without slots have no bytes: nothing to walk.
  if (FBaseFieldsCount == 0) return;
  for (int32_t r = 0; r < FRecordsCount; ++r) {
    if (filter && filter->GetRecFilter(r)) continue;
    PpvxCUVArray rec = GetSourceRec(r);
    for (int32_t j = 0; j < FBaseFieldsCount; ++j) block[static_cast<size_t>(j)] = rec[j] ? rec[j]->Index : -1;
    if (FBaseFieldsCount > 0) ACubeStream->WriteBuffer(block.data(), static_cast<int64_t>(block.size()) * 4);
  }
}

void TpvxSourceHolder::ReadRecords(TStream* ACubeStream, bool AAppend) {
  int32_t n = ReadInteger(ACubeStream);
  if (n < 0) throw EReadError("Invalid record count");
  // A count the rest of the stream cannot hold is damage, not a reason to
  // allocate for it.
  int64_t rest = ACubeStream->Size() - ACubeStream->Position();
  if (FBaseFieldsCount > 0 && static_cast<int64_t>(n) * FBaseFieldsCount * 4 > rest)
    throw EReadError("Record count exceeds the stream");
  TpvxMasterFields* fields = FCube ? FCube->GetCubeFields() : nullptr;
  std::vector<TpvxBaseUniqueValues*> dicts(static_cast<size_t>(FBaseFieldsCount), nullptr);
  for (int32_t j = 0; j < FBaseFieldsCount; ++j) {
    TpvxCommonField* f = fields && j < fields->Count() ? fields->GetItem(j) : nullptr;
    TpvxBaseUniqueValues* d = f ? f->Dictionary() : nullptr;
    // Fields whose values are not in the file are filled after the load.
    if (d && f->Saved() && (AAppend ? d->TempCount() > 0 : d->Count() > 0)) dicts[static_cast<size_t>(j)] = d;
  }
  int32_t first = FRecordsCount;
  AddRecords(n);
  // Per slot the list the stored indexes refer to and its length, so the
  // loop below does no calls; records are read many at a time.
  std::vector<PpvxCUVArray> lists(static_cast<size_t>(FBaseFieldsCount), nullptr);
  std::vector<int32_t> limits(static_cast<size_t>(FBaseFieldsCount), 0);
  for (int32_t j = 0; j < FBaseFieldsCount; ++j)
    if (TpvxBaseUniqueValues* d = dicts[static_cast<size_t>(j)]) {
      lists[static_cast<size_t>(j)] = AAppend ? d->TempList() : d->List();
      limits[static_cast<size_t>(j)] = AAppend ? d->TempCount() : d->Count();
    }
  constexpr int32_t kBlockRecords = 4096;
  std::vector<int32_t> block(static_cast<size_t>(FBaseFieldsCount) * kBlockRecords);
  TScopeExit slots([&] { SlotsChanged(); });
  TScopeExit dropHalfRead([&] { FRecordsCount = first; });  // no half-read records stay behind
  for (int32_t r = first; r < first + n && FBaseFieldsCount > 0;) {
    const int32_t m = std::min(kBlockRecords, first + n - r);
    ACubeStream->ReadBuffer(block.data(), static_cast<int64_t>(m) * FBaseFieldsCount * 4);
    const int32_t* src = block.data();
    for (int32_t k = 0; k < m; ++k, ++r) {
      PpvxCUVArray rec = GetSourceRec(r);
      for (int32_t j = 0; j < FBaseFieldsCount; ++j, ++src) {
        PpvxCUVArray list = lists[static_cast<size_t>(j)];
        if (!list) continue;
        const int32_t idx = *src;
        if (idx < 0 || idx >= limits[static_cast<size_t>(j)])
          throw EReadError("Record refers to a value that does not exist");
        rec[j] = list[idx];
      }
    }
  }
  dropHalfRead.Dismiss();
}

void TpvxSourceHolder::LoadFromStream(TStream* ACubeStream) { ReadRecords(ACubeStream, false); }

void TpvxSourceHolder::AppendFromStream(TStream* ACubeStream) { ReadRecords(ACubeStream, true); }
