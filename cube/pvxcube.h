// The cube component: owns the field list with its value dictionaries and
// the record store, fills itself from a data source (or a cube file or
// stream), and tells its listeners about every change through cube change
// alerts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cube/pvxcubedatacolumns.h"
#include "cube/pvxcubeintf.h"
#include "cube/pvxdatasource.h"
#include "cube/pvxloaders.h"
#include "cube/pvxsourceholder.h"
#include "foundation/pvxcomponents.h"
#include "foundation/pvxdefaultsettings.h"
#include "rtl/scopeguard.h"
#include "rtl/streams.h"

class TpvxCube;
class TpvxSlicesManager;
class TpvxXMLItem;
class TpvxXMLDocument;
struct TpvxCubeStreamContent;

PVX_ENUM(TpvxCubeSource, pvcs_None, pvcs_DataSource, pvcs_CubeFile, pvcs_CubeStream)
PVX_ENUM(TpvxCubeState, pvst_NotActive, pvst_LoadingData, pvst_AppendingData, pvst_Active)

using TpvxGetCalcValue = std::function<bool(TpvxCube* Sender, const std::string& AFieldName,
                                            TpvxSourceRecord* ASourceRecord, Variant& AValue)>;
using TpvxProgressEvent = std::function<void(TpvxCube* Sender, TpvxProgressType ProgressType, int Progress)>;

class TpvxCube : public TpvxComponent, public IpvxCube {
public:
  explicit TpvxCube(TComponent* AOwner = nullptr);
  ~TpvxCube() override;

  // ---- IpvxCube
  TpvxMasterFields* GetCubeFields() const override { return FFields.get(); }
  TpvxDefaultFormat* GetFormats() const override { return FFormat.get(); }
  TpvxCubeTimeStat* GetTimeStat() const override { return FTimeStat.get(); }
  TpvxCubeTimeStat* GetTimeStatStart() const override { return FTimeStatStart.get(); }
  IpvxRecordFilter* GetSaveFilter() const override { return FSaveFilter; }
  // Group edits of a field's values reach the slices through the cube's
  // own bracket, so their axes show the groups.
  void CubeStartChange() override { StartChange(); }
  void CubeStopChange(const TpvxChangesInCube& AChanges, int32_t AFieldIndex) override {
    StopChange(AChanges, AFieldIndex);
  }

