// Data-type processors: everything about the values of one field that
// depends on their data type (record size, creation, comparison, hashing,
// variant conversion, captions and the bytes of a value in cube files).
// A value dictionary is type-blind and asks its processor for all of it.
//
// Entries ("records") start with a 32-bit Index followed by the value in
// the processor's storage form. A processor hands its entries out of a pool
// of fixed-size blocks, so entries never move and a load makes no heap
// allocation per entry. A loose value (one not in a dictionary) is a block
// of std::malloc holding only the value bytes (for texts the zero-
// terminated text itself); release one with pvxFreeValue.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/pvxformats.h"
#include "foundation/pvxtypes.h"
#include "rtl/classes.h"
#include "rtl/streams.h"
#include "rtl/variant.h"

class TpvxBaseUniqueValues;

#pragma pack(push, 1)
struct TpvxCommonUV {
  int32_t Index;  // the entry's position in its dictionary's order
};
#pragma pack(pop)
using PpvxCommonUV = TpvxCommonUV*;
// An array of entry pointers (a dictionary's list, a record of the store).
using PpvxCUVArray = PpvxCommonUV*;

// Releases a loose value made by ToPointer, LoadValueFromStream or the
// caller's own std::malloc; nil is allowed.
void pvxFreeValue(void* AValue);

// A buffer reused for values read one at a time, so loading loops make no
// heap block per value. Copies start empty.
struct TpvxValueScratch {
  alignas(8) uint8_t Fixed[64];
  std::string Text;
  void* Owned = nullptr;
  TpvxValueScratch() = default;
  TpvxValueScratch(const TpvxValueScratch&) : TpvxValueScratch() {}
  TpvxValueScratch& operator=(const TpvxValueScratch&) { return *this; }
  ~TpvxValueScratch() { pvxFreeValue(Owned); }
  // Keeps a loose value until the next one (or the scratch's end).
  void* Own(void* P) {
    pvxFreeValue(Owned);
    Owned = P;
    return P;
  }
};

// How a dataset field's value may be read.
PVX_ENUM(TpvxFieldClassCategory, pvfcc_Error, pvfcc_Value, pvfcc_GetData)

// Fixed-size blocks handed out from chunks and recycled through a free
// list. Blocks never move; everything is released with the pool.
class TpvxUVPool {
public:
  explicit TpvxUVPool(uint32_t ABlockSize);
  ~TpvxUVPool();
  TpvxUVPool(const TpvxUVPool&) = delete;
  TpvxUVPool& operator=(const TpvxUVPool&) = delete;

  void* Alloc();
  void Free(void* P);
  // Takes AOther's blocks over (of the same size); AOther is left empty.
  void Adopt(TpvxUVPool& AOther);
  uint32_t BlockSize() const { return FStride; }

private:
  uint32_t FStride;
  uint32_t FChunkBlocks = 256;
  std::vector<uint8_t*> FChunks;
  uint8_t* FCur = nullptr;
  uint32_t FLeft = 0;
  void* FFreeList = nullptr;
};

// Root of all processors, shared with the date and time path processors.
class TpvxCommonDataTypeProcessor : public TObject, public IpvxNullCaption {
public:
  explicit TpvxCommonDataTypeProcessor(TObject* AOwner);
  ~TpvxCommonDataTypeProcessor() override;

  virtual int32_t GetSize() = 0;
  virtual TpvxFormat* GetDefaultDisplayFormat() = 0;

  // The own format when there is one, else the default one.
  TpvxFormat* GetDisplayFormat();
  void SetDisplayFormat(TpvxFormat* Value);
  bool HasOwnDisplayFormat() const { return FDisplayFormat != nullptr; }

  TObject* Owner() const { return FOwner; }
  uint16_t HashBucketSize() const { return FHashBucketSize; }

  std::string GetNullCaption() override;

protected:
  TObject* FOwner = nullptr;
  TpvxBaseUniqueValues* FUniqueValues = nullptr;  // FOwner when it is a dictionary
  uint16_t FHashBucketSize = 0;
  TpvxFormat* FDisplayFormat = nullptr;
};

