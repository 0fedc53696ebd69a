// The record store of a cube: per record one reference per top-level field
// into that field's value dictionary. The references of all records live in
// one slab of RecordsCount x BaseFieldsCount slots, grown in steps of 10000
// records, so a load makes no allocation per record.
#pragma once

#include <cstdint>
#include <string>

#include "cube/pvxcubeintf.h"
#include "cube/pvxuniquevalue.h"
#include "rtl/classes.h"
#include "rtl/streams.h"
#include "rtl/variant.h"

class TpvxCommonField;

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
  void AddField(int32_t AIndex);
  void AddFields(int32_t ACount);
  void DeleteField(int32_t AIndex);
  void Recapacity();
  PpvxCUVArray GetSourceRec(int32_t ARow) const {
    return FSlab + static_cast<int64_t>(ARow) * FBaseFieldsCount;
  }

  // Position of record ARow's value in the values of AField (a top-level
  // field or a sub-field at any depth); -1 when the slot is empty.
  int32_t GetUniqueValueIndex(int32_t ARow, const TpvxCommonField* AField) const;
  // The top-level field whose record slot holds AField's values, and the
  // position in AField's values that entry ATopIndex of that field's
  // dictionary stands for (-1 for none).
  static const TpvxCommonField* TopFieldOf(const TpvxCommonField* AField);
  static int32_t IndexAtTopIndex(const TpvxCommonField* AField, int32_t ATopIndex);
  Variant GetUniqueValueAsVariant(int32_t ARow, TpvxCommonField* AField) const;
  std::string GetUniqueValueCaption(int32_t ARow, TpvxCommonField* AField) const;
  int32_t GetUniqueValueIndexAndAsVariant(int32_t ARow, TpvxCommonField* AField, Variant& AVariantValue) const;

  // The records section of a cube stream.
  void SaveToStream(TStream* ACubeStream);
  void LoadFromStream(TStream* ACubeStream);
  void AppendFromStream(TStream* ACubeStream);

private:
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
};
