// Date and time path processors: for one part (year, month, ... hour, ...)
// of a date or time field, the path value of every master entry and the
// sorted set of distinct path values, which are the path's members. A bulk
// pass records values in a presence bitmap and builds the members by one
// scan of it; later single values are inserted in order. The processor
// writes and reads the path section of a cube file, checked against the
// master dictionary and the stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cube/pvxgroups.h"
#include "cube/pvxuniquevalue.h"
#include "foundation/pvxbitvector.h"
#include "foundation/pvxtypes.h"
#include "rtl/streams.h"
#include "rtl/variant.h"

class TpvxBaseUniqueValues;
class TpvxStandardPathUniqueValues;

class TpvxCommonStdPathDTP : public TpvxCommonDataTypeProcessor {
public:
  // AMaster: the master field's dictionary, whose entries the path values
  // follow. AOwner: the path field (for its null caption), or nil.
  TpvxCommonStdPathDTP(TObject* AOwner, TpvxBaseUniqueValues* AMaster, int32_t AWidth, bool ASigned,
                       int32_t ANullMarker, int32_t ABitmapBytes);
  ~TpvxCommonStdPathDTP() override;

  int32_t GetSize() override { return FSize; }
  TpvxFormat* GetDefaultDisplayFormat() override;

  TpvxBaseUniqueValues* Master() const { return FMaster; }
  int32_t CountUV() const { return FCount; }
  bool HasNull() const { return FHasNull; }
  int32_t NullMarker() const { return FNullMarker; }
  // The path dictionary whose groups the section carries; nil for none.
  TpvxStandardPathUniqueValues* PathUniqueValues() const { return FPathUniqueValues; }
  void SetPathUniqueValues(TpvxStandardPathUniqueValues* Value) { FPathUniqueValues = Value; }

  int32_t GetValueAtIndex(int32_t AIndex) const { return Get(FUValues, AIndex); }
  int32_t GetValueAtBaseUVIndex(int32_t ABaseUVIndex) const { return Get(FPathValues.data(), ABaseUVIndex); }
  bool FindIndexAtValue(int32_t AValue, int32_t& AIndex) const;
  int32_t GetIndexAtValue(int32_t AValue) const {
    int32_t i;
    FindIndexAtValue(AValue, i);
    return i;
  }
  int32_t GetIndexAtBaseUVIndex(int32_t ABaseUVIndex) const {
    return GetIndexAtValue(GetValueAtBaseUVIndex(ABaseUVIndex));
  }
  virtual std::string GetCaption(int32_t AValue) = 0;
  std::string GetCaptionAtIndex(int32_t AIndex) { return GetCaption(GetValueAtIndex(AIndex)); }
  std::string GetCaptionAtBaseUVIndex(int32_t ABaseUVIndex) { return GetCaption(GetValueAtBaseUVIndex(ABaseUVIndex)); }
  // Unassigned for the null marker, else the value as an integer.
  Variant AsVariant(int32_t AValue) const;
  // The member index of a value (Unassigned: the null marker); -1 when it
  // is not a member.
  int32_t GetUVIndex(const Variant& AUVVarValue) const;

  // ---- the per-entry array
  void CreatePathValuesArray();
  // Whether entry ABaseUVIndex of the master has a path value yet.
  bool HasEntryValue(int32_t ABaseUVIndex) const {
    return ABaseUVIndex >= 0 && FPathValues.size() >= static_cast<size_t>(ABaseUVIndex + 1) * FSize;
  }
  // Forgets the members and opens a new bulk pass (an empty bitmap); the
  // entry values are kept until they are overwritten.
  void StartBulkPass();
  void SetCapacity(bool ASetAllToNil);
  void Recapacity();
  // The master inserted an entry at AUVIndex (its count already grown) /
  // is about to delete one: the entry values move; the members stay.
  void InsertValue(int32_t AUVIndex);
  void DeleteValue(int32_t AUVIndex);