class TpvxDataTypeProcessor;

// A processor class: its name, how to make one and the instance that
// answers the class operations (ToPointer, PointerAsVariant, SaveToStream,
// CorrectBuffer, DataType) without a dictionary.
struct TpvxProcessorClassInfo {
  const char* ClassName;
  TpvxDataTypeProcessor* (*Create)(TObject* AOwner);
  const TpvxDataTypeProcessor* Prototype() const;
  // Made on first use; loaders ask for it once per value.
  mutable std::atomic<const TpvxDataTypeProcessor*> FPrototype{nullptr};
};
using TpvxDataTypeProcessorClass = const TpvxProcessorClassInfo*;

class TpvxDataTypeProcessor : public TpvxCommonDataTypeProcessor {
public:
  explicit TpvxDataTypeProcessor(TObject* AOwner);
  ~TpvxDataTypeProcessor() override;

  TpvxFormat* GetDefaultDisplayFormat() override;

  virtual std::string GetCaption(PpvxCommonUV AUValue);
  static int32_t GetIndex(PpvxCommonUV AUValue) { return AUValue->Index; }
  static void SetIndex(PpvxCommonUV AUValue, int32_t Value) { AUValue->Index = Value; }
  // True only for the owner dictionary's own null entry.
  virtual bool IsNull(PpvxCommonUV AUValue) const;
  virtual TpvxDataType DataType() const { return pvdt_Error; }
  virtual Variant AsVariant(PpvxCommonUV AUValue);
  // Class operations.
  virtual void* ToPointer(const Variant& AValue) const;
  // ToPointer into a scratch buffer: the value (nil for null) stays valid
  // until the scratch is next used and remains the scratch's.
  virtual const void* ToScratch(const Variant& AValue, TpvxValueScratch& AScratch) const;
  virtual Variant PointerAsVariant(const void* APointer) const;
  virtual void SaveToStream(PpvxCommonUV AUValue, TStream* ACubeStream) const;
  virtual void CorrectBuffer(void* ABuffer) const;
  // Instance operations.
  virtual PpvxCommonUV LoadFromStream(TStream* ACubeStream);
  virtual void* LoadValueFromStream(TStream* ACubeStream);
  virtual PpvxCommonUV LoadFromOldStream(TStream* ACubeStream);
  virtual void SetVariantValue(PpvxCommonUV AUValue, const Variant& AValue) = 0;
  virtual int32_t Compare(PpvxCommonUV AUValue1, PpvxCommonUV AUValue2) = 0;
  virtual int32_t CompareForInsert(PpvxCommonUV AUValue1, const void* AValue2) = 0;
  virtual void FreeUValue(PpvxCommonUV AUValue);
  // Takes the loose value over: keeps it in the entry or releases it.
  virtual PpvxCommonUV NewUValue(void* AValue);
  virtual uint32_t Hash(const void* AValue) = 0;

  // A new entry holding a copy of a loose value that stays the caller's.
  // What loaders use to add values without a heap block per value.
  virtual PpvxCommonUV NewUValueCopy(const void* AValue);

  // The processor class of this object.
  virtual TpvxDataTypeProcessorClass ClassType() const = 0;
  // Whether an entry owns memory beyond its pool block (the texts do); if
  // not, entries need no release one by one before the processor goes.
  virtual bool EntriesOwnBlocks() const { return false; }
  // The fewest bytes one value takes in cube files (0: none at all).
  virtual int32_t MinStreamBytes() const { return 0; }
  // Compare as a function of two entries for the sorts; the numeric types
  // give one that reads the values directly instead of through the
  // virtual Compare.
  virtual std::function<int32_t(const void*, const void*)> EntryCompare();

