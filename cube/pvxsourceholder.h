// The record store of a cube: per record one reference per top-level field
// into that field's value dictionary. The references of all records live in
// one slab of RecordsCount x BaseFieldsCount slots, grown in steps of 10000
// records, so a load makes no allocation per record.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cube/pvxcubeintf.h"
#include "cube/pvxuniquevalue.h"
#include "rtl/classes.h"
#include "rtl/streams.h"
#include "rtl/variant.h"

class TpvxCommonField;
class TpvxBaseUniqueValues;

// One top-level field's slot of every record as a column: per record the
// position of its entry in the field's dictionary plus one (0 for an empty
// slot), in 1, 2 or 4 bytes as the dictionary's size needs. A pass reading
// one field streams this instead of every record's whole row of slots and
// each entry behind it.
class TpvxSlotColumn {
public:
  int32_t Count() const { return FCount; }
  int32_t Width() const { return FWidth; }
  int32_t Code(int32_t ARow) const {
    switch (FWidth) {
      case 1: return FData[static_cast<size_t>(ARow)];
      case 2: return reinterpret_cast<const uint16_t*>(FData.data())[ARow];
      default: return reinterpret_cast<const int32_t*>(FData.data())[ARow];
    }
  }
  // Calls AF with the codes as an array of their own width, so a loop over
  // records has no width test per record.
  template <class F>
  decltype(auto) Visit(F&& AF) const {
    switch (FWidth) {
      case 1: return AF(reinterpret_cast<const uint8_t*>(FData.data()));
      case 2: return AF(reinterpret_cast<const uint16_t*>(FData.data()));
      default: return AF(reinterpret_cast<const int32_t*>(FData.data()));
    }
  }
  // When asked for, for a field of doubles, of 32-bit or 64-bit integers
  // or of dates (a date-time, or a day): the numbers by dictionary
  // position, as doubles (a date as its date-time); nil otherwise. An
  // integer column has numbers only where they add up exactly as doubles:
  // every integer within 2^53, and the absolute values of all records
  // together too, so that the sum of any of its records is exact in
  // every order of adding.
  const double* Numbers() const { return FNumbers.empty() ? nullptr : FNumbers.data(); }
  int32_t NumberCount() const { return static_cast<int32_t>(FNumbers.size()); }
  // The variant type of the values the numbers stand for: varDouble,
  // varInteger, varInt64 or varDate (varEmpty without numbers).
  TVarType NumberType() const { return FNumbers.empty() ? varEmpty : FNumberType; }
  // The sum of the absolute values of the records' numbers is at most
  // 2^31 - 1, or every number has one sign: so a sum of 32-bit integers
  // in record order leaves 32 bits exactly when its end does.
  bool NarrowSumsFollowTheirEnd() const { return FNarrowByEnd; }
  // The position of the dictionary's null entry, -1 when it has none.
  int32_t NullPosition() const { return FNullPosition; }
  // Whether some record's entry lay outside its dictionary's positions
  // (the store and the fields disagree): such records read as empty.
  bool Outside() const { return FOutside; }
  // When asked for and every record holds a number: each record's number,
  // so a sum streams one array instead of looking each record's number up
  // by position; nil otherwise.
  const double* RecordNumbers() const { return FRecordNumbers.empty() ? nullptr : FRecordNumbers.data(); }

private:
  friend class TpvxSourceHolder;
  std::vector<uint8_t> FData;
  std::vector<double> FNumbers;
  TVarType FNumberType = varEmpty;
  bool FNarrowByEnd = false;
  int32_t FCount = 0;
  int32_t FWidth = 1;
  int32_t FNullPosition = -1;
  bool FOutside = false;
  // The dictionary the column was read against and its positions then
  // (the store drops its columns itself when records or slots change).
  const TpvxBaseUniqueValues* FDictionary = nullptr;
  uint64_t FDictionaryStamp = 0;
  bool FNumbersRead = false;
  std::vector<double> FRecordNumbers;
  bool FRecordNumbersRead = false;
};

class TpvxSourceHolder : public TObject {
public:
  // The record slots are those of the cube's fields, or ABaseFieldsCount
  // (for a holder made before the fields it will serve).
  explicit TpvxSourceHolder(IpvxCube* ACube);
  TpvxSourceHolder(IpvxCube* ACube, int32_t ABaseFieldsCount) : FBaseFieldsCount(ABaseFieldsCount), FCube(ACube) {}
  ~TpvxSourceHolder() override;

  int32_t BaseFieldsCount() const { return FBaseFieldsCount; }
  int32_t RecordsCount() const { return FRecordsCount; }
  int32_t Capacity() const { return FCapacity; }

