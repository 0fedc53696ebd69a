/*
 * Turns values of each supported data type into dictionary entries and back, and hashes, compares,
 * orders, formats and streams them. An entry is a pool block with an index, followed by the value
 * itself or, for texts, by a pointer to a separately allocated block. Outside entries a value
 * travels as a loose heap block or a view into a scratch buffer, and nil stands for null. A
 * variant is converted to such a value, the value is hashed and compared with existing entries,
 * and a new entry then takes it over or copies it. Hash, insert comparison and exact key must
 * agree for each type: values that compare equal have to land in one bucket.
 */
#include "cube/pvxuniquevalue.h"

#include <unicode/unorm2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include "cube/pvxbcd.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxdefaultsettings.h"
#include "foundation/pvxres.h"
#include "foundation/pvxstreams.h"
#include "rtl/assert.h"
#include "rtl/dateutils.h"
#include "rtl/exceptions.h"
#include "rtl/locale_compare.h"
#include "rtl/scopeguard.h"
#include "rtl/unicode.h"

// Releases a loose value. Such blocks come from malloc or realloc (see AllocLoose and
// TpvxStringDTP::NewUValue), so delete must not be used on them. Nil is allowed and does nothing.
void pvxFreeValue(void* AValue) { std::free(AValue); }

namespace {

// A size of 0 asks for one byte, because malloc(0) may return null and would then be reported as
// out of memory.
void* AllocLoose(size_t Size) {
  void* p = std::malloc(Size == 0 ? 1 : Size);
  if (!p) throw EOutOfMemory("Out of memory");
  return p;
}

// Copies the bytes instead of casting the pointer: an entry's value starts 4 bytes in, so an
// 8-byte number need not lie on an 8-byte boundary, and reading it through a cast pointer would be
// undefined.
template <class T>
T Load(const void* P) {
  T v;
  std::memcpy(&v, P, sizeof v);
  return v;
}

template <class T>
void Store(void* P, T V) {
  std::memcpy(P, &V, sizeof V);
}

// Slot 0 of pvxCompareHelper answers for less and slot 1 for greater. Doubles go through
// CompareDouble instead: here a NaN would be unequal to itself and not greater, and so sort below
// itself.
template <class T>
int32_t Cmp(T A, T B) {
  if (A == B) return 0;
  return pvxCompareHelper[A > B ? 1 : 0];
}

// |v rem N| with the remainder of signed division.
uint32_t AbsRem(int64_t V, uint32_t N) {
  // N is widened to a signed type so that the division stays signed; -7 with N = 5 leaves -2 and
  // gives 2. The remainder is negated, not V, since the smallest 64-bit integer has no positive
  // counterpart.
  int64_t r = V % static_cast<int64_t>(N);
  return static_cast<uint32_t>(r < 0 ? -r : r);
}

// Doubles in one order: -0.0 equals 0.0, NaN equals NaN and follows every
// number, so sorting and searching stay consistent.
int32_t CompareDouble(double A, double B) {
  bool an = std::isnan(A), bn = std::isnan(B);
  // Two NaNs are equal; a single NaN is the greater one, whichever side it is on. Without this,
  // every comparison with NaN would be false and a sort would have no consistent order.
  if (an || bn) return an == bn ? 0 : (an ? 1 : -1);
  if (A == B) return 0;
  return A > B ? 1 : -1;
}

// Hashes the bit pattern read as a signed integer. Zeros and NaNs are brought to one pattern
// first, because CompareDouble treats them as equal and equal values must share a bucket. N must
// not be 0.
uint32_t HashDouble(double D, uint32_t N) {
  if (D == 0) D = 0.0;  // -0.0 hashes as 0.0
  if (std::isnan(D)) D = std::numeric_limits<double>::quiet_NaN();
  return AbsRem(Load<int64_t>(&D), N);
}

void ReadExact(TStream* S, void* A, int32_t N) { S->ReadBuffer(A, N); }

}  // namespace

// ------------------------------------------------------------------ pool

TpvxUVPool::TpvxUVPool(uint32_t ABlockSize) {
  // A free block stores the link to the next one in its own first bytes, so it must hold at least
  // a pointer. Sizes are then rounded up to a multiple of 8: 38 becomes 45 & ~7 = 40.
  if (ABlockSize < sizeof(void*)) ABlockSize = sizeof(void*);
  FStride = (ABlockSize + 7u) & ~7u;
}

// Frees whole chunks, so entries taken from this pool die with it. Text blocks that entries point
// to are separate allocations and are released through TpvxPointerDTP::FreeUValue.
TpvxUVPool::~TpvxUVPool() {
  for (uint8_t* c : FChunks) std::free(c);
}

// Hands out a freed block first, otherwise the next one of the current chunk. Either way the block
// is all zero: chunks come from calloc, and a reused block is cleared over its full stride, which
// also wipes its link.
void* TpvxUVPool::Alloc() {
  if (FFreeList) {
    void* p = FFreeList;
    FFreeList = *static_cast<void**>(p);
    std::memset(p, 0, FStride);
    return p;
  }
  if (FLeft == 0) {
    auto* c = static_cast<uint8_t*>(std::calloc(FChunkBlocks, FStride));
    if (!c) throw EOutOfMemory("Out of memory");
    FChunks.push_back(c);
    FCur = c;
    FLeft = FChunkBlocks;
    // Chunks double in size until the count reaches 16384, which keeps small dictionaries small
    // and large loads at few allocations. FLeft was set before this, as it counts the chunk just
    // made.
    if (FChunkBlocks < 16384) FChunkBlocks *= 2;
  }
  void* p = FCur;
  FCur += FStride;
  --FLeft;
  return p;
}

// Takes over the chunks of a pool filled elsewhere without moving an entry, so pointers to its
// entries stay valid. The strides must match, because an adopted block that is freed later is
// reused here as a block of FStride bytes.
void TpvxUVPool::Adopt(TpvxUVPool& AOther) {
  PV_ASSERT(AOther.FStride == FStride);
  // Room is made before anything changes hands: once it is there, appending plain pointers cannot
  // fail, so the chunks have one owner at every moment.
  FChunks.reserve(FChunks.size() + AOther.FChunks.size());
  FChunks.insert(FChunks.end(), AOther.FChunks.begin(), AOther.FChunks.end());
  // The other pool's destructor would otherwise free chunks that now belong to this one.
  AOther.FChunks.clear();
  // Its unused rest and its free blocks are left: the load that made them
  // is over.
  AOther.FCur = nullptr;
  // With nothing left and no free list, a later Alloc on the other pool starts a chunk of its own
  // instead of handing out memory that this pool owns.
  AOther.FLeft = 0;
  AOther.FFreeList = nullptr;
}

// Pushes the block on the free list and overwrites its first bytes with the link, so an entry must
// not be read after this. P has to come from this pool or an adopted one, and be freed once: a
// second Free would make the block link to itself.
void TpvxUVPool::Free(void* P) {
  if (!P) return;
  *static_cast<void**>(P) = FFreeList;
  FFreeList = P;
}

// ------------------------------------------------------- common processor

TpvxCommonDataTypeProcessor::TpvxCommonDataTypeProcessor(TObject* AOwner)
    : FOwner(AOwner), FUniqueValues(dynamic_cast<TpvxBaseUniqueValues*>(AOwner)) {}

TpvxCommonDataTypeProcessor::~TpvxCommonDataTypeProcessor() { delete FDisplayFormat; }

// FDisplayFormat is set only while the format differs from the default; nil means the default is
// looked up at each call. The result can be nil when there is no default either.
TpvxFormat* TpvxCommonDataTypeProcessor::GetDisplayFormat() {
  return FDisplayFormat ? FDisplayFormat : GetDefaultDisplayFormat();
}