  // Fast keys of a dictionary's load hash, so repeated values skip the
  // bucket search (and, for texts, the collation key).
  // ExactKey: for types whose equal values have one key, the 64-bit key of
  // a loose value; keys are equal exactly when the values compare equal.
  virtual bool ExactKey(const void* /*AValue*/, uint64_t& /*AKey*/) const { return false; }
  // ExactBytes: the raw bytes of a loose value; equal bytes are always the
  // same value (equal values may still have different bytes).
  virtual bool ExactBytes(const void* /*AValue*/, std::string_view& /*ABytes*/) const { return false; }
  // An unsigned key of an entry whose order is the order of Compare, for
  // the one sort after a load; False when the type has none.
  virtual bool OrderKey(const TpvxCommonUV* /*AUValue*/, uint64_t& /*AKey*/) const { return false; }
  // The first 16 bytes of an entry's key whose byte order is the order of
  // Compare, as two big-endian numbers (shorter keys padded with zeros):
  // entries whose heads differ compare as their heads, equal heads tell
  // nothing. False when the entry has none.
  virtual bool OrderHead(const TpvxCommonUV* /*AUValue*/, uint64_t& /*AHigh*/, uint64_t& /*ALow*/) const {
    return false;
  }
  // Bytes of a loose value, so that a borrowed one can be copied as it is
  // (-1: the type's values cannot be copied that way).
  virtual int64_t LooseSize(const void* /*AValue*/) const { return -1; }

  // Takes the blocks of a pool made for this processor's entries over:
  // its entries are then the processor's own.
  void AdoptPool(TpvxUVPool& APool);

protected:
  // A zeroed entry of GetSize bytes from the pool, Index 0.
  PpvxCommonUV AllocUValue();
  // The same from another pool of blocks of GetSize bytes.
  static PpvxCommonUV AllocUValueIn(TpvxUVPool& APool);
  bool IgnoreCase() const;

private:
  TpvxUVPool* FPool = nullptr;
};

// ---------------------------------------------------------------- tables

TpvxDataTypeProcessorClass cpvProcessorMap(TpvxDataType ADataType);
extern const uint16_t CHashBucketSize[17];
extern const TVarType DataTypeToVarType[17];
extern const char* const cpvDataTypeNames[17];

constexpr TpvxDataTypes cpvDateTypes{pvdt_DateTime, pvdt_Date, pvdt_TimeStamp};
constexpr TpvxDataTypes cpvTimeTypes{pvdt_DateTime, pvdt_Time, pvdt_TimeStamp};

// The field types of the dataset layer, in its order.
PVX_ENUM(TFieldType, ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate,
         ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle,
         ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString, ftLargeint, ftADT, ftArray, ftReference,
         ftDataSet, ftOraBlob, ftOraClob, ftVariant, ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd,
         ftFixedWideChar, ftWideMemo)

TpvxDataType cpvFieldTypeToDataType(TFieldType AFieldType);
bool pvFieldTypeRealized(TFieldType AFieldType);
bool pvFieldClassCanGetData(const std::string& AClassName);

TDateTime DateToDateTime(int32_t Value);
TDateTime TimeToDateTime(int32_t Value);
int32_t GetTimeStampDate(TDateTime Value);
int32_t GetTimeStampTime(TDateTime Value);

// --------------------------------------------------------- the processors

#define PVX_PROCESSOR_CLASS_DECL                         \
  TpvxDataTypeProcessorClass ClassType() const override; \
  static TpvxDataTypeProcessorClass Class();

class TpvxNotImplementedDTP : public TpvxDataTypeProcessor {
public:
  explicit TpvxNotImplementedDTP(TObject* AOwner);
  PVX_PROCESSOR_CLASS_DECL
  int32_t GetSize() override { return 5; }
  std::string GetCaption(PpvxCommonUV AUValue) override;
  TpvxDataType DataType() const override { return pvdt_NotImplemented; }
  Variant AsVariant(PpvxCommonUV AUValue) override;
  void* ToPointer(const Variant& AValue) const override;
  Variant PointerAsVariant(const void* APointer) const override;
  void SetVariantValue(PpvxCommonUV AUValue, const Variant& AValue) override;
  int32_t Compare(PpvxCommonUV, PpvxCommonUV) override { return 0; }
  int32_t CompareForInsert(PpvxCommonUV, const void*) override { return 0; }
  PpvxCommonUV NewUValue(void* AValue) override;
  PpvxCommonUV NewUValueCopy(const void* AValue) override;
  uint32_t Hash(const void*) override { return 0; }
};