  // ---- filling
  // Bulk pass: records AValue in the bitmap and as entry AUVIndex's value.
  void AddPathValue(int32_t AValue, int32_t AUVIndex);
  // Ends the bulk pass: the members from the bitmap, which is freed.
  void CreatePathUVsArray();
  // After the bulk pass: stores the entry's value and inserts it among the
  // members when it is new.
  void InsertPathValue(int32_t AValue, int32_t AUVIndex);

  // ---- the path section of a cube file
  void SaveToStream(TStream* AStream);
  void LoadFromStream(TStream* AStream);
  void AppendFromStream(TStream* AStream);
  // The members of the last appended section (for the groups it carried).
  const std::vector<int32_t>& AppendedMembers() const { return FAppendedMembers; }

protected:
  int32_t Get(const uint8_t* ABase, int32_t AIndex) const;
  void Put(uint8_t* ABase, int32_t AIndex, int32_t AValue) const;
  int32_t MasterCount() const;
  int32_t MasterCapacity() const;
  bool IsDate() const { return FNullMarker == 0; }
  // Reads Count members checked: in range for the kind, ascending, the
  // null marker only first.
  std::vector<int32_t> ReadMembers(TStream* AStream, int32_t ACount) const;
  // The groups flag after the members: the path dictionary's group manager
  // when groups follow, nil when none do.
  TpvxCommonGroupManager* ReadGroupsFlag(TStream* AStream);
  bool InRange(int32_t AValue) const;

  TpvxBaseUniqueValues* FMaster;
  TpvxStandardPathUniqueValues* FPathUniqueValues = nullptr;
  std::vector<uint8_t> FPathValues;  // FSize bytes per master entry
  uint8_t* FUValues = nullptr;       // FCount members of FSize bytes
  TpvxBitVector FHashTable;          // presence bitmap during the bulk pass
  int32_t FCount = 0;
  int32_t FMinNotNull = -1;
  int32_t FSize;
  bool FSigned;
  int32_t FNullMarker;
  bool FHasNull = false;
  std::vector<int32_t> FAppendedMembers;
};

class TpvxCommonDatePathDTP : public TpvxCommonStdPathDTP {
public:
  TpvxCommonDatePathDTP(TObject* AOwner, TpvxBaseUniqueValues* AMaster, TpvxDateType ADateType);
  TpvxDateType DateType() const { return FDateType; }
  std::string GetCaption(int32_t AValue) override;

private:
  TpvxDateType FDateType;
};

class TpvxCommonTimePathDTP : public TpvxCommonStdPathDTP {
public:
  TpvxCommonTimePathDTP(TObject* AOwner, TpvxBaseUniqueValues* AMaster, TpvxTimeType ATimeType);
  TpvxTimeType TimeType() const { return FTimeType; }
  std::string GetCaption(int32_t AValue) override;

private:
  TpvxTimeType FTimeType;
};

// The value width of each part (1 or 2 bytes) and its bitmap: the year
// covers 0 to 9999, so far dates such as 9999-12-31 keep their year.
int32_t pvDatePathWidth(TpvxDateType ADateType);
int32_t pvDatePathBitmapBytes(TpvxDateType ADateType);
int32_t pvTimePathWidth(TpvxTimeType ATimeType);
int32_t pvTimePathBitmapBytes(TpvxTimeType ATimeType);

// The groups of one date or time part: the members are path values.
class TpvxPathGroupManager : public TpvxCommonGroupManager {
public:
  TpvxPathGroupManager(TpvxCommonStdPathDTP* AProcessor);
  int32_t UVSCount() const override { return FProcessor->CountUV(); }
  int32_t UVSCapacity() const override { return FProcessor->CountUV(); }
  TpvxGroupEntry EntryAt(int32_t AIndex) const override;
  int32_t GetIndexFromUV(TpvxGroupEntry AUV) const override;
  std::string CaptionAt(int32_t AIndex) const override { return FProcessor->GetCaptionAtIndex(AIndex); }
  int32_t IndexOfValue(const Variant& AValue) const override { return FProcessor->GetUVIndex(AValue); }
  TpvxVarType XmlVarType() const override { return pvvtOrdinal; }
  void SaveMemberToXml(TpvxXMLItem* AMember, TpvxGroupEntry AUV) const override;
  int32_t IndexOfMemberXml(TpvxXMLItem* AMember, TpvxVarType AVarType) const override;
  int32_t AppendedIndexToIndex(int32_t AIndex) const override;
  void StartChange() override;
  void StopChange(const TpvxChangesInCube& AChanges, int32_t AIndex) override;

private:
  TpvxCommonStdPathDTP* FProcessor;
};