// Passes Value's settings on through Assign and does not keep the pointer. Nil, or a format equal
// to the one in effect, changes nothing.
void TpvxCommonDataTypeProcessor::SetDisplayFormat(TpvxFormat* Value) {
  if (!Value) return;
  TpvxFormat* current = GetDisplayFormat();
  if (current && current->Equal(Value)) return;
  if (FDisplayFormat) {
    TpvxFormat* def = GetDefaultDisplayFormat();
    // Going back to the default drops the processor's own format instead of storing an equal one,
    // so GetDisplayFormat follows the default again.
    if (def && def->Equal(Value)) {
      delete FDisplayFormat;
      FDisplayFormat = nullptr;
    } else {
      FDisplayFormat->Assign(Value);
    }
  } else {
    FDisplayFormat = new TpvxFormat(FOwner);
    FDisplayFormat->Assign(Value);
  }
}

// FUniqueValues is nil when the owner is not a dictionary, as for the owner-less prototypes; the
// general resource text serves then.
std::string TpvxCommonDataTypeProcessor::GetNullCaption() {
  return FUniqueValues ? FUniqueValues->GetNullCaption() : pvxResources()->Get("sNull");
}

// ---------------------------------------------------------- the interface

TpvxDataTypeProcessor::TpvxDataTypeProcessor(TObject* AOwner) : TpvxCommonDataTypeProcessor(AOwner) {}

TpvxDataTypeProcessor::~TpvxDataTypeProcessor() { delete FPool; }

TpvxFormat* TpvxDataTypeProcessor::GetDefaultDisplayFormat() {
  TpvxDefaultFormat* f = pvxDefaultFormatsOf(FUniqueValues);
  return f->DefaultFormatByType(DataType());
}

std::string TpvxDataTypeProcessor::GetCaption(PpvxCommonUV AUValue) {
  TpvxFormat* f = GetDisplayFormat();
  Variant v = AsVariant(AUValue);
  // Without a format the plain text of the variant is used, and null needs its caption put in
  // here. With a format, FormatData gets the null variant too, along with this processor.
  if (!f) return v.IsNull() ? GetNullCaption() : VarToStr(v);
  return f->FormatData(v, this);
}

// Null is a matter of identity, not of content: an entry is null when it is the very entry the
// dictionary names as its null value. An entry holding 0 or an empty text is not null, and without
// a dictionary no entry is.
bool TpvxDataTypeProcessor::IsNull(PpvxCommonUV AUValue) const {
  return FUniqueValues && FUniqueValues->HasNull() && AUValue == FUniqueValues->NullValue();
}

// Answers for a type that stores nothing: no value, no bytes written or read, and entries that are
// blank.
Variant TpvxDataTypeProcessor::AsVariant(PpvxCommonUV) { return Null(); }
void* TpvxDataTypeProcessor::ToPointer(const Variant&) const { return nullptr; }
Variant TpvxDataTypeProcessor::PointerAsVariant(const void*) const { return Null(); }
void TpvxDataTypeProcessor::SaveToStream(PpvxCommonUV, TStream*) const {}
void TpvxDataTypeProcessor::CorrectBuffer(void*) const {}
PpvxCommonUV TpvxDataTypeProcessor::LoadFromStream(TStream*) { return NewUValue(nullptr); }
void* TpvxDataTypeProcessor::LoadValueFromStream(TStream*) { return nullptr; }
PpvxCommonUV TpvxDataTypeProcessor::LoadFromOldStream(TStream*) { return NewUValue(nullptr); }

// The pool is made with the first entry, so a processor that has made none holds no chunk memory.
// GetSize() fixes the block size for the pool's whole life.
PpvxCommonUV TpvxDataTypeProcessor::AllocUValue() {
  if (!FPool) FPool = new TpvxUVPool(static_cast<uint32_t>(GetSize()));
  auto* uv = static_cast<PpvxCommonUV>(FPool->Alloc());
  uv->Index = 0;
  return uv;
}

// Takes the entry from the caller's pool and leaves FPool alone. That pool needs the same stride
// as the processor's own, or AdoptPool will fail its assertion later.
PpvxCommonUV TpvxDataTypeProcessor::AllocUValueIn(TpvxUVPool& APool) {
  auto* uv = static_cast<PpvxCommonUV>(APool.Alloc());
  uv->Index = 0;
  return uv;
}

// After this the entries made with AllocUValueIn belong to the processor's pool and can go through
// FreeUValue like the others; APool is left empty.
void TpvxDataTypeProcessor::AdoptPool(TpvxUVPool& APool) {
  if (!FPool) FPool = new TpvxUVPool(static_cast<uint32_t>(GetSize()));
  FPool->Adopt(APool);
}

void TpvxDataTypeProcessor::FreeUValue(PpvxCommonUV AUValue) {
  if (AUValue && FPool) FPool->Free(AUValue);
}

// NewUValue takes ownership of AValue, whereas NewUValueCopy leaves it with the caller. This base
// type has nowhere to keep a value, so it frees the block at once.
PpvxCommonUV TpvxDataTypeProcessor::NewUValue(void* AValue) {
  pvxFreeValue(AValue);
  return AllocUValue();
}

PpvxCommonUV TpvxDataTypeProcessor::NewUValueCopy(const void*) { return AllocUValue(); }

// The general way: a loose block is allocated and handed to the scratch object. The overrides for
// fixed-width values and strings use the scratch object's own buffers and save that allocation.
const void* TpvxDataTypeProcessor::ToScratch(const Variant& AValue, TpvxValueScratch& AScratch) const {
  return AScratch.Own(ToPointer(AValue));
}

// The returned function takes whole entries and holds this processor by pointer, so it must not
// outlive it. The typed versions below capture nothing and avoid the virtual calls per comparison.
std::function<int32_t(const void*, const void*)> TpvxDataTypeProcessor::EntryCompare() {
  return [this](const void* A, const void* B) {
    return Compare(static_cast<PpvxCommonUV>(const_cast<void*>(A)), static_cast<PpvxCommonUV>(const_cast<void*>(B)));
  };
}

namespace {

// Compares entries, not loose values: the 4 skips what precedes the value in an entry and must
// stay in step with TpvxFixedDTP::ValuePtr.
template <class T>
std::function<int32_t(const void*, const void*)> DirectCompare() {
  return [](const void* A, const void* B) {
    return Cmp(Load<T>(static_cast<const uint8_t*>(A) + 4), Load<T>(static_cast<const uint8_t*>(B) + 4));
  };
}

}  // namespace

std::function<int32_t(const void*, const void*)> TpvxIntegerDTP::EntryCompare() { return DirectCompare<int32_t>(); }
std::function<int32_t(const void*, const void*)> TpvxByteDTP::EntryCompare() { return DirectCompare<uint8_t>(); }
std::function<int32_t(const void*, const void*)> TpvxWordDTP::EntryCompare() { return DirectCompare<uint16_t>(); }
std::function<int32_t(const void*, const void*)> TpvxSmallIntDTP::EntryCompare() { return DirectCompare<int16_t>(); }
std::function<int32_t(const void*, const void*)> TpvxLargeIntDTP::EntryCompare() { return DirectCompare<int64_t>(); }
// Uses CompareDouble rather than DirectCompare so that NaN keeps its place after the numbers and
// the order matches CompareValues.
std::function<int32_t(const void*, const void*)> TpvxDoubleDTP::EntryCompare() {
  return [](const void* A, const void* B) {
    return CompareDouble(Load<double>(static_cast<const uint8_t*>(A) + 4),
                         Load<double>(static_cast<const uint8_t*>(B) + 4));
  };
}

namespace {
// Signed values of any width as unsigned keys in the same order.
template <class T>
uint64_t SignedKey(const TpvxCommonUV* AUValue) {
  // Widens with the sign and flips the top bit, which moves negatives below positives in unsigned
  // order: -1 becomes 0x7FFFFFFFFFFFFFFF, 0 becomes 0x8000000000000000 and 1 the number after it.
  return static_cast<uint64_t>(static_cast<int64_t>(Load<T>(TpvxFixedDTP::ValuePtr(AUValue)))) ^ (uint64_t(1) << 63);
}
template <class T>
uint64_t UnsignedKey(const TpvxCommonUV* AUValue) {
  // Zero extension already keeps the order. Keys compare only within one type: 0 has key 0 as a
  // byte, but 2^63 as an integer.
  return static_cast<uint64_t>(Load<T>(TpvxFixedDTP::ValuePtr(AUValue)));
}
}  // namespace

