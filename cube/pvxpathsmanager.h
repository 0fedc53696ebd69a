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

  TpvxBaseUniqueValues* FUniqueValues;
  int32_t FPathsCount;
  std::vector<TpvxCommonStdPathField*> FPathFields;
  int32_t FCount = 0;
};

constexpr int32_t pvDateTypeLength = 7;
constexpr int32_t pvTimeTypeLength = 4;

class TpvxCommonDatePathDTP;
class TpvxCommonTimePathDTP;

// What tells the date paths from the time paths: their kind enum and set,
// their path field and processor, and the names they are saved under.
struct TpvxDatePathKind {
  using Type = TpvxDateType;
  using Types = TpvxDateTypes;
  using Field = TpvxCommonDatePathField;
  using Processor = TpvxCommonDatePathDTP;
  using CaptionValue = uint16_t;
  static constexpr int32_t Length = pvDateTypeLength;
  static constexpr const char* TypeProp = "DateType";
  static constexpr const char* ElementName = "DatePaths";
};

struct TpvxTimePathKind {
  using Type = TpvxTimeType;
  using Types = TpvxTimeTypes;
  using Field = TpvxCommonTimePathField;
  using Processor = TpvxCommonTimePathDTP;
  using CaptionValue = int32_t;
  static constexpr int32_t Length = pvTimeTypeLength;
  static constexpr const char* TypeProp = "TimeType";
  static constexpr const char* ElementName = "TimePaths";
};

// The paths manager of one kind; the date and time managers below only
// give its members their kind's names.
template <typename TKind>
class TpvxKindPathsManager : public TpvxStandardPathsManager {
public:
  using PathType = typename TKind::Type;
  using PathTypes = typename TKind::Types;
  using PathField = typename TKind::Field;

  explicit TpvxKindPathsManager(TpvxBaseUniqueValues* AUniqueValues)
      : TpvxStandardPathsManager(AUniqueValues, TKind::Length + 1) {}

  using TpvxStandardPathsManager::AddUValue;
  using TpvxStandardPathsManager::InsertUValue;
  // Only the paths in ATypeSet (all when it is empty).
  void AddUValue(PpvxCommonUV AUValue, int32_t AUVIndex, PathTypes ATypeSet, bool AOnlyForNotSavedFields) {
    FillEntry(AUValue, AUVIndex, static_cast<uint32_t>(ATypeSet.ToBits()), AOnlyForNotSavedFields, false);
  }
  void InsertUValue(PpvxCommonUV AUValue, int32_t AUVIndex, PathTypes ATypeSet, bool AOnlyForNotSavedFields) {
    FillEntry(AUValue, AUVIndex, static_cast<uint32_t>(ATypeSet.ToBits()), AOnlyForNotSavedFields, true);
  }

  // The new path field's index in the master's sub-field list, -1 when the
  // path exists.
  int32_t AddPath(PathType APath);
  void RemovePath(PathType APath) { RemoveSlot(static_cast<int32_t>(APath)); }
  void SetPaths(PathTypes APaths);
  void InternalAddPathSaved(PathField* APathField);
  PathField* GetPathField(PathType APath) const;
  bool GetUsePath(PathType APath) const { return GetPathField(APath) != nullptr; }
  std::string GetCaptionAtIndex(PathType APath, int32_t AIndex) const;
  std::string GetCaptionAtValue(PathType APath, typename TKind::CaptionValue AValue) const;

  void SaveGroupsToXML(TpvxXMLItem* AItem, bool AOnlyForNotSavedFields) override;
  void LoadGroupsFromXML(TpvxXMLItem* AItem) override;

protected:
  void FillEntry(PpvxCommonUV AUValue, int32_t AUVIndex, uint32_t AKindMask, bool AOnlyForNotSavedFields,
                 bool AInsert) override;
};

extern template class TpvxKindPathsManager<TpvxDatePathKind>;
extern template class TpvxKindPathsManager<TpvxTimePathKind>;

class TpvxDatePathsManager : public TpvxKindPathsManager<TpvxDatePathKind> {
public:
  using TpvxKindPathsManager::TpvxKindPathsManager;
  int32_t AddDatePath(TpvxDateType ADatePath) { return AddPath(ADatePath); }
  void RemoveDatePath(TpvxDateType ADatePath) { RemovePath(ADatePath); }
  void SetDatePaths(TpvxDateTypes ADatePaths) { SetPaths(ADatePaths); }
  void InternalAddDatePathSaved(TpvxCommonDatePathField* AField) { InternalAddPathSaved(AField); }
  TpvxCommonDatePathField* GetDatePathField(TpvxDateType ADatePath) const { return GetPathField(ADatePath); }
  bool GetUseDatePath(TpvxDateType ADatePath) const { return GetUsePath(ADatePath); }
};

class TpvxTimePathsManager : public TpvxKindPathsManager<TpvxTimePathKind> {
public:
  using TpvxKindPathsManager::TpvxKindPathsManager;
  int32_t AddTimePath(TpvxTimeType ATimePath) { return AddPath(ATimePath); }
  void RemoveTimePath(TpvxTimeType ATimePath) { RemovePath(ATimePath); }
  void SetTimePaths(TpvxTimeTypes ATimePaths) { SetPaths(ATimePaths); }
  void InternalAddTimePathSaved(TpvxCommonTimePathField* AField) { InternalAddPathSaved(AField); }
  TpvxCommonTimePathField* GetTimePathField(TpvxTimeType ATimePath) const { return GetPathField(ATimePath); }
  bool GetUseTimePath(TpvxTimeType ATimePath) const { return GetUsePath(ATimePath); }
};