  // ---- properties
  bool Active() const { return FCubeState == pvst_Active; }
  void SetActive(bool Value);
  TpvxDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TpvxDataSource* Value);
  const std::string& CubeFile() const { return FCubeFile; }
  void SetCubeFile(const std::string& Value) { FCubeFile = Value; }
  TpvxCubeSource CubeSource() const { return FCubeSource; }
  void SetCubeSource(TpvxCubeSource Value) { FCubeSource = Value; }
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value);
  const std::string& Description() const { return FDescription; }
  void SetDescription(const std::string& Value) { FDescription = Value; }
  bool SkipFieldsWithError() const { return FSkipFieldsWithError; }
  void SetSkipFieldsWithError(bool Value) { FSkipFieldsWithError = Value; }
  TCompressionLevel CubeFileCompressionLevel() const { return FCubeFileCompressionLevel; }
  void SetCubeFileCompressionLevel(TCompressionLevel Value) { FCubeFileCompressionLevel = Value; }
  bool DayOfWeekISO8601() const { return FDayOfWeekISO8601; }
  void SetDayOfWeekISO8601(bool Value) { FDayOfWeekISO8601 = Value; }
  bool WeekNumberISO8601() const { return FWeekNumberISO8601; }
  void SetWeekNumberISO8601(bool Value) { FWeekNumberISO8601 = Value; }
  TpvxDateTimeConsts DateTimeConsts() const { return {FDayOfWeekISO8601, FWeekNumberISO8601}; }
  TpvxDefaultFormat* Formats() const { return FFormat.get(); }
  void SetFormat(TpvxDefaultFormat* Value) { FFormat->Assign(Value); }
  TpvxCubeState CubeState() const { return FCubeState; }
  bool CubeLock() const { return FCubeLock; }
  TpvxMasterFields* Fields() const { return FFields.get(); }
  TpvxSourceHolder* SourceHolder() const { return FSourceHolder.get(); }
  // The store of the slice layouts saved with the cube; made with the cube.
  TpvxSlicesManager* SlicesManager() const { return FSlicesManager.get(); }
  TpvxCubeTimeStat* TimeStat() const { return FTimeStat.get(); }
  TpvxCubeTimeStat* TimeStatStart() const { return FTimeStatStart.get(); }
  int32_t RecordCount() const { return FSourceHolder->RecordsCount(); }

  // ---- events
  TNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TpvxGetCalcValue OnGetCalcValue;
  TpvxGetCustomAttributeValue OnGetCustomAttributeValue;
  TpvxProgressEvent OnProgressStart, OnProgress, OnProgressStop;

  // ---- opening and closing
  void Open();
  void Close();
  // The cube was read from a form: applies the deferred Active value.
  virtual void Loaded();
  void BeginLoading() { SetComponentState(ComponentState() | csLoading); }
  bool LoadFromFile(const std::string& ACubeFileName);
  bool LoadFromStream(TStream* ACubeStream);
  void Refresh(bool SaveFilters);

  // ---- cube files, appending and groups
  // Writes the cube file at CubeFileCompressionLevel; with a filter only
  // its passing records. The file is written whole or not at all.
  virtual void SaveToFile(const std::string& ACubeFileName, IpvxRecordFilter* AFilter = nullptr);
  virtual void SaveToStream(TStream* ACubeStream, IpvxRecordFilter* AFilter = nullptr);
  void SaveToStream(TStream* ACubeStream, TCompressionLevel ACompressionLevel, IpvxRecordFilter* AFilter);
  // Why the last load (of a cube file or stream, or from the data source)
  // or append failed: the text of its message or error; empty after a
  // successful one.
  const std::string& LastError() const { return FLastError; }
  // Appends from CubeSource to an active cube. True only when the records
  // were appended; a failure before merging leaves the cube as it was, one
  // after it closes the cube.
  virtual bool AppendData();
  virtual bool AppendFromFile(const std::string& ACubeFileName);
  virtual bool AppendFromStream(TStream* ACubeStream);
  // The "groups" element of the top-level fields (AFieldNames empty: all
  // of them).
  virtual void SaveGroupsToXMLItem(TpvxXMLItem* AItem, const std::vector<std::string>& AFieldNames);
  void SaveGroupsToXMLItem(TpvxXMLItem* AItem, bool AOnlyForNotSavedFields);
  // False when AItem is not a "groups" element; groups of the fields it
  // names are read in one change bracket, after all groups were dropped
  // when AClear.
  virtual bool LoadGroupsFromXMLItem(TpvxXMLItem* AItem, bool AClear);
  void SaveGroupsToXML(TpvxXMLDocument* AXMLDoc);
  void SaveGroupsToStream(TStream* AStream);
  void SaveGroupsToFile(const std::string& AGroupsFileName);
  bool LoadGroupsFromXML(TpvxXMLDocument* AXMLDoc);
  bool LoadGroupsFromStream(TStream* AStream);
  bool LoadGroupsFromFile(const std::string& AGroupsFileName);

  // ---- fields, paths and attributes
  void AddCFields(const std::vector<TpvxCFieldProperties>& ACFieldsProperties);
  void DeleteField(const std::string& AFieldName);
  void DeleteFieldAt(int32_t AFieldIndex);
  void AddDatePath(TpvxCommonUVField* AField, TpvxDateType ADatePath);
  void AddTimePath(TpvxCommonUVField* AField, TpvxTimeType ATimePath);
  void RemoveDatePath(TpvxCommonUVField* AField, TpvxDateType ADatePath);
  void RemoveTimePath(TpvxCommonUVField* AField, TpvxTimeType ATimePath);
  void SetDatePaths(int32_t AFieldIndex, TpvxDateTypes ADatePaths);
  void SetTimePaths(int32_t AFieldIndex, TpvxTimeTypes ATimePaths);
  void AddAttribute(TpvxCommonUVField* AField, const TpvxFieldProperties& AFieldProperties);
  void RemoveAttribute(TpvxCommonUVField* AField, const std::string& ACustomPathName);
  void RemoveAttribute(TpvxCommonUVField* AField, int32_t AAttributeIndex);
  void ClearGroups();
  bool GetCustomAttributeValue(const std::string& AMasterFieldName, const std::string& AAttributeName,
                               const Variant& AMasterValue, Variant& AAttributeValue);

  // ---- change bracket
  void StopChange(TpvxChangesInCube AChanges, int32_t AIndex = -1, TpvxCommonUVField* AMasterField = nullptr,
                  int32_t ASplitFieldIndex = -1);
  // Internal work that changes fields without notifying.
  void RaiseChangeSemaphore() { ++FChangeSemaphore; }
  void LowerChangeSemaphore() {
    if (FChangeSemaphore > 0) --FChangeSemaphore;
  }

  // ---- progress on behalf of others
  void InternalOnProgressStart(TpvxProgressType ProgressType);
  void InternalOnProgress(TpvxProgressType ProgressType, int Progress);
  void InternalOnProgressStop(TpvxProgressType ProgressType);

  // ---- scripting
  TStrings* GetCommonScript() override { return FCommonScript.get(); }
  uint32_t GetCommonScriptChangedTick() override { return FCommonScript->ChangedTick(); }
  void SetDefaults() override;

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // The stream a pvcs_CubeStream source reads when none is set: none here.
  virtual TStream* GetCubeStream() { return nullptr; }
  // Reading a cube file or stream; the cube-file code fills these in. As
  // they stand they read nothing and the cube stays inactive.
  virtual void InternalLoadFromFile(const std::string& ACubeFileName);
  virtual void InternalLoadFromStream(TStream* ACubeStream);
  // Applies the slice layouts stored with the cube after it opened.
  virtual void ApplyStoredSlices();
  // Reads a cube stream from its first byte into the emptied cube.
  void InternalLoadCubeStream(TStream* ACubeStream);
  // Removes one split sub-field of AField in the two brackets its
  // listeners expect (deleting, then deleted).
  void RemoveSplitField(TpvxCommonUVField* AField, int32_t ASplitIndex, const std::function<void()>& ARemove);
  // Runs Body inside one change bracket that closes with AChanges whether
  // Body returns or raises; ASplitIndex is read when the bracket closes.
  // When Body raises and the closing raises too, Body's error is the one
  // passed on (the slice's bracket closes the same way).
  template <class F>
  void InBracket(TpvxChangesInCube AChanges, int32_t AIndex, TpvxCommonUVField* AMasterField,
                 const int32_t& ASplitIndex, F&& Body) {
    StartChange();
    TScopeExit stop([&] { StopChange(AChanges, AIndex, AMasterField, ASplitIndex); });
    Body();
  }
  // Points the cube at another source for the span of one call and puts
  // the previous source, file and stream back afterwards, also on failure.
  template <class F>
  bool WithSource(TpvxCubeSource ASource, const std::string* AFile, TStream* AStream, F&& Body) {
    struct Restore {
      TpvxCube* Cube;
      TpvxCubeSource Source;
      std::string File;
      TStream* Stream;
      ~Restore() {
        Cube->FCubeSource = Source;
        Cube->FCubeFile = std::move(File);
        Cube->FCubeStream = Stream;
      }
    } restore{this, FCubeSource, FCubeFile, FCubeStream};
    FCubeSource = ASource;
    if (AFile) FCubeFile = *AFile;
    if (AStream) FCubeStream = AStream;
    return Body();
  }

  TpvxCubeStreamContent MakeStreamContent();

  // Loading from the data source.
  void InternalLoadFromDataSource();
  bool OpenSource();
  // The data source's test; when it passes, its fields are set up. A
  // failed test's message is shown and kept in LastError.
  bool TestSource();
  void CloseSource();
  void CloseSourceAfterFailure();
  void CreateFields();
  void LoadData();

  // Appending (pvxcubeappend.cpp).
  bool InternalAppendDataFromDataSource();
  bool LinkFields();
  void LoadAppendingData();
  bool InternalAppendCubeFromFile(const std::string& AFileName);
  bool InternalAppendCubeFromStream(TStream* ACubeStream);
  bool InternalAppendCubeFromDecompStream(TStream* ACubeStream);
  // Computes calculated fields for the records from AFirstRecord on and
  // gives every slot still empty its field's null value.
  void FillAppendedSlots(int32_t AFirstRecord);
  void AppendFailedAfterMerge();
  void FinishAppend(bool ASucceeded);

  void DoAfterOpen();
  void DoAfterClose();
  void SendDirect(TpvxChangeInCube AChange);
  void ResetFieldsAndRecords();

