// What a value dictionary derives from its entries and keeps parallel to
// them: the attributes of a field, its date and time paths and its user
// groups. The dictionary and its split manager pass every change on to
// these managers (an entry inserted, deleted, the arrays resized, the
// entries sorted and renumbered).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cube/pvxuniquevalue.h"
#include "foundation/pvxtypes.h"
#include "rtl/classes.h"

class TpvxBaseUniqueValues;
class TpvxXMLItem;
class TpvxCommonField;
// The user groups of a dictionary (value groups code).
class TpvxCommonGroupManager;

class TpvxCommonUVField;
class TpvxReferenceDataField;
class TpvxDataSet;
class TpvxSourceField;

// The attributes of one dictionary: per attribute, a dictionary of the
// attribute's values (owned by the attribute field, a sub-field of the
// master) and a map with, per entry position of the master, the entry of
// the attribute's value. Maps hold room for the master's capacity; nil
// map entries are not filled yet. The code is in pvxattributes.cpp.
class TpvxAttributesManager : public TObject {
public:
  explicit TpvxAttributesManager(TpvxBaseUniqueValues* AUniqueValues);
  ~TpvxAttributesManager() override;

  TpvxBaseUniqueValues* UniqueValues() const { return FUniqueValues; }
  TpvxBaseUniqueValues* BaseUniqueValues() const { return FUniqueValues; }
  virtual int32_t AttributesCount() const { return static_cast<int32_t>(FAttrs.size()); }

  // ---- registry
  // Position of the attribute of that name (without case), -1 when none.
  virtual int32_t FindAttribute(const std::string& AName) const;
  TpvxBaseUniqueValues* GetAttribute(int32_t AAttributeIndex) const;
  TpvxBaseUniqueValues* GetAttributeByName(const std::string& AName) const;
  TpvxCommonUVField* GetAttributeField(int32_t AAttributeIndex) const { return FAttrs[static_cast<size_t>(AAttributeIndex)].Field; }
  TpvxAttributeType GetAttributeType(int32_t AAttributeIndex) const;
  // A sub-field read from a field-definitions document registers itself;
  // its map is made when the master's capacity is set.
  virtual int32_t AddAttributeSaved(TpvxCommonField* AField);
  // An attribute added at run time (or from a document-less description):
  // the existing dictionary when the name is taken.
  TpvxBaseUniqueValues* AddAttributeInRuntime(TpvxCommonUVField* AField, TpvxAttributeType AAttributeType,
                                              const TpvxFieldProperties& AFieldProperties);
  // A reference attribute read through ADataField, its key through
  // AIDDataField (both not owned, nil for none). AFromMasterSource: the
  // values come from the master's own dataset during the main load.
  TpvxBaseUniqueValues* AddReferenceAttribute(const TpvxFieldProperties& AFieldProperties,
                                              TpvxReferenceDataField* ADataField,
                                              TpvxReferenceDataField* AIDDataField, bool ALoadAllValues,
                                              bool AFromMasterSource);
  // The attribute a data source describes (an attribute source field of
  // the master's source field AMasterSourceField), with its own attributes;
  // the existing dictionary when the name is taken.
  TpvxBaseUniqueValues* AddAttribute(TpvxSourceField* ASourceField, TpvxSourceField* AMasterSourceField = nullptr);
  void SetDataFields(int32_t AAttributeIndex, TpvxReferenceDataField* ADataField,
                     TpvxReferenceDataField* AIDDataField);
  void RemoveLinksToDataSource();
  void RemoveAttribute(int32_t AAttributeIndex);
  void RemoveAttribute(const std::string& AName);
  void Clear();
  bool GetExistsDateAttribute() const { return ExistsOfType(pvxsft_Date); }
  bool GetExistsTimeAttribute() const { return ExistsOfType(pvxsft_Time); }
  void SetExistsDateAttribute(bool Value) { SetExistsOfType(pvxsft_Date, Value); }
  void SetExistsTimeAttribute(bool Value) { SetExistsOfType(pvxsft_Time, Value); }
  bool LoadAllValues(int32_t AAttributeIndex) const { return FAttrs[static_cast<size_t>(AAttributeIndex)].LoadAllValues; }