// A return of true means that the key alone decides the order, as two entries have equal keys
// exactly when their values are equal.
bool TpvxIntegerDTP::OrderKey(const TpvxCommonUV* AUValue, uint64_t& AKey) const {
  AKey = SignedKey<int32_t>(AUValue);
  return true;
}
bool TpvxByteDTP::OrderKey(const TpvxCommonUV* AUValue, uint64_t& AKey) const {
  AKey = UnsignedKey<uint8_t>(AUValue);
  return true;
}
bool TpvxWordDTP::OrderKey(const TpvxCommonUV* AUValue, uint64_t& AKey) const {
  AKey = UnsignedKey<uint16_t>(AUValue);
  return true;
}
bool TpvxSmallIntDTP::OrderKey(const TpvxCommonUV* AUValue, uint64_t& AKey) const {
  AKey = SignedKey<int16_t>(AUValue);
  return true;
}
bool TpvxLargeIntDTP::OrderKey(const TpvxCommonUV* AUValue, uint64_t& AKey) const {
  AKey = SignedKey<int64_t>(AUValue);
  return true;
}
// The bits of a double, sign flipped for positives and all flipped for
// negatives, order like the numbers; -0.0 is 0.0 and every NaN the one
// quiet NaN, which comes after +infinity.
bool TpvxDoubleDTP::OrderKey(const TpvxCommonUV* AUValue, uint64_t& AKey) const {
  double d = Load<double>(ValuePtr(AUValue));
  if (d == 0)
    d = 0.0;
  else if (std::isnan(d))
    d = std::numeric_limits<double>::quiet_NaN();
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  // 1.0 is 0x3FF0000000000000 and becomes 0xBFF0000000000000. -1.0 becomes 0x400FFFFFFFFFFFFF and
  // -2.0 becomes 0x3FFFFFFFFFFFFFFF, so -2 < -1 < 1 holds for the unsigned keys.
  AKey = (b >> 63) ? ~b : (b | (uint64_t(1) << 63));
  return true;
}

bool TpvxDataTypeProcessor::IgnoreCase() const { return FUniqueValues && FUniqueValues->GetIgnoreCase(); }

// ------------------------------------------------------------------ tables

const uint16_t CHashBucketSize[17] = {251,   251,   65521, 256,   65521, 65521, 65521, 65521, 65521,
                                      65521, 65521, 65521, 65521, 65521, 65521, 65521, 251};
// Indexed by TpvxDataType, like the bucket sizes above and the names below: a new data type needs
// its entry at the same position in all three. The variant types match what ValueToVariant
// produces, hence varDouble for BCD and Currency and varDate for a date or a time alone.
const TVarType DataTypeToVarType[17] = {varError,  varError,  varInteger,  varByte,   varWord,   varDate,
                                        varDate,   varDate,   varSmallint, varInt64,  varDouble, varDouble,
                                        varString, varOleStr, varBoolean,  varDouble, varDate};
const char* const cpvDataTypeNames[17] = {
    "Error",  "NotImplemented", "Integer",      "Byte",         "Word",     "DateTime",
    "Date",   "Time",           "SmallInteger", "LargeInteger", "Double",   "BCD",
    "String", "WideString",     "Boolean",      "Currency",     "TimeStamp"};

namespace {

template <class P>
TpvxDataTypeProcessor* MakeProcessor(TObject* AOwner) {
  return new P(AOwner);
}

}  // namespace

// Double-checked creation: the first load takes no lock, and its acquire pairs with the release
// store below, so a thread that sees the pointer also sees the finished object.
const TpvxDataTypeProcessor* TpvxProcessorClassInfo::Prototype() const {
  // One owner-less instance per class answers the class operations.
  if (const TpvxDataTypeProcessor* p = FPrototype.load(std::memory_order_acquire)) return p;
  // The lock and the list are shared by all processor classes. The list owns the prototypes until
  // the program ends, so callers must not delete them.
  static std::mutex m;
  static std::vector<std::unique_ptr<TpvxDataTypeProcessor>> made;
  std::lock_guard<std::mutex> lock(m);
  // Another thread may have made the prototype while this one waited for the lock. Relaxed order
  // is enough here because the mutex already orders the two threads.
  if (const TpvxDataTypeProcessor* p = FPrototype.load(std::memory_order_relaxed)) return p;
  made.emplace_back(Create(nullptr));
  FPrototype.store(made.back().get(), std::memory_order_release);
  return made.back().get();
}