// The path dictionary of one path field: its processor and its groups.
class TpvxStandardPathUniqueValues : public TObject {
public:
  // Takes ownership of the processor.
  TpvxStandardPathUniqueValues(TObject* AFCField, TpvxCommonStdPathDTP* AProcessor);
  ~TpvxStandardPathUniqueValues() override;

  TObject* FCField() const { return FFCField; }
  TpvxCommonStdPathDTP* DataTypeProcessor() const { return FDataTypeProcessor; }
  bool WithGroup() const { return FWithGroup; }
  void SetWithGroup(bool Value);
  // Raises expvGroupNotSupported while groups are off.
  TpvxCommonGroupManager* GetGroupManager() const;
  int32_t GetGroupIndexOfUV(int32_t AUVIndex) const;
  bool GetUVInGroup(int32_t AUVIndex) const;
  int32_t GetUVIndex(const Variant& AUVVarValue) const { return FDataTypeProcessor->GetUVIndex(AUVVarValue); }

  // The groups element of the path: a "field" element with the path
  // field's name and AKindAttribute = AKindName, added to AItem only when
  // the path has values and at least one group.
  void SaveGroupsToXML(TpvxXMLItem* AItem, const char* AKindAttribute, const std::string& AKindName);
  // Switches groups on and reads them from a "field" element.
  void LoadGroupsFromXML(TpvxXMLItem* AItem);
  void ClearGroups();

private:
  TObject* FFCField;
  TpvxCommonGroupManager* FGroupManager = nullptr;
  bool FWithGroup = false;
  TpvxCommonStdPathDTP* FDataTypeProcessor;
};

// The path dictionary of a date path field.
class TpvxDatePathUniqueValues : public TpvxStandardPathUniqueValues {
public:
  TpvxDatePathUniqueValues(TObject* AFCField, TpvxBaseUniqueValues* AMaster, TpvxDateType ADateType);
  TpvxDateType DateType() const { return FDateType; }
  TpvxCommonDatePathDTP* GetDatePathProcessor() const {
    return static_cast<TpvxCommonDatePathDTP*>(DataTypeProcessor());
  }

private:
  TpvxDateType FDateType;
};

// The path dictionary of a time path field.
class TpvxTimePathUniqueValues : public TpvxStandardPathUniqueValues {
public:
  TpvxTimePathUniqueValues(TObject* AFCField, TpvxBaseUniqueValues* AMaster, TpvxTimeType ATimeType);
  TpvxTimeType TimeType() const { return FTimeType; }
  TpvxCommonTimePathDTP* GetTimePathProcessor() const {
    return static_cast<TpvxCommonTimePathDTP*>(DataTypeProcessor());
  }

private:
  TpvxTimeType FTimeType;
};

// The path values of one master entry handed to the date paths present in
// APaths (indexed by TpvxDateType, nil for an absent part): the null marker
// for the master's null entry, else the decoded part. With AInsert the
// values go in by InsertPathValue (after the bulk pass), else by
// AddPathValue. The week is computed only when its path is present.
void pvxAddDatePathValues(TpvxBaseUniqueValues* AMaster, int32_t AUVIndex, TpvxCommonDatePathDTP* const APaths[8],
                          bool AInsert, const TpvxDateTimeConsts& AConsts);
// The same for the time paths (indexed by TpvxTimeType).
void pvxAddTimePathValues(TpvxBaseUniqueValues* AMaster, int32_t AUVIndex, TpvxCommonTimePathDTP* const APaths[5],
                          bool AInsert);
