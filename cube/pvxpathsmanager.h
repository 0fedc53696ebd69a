// The date and time paths a value dictionary keeps parallel to its entries.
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
class TpvxCommonUVField;

class TpvxCommonStdPathField;
class TpvxCommonDatePathField;
class TpvxCommonTimePathField;

// The date paths (year, month, ...) or time paths (hour, minute, ...) of a
// date or time field: one slot per path kind (slot 0 unused), each holding
// the path sub-field of that kind or nil. The path fields belong to the
// master field's sub-field list; the manager only points at them. Every
// change of the master dictionary is passed on to the paths' processors so
// that their per-entry values stay parallel to the master's entries.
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