// The scheme of the fixed-width types: the value sits right after Index.
class TpvxFixedDTP : public TpvxDataTypeProcessor {
public:
  using TpvxDataTypeProcessor::TpvxDataTypeProcessor;
  int32_t GetSize() override { return 4 + ValueWidth(); }
  Variant AsVariant(PpvxCommonUV AUValue) override;
  void* ToPointer(const Variant& AValue) const override;
  const void* ToScratch(const Variant& AValue, TpvxValueScratch& AScratch) const override;
  Variant PointerAsVariant(const void* APointer) const override;
  void SaveToStream(PpvxCommonUV AUValue, TStream* ACubeStream) const override;
  PpvxCommonUV LoadFromStream(TStream* ACubeStream) override;
  void* LoadValueFromStream(TStream* ACubeStream) override;
  void SetVariantValue(PpvxCommonUV AUValue, const Variant& AValue) override;
  int32_t Compare(PpvxCommonUV AUValue1, PpvxCommonUV AUValue2) override;
  int32_t CompareForInsert(PpvxCommonUV AUValue1, const void* AValue2) override;
  PpvxCommonUV NewUValue(void* AValue) override;
  PpvxCommonUV NewUValueCopy(const void* AValue) override;
  // NewUValueCopy with the entry's block from APool (blocks of GetSize
  // bytes), which AdoptPool later hands to the processor.
  PpvxCommonUV NewUValueCopyIn(TpvxUVPool& APool, const void* AValue);
  uint32_t Hash(const void* AValue) override;

  // Width of the value in the entry and in a loose block.
  virtual int32_t ValueWidth() const = 0;
  // Bytes of the value in cube files.
  virtual int32_t StreamWidth() const { return ValueWidth(); }
  // Order of two values in storage form: -1, 0 or 1.
  virtual int32_t CompareValues(const void* A, const void* B) const = 0;
  // Bucket of a value (below HashBucketSize).
  virtual uint32_t HashValue(const void* A, uint32_t N) const = 0;
  virtual Variant ValueToVariant(const void* A) const = 0;
  // The variant in storage form; raises when it does not convert.
  virtual void VariantToValue(const Variant& V, void* A) const = 0;
  // The zero value (and the canonical form of a value, where one value has
  // several bit patterns).
  virtual void ZeroValue(void* A) const;
  virtual void Canonicalize(void*) const {}
  virtual void WriteValue(const void* A, TStream* S) const;
  virtual void ReadValue(TStream* S, void* A) const;
  // Whether ToPointer passes Empty and Null on to the conversion.
  virtual bool ConvertsNull() const { return false; }
  int32_t MinStreamBytes() const override { return StreamWidth(); }
  // The value's bytes zero-extended, for widths of up to 8 bytes.
  bool ExactKey(const void* AValue, uint64_t& AKey) const override;
  int64_t LooseSize(const void*) const override { return ValueWidth(); }

  static void* ValuePtr(PpvxCommonUV AUValue) { return reinterpret_cast<uint8_t*>(AUValue) + 4; }
  static const void* ValuePtr(const TpvxCommonUV* AUValue) { return reinterpret_cast<const uint8_t*>(AUValue) + 4; }

private:
  // The value (zero for nil) in a fresh entry.
  PpvxCommonUV CopyInto(PpvxCommonUV AUValue, const void* AValue) const;
};