  // ---- maps
  // The entry of attribute AAttributeIndex for the master's entry AUVIndex.
  virtual PpvxCommonUV GetAttributeUV(int32_t AAttributeIndex, int32_t AUVIndex) const;
  // Its position in the attribute's dictionary, -1 when unknown.
  virtual int32_t GetAttributeUVIndex(int32_t AAttributeIndex, int32_t AUVIndex) const;
  // Sets it (read from the attribute map of a values section).
  virtual void SetAttributeUV(int32_t AAttributeIndex, int32_t AUVIndex, PpvxCommonUV AUValue);
  // The map of an attribute, moved along when the master's entries are
  // sorted. nil when it has none yet.
  virtual void** ListUVOfPath(int32_t AAttributeIndex) const;
  virtual bool FromMasterSource(int32_t AAttributeIndex) const;
  virtual std::string GetAttributeDisplayValue(int32_t AUVIndex, int32_t AAttributeIndex) const;

  // ---- per-value maintenance while the master is built or changed
  virtual void AddUValue(PpvxCommonUV AUValue, int32_t AUVIndex, bool ACalculateAfterAll, bool AOnlyForNotSavedFields);
  void AddUValueNull(int32_t AUVIndex, bool ACalculateAfterAll, bool AOnlyForNotSavedFields);
  virtual void AddUValueNonReference(PpvxCommonUV AUValue, int32_t AUVIndex);
  void AddUValueNullNonReference(int32_t AUVIndex);
  void AddUValueNullReference(int32_t AUVIndex);
  virtual void AddUValueMainReference(PpvxCommonUV AUValue, int32_t AUVIndex);
  void AddUValueNullMainReference(int32_t AUVIndex);
  void AddUValueOf(PpvxCommonUV AUValue, int32_t AUVIndex, int32_t AAttributeIndex);
  virtual void Insert(int32_t AUVIndex);
  virtual void Delete(int32_t AUVIndex);
  virtual void SetCapacity(bool ASetAllToNil, bool AOnlyForNotSavedFields);
  virtual void ChangeCapacity();
  virtual void Recapacity(bool AOnlyForNotSavedFields);
  virtual void SetIndex(bool ACalculateAfterAll, bool AOnlyForNotSavedFields);
  virtual void Sort(bool AFirstStep, bool ACalculateAfterAll, bool AOnlyForNotSavedFields);
  virtual void StartLoad(bool ACalculateAfterAll, bool AOnlyForNotSavedFields);
  virtual void StopLoad(bool ACalculateAfterAll, bool AOnlyForNotSavedFields);
  virtual void StartLoadMainReference();
  virtual void StopLoadMainReference();
  virtual void SortMainReference();
  virtual void SetIndexMainReference();
  virtual void LoadAttributes(bool AOnlyForNotSavedFields);
  virtual void FillNonSavedUVs();
  virtual void SetCaptionAndGroupCapacity(bool ACalculateAfterAll);
  // Fills every attribute of every master entry: the load phases of the
  // first and the second pass over the master's values.
  void LoadAllAttributes(bool AOnlyForNotSavedFields);

  // ---- reference lookup
  // Fills the attributes listed (indexes, the first supplies the key) from
  // every record of ADataSet, then maps what is left unfilled to null.
  void LoadReferenceSource(TpvxCommonUVField* AFCField, TpvxDataSet* ADataSet,
                           const std::vector<int32_t>& AAttributeManagerArr);
  // The same without the null filling, for data appended to a loaded cube.
  void AppendReferenceSource(TpvxCommonUVField* AFCField, TpvxDataSet* ADataSet,
                             const std::vector<int32_t>& AAttributeManagerArr);
  void AddReferenceValue(TpvxDataSet* ADataSet, const std::vector<int32_t>& AAttributeManagerArr);
  // Maps every master entry without an attribute entry to the null value
  // (of the reference attributes only when AOnlyReference).
  void SetNullForUnreferenced(bool AOnlyReference = false);
  // Every reference attribute with a separate dataset, grouped by dataset
  // in order of first appearance, each group filled in one pass.
  void LoadReferenceAttributes(bool AAppend);

  // ---- groups
  virtual void SaveGroupsToXML(TpvxXMLItem* AItem, bool AOnlyForNotSavedFields);
  virtual void LoadGroupsFromXML(TpvxXMLItem* AItem);
  virtual void ClearGroups();

protected:
  struct TAttribute {
    TpvxCommonUVField* Field = nullptr;  // the attribute field (owns the dictionary)
    PpvxCUVArray Map = nullptr;          // room for MapCapacity entries
    int32_t MapCapacity = 0;
    TpvxAttributeType AttributeType = pvxsft_Custom;
    bool FromMasterSource = false;
    bool LoadAllValues = false;
    TpvxReferenceDataField* DataField = nullptr;
    TpvxReferenceDataField* IDDataField = nullptr;
  };