// Gives each processor type one static info object, so two classes can be compared by address. A
// type derived from another processor needs its own line below, or ClassType would report its
// parent.
#define PVX_PROCESSOR_CLASS_DEF(Name)                                      \
  TpvxDataTypeProcessorClass Name::Class() {                               \
    static const TpvxProcessorClassInfo info{#Name, &MakeProcessor<Name>}; \
    return &info;                                                          \
  }                                                                        \
  TpvxDataTypeProcessorClass Name::ClassType() const { return Class(); }

PVX_PROCESSOR_CLASS_DEF(TpvxNotImplementedDTP)
PVX_PROCESSOR_CLASS_DEF(TpvxIntegerDTP)
PVX_PROCESSOR_CLASS_DEF(TpvxByteDTP)
PVX_PROCESSOR_CLASS_DEF(TpvxWordDTP)
PVX_PROCESSOR_CLASS_DEF(TpvxSmallIntDTP)
PVX_PROCESSOR_CLASS_DEF(TpvxLargeIntDTP)
PVX_PROCESSOR_CLASS_DEF(TpvxDoubleDTP)
PVX_PROCESSOR_CLASS_DEF(TpvxCurrencyDTP)
PVX_PROCESSOR_CLASS_DEF(TpvxDateTimeDTP)
PVX_PROCESSOR_CLASS_DEF(TpvxDateDTP)
PVX_PROCESSOR_CLASS_DEF(TpvxTimeDTP)
PVX_PROCESSOR_CLASS_DEF(TpvxBCDDTP)
PVX_PROCESSOR_CLASS_DEF(TpvxBooleanDTP)
PVX_PROCESSOR_CLASS_DEF(TpvxStringDTP)
PVX_PROCESSOR_CLASS_DEF(TpvxWideStringDTP)
#undef PVX_PROCESSOR_CLASS_DEF

TpvxDataTypeProcessorClass cpvProcessorMap(TpvxDataType ADataType) {
  // A data type without a case gets TpvxNotImplementedDTP, so callers never receive nil.
  switch (ADataType) {
    case pvdt_Integer: return TpvxIntegerDTP::Class();
    case pvdt_Byte: return TpvxByteDTP::Class();
    case pvdt_Word: return TpvxWordDTP::Class();
    case pvdt_DateTime: return TpvxDateTimeDTP::Class();
    case pvdt_Date: return TpvxDateDTP::Class();
    case pvdt_Time: return TpvxTimeDTP::Class();
    case pvdt_SmallInteger: return TpvxSmallIntDTP::Class();
    case pvdt_LargeInteger: return TpvxLargeIntDTP::Class();
    case pvdt_Double: return TpvxDoubleDTP::Class();
    case pvdt_BCD: return TpvxBCDDTP::Class();
    case pvdt_String: return TpvxStringDTP::Class();
    case pvdt_WideString: return TpvxWideStringDTP::Class();
    case pvdt_Boolean: return TpvxBooleanDTP::Class();
    case pvdt_Currency: return TpvxCurrencyDTP::Class();
    default: return TpvxNotImplementedDTP::Class();
  }
}

// Several field types share a data type: memos are stored as strings, auto-increment fields as
// integers, time stamps as date-times. The default value doubles as the mark for "not supported"
// that pvFieldTypeRealized tests.
TpvxDataType cpvFieldTypeToDataType(TFieldType AFieldType) {
  switch (AFieldType) {
    case ftString:
    case ftMemo:
    case ftFmtMemo:
    case ftFixedChar: return pvdt_String;
    case ftSmallint: return pvdt_SmallInteger;
    case ftInteger:
    case ftAutoInc: return pvdt_Integer;
    case ftWord: return pvdt_Word;
    case ftBoolean: return pvdt_Boolean;
    case ftFloat: return pvdt_Double;
    case ftCurrency: return pvdt_Currency;
    case ftBCD:
    case ftFMTBcd: return pvdt_BCD;
    case ftDate: return pvdt_Date;
    case ftTime: return pvdt_Time;
    case ftDateTime:
    case ftTimeStamp: return pvdt_DateTime;
    case ftWideString: return pvdt_WideString;
    case ftLargeint: return pvdt_LargeInteger;
    default: return pvdt_NotImplemented;
  }
}

bool pvFieldTypeRealized(TFieldType AFieldType) { return cpvFieldTypeToDataType(AFieldType) != pvdt_NotImplemented; }

bool pvFieldClassCanGetData(const std::string& AClassName) {
  static const char* const names[] = {"TIBOFLOATFIELD",    "TIBOBCDFIELD",  "TIBOLARGEINTFIELD", "TFIBINTEGERFIELD",
                                      "TFIBSMALLINTFIELD", "TFIBTIMEFIELD", "TFIBDATETIMEFIELD", "TFIBDATEFIELD",
                                      "TIBBCDFIELD",       "TIBSTRINGFIELD"};
  // The comparison ignores case by raising the argument to upper case, so names added to the list
  // must be in upper case.
  std::string up = UpperCase(AClassName);
  for (const char* n : names)
    if (up == n) return true;
  return false;
}

// Time stamps number days from year 1 while a TDateTime counts from 1899-12-30; DateDelta is the
// distance. Day number DateDelta + 1 thus gives 1.0, which is 1899-12-31.
TDateTime DateToDateTime(int32_t Value) { return static_cast<double>(Value) - DateDelta; }
// A day has 86400000 milliseconds, so 43200000 gives 0.5, noon.
TDateTime TimeToDateTime(int32_t Value) { return Value / 86400000.0; }
int32_t GetTimeStampDate(TDateTime Value) { return DateTimeToTimeStamp(Value).Date; }
int32_t GetTimeStampTime(TDateTime Value) { return DateTimeToTimeStamp(Value).Time; }

// ------------------------------------------------------- not implemented

TpvxNotImplementedDTP::TpvxNotImplementedDTP(TObject* AOwner) : TpvxDataTypeProcessor(AOwner) {
  FHashBucketSize = CHashBucketSize[pvdt_NotImplemented];
}

std::string TpvxNotImplementedDTP::GetCaption(PpvxCommonUV AUValue) {
  return IsNull(AUValue) ? GetNullCaption() : "NotImplementedUniqueValue";
}
// Answers Unassigned, not the Null of the base class, so a value of an unsupported type can be
// told from a null one.
Variant TpvxNotImplementedDTP::AsVariant(PpvxCommonUV) { return Unassigned(); }
void* TpvxNotImplementedDTP::ToPointer(const Variant&) const { return nullptr; }
Variant TpvxNotImplementedDTP::PointerAsVariant(const void*) const { return Unassigned(); }
void TpvxNotImplementedDTP::SetVariantValue(PpvxCommonUV AUValue, const Variant&) {
  Store<uint8_t>(TpvxFixedDTP::ValuePtr(AUValue), 0);
}
PpvxCommonUV TpvxNotImplementedDTP::NewUValue(void* AValue) {
  pvxFreeValue(AValue);
  return AllocUValue();
}
PpvxCommonUV TpvxNotImplementedDTP::NewUValueCopy(const void*) { return AllocUValue(); }

// ------------------------------------------------------------ fixed width

Variant TpvxFixedDTP::AsVariant(PpvxCommonUV AUValue) {
  // Null has to be tested before the bytes are read: a null entry holds ordinary bytes, which
  // would otherwise come back as a value such as 0.
  if (!AUValue || IsNull(AUValue)) return Null();
  return ValueToVariant(ValuePtr(AUValue));
}

// Does the work of ToPointer without a heap block. The result points into AScratch and lasts until
// that is reused or destroyed. Nil means null or, for types that do not convert null, a variant
// that could not be converted. Values wider than the fixed buffer take the allocating way.
const void* TpvxFixedDTP::ToScratch(const Variant& AValue, TpvxValueScratch& AScratch) const {
  if (ValueWidth() > static_cast<int32_t>(sizeof AScratch.Fixed))
    return TpvxDataTypeProcessor::ToScratch(AValue, AScratch);
  if (!ConvertsNull() && AValue.IsEmptyOrNull()) return nullptr;
  void* p = AScratch.Fixed;
  std::memset(p, 0, static_cast<size_t>(ValueWidth()));
  if (ConvertsNull()) {
    // Dates and times let the conversion error reach the caller.
    VariantToValue(AValue, p);
    return p;
  }
  try {
    VariantToValue(AValue, p);
  } catch (const Exception&) {
    return nullptr;
  }
  Canonicalize(p);
  return p;
}

// The caller owns the result and must pass it to pvxFreeValue or to NewUValue. A failed conversion
// gives nil, just as null does, except for the types whose ConvertsNull() is true.
void* TpvxFixedDTP::ToPointer(const Variant& AValue) const {
  if (!ConvertsNull() && AValue.IsEmptyOrNull()) return nullptr;
  void* p = AllocLoose(static_cast<size_t>(ValueWidth()));
  if (ConvertsNull()) {
    // Dates and times let the conversion error reach the caller.
    TScopeExit release([&] { pvxFreeValue(p); });
    VariantToValue(AValue, p);
    // From here on the caller owns the block; until this point the guard frees it if the
    // conversion throws.
    release.Dismiss();
    return p;
  }
  try {
    VariantToValue(AValue, p);
  } catch (const Exception&) {
    pvxFreeValue(p);
    return nullptr;
  }
  Canonicalize(p);
  return p;
}

Variant TpvxFixedDTP::PointerAsVariant(const void* APointer) const {
  if (!APointer) return Null();
  return ValueToVariant(APointer);
}

// The width in the stream is asked for separately from the width in memory, since the two can
// differ; Boolean replaces both methods for that reason.
void TpvxFixedDTP::WriteValue(const void* A, TStream* S) const { S->WriteBuffer(A, StreamWidth()); }
void TpvxFixedDTP::ReadValue(TStream* S, void* A) const { ReadExact(S, A, StreamWidth()); }

void TpvxFixedDTP::SaveToStream(PpvxCommonUV AUValue, TStream* ACubeStream) const {
  WriteValue(ValuePtr(AUValue), ACubeStream);
}

// Reads straight into a new entry. If the stream throws, the guard gives the entry back to the
// pool.
PpvxCommonUV TpvxFixedDTP::LoadFromStream(TStream* ACubeStream) {
  PpvxCommonUV uv = NewUValue(nullptr);
  TScopeExit release([&] { FreeUValue(uv); });
  ReadValue(ACubeStream, ValuePtr(uv));
  Canonicalize(ValuePtr(uv));
  release.Dismiss();
  return uv;
}

void* TpvxFixedDTP::LoadValueFromStream(TStream* ACubeStream) {
  void* p = AllocLoose(static_cast<size_t>(ValueWidth()));
  // Cleared first, so that bytes which ReadValue does not fill have a defined value.
  std::memset(p, 0, static_cast<size_t>(ValueWidth()));
  TScopeExit release([&] { pvxFreeValue(p); });
  ReadValue(ACubeStream, p);
  release.Dismiss();
  Canonicalize(p);
  return p;
}

// Changes the value in place and lets no conversion error out: null and inconvertible variants
// both leave the type's zero. The index of the entry is untouched.
void TpvxFixedDTP::SetVariantValue(PpvxCommonUV AUValue, const Variant& AValue) {
  void* a = ValuePtr(AUValue);
  if (AValue.IsEmptyOrNull()) {
    ZeroValue(a);
    return;
  }
  try {
    // Each ValueWidth() must fit in these 64 bytes, and in those of CompareForInsert; the widest
    // type here is BCD with 34.
    uint8_t tmp[64];
    VariantToValue(AValue, tmp);
    std::memcpy(a, tmp, static_cast<size_t>(ValueWidth()));
    Canonicalize(a);
  } catch (const Exception&) {
    ZeroValue(a);
  }
}

int32_t TpvxFixedDTP::Compare(PpvxCommonUV AUValue1, PpvxCommonUV AUValue2) {
  return CompareValues(ValuePtr(AUValue1), ValuePtr(AUValue2));
}

// Compares an entry with a loose value. Nil counts as the type's zero, the same value that
// CopyInto stores for nil, so a search finds what an insert has put there.
int32_t TpvxFixedDTP::CompareForInsert(PpvxCommonUV AUValue1, const void* AValue2) {
  if (!AValue2) {
    uint8_t zero[64] = {};
    ZeroValue(zero);
    return CompareValues(ValuePtr(AUValue1), zero);
  }
  return CompareValues(ValuePtr(AUValue1), AValue2);
}

void TpvxFixedDTP::ZeroValue(void* A) const { std::memset(A, 0, static_cast<size_t>(ValueWidth())); }

// Copies the value into the entry and then frees the loose block, so AValue must not be used
// afterwards.
PpvxCommonUV TpvxFixedDTP::NewUValue(void* AValue) {
  PpvxCommonUV uv = NewUValueCopy(AValue);
  pvxFreeValue(AValue);
  return uv;
}

PpvxCommonUV TpvxFixedDTP::CopyInto(PpvxCommonUV AUValue, const void* AValue) const {
  if (AValue) {
    std::memcpy(ValuePtr(AUValue), AValue, static_cast<size_t>(ValueWidth()));
    Canonicalize(ValuePtr(AUValue));
  } else {
    ZeroValue(ValuePtr(AUValue));
  }
  return AUValue;
}

PpvxCommonUV TpvxFixedDTP::NewUValueCopy(const void* AValue) { return CopyInto(AllocUValue(), AValue); }

// Makes the same entry as NewUValueCopy, but in a separate pool that can be joined to the
// processor's own through AdoptPool.
PpvxCommonUV TpvxFixedDTP::NewUValueCopyIn(TpvxUVPool& APool, const void* AValue) {
  return CopyInto(AllocUValueIn(APool), AValue);
}

// Packs the bytes of a value of up to 8 bytes into a key for tests of equality; wider types such
// as BCD have none. The key does not follow the order of the values: bytes are zero-extended, so
// on a little-endian machine the integer -1 gives 0xFFFFFFFF. AValue must not be nil.
bool TpvxFixedDTP::ExactKey(const void* AValue, uint64_t& AKey) const {
  int32_t w = ValueWidth();
  if (w > 8) return false;
  uint64_t k = 0;
  std::memcpy(&k, AValue, static_cast<size_t>(w));
  AKey = k;
  return true;
}

// Nil goes to bucket 0, which is also where the zero of each fixed type here lands. The two must
// agree, because CompareForInsert takes nil for zero. A bucket count of 0 is read as 1 to avoid
// dividing by it.
uint32_t TpvxFixedDTP::Hash(const void* AValue) {
  uint32_t n = FHashBucketSize ? FHashBucketSize : 1;
  if (!AValue) return 0;
  return HashValue(AValue, n);
}

// One definition block per fixed-width type.
#define PVX_FIXED_COMMON(Name, DT) \
  TpvxDataType Name::DataType() const { return DT; }

// Integer
PVX_FIXED_COMMON(TpvxIntegerDTP, pvdt_Integer)
int32_t TpvxIntegerDTP::ValueWidth() const { return 4; }
int32_t TpvxIntegerDTP::CompareValues(const void* A, const void* B) const {
  return Cmp(Load<int32_t>(A), Load<int32_t>(B));
}
// Reads the bits as unsigned, so -1 is 4294967295 and falls into bucket 224 of 65521.
uint32_t TpvxIntegerDTP::HashValue(const void* A, uint32_t N) const { return Load<uint32_t>(A) % N; }
Variant TpvxIntegerDTP::ValueToVariant(const void* A) const { return Variant::FromInteger(Load<int32_t>(A)); }
// The variant conversions of these types may throw. ToPointer, ToScratch and SetVariantValue catch
// that, so there is no handling here.
void TpvxIntegerDTP::VariantToValue(const Variant& V, void* A) const { Store<int32_t>(A, V.AsInteger()); }

// Byte
PVX_FIXED_COMMON(TpvxByteDTP, pvdt_Byte)
int32_t TpvxByteDTP::ValueWidth() const { return 1; }
int32_t TpvxByteDTP::CompareValues(const void* A, const void* B) const {
  return Cmp(Load<uint8_t>(A), Load<uint8_t>(B));
}
uint32_t TpvxByteDTP::HashValue(const void* A, uint32_t N) const { return Load<uint8_t>(A) % N; }
Variant TpvxByteDTP::ValueToVariant(const void* A) const { return Variant::FromByte(Load<uint8_t>(A)); }
void TpvxByteDTP::VariantToValue(const Variant& V, void* A) const { Store<uint8_t>(A, V.AsByte()); }

// Word
PVX_FIXED_COMMON(TpvxWordDTP, pvdt_Word)
int32_t TpvxWordDTP::ValueWidth() const { return 2; }
int32_t TpvxWordDTP::CompareValues(const void* A, const void* B) const {
  return Cmp(Load<uint16_t>(A), Load<uint16_t>(B));
}
uint32_t TpvxWordDTP::HashValue(const void* A, uint32_t N) const { return Load<uint16_t>(A) % N; }
Variant TpvxWordDTP::ValueToVariant(const void* A) const { return Variant::FromWord(Load<uint16_t>(A)); }
void TpvxWordDTP::VariantToValue(const Variant& V, void* A) const { Store<uint16_t>(A, V.AsWord()); }

// SmallInt
PVX_FIXED_COMMON(TpvxSmallIntDTP, pvdt_SmallInteger)
int32_t TpvxSmallIntDTP::ValueWidth() const { return 2; }
int32_t TpvxSmallIntDTP::CompareValues(const void* A, const void* B) const {
  return Cmp(Load<int16_t>(A), Load<int16_t>(B));
}
// Uses the size of the signed remainder, unlike Integer: -1 and 1 both fall into bucket 1. They
// only share the bucket; CompareValues still tells them apart.
uint32_t TpvxSmallIntDTP::HashValue(const void* A, uint32_t N) const { return AbsRem(Load<int16_t>(A), N); }
Variant TpvxSmallIntDTP::ValueToVariant(const void* A) const { return Variant::FromSmallInt(Load<int16_t>(A)); }
void TpvxSmallIntDTP::VariantToValue(const Variant& V, void* A) const { Store<int16_t>(A, V.AsSmallInt()); }

// LargeInt
PVX_FIXED_COMMON(TpvxLargeIntDTP, pvdt_LargeInteger)
int32_t TpvxLargeIntDTP::ValueWidth() const { return 8; }
int32_t TpvxLargeIntDTP::CompareValues(const void* A, const void* B) const {
  return Cmp(Load<int64_t>(A), Load<int64_t>(B));
}
uint32_t TpvxLargeIntDTP::HashValue(const void* A, uint32_t N) const { return AbsRem(Load<int64_t>(A), N); }
Variant TpvxLargeIntDTP::ValueToVariant(const void* A) const { return Variant::FromInt64(Load<int64_t>(A)); }
void TpvxLargeIntDTP::VariantToValue(const Variant& V, void* A) const { Store<int64_t>(A, V.AsInt64()); }

// Double
PVX_FIXED_COMMON(TpvxDoubleDTP, pvdt_Double)
int32_t TpvxDoubleDTP::ValueWidth() const { return 8; }
int32_t TpvxDoubleDTP::CompareValues(const void* A, const void* B) const {
  return CompareDouble(Load<double>(A), Load<double>(B));
}
uint32_t TpvxDoubleDTP::HashValue(const void* A, uint32_t N) const { return HashDouble(Load<double>(A), N); }
Variant TpvxDoubleDTP::ValueToVariant(const void* A) const { return Variant::FromDouble(Load<double>(A)); }
void TpvxDoubleDTP::VariantToValue(const Variant& V, void* A) const { Store<double>(A, V.AsDouble()); }
// The raw bytes would give -0.0 and 0.0 different keys although they compare equal, so zeros and
// NaNs are unified here as well, whatever buffer the value comes from.
bool TpvxDoubleDTP::ExactKey(const void* AValue, uint64_t& AKey) const {
  double d = Load<double>(AValue);
  if (d == 0)
    d = 0.0;
  else if (std::isnan(d))
    d = std::numeric_limits<double>::quiet_NaN();
  std::memcpy(&AKey, &d, sizeof d);
  return true;
}
// Leaves one bit pattern per value: -0.0 turns into 0.0 and any NaN into the quiet NaN. Other
// numbers stay as they are.
void TpvxDoubleDTP::Canonicalize(void* A) const {
  double d = Load<double>(A);
  if (d == 0)
    Store<double>(A, 0.0);
  else if (std::isnan(d))
    Store<double>(A, std::numeric_limits<double>::quiet_NaN());
}

// Currency: a double like Double
PVX_FIXED_COMMON(TpvxCurrencyDTP, pvdt_Currency)
int32_t TpvxCurrencyDTP::ValueWidth() const { return 8; }
int32_t TpvxCurrencyDTP::CompareValues(const void* A, const void* B) const {
  // Calculation, order and storage are those of Double; the separate type exists for its data
  // type, which also selects the default display format.
  return TpvxDoubleDTP::CompareValues(A, B);
}
uint32_t TpvxCurrencyDTP::HashValue(const void* A, uint32_t N) const { return TpvxDoubleDTP::HashValue(A, N); }
Variant TpvxCurrencyDTP::ValueToVariant(const void* A) const { return TpvxDoubleDTP::ValueToVariant(A); }
void TpvxCurrencyDTP::VariantToValue(const Variant& V, void* A) const { TpvxDoubleDTP::VariantToValue(V, A); }

// DateTime
PVX_FIXED_COMMON(TpvxDateTimeDTP, pvdt_DateTime)
int32_t TpvxDateTimeDTP::ValueWidth() const { return 8; }
int32_t TpvxDateTimeDTP::CompareValues(const void* A, const void* B) const {
  return TpvxDoubleDTP::CompareValues(A, B);
}
uint32_t TpvxDateTimeDTP::HashValue(const void* A, uint32_t N) const { return TpvxDoubleDTP::HashValue(A, N); }
Variant TpvxDateTimeDTP::ValueToVariant(const void* A) const { return Variant::FromDate(Load<double>(A)); }
void TpvxDateTimeDTP::VariantToValue(const Variant& V, void* A) const { Store<double>(A, VarToDateTime(V)); }
// Turns a millisecond count, held as a double, into a date-time in the same 8 bytes. It must run
// once per buffer: a second call would take the date-time for milliseconds.
void TpvxDateTimeDTP::CorrectBuffer(void* ABuffer) const {
  double ms = Load<double>(ABuffer);
  Store<double>(ABuffer, TimeStampToDateTime(MSecsToTimeStamp(ms)));
}

// Date: the time stamp's day number
PVX_FIXED_COMMON(TpvxDateDTP, pvdt_Date)
int32_t TpvxDateDTP::ValueWidth() const { return 4; }
int32_t TpvxDateDTP::CompareValues(const void* A, const void* B) const { return TpvxIntegerDTP::CompareValues(A, B); }
uint32_t TpvxDateDTP::HashValue(const void* A, uint32_t N) const { return TpvxIntegerDTP::HashValue(A, N); }
Variant TpvxDateDTP::ValueToVariant(const void* A) const { return Variant::FromDate(DateToDateTime(Load<int32_t>(A))); }
void TpvxDateDTP::VariantToValue(const Variant& V, void* A) const {
  // Keeps the day and drops the time of day, so two moments of one day become the same value.
  Store<int32_t>(A, GetTimeStampDate(VarToDateTime(V)));
}

// Time: milliseconds since midnight
PVX_FIXED_COMMON(TpvxTimeDTP, pvdt_Time)
int32_t TpvxTimeDTP::ValueWidth() const { return 4; }
int32_t TpvxTimeDTP::CompareValues(const void* A, const void* B) const { return TpvxIntegerDTP::CompareValues(A, B); }
uint32_t TpvxTimeDTP::HashValue(const void* A, uint32_t N) const { return TpvxIntegerDTP::HashValue(A, N); }
Variant TpvxTimeDTP::ValueToVariant(const void* A) const { return Variant::FromDate(TimeToDateTime(Load<int32_t>(A))); }
void TpvxTimeDTP::VariantToValue(const Variant& V, void* A) const {
  // Keeps the time of day and drops the date: 1.25 is stored as 21600000 milliseconds and reads
  // back as 0.25, six in the morning.
  Store<int32_t>(A, GetTimeStampTime(VarToDateTime(V)));
}

// BCD
PVX_FIXED_COMMON(TpvxBCDDTP, pvdt_BCD)
int32_t TpvxBCDDTP::ValueWidth() const { return 34; }
int32_t TpvxBCDDTP::CompareValues(const void* A, const void* B) const {
  // Reduces the result to -1, 0 or 1, the form the other comparisons use.
  int c = BCDCompare(Load<TBCD>(A), Load<TBCD>(B));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
// Hashes the number as a double, not its bytes, so that one number stored with different digits or
// scale gets one bucket. Two numbers that round to the same double merely share a bucket.
uint32_t TpvxBCDDTP::HashValue(const void* A, uint32_t N) const { return HashDouble(BCDToDouble(Load<TBCD>(A)), N); }
// The variant is a double, so digits beyond its precision do not survive this way out;
// SaveToStream writes the full stored bytes.
Variant TpvxBCDDTP::ValueToVariant(const void* A) const { return Variant::FromDouble(BCDToDouble(Load<TBCD>(A))); }
void TpvxBCDDTP::VariantToValue(const Variant& V, void* A) const { Store<TBCD>(A, VarToBCD(V)); }
// Zero is built as a proper BCD number instead of cleared memory, so that it can be compared like
// any other.
void TpvxBCDDTP::ZeroValue(void* A) const { Store<TBCD>(A, IntegerToBCD(0)); }

// Boolean: a 16-bit flag, any non-zero value true
PVX_FIXED_COMMON(TpvxBooleanDTP, pvdt_Boolean)
#undef PVX_FIXED_COMMON
int32_t TpvxBooleanDTP::ValueWidth() const { return 2; }
// Compares truth, not bits, so 1, 255 and 0xFFFF are the same value.
int32_t TpvxBooleanDTP::CompareValues(const void* A, const void* B) const {
  return Cmp(Load<uint16_t>(A) != 0, Load<uint16_t>(B) != 0);
}
// Every true flag (1, 255 from a file, all bits from a variant) compares
// equal, so each hashes as the all-bits flag: one value, one bucket.
uint32_t TpvxBooleanDTP::HashValue(const void* A, uint32_t N) const {
  return (Load<uint16_t>(A) != 0 ? 0xFFFFu : 0u) % N;
}
// Replaces the bytewise key, which would keep the different true flags apart although they compare
// equal.
bool TpvxBooleanDTP::ExactKey(const void* AValue, uint64_t& AKey) const {
  AKey = Load<uint16_t>(AValue) != 0 ? 1 : 0;
  return true;
}
Variant TpvxBooleanDTP::ValueToVariant(const void* A) const { return Variant::FromBoolean(Load<uint16_t>(A) != 0); }
void TpvxBooleanDTP::VariantToValue(const Variant& V, void* A) const { Store<uint16_t>(A, V.AsBoolean() ? 0xFFFF : 0); }
// One byte in the stream for two in memory: 0xFFFF goes out as 255 and comes back as 0x00FF, which
// still compares and hashes as true.
void TpvxBooleanDTP::WriteValue(const void* A, TStream* S) const {
  WriteByte(S, static_cast<uint8_t>(Load<uint16_t>(A) & 0xFF));
}
void TpvxBooleanDTP::ReadValue(TStream* S, void* A) const {
  // The stored byte goes to the low byte of a zeroed flag: True reads as 255.
  Store<uint16_t>(A, ReadByte(S));
}
void* TpvxBooleanDTP::LoadValueFromStream(TStream* ACubeStream) {
  void* p = AllocLoose(2);
  TScopeExit release([&] { pvxFreeValue(p); });
  Store<uint16_t>(p, ReadByte(ACubeStream));
  release.Dismiss();
  return p;
}

// ------------------------------------------------------------------ texts

void* TpvxPointerDTP::BlockOf(const TpvxCommonUV* AUValue) { return Load<void*>(TpvxFixedDTP::ValuePtr(AUValue)); }
// Overwrites the pointer without freeing the block that was there; the caller has to release that
// one first.
void TpvxPointerDTP::SetBlock(PpvxCommonUV AUValue, void* ABlock) {
  Store<void*>(TpvxFixedDTP::ValuePtr(AUValue), ABlock);
}

// The entry takes over the block itself, without a copy, so AValue must be a loose block that
// nothing else will free. Nil gives an entry without text.
PpvxCommonUV TpvxPointerDTP::NewUValue(void* AValue) {
  PpvxCommonUV uv = AllocUValue();
  SetBlock(uv, AValue);
  return uv;
}

void TpvxPointerDTP::FreeUValue(PpvxCommonUV AUValue) {
  if (!AUValue) return;
  // The block must go before the entry does: returning the entry to the pool writes the free-list
  // link over its first bytes, where the block pointer begins.
  pvxFreeValue(BlockOf(AUValue));
  SetBlock(AUValue, nullptr);
  TpvxDataTypeProcessor::FreeUValue(AUValue);
}

namespace {

// Nil reads as an empty text, so a missing block and an empty one compare and hash alike.
// Otherwise the text ends at its first zero character.
std::string_view TextOf(const void* P) {
  return P ? std::string_view(static_cast<const char*>(P)) : std::string_view();
}
std::u16string_view WideOf(const void* P) {
  return P ? std::u16string_view(static_cast<const char16_t*>(P)) : std::u16string_view();
}

char* CopyText(std::string_view S) {
  auto* p = static_cast<char*>(AllocLoose(S.size() + 1));
  // An empty view may have a null data pointer, which memcpy must not be given even for a length
  // of 0.
  if (!S.empty()) std::memcpy(p, S.data(), S.size());
  p[S.size()] = 0;
  return p;
}

char16_t* CopyWide(std::u16string_view S) {
  auto* p = static_cast<char16_t*>(AllocLoose((S.size() + 1) * 2));
  if (!S.empty()) std::memcpy(p, S.data(), S.size() * 2);
  p[S.size()] = 0;
  return p;
}

// Unsigned arithmetic wraps at 2^32 by definition, so long texts need no care. "ab" gives 97 * 31
// + 98 = 3105 before the modulo.
uint32_t MultHash(const uint8_t* P, size_t N, uint32_t Buckets) {
  uint32_t h = 0;
  for (size_t i = 0; i < N; ++i) h = h * 31u + P[i];
  return h % Buckets;
}

// The canonical decomposition of a UTF-16 text; the text itself when ICU
// has no normalizer.
std::u16string Decomposed(std::u16string_view S) {
  UErrorCode st = U_ZERO_ERROR;
  const UNormalizer2* nfd = unorm2_getNFDInstance(&st);
  if (U_FAILURE(st) || !nfd) return std::u16string(S);
  auto* src = reinterpret_cast<const UChar*>(S.data());
  int32_t len = static_cast<int32_t>(S.size());
  // Most often nothing needs decomposing, and the check is cheaper than the conversion. If the
  // check itself fails, the conversion below still runs.
  if (unorm2_isNormalized(nfd, src, len, &st) && U_SUCCESS(st)) return std::u16string(S);
  // ICU functions do nothing when they are passed a failed status, so it has to be reset before
  // each new attempt.
  st = U_ZERO_ERROR;
  // A first guess that usually suffices, but some characters decompose into four units: nine times
  // U+1F82 needs 36 where 9 * 3 + 8 gives 35.
  std::u16string out(S.size() * 3 + 8, u'\0');
  int32_t n =
      unorm2_normalize(nfd, src, len, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &st);
  // On overflow ICU still returns the length it needs, so the second attempt gets a buffer of
  // exactly that size. The missing terminator is only a warning and does not count as a failure.
  if (st == U_BUFFER_OVERFLOW_ERROR) {
    st = U_ZERO_ERROR;
    out.assign(static_cast<size_t>(n), u'\0');
    n = unorm2_normalize(nfd, src, len, reinterpret_cast<UChar*>(out.data()), n, &st);
  }
  if (U_FAILURE(st)) return std::u16string(S);
  out.resize(static_cast<size_t>(n));
  return out;
}

// The same formula as MultHash, over 16-bit units. For ASCII text both give the same number, so a
// text has one hash whether it is held as UTF-8 or UTF-16.
uint32_t UnitsHash(std::u16string_view S, uint32_t N) {
  uint32_t h = 0;
  for (char16_t c : S) h = h * 31u + c;
  return h % N;
}

bool IsAscii(std::string_view S) {
  for (char c : S)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

// Must follow the equality that CompareForInsert uses, or equal texts would end up in different
// buckets and be stored twice.
uint32_t pvxTextHash(std::string_view AText, bool AIgnoreCase, uint32_t N) {
  if (N == 0) N = 1;
  if (AIgnoreCase) {
    // The key at secondary strength leaves out case and keeps accents, so "Ab" and "aB" share a
    // hash.
    std::string key = CollationSortKey(AText, csSecondary);
    return MultHash(reinterpret_cast<const uint8_t*>(key.data()), key.size(), N);
  }
  // With case, texts are equal only when canonically equivalent: hash the
  // code units of the decomposed form (plain ASCII is already decomposed).
  if (IsAscii(AText)) return MultHash(reinterpret_cast<const uint8_t*>(AText.data()), AText.size(), N);
  return UnitsHash(Decomposed(UTF8ToUTF16(AText)), N);
}

// Gives the same result as pvxTextHash for the same text: without case it goes through that
// function, with case both hash the units of the decomposed form.
uint32_t pvxWideTextHash(std::u16string_view AText, bool AIgnoreCase, uint32_t N) {
  if (N == 0) N = 1;
  if (AIgnoreCase) return pvxTextHash(UTF16ToUTF8(AText), true, N);
  bool ascii = true;
  for (char16_t c : AText)
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) return UnitsHash(AText, N);
  return UnitsHash(Decomposed(AText), N);
}

// String

Variant TpvxStringDTP::AsVariant(PpvxCommonUV AUValue) {
  if (!AUValue || IsNull(AUValue)) return Null();
  void* b = BlockOf(AUValue);
  // An entry without a block that is not the null entry is an empty text, whereas nil as a loose
  // value is null (see PointerAsVariant).
  return b ? PointerAsVariant(b) : Variant(std::string_view());
}

Variant TpvxStringDTP::PointerAsVariant(const void* APointer) const {
  if (!APointer) return Null();
  try {
    return Variant(TextOf(APointer));
  } catch (const Exception&) {
    return Null();
  }
}

// Returns a new block that the caller owns; nil stands for null and also for a variant that has no
// text form.
void* TpvxStringDTP::ToPointer(const Variant& AValue) const {
  if (AValue.IsEmptyOrNull()) return nullptr;
  try {
    return CopyText(AValue.AsString());
  } catch (const Exception&) {
    return nullptr;
  }
}

const void* TpvxStringDTP::ToScratch(const Variant& AValue, TpvxValueScratch& AScratch) const {
  if (AValue.IsEmptyOrNull()) return nullptr;
  try {
    // A string variant is copied straight into the scratch text, reusing its memory, without
    // making a temporary string first.
    if (AValue.VType() == varString)
      AScratch.Text.assign(AValue.StrView());
    else
      AScratch.Text = AValue.AsString();
  } catch (const Exception&) {
    return nullptr;
  }
  // Points into AScratch.Text and is valid until that changes.
  return AScratch.Text.c_str();
}

void TpvxStringDTP::SetVariantValue(PpvxCommonUV AUValue, const Variant& AValue) {
  // The new text is made before the old block is freed, so an exception in between leaves the
  // entry as it was.
  void* block = ToPointer(AValue);
  pvxFreeValue(BlockOf(AUValue));
  SetBlock(AUValue, block);
}

void TpvxStringDTP::SaveToStream(PpvxCommonUV AUValue, TStream* ACubeStream) const {
  WritePChar(ACubeStream, static_cast<const char*>(BlockOf(AUValue)));
}

PpvxCommonUV TpvxStringDTP::LoadFromStream(TStream* ACubeStream) { return NewUValue(ReadPChar(ACubeStream)); }
// A loose value of nil is the null value, so an empty text read from a
// file comes back as an empty block, never as nil.
void* TpvxStringDTP::LoadValueFromStream(TStream* ACubeStream) {
  char* p = ReadPChar(ACubeStream);
  return p ? p : CopyText(std::string_view());
}

// Case counts here whatever IgnoreCase() says. This comparison orders entries; CompareForInsert
// decides whether a text is the same as an existing entry.
int32_t TpvxStringDTP::Compare(PpvxCommonUV AUValue1, PpvxCommonUV AUValue2) {
  return AnsiCompareStr(TextOf(BlockOf(AUValue1)), TextOf(BlockOf(AUValue2)));
}

int32_t TpvxStringDTP::CompareForInsert(PpvxCommonUV AUValue1, const void* AValue2) {
  if (IgnoreCase()) return AnsiCompareText(TextOf(BlockOf(AUValue1)), TextOf(AValue2));
  return AnsiCompareStr(TextOf(BlockOf(AUValue1)), TextOf(AValue2));
}

PpvxCommonUV TpvxStringDTP::NewUValue(void* AValue) {
  // The block shrinks to the text and its terminator.
  if (AValue) {
    size_t n = std::strlen(static_cast<char*>(AValue)) + 1;
    void* p = std::realloc(AValue, n);
    // If the block cannot be resized, realloc leaves the old one valid, and the entry simply keeps
    // that.
    if (p) AValue = p;
  }
  return TpvxPointerDTP::NewUValue(AValue);
}

PpvxCommonUV TpvxStringDTP::NewUValueCopy(const void* AValue) {
  // Goes past this class's own NewUValue, since CopyText has already allocated the exact size.
  return TpvxPointerDTP::NewUValue(AValue ? CopyText(TextOf(AValue)) : nullptr);
}

// A view into AValue without the terminator, valid as long as that block is. Nil and an empty text
// both give no bytes.
bool TpvxStringDTP::ExactBytes(const void* AValue, std::string_view& ABytes) const {
  ABytes = TextOf(AValue);
  return true;
}

int64_t TpvxStringDTP::LooseSize(const void* AValue) const { return static_cast<int64_t>(TextOf(AValue).size()) + 1; }

// Gives the first 16 bytes of the collation key as two numbers, so that most comparisons need no
// text. Equal heads decide nothing, as the keys may differ further on.
bool TpvxStringDTP::OrderHead(const TpvxCommonUV* AUValue, uint64_t& AHigh, uint64_t& ALow) const {
  // A long text's key is large and slow to make: such entries have none.
  constexpr size_t kMostBytes = 1024;
  const std::string_view text = TextOf(BlockOf(AUValue));
  if (text.size() > kMostBytes) return false;
  const std::string key = CollationSortKey(text, csIdentical);
  // A key shorter than 16 bytes is filled up with zeros, which places it before a longer key that
  // starts with the same bytes.
  unsigned char head[16] = {};
  std::memcpy(head, key.data(), std::min(key.size(), sizeof head));
  AHigh = ALow = 0;
  for (int i = 0; i < 8; ++i) {
    // The first byte goes to the top of the number, so comparing AHigh and then ALow gives the
    // order of a bytewise comparison on any machine.
    AHigh = AHigh << 8 | head[i];
    ALow = ALow << 8 | head[i + 8];
  }
  return true;
}

// Uses the same IgnoreCase() as CompareForInsert. When that setting changes, bucket numbers
// computed earlier no longer apply.
uint32_t TpvxStringDTP::Hash(const void* AValue) { return pvxTextHash(TextOf(AValue), IgnoreCase(), FHashBucketSize); }

// WideString

Variant TpvxWideStringDTP::AsVariant(PpvxCommonUV AUValue) {
  if (!AUValue || IsNull(AUValue)) return Null();
  void* b = BlockOf(AUValue);
  return b ? PointerAsVariant(b) : Variant::FromOleStr(std::u16string_view());
}

Variant TpvxWideStringDTP::PointerAsVariant(const void* APointer) const {
  if (!APointer) return Null();
  try {
    return Variant::FromOleStr(WideOf(APointer));
  } catch (const Exception&) {
    return Null();
  }
}

void* TpvxWideStringDTP::ToPointer(const Variant& AValue) const {
  if (AValue.IsEmptyOrNull()) return nullptr;
  try {
    return CopyWide(AValue.AsOleStr());
  } catch (const Exception&) {
    return nullptr;
  }
}

void TpvxWideStringDTP::SetVariantValue(PpvxCommonUV AUValue, const Variant& AValue) {
  void* block = ToPointer(AValue);
  pvxFreeValue(BlockOf(AUValue));
  SetBlock(AUValue, block);
}

void TpvxWideStringDTP::SaveToStream(PpvxCommonUV AUValue, TStream* ACubeStream) const {
  WritePWideChar(ACubeStream, static_cast<const char16_t*>(BlockOf(AUValue)));
}

PpvxCommonUV TpvxWideStringDTP::LoadFromStream(TStream* ACubeStream) { return NewUValue(ReadPWideChar(ACubeStream)); }
void* TpvxWideStringDTP::LoadValueFromStream(TStream* ACubeStream) {
  char16_t* p = ReadPWideChar(ACubeStream);
  // Nil would mean null, so an empty text gets a block with just a terminator, as with narrow
  // strings.
  return p ? p : CopyWide(std::u16string_view());
}

int32_t TpvxWideStringDTP::Compare(PpvxCommonUV AUValue1, PpvxCommonUV AUValue2) {
  // Both texts are converted to UTF-8 at each call, so wide and narrow strings sort by the same
  // rules, at the cost of two temporary strings.
  return AnsiCompareStr(UTF16ToUTF8(WideOf(BlockOf(AUValue1))), UTF16ToUTF8(WideOf(BlockOf(AUValue2))));
}

int32_t TpvxWideStringDTP::CompareForInsert(PpvxCommonUV AUValue1, const void* AValue2) {
  std::string a = UTF16ToUTF8(WideOf(BlockOf(AUValue1))), b = UTF16ToUTF8(WideOf(AValue2));
  return IgnoreCase() ? AnsiCompareText(a, b) : AnsiCompareStr(a, b);
}

PpvxCommonUV TpvxWideStringDTP::NewUValueCopy(const void* AValue) {
  return TpvxPointerDTP::NewUValue(AValue ? CopyWide(WideOf(AValue)) : nullptr);
}

bool TpvxWideStringDTP::ExactBytes(const void* AValue, std::string_view& ABytes) const {
  std::u16string_view w = WideOf(AValue);
  // Bytes of the UTF-16 units in the machine's own order, two per unit; the view depends on AValue
  // staying alive.
  ABytes = std::string_view(reinterpret_cast<const char*>(w.data()), w.size() * sizeof(char16_t));
  return true;
}

int64_t TpvxWideStringDTP::LooseSize(const void* AValue) const {
  // Counts bytes with the terminator: "abc" takes (3 + 1) * 2 = 8.
  return static_cast<int64_t>(WideOf(AValue).size() + 1) * static_cast<int64_t>(sizeof(char16_t));
}

uint32_t TpvxWideStringDTP::Hash(const void* AValue) {
  return pvxWideTextHash(WideOf(AValue), IgnoreCase(), FHashBucketSize);
}