  // A new record with every slot empty. The returned slots, like every
  // record pointer, stay valid until the store next grows or changes its
  // field slots.
  PpvxCUVArray AddRecord();
  // ACount new records with every slot empty; with AClear False their
  // slots are left undefined, for a caller that writes every one of them.
  void AddRecords(int32_t ACount, bool AClear = true);
  // Room for ACount more records at once: a load that knows about how many
  // rows it reads grows the store once instead of copying it as it grows.
  void Reserve(int32_t ACount);
  // Takes in the pages of records AFrom up to ATo (below the capacity) for
  // writing, as a first write would, their contents untouched: a thread
  // with nothing else to do takes the pages' clearing off the thread that
  // writes the records. False where the store is not mapped or the system
  // cannot. Safe beside the records' writing while the store does not grow.
  bool PopulateRecords(int32_t AFrom, int32_t ATo) const;
  void AddField(int32_t AIndex);
  void AddFields(int32_t ACount);
  void DeleteField(int32_t AIndex);
  void Recapacity();
  PpvxCUVArray GetSourceRec(int32_t ARow) const { return FSlab + static_cast<int64_t>(ARow) * FBaseFieldsCount; }

  // Position of record ARow's value in the values of AField (a top-level
  // field or a sub-field at any depth); -1 when the slot is empty.
  int32_t GetUniqueValueIndex(int32_t ARow, const TpvxCommonField* AField) const;
  // The top-level field whose record slot holds AField's values, and the
  // position in AField's values that entry ATopIndex of that field's
  // dictionary stands for (-1 for none).
  static const TpvxCommonField* TopFieldOf(const TpvxCommonField* AField);
  static int32_t IndexAtTopIndex(const TpvxCommonField* AField, int32_t ATopIndex);
  Variant GetUniqueValueAsVariant(int32_t ARow, TpvxCommonField* AField) const;

  // The column of top-level field ATop's slot (nil when ATop has no slot
  // here), with its numbers when ANumbers. Made by one pass over the
  // records on first request and kept until the records, the slots or the
  // positions of the field's dictionary change; valid until then.
  const TpvxSlotColumn* IndexColumn(const TpvxCommonField* ATop, bool ANumbers = false);
  // The column with its numbers and each record's number (see
  // RecordNumbers), shared: a reader holding it keeps it whole when the
  // store drops or replaces its columns.
  std::shared_ptr<const TpvxSlotColumn> RecordNumbersColumn(const TpvxCommonField* ATop);
  // The columns of several top-level fields (nil for those without a slot
  // here); the ones to be read are read in one pass over the records.
  std::vector<const TpvxSlotColumn*> IndexColumns(const std::vector<const TpvxCommonField*>& ATops);
  // For code that writes slots of records already in the store (AddRecord
  // and AddRecords cover the records they add): the kept columns go.
  void SlotsChanged();
  std::string GetUniqueValueCaption(int32_t ARow, TpvxCommonField* AField) const;
  int32_t GetUniqueValueIndexAndAsVariant(int32_t ARow, TpvxCommonField* AField, Variant& AVariantValue) const;

  // The records section of a cube stream.
  void SaveToStream(TStream* ACubeStream);
  void LoadFromStream(TStream* ACubeStream);
  void AppendFromStream(TStream* ACubeStream);

private:
  // The numbers of AColumn's dictionary (see TpvxSlotColumn::Numbers).
  static void ReadNumbers(TpvxSlotColumn& AColumn, TpvxBaseUniqueValues* ADictionary);

  void SetCapacity(int32_t ACapacity);
  // Gives the slab room for ANew bytes, keeping its first min(AOld, ANew).
  void ResizeSlab(size_t AOld, size_t ANew, bool AGrowing);
  // Re-lays the slab with a new number of slots per record: slot j of the
  // old layout goes to MapSlot(j) (or is dropped for -1).
  template <class F>
  void Restride(int32_t ANewCount, F MapSlot);
  void ReadRecords(TStream* ACubeStream, bool AAppend);

  // Asks for the pages of the next records of a mapped slab in one go.
  void PopulateAhead();

  int32_t FBaseFieldsCount = 0;
  int32_t FRecordsCount = 0;
  int32_t FCapacity = 0;
  int32_t FAllocated = 0;  // records the slab has room for (Capacity or more)
  int32_t FPopulated = 0;  // records of a mapped slab whose pages are in place
  IpvxCube* FCube = nullptr;
  PpvxCUVArray FSlab = nullptr;
  size_t FMapped = 0;  // bytes of the slab's huge block; 0 for a heap slab
  // Per slot its kept column (see IndexColumn), dropped with every change
  // of the records or slots; a column read again is a new one.
  std::vector<std::shared_ptr<TpvxSlotColumn>> FColumns;
  std::mutex FColumnsLock;
};