  TpvxBaseUniqueValues* Dict(const TAttribute& A) const;
  void EnsureMap(TAttribute& A, int32_t ACapacity);
  PpvxCommonUV AddNull(TAttribute& A);
  // Computes the attribute value for a master entry and adds it (or finds
  // it) in the attribute's dictionary.
  PpvxCommonUV AddAttributeFrom(TAttribute& A, PpvxCommonUV AUValue);
  bool IsSavedSkip(const TAttribute& A, bool AOnlyForNotSavedFields) const;
  bool PassOf(const TAttribute& A, bool ACalculateAfterAll) const;
  int32_t AppendAttribute(TpvxCommonUVField* AField, TpvxAttributeType AType);
  bool ExistsOfType(TpvxAttributeType AType) const;
  void SetExistsOfType(TpvxAttributeType AType, bool Value);
  void ReadReference(TAttribute& A, bool AKey, void*& APointer, bool& AResult);

  TpvxBaseUniqueValues* FUniqueValues;
  std::vector<TAttribute> FAttrs;
  bool FInLoadAll = false;
};

class TpvxCommonStdPathField;
class TpvxCommonDatePathField;
class TpvxCommonTimePathField;

// The date paths (year, month, ...) or time paths (hour, minute, ...) of a
// date or time field: one slot per path kind (slot 0 unused), each holding
// the path sub-field of that kind or nil. The path fields belong to the
// master field's sub-field list; the manager only points at them. Every
// change of the master dictionary is passed on to the paths' processors so
// that their per-entry values stay parallel to the master's entries. The
// code is in pvxpathsmanager.cpp.
class TpvxStandardPathsManager : public TObject {
public:
  TpvxStandardPathsManager(TpvxBaseUniqueValues* AUniqueValues, int32_t APathsCount);
  ~TpvxStandardPathsManager() override = default;

  TpvxBaseUniqueValues* UniqueValues() const { return FUniqueValues; }
  int32_t PathsCount() const { return FPathsCount; }
  int32_t Count() const { return FCount; }
  TpvxCommonStdPathField* PathFieldAt(int32_t ASlot) const {
    return ASlot > 0 && ASlot < FPathsCount ? FPathFields[static_cast<size_t>(ASlot)] : nullptr;
  }

  // The path values of master entry AUVIndex for every path (bulk pass /
  // after it).
  void AddUValue(PpvxCommonUV AUValue, int32_t AUVIndex, bool AOnlyForNotSavedFields) {
    FillEntry(AUValue, AUVIndex, 0, AOnlyForNotSavedFields, false);
  }
  void InsertUValue(PpvxCommonUV AUValue, int32_t AUVIndex, bool AOnlyForNotSavedFields) {
    FillEntry(AUValue, AUVIndex, 0, AOnlyForNotSavedFields, true);
  }
  void Insert(int32_t AUVIndex);
  void Delete(int32_t AUVIndex);
  void CreatePathUVsArray(bool AOnlyForNotSavedFields);
  // With ASetAllToNil the paths start a new bulk pass: their members are
  // rebuilt from the entries that follow.
  void SetCapacity(bool ASetAllToNil, bool AOnlyForNotSavedFields);
  void Recapacity(bool AOnlyForNotSavedFields);
  void ClearGroups();
  // Recomputes every path from the master's entries in their present
  // order: after the master reorders its entries, the per-entry values
  // would otherwise belong to other entries.
  void Refill();
  virtual void SaveGroupsToXML(TpvxXMLItem* AItem, bool AOnlyForNotSavedFields) = 0;
  virtual void LoadGroupsFromXML(TpvxXMLItem* AItem) = 0;

  // A path field is being freed outside the manager: its slot is cleared.
  void ForgetField(TpvxCommonStdPathField* AField);

protected:
  // AKindMask: the slots taking part (bit per slot), 0 for all.
  virtual void FillEntry(PpvxCommonUV AUValue, int32_t AUVIndex, uint32_t AKindMask, bool AOnlyForNotSavedFields,
                         bool AInsert) = 0;
  bool Takes(int32_t ASlot, bool AOnlyForNotSavedFields) const;
  TpvxCommonUVField* MasterField() const;
  void StoreField(int32_t ASlot, TpvxCommonStdPathField* AField);
  void RemoveSlot(int32_t ASlot);
  void SaveGroups(TpvxXMLItem* AItem, bool AOnlyForNotSavedFields, const char* AElementName);

  TpvxBaseUniqueValues* FUniqueValues;
  int32_t FPathsCount;
  std::vector<TpvxCommonStdPathField*> FPathFields;
  int32_t FCount = 0;
};