#define PVX_FIXED_DECL(Name, Base)                                                                         \
  class Name : public Base {                                                                               \
  public:                                                                                                  \
    explicit Name(TObject* AOwner) : Base(AOwner) { FHashBucketSize = CHashBucketSize[Name::DataType()]; } \
    PVX_PROCESSOR_CLASS_DECL                                                                               \
    TpvxDataType DataType() const override;                                                                \
    int32_t ValueWidth() const override;                                                                   \
    int32_t CompareValues(const void* A, const void* B) const override;                                    \
    uint32_t HashValue(const void* A, uint32_t N) const override;                                          \
    Variant ValueToVariant(const void* A) const override;                                                  \
    void VariantToValue(const Variant& V, void* A) const override;

PVX_FIXED_DECL(TpvxIntegerDTP, TpvxFixedDTP)
std::function<int32_t(const void*, const void*)> EntryCompare() override;
bool OrderKey(const TpvxCommonUV* AUValue, uint64_t& AKey) const override;
}
;
PVX_FIXED_DECL(TpvxByteDTP, TpvxFixedDTP)
std::function<int32_t(const void*, const void*)> EntryCompare() override;
bool OrderKey(const TpvxCommonUV* AUValue, uint64_t& AKey) const override;
}
;
PVX_FIXED_DECL(TpvxWordDTP, TpvxFixedDTP)
std::function<int32_t(const void*, const void*)> EntryCompare() override;
bool OrderKey(const TpvxCommonUV* AUValue, uint64_t& AKey) const override;
}
;
PVX_FIXED_DECL(TpvxSmallIntDTP, TpvxFixedDTP)
std::function<int32_t(const void*, const void*)> EntryCompare() override;
bool OrderKey(const TpvxCommonUV* AUValue, uint64_t& AKey) const override;
}
;
PVX_FIXED_DECL(TpvxLargeIntDTP, TpvxFixedDTP)
std::function<int32_t(const void*, const void*)> EntryCompare() override;
bool OrderKey(const TpvxCommonUV* AUValue, uint64_t& AKey) const override;
}
;
// Doubles: -0.0 and 0.0 are one value (stored as 0.0, one hash); every NaN
// is one value that orders after every number.
PVX_FIXED_DECL(TpvxDoubleDTP, TpvxFixedDTP)
void Canonicalize(void* A) const override;
bool ExactKey(const void* AValue, uint64_t& AKey) const override;
std::function<int32_t(const void*, const void*)> EntryCompare() override;
bool OrderKey(const TpvxCommonUV* AUValue, uint64_t& AKey) const override;
}
;
PVX_FIXED_DECL(TpvxCurrencyDTP, TpvxDoubleDTP)
}
;
PVX_FIXED_DECL(TpvxDateTimeDTP, TpvxDoubleDTP)
void CorrectBuffer(void* ABuffer) const override;
}
;
// The day number of the time stamp, held as an integer.
PVX_FIXED_DECL(TpvxDateDTP, TpvxIntegerDTP)
bool ConvertsNull() const override { return true; }
}
;
// Milliseconds since midnight, held as an integer.
PVX_FIXED_DECL(TpvxTimeDTP, TpvxIntegerDTP)
bool ConvertsNull() const override { return true; }
}
;
PVX_FIXED_DECL(TpvxBCDDTP, TpvxFixedDTP)
void ZeroValue(void* A) const override;
// One number has several digit forms: no exact key.
bool ExactKey(const void*, uint64_t&) const override { return false; }
}
;
// A 16-bit flag; one byte in cube files.
PVX_FIXED_DECL(TpvxBooleanDTP, TpvxFixedDTP)
int32_t StreamWidth() const override { return 1; }
void WriteValue(const void* A, TStream* S) const override;
void ReadValue(TStream* S, void* A) const override;
void* LoadValueFromStream(TStream* ACubeStream) override;
bool ExactKey(const void* AValue, uint64_t& AKey) const override;
}
;