private:
  TpvxCubeMasterFields* CubeFields() const { return static_cast<TpvxCubeMasterFields*>(FFields.get()); }
  TpvxCalcValueFunc CalcEvent();

  TpvxDataSource* FDataSource = nullptr;
  std::unique_ptr<TpvxMasterFields> FFields;
  std::unique_ptr<TpvxSourceHolder> FSourceHolder;
  std::unique_ptr<TpvxSlicesManager> FSlicesManager;
  IpvxRecordFilter* FSaveFilter = nullptr;
  std::unique_ptr<TpvxCubeTimeStat> FTimeStat;
  std::unique_ptr<TpvxCubeTimeStat> FTimeStatStart;
  TpvxCubeSource FCubeSource = pvcs_None;
  std::string FCubeFile;
  TStream* FCubeStream = nullptr;
  TpvxCubeState FCubeState = pvst_NotActive;
  std::string FDescription;
  std::string FCaption;
  bool FLoadActive = false;
  bool FSkipFieldsWithError = false;
  bool FCubeLock = false;
  bool FDayOfWeekISO8601 = true;
  bool FWeekNumberISO8601 = true;
  TpvxChangesInCube FChanges;
  std::unique_ptr<TpvxDefaultFormat> FFormat;
  std::unique_ptr<TpvxScriptStringList> FCommonScript;
  TCompressionLevel FCubeFileCompressionLevel = TCompressionLevel::clMax;
  std::string FLastError;
};