constexpr int32_t pvDateTypeLength = 7;
constexpr int32_t pvTimeTypeLength = 4;

class TpvxDatePathsManager : public TpvxStandardPathsManager {
public:
  explicit TpvxDatePathsManager(TpvxBaseUniqueValues* AUniqueValues)
      : TpvxStandardPathsManager(AUniqueValues, pvDateTypeLength + 1) {}

  using TpvxStandardPathsManager::AddUValue;
  using TpvxStandardPathsManager::InsertUValue;
  // Only the paths in ADateTypeSet (all when it is empty).
  void AddUValue(PpvxCommonUV AUValue, int32_t AUVIndex, TpvxDateTypes ADateTypeSet, bool AOnlyForNotSavedFields) {
    FillEntry(AUValue, AUVIndex, static_cast<uint32_t>(ADateTypeSet.ToBits()), AOnlyForNotSavedFields, false);
  }
  void InsertUValue(PpvxCommonUV AUValue, int32_t AUVIndex, TpvxDateTypes ADateTypeSet, bool AOnlyForNotSavedFields) {
    FillEntry(AUValue, AUVIndex, static_cast<uint32_t>(ADateTypeSet.ToBits()), AOnlyForNotSavedFields, true);
  }

  // The new path field's index in the master's sub-field list, -1 when the
  // path exists.
  int32_t AddDatePath(TpvxDateType ADatePath);
  void RemoveDatePath(TpvxDateType ADatePath);
  void SetDatePaths(TpvxDateTypes ADatePaths);
  void InternalAddDatePathSaved(TpvxCommonDatePathField* ADatePathField);
  TpvxCommonDatePathField* GetDatePathField(TpvxDateType ADatePath) const;
  bool GetUseDatePath(TpvxDateType ADatePath) const { return GetDatePathField(ADatePath) != nullptr; }
  std::string GetCaptionAtIndex(TpvxDateType ADatePath, int32_t AIndex) const;
  std::string GetCaptionAtValue(TpvxDateType ADatePath, uint16_t AValue) const;

  void SaveGroupsToXML(TpvxXMLItem* AItem, bool AOnlyForNotSavedFields) override;
  void LoadGroupsFromXML(TpvxXMLItem* AItem) override;

protected:
  void FillEntry(PpvxCommonUV AUValue, int32_t AUVIndex, uint32_t AKindMask, bool AOnlyForNotSavedFields,
                 bool AInsert) override;
};

class TpvxTimePathsManager : public TpvxStandardPathsManager {
public:
  explicit TpvxTimePathsManager(TpvxBaseUniqueValues* AUniqueValues)
      : TpvxStandardPathsManager(AUniqueValues, pvTimeTypeLength + 1) {}

  using TpvxStandardPathsManager::AddUValue;
  using TpvxStandardPathsManager::InsertUValue;
  void AddUValue(PpvxCommonUV AUValue, int32_t AUVIndex, TpvxTimeTypes ATimeTypeSet, bool AOnlyForNotSavedFields) {
    FillEntry(AUValue, AUVIndex, static_cast<uint32_t>(ATimeTypeSet.ToBits()), AOnlyForNotSavedFields, false);
  }
  void InsertUValue(PpvxCommonUV AUValue, int32_t AUVIndex, TpvxTimeTypes ATimeTypeSet, bool AOnlyForNotSavedFields) {
    FillEntry(AUValue, AUVIndex, static_cast<uint32_t>(ATimeTypeSet.ToBits()), AOnlyForNotSavedFields, true);
  }

  int32_t AddTimePath(TpvxTimeType ATimePath);
  void RemoveTimePath(TpvxTimeType ATimePath);
  void SetTimePaths(TpvxTimeTypes ATimePaths);
  void InternalAddTimePathSaved(TpvxCommonTimePathField* ATimePathField);
  TpvxCommonTimePathField* GetTimePathField(TpvxTimeType ATimePath) const;
  bool GetUseTimePath(TpvxTimeType ATimePath) const { return GetTimePathField(ATimePath) != nullptr; }
  std::string GetCaptionAtIndex(TpvxTimeType ATimePath, int32_t AIndex) const;
  std::string GetCaptionAtValue(TpvxTimeType ATimePath, int32_t AValue) const;

  void SaveGroupsToXML(TpvxXMLItem* AItem, bool AOnlyForNotSavedFields) override;
  void LoadGroupsFromXML(TpvxXMLItem* AItem) override;

protected:
  void FillEntry(PpvxCommonUV AUValue, int32_t AUVIndex, uint32_t AKindMask, bool AOnlyForNotSavedFields,
                 bool AInsert) override;
};