// Entries that own a heap block (the text), pointed to right after Index.
class TpvxPointerDTP : public TpvxDataTypeProcessor {
public:
  using TpvxDataTypeProcessor::TpvxDataTypeProcessor;
  int32_t GetSize() override { return 4 + static_cast<int32_t>(sizeof(void*)); }
  PpvxCommonUV NewUValue(void* AValue) override;
  void FreeUValue(PpvxCommonUV AUValue) override;
  bool EntriesOwnBlocks() const override { return true; }
  int32_t MinStreamBytes() const override { return 2; }  // the length

  static void* BlockOf(const TpvxCommonUV* AUValue);
  static void SetBlock(PpvxCommonUV AUValue, void* ABlock);
};

class TpvxStringDTP : public TpvxPointerDTP {
public:
  explicit TpvxStringDTP(TObject* AOwner) : TpvxPointerDTP(AOwner) { FHashBucketSize = CHashBucketSize[pvdt_String]; }
  PVX_PROCESSOR_CLASS_DECL
  TpvxDataType DataType() const override { return pvdt_String; }
  Variant AsVariant(PpvxCommonUV AUValue) override;
  void* ToPointer(const Variant& AValue) const override;
  const void* ToScratch(const Variant& AValue, TpvxValueScratch& AScratch) const override;
  Variant PointerAsVariant(const void* APointer) const override;
  void SaveToStream(PpvxCommonUV AUValue, TStream* ACubeStream) const override;
  PpvxCommonUV LoadFromStream(TStream* ACubeStream) override;
  void* LoadValueFromStream(TStream* ACubeStream) override;
  void SetVariantValue(PpvxCommonUV AUValue, const Variant& AValue) override;
  int32_t Compare(PpvxCommonUV AUValue1, PpvxCommonUV AUValue2) override;
  int32_t CompareForInsert(PpvxCommonUV AUValue1, const void* AValue2) override;
  PpvxCommonUV NewUValue(void* AValue) override;
  PpvxCommonUV NewUValueCopy(const void* AValue) override;
  uint32_t Hash(const void* AValue) override;
  bool ExactBytes(const void* AValue, std::string_view& ABytes) const override;
  int64_t LooseSize(const void* AValue) const override;
  bool OrderHead(const TpvxCommonUV* AUValue, uint64_t& AHigh, uint64_t& ALow) const override;
};

class TpvxWideStringDTP : public TpvxPointerDTP {
public:
  explicit TpvxWideStringDTP(TObject* AOwner) : TpvxPointerDTP(AOwner) {
    FHashBucketSize = CHashBucketSize[pvdt_WideString];
  }
  PVX_PROCESSOR_CLASS_DECL
  TpvxDataType DataType() const override { return pvdt_WideString; }
  Variant AsVariant(PpvxCommonUV AUValue) override;
  void* ToPointer(const Variant& AValue) const override;
  Variant PointerAsVariant(const void* APointer) const override;
  void SaveToStream(PpvxCommonUV AUValue, TStream* ACubeStream) const override;
  PpvxCommonUV LoadFromStream(TStream* ACubeStream) override;
  void* LoadValueFromStream(TStream* ACubeStream) override;
  void SetVariantValue(PpvxCommonUV AUValue, const Variant& AValue) override;
  int32_t Compare(PpvxCommonUV AUValue1, PpvxCommonUV AUValue2) override;
  int32_t CompareForInsert(PpvxCommonUV AUValue1, const void* AValue2) override;
  PpvxCommonUV NewUValueCopy(const void* AValue) override;
  uint32_t Hash(const void* AValue) override;
  bool ExactBytes(const void* AValue, std::string_view& ABytes) const override;
  int64_t LooseSize(const void* AValue) const override;
};

// The bucket of a text (UTF-8 or UTF-16) for a dictionary that does or does
// not ignore case. Texts that compare equal get the same bucket: without
// case the hash is taken over the collation key at the comparison's
// strength, with case over the canonical decomposition (plain ASCII text
// is its own).
uint32_t pvxTextHash(std::string_view AText, bool AIgnoreCase, uint32_t N);
uint32_t pvxWideTextHash(std::u16string_view AText, bool AIgnoreCase, uint32_t N);
