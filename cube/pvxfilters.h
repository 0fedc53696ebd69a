// The record filter of a cube: the filter manager with its list of filters
// (the unique values filter first, then event, script and expression
// filters), the per-field filters of the unique values filter, and the
// "filters" document.
//
// The manager keeps one bit per rejected record, the number of passing
// records and two maps between record numbers and positions among the
// passing records; with nothing rejected it keeps no arrays at all and the
// maps answer by identity.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cube/pvxcomputeworkers.h"
#include "cube/pvxcubeintf.h"
#include "cube/pvxfilterarray.h"
#include "foundation/pvxalerts.h"
#include "foundation/pvxbitvector.h"
#include "foundation/pvxcomponents.h"
#include "foundation/pvxlists.h"
#include "foundation/pvxtypes.h"
#include "rtl/variant.h"

class TpvxCommonField;
class TpvxMasterFields;
class TpvxSourceHolder;
class TpvxXMLItem;
class TpvxXMLDocument;
class TpvxRanges;
class TStream;
class TpvxFilterManager;
class TpvxUVFilter;

// What the record filter reads of its cube. The cube component implements
// it; a component that does not is no cube for a filter manager.
class IpvxFilterCube {
public:
  virtual ~IpvxFilterCube() = default;
  virtual bool FilterCubeActive() const = 0;
  virtual TpvxSourceHolder* FilterCubeSourceHolder() const = 0;
  virtual TpvxMasterFields* FilterCubeFields() const = 0;
};

PVX_ENUM(TpvxFilterType, ft_ByUniqueValue, ft_ByEvent, ft_ByScript, ft_BySimpleExpression)

// ------------------------------------------------------ cube field filter

class TpvxCubeFieldFilter;

// A list of field filters; it frees its filters when it is destroyed.
class TpvxCubeFieldFilters : public TpvxList {
public:
  TpvxCubeFieldFilters() = default;
  ~TpvxCubeFieldFilters() override;
  TpvxCubeFieldFilter* GetItem(int32_t Index) const { return static_cast<TpvxCubeFieldFilter*>(FList[Index]); }
  // First filter whose field has exactly that name and the kind the type
  // names ("datepathfield", "timepathfield", "uvfield"); -1 when none.
  int32_t FieldIndex(const std::string& AFieldName, const std::string& AType) const;
  void FreeAll();
};

class TpvxCubeFieldFilter : public TObject {
public:
  TpvxCubeFieldFilter(TpvxUVFilter* AUVFilter, TpvxCubeFieldFilter* AMasterCubeFieldFilter, TpvxCommonField* AField);
  ~TpvxCubeFieldFilter() override;

  // ---- value operations (the own array's)
  bool GetFilter(int32_t AUVIndex) const { return FNewFilterArray->GetFilter(AUVIndex); }
  void SetFilter(int32_t AUVIndex, bool Value) { FNewFilterArray->SetFilter(AUVIndex, Value); }
  bool GetFilterByValue(const Variant& AUVVarValue) { return FNewFilterArray->GetFilterByValue(AUVVarValue); }
  void SetFilterByValue(const Variant& AUVVarValue, bool Value) {
    FNewFilterArray->SetFilterByValue(AUVVarValue, Value);
  }
  int32_t GetFilteredValuesCount() const { return FNewFilterArray->FilterCount(); }
  int32_t GetUVCount() const { return FNewFilterArray->UniqueValuesCount(); }
  TpvxUVFilterType GetUVFilterType() const { return FNewFilterArray->UVFilterType(); }
  void SetUVFilterType(TpvxUVFilterType Value) { FNewFilterArray->SetUVFilterType(Value); }
  int32_t GetUVSingleIndex() const { return FNewFilterArray->UVSingleIndex(); }
  void SetUVSingleIndex(int32_t Value) { FNewFilterArray->SetUVSingleIndex(Value); }
  void InverseFilter() { FNewFilterArray->InverseFilter(); }
  void SetAllFilter() { FNewFilterArray->SetAllFilter(); }
  void SetNoneFilter() { FNewFilterArray->SetNoneFilter(); }
  void SetRangeFilter(const TpvxRanges& ARange) { FNewFilterArray->SetRangeFilter(ARange); }
  bool GetAvailable(int32_t AUVIndex) const { return FNewFilterArray->GetAvailable(AUVIndex); }
  virtual void BeginUpdateField() { FNewFilterArray->BeginUpdateField(); }
  virtual bool EndUpdateField() { return FNewFilterArray->EndUpdateField(); }
  virtual void RollbackField() { FNewFilterArray->RollbackField(); }

  // ---- own operations
  virtual bool GetHasFilteredValues() const { return FCountFilteredFields > 0; }
  int32_t GetUVAvailableCount() const;
  void SetCountFilteredFields(int32_t Value);
  virtual void BeginUpdate();
  virtual bool EndUpdate();
  virtual void Rollback();
  virtual void ResetFilter();
  void Clear();
  void SetOnlyAvailableSupport(bool Value);

  // True when the record passes the own array and every nested filter
  // that has filtered values.
  virtual bool TestRecByFilter(int32_t ARecIndex);
  virtual bool TestRecByFilterWithAvailable(int32_t ARecIndex);
  void StartCalcOnlyAvailable(bool ANoFilters);
  void SetAvailablesFlags(int32_t ARecIndex, bool AFilteredByOtherFilters);

  void FieldSplitChanged();
  bool FieldSplitAdded(TpvxCommonField* ACubeField, int32_t ASplitFieldIndex);
  bool FieldSplitDeleted(TpvxCommonField* ACubeField, int32_t ASplitFieldIndex);

  virtual void SaveToXML(TpvxXMLItem* AItem);
  virtual void LoadFromXML(TpvxXMLItem* AItem);
  // Loads "every value passes" into the own array and the nested filters.
  void LoadEveryValuePasses();

  // ---- properties
  TpvxUVFilter* UVFilter() const { return FUVFilter; }
  TpvxCubeFieldFilter* MasterCubeFieldFilter() const { return FMasterCubeFieldFilter; }
  TpvxCommonField* Field() const { return FField; }
  int32_t CountFilteredFields() const { return FCountFilteredFields; }
  TpvxCubeFieldFilters* CubeFieldFilters() const { return FCubeFieldFilters; }
  TpvxNewFilterArray* NewFilterArray() const { return FNewFilterArray; }
  int32_t UVAvailableCount() const {
    FNewFilterArray->EnsureAvailable();
    return FUVAvailableCount;
  }
  void IncUVAvailableCount() { ++FUVAvailableCount; }

  // The document's "type" of a field.
  static std::string FieldTypeName(const TpvxCommonField* AField);

private:
  void CreateNested();

  TpvxUVFilter* FUVFilter;
  TpvxCubeFieldFilter* FMasterCubeFieldFilter;
  TpvxCommonField* FField;
  TpvxCubeFieldFilters* FCubeFieldFilters = nullptr;
  TpvxNewFilterArray* FNewFilterArray = nullptr;
  int32_t FCountFilteredFields = 0;
  int32_t FUVAvailableCount = 0;
};

// --------------------------------------------------------------- filters

class TpvxFilter : public TObject {
public:
  TpvxFilter(TpvxFilterManager* AFilterManager, const std::string& AName, const std::string& ACaption);
  ~TpvxFilter() override = default;

  virtual void Open() {}
  virtual void Close() {}
  // True when the record passes.
  virtual bool TestRecByFilter(int32_t ARecIndex) = 0;
  virtual void BeginUpdate() {}
  virtual bool EndUpdate() { return true; }
  virtual void Rollback() {}
  virtual std::string GetDescription() { return std::string(); }
  virtual bool GetHasFilteredValues() { return true; }
  // True for a filter whose TestRecByFilter passes every record, so a
  // record pass need not ask it.
  virtual bool RejectsNone() const { return false; }
  virtual void ResetFilter() = 0;
  virtual void SaveToXML(TpvxXMLItem* AItem) = 0;
  virtual void LoadFromXML(TpvxXMLItem* AItem) = 0;
  // A filters document without this filter: it filtered nothing when
  // written. The reset before a load has done what a filter of this kind
  // needs; a filter whose reset keeps something filtering lets it go here.
  virtual void LoadEveryValuePasses() {}

  bool StartCalcFilter() { return FActive && GetHasFilteredValues(); }
  void StopCalcFilter() {}
  // True when the record is rejected.
  bool CalcFilterOnRec(int32_t ARecIndex) { return !TestRecByFilter(ARecIndex); }

  TpvxFilterType FilterType() const { return FFilterType; }
  TpvxFilterManager* FilterManager() const { return FFilterManager; }
  bool Active() const { return FActive; }
  void SetActive(bool Value);
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value) { FCaption = Value; }
  const std::string& Name() const { return FName; }
  // Refused without a message when any filter already has the name.
  void SetName(const std::string& Value);

protected:
  TpvxFilterType FFilterType = ft_ByUniqueValue;
  TpvxFilterManager* FFilterManager;
  bool FActive = true;
  std::string FCaption;
  std::string FName;
};

class TpvxUVFilter : public TpvxFilter {
public:
  TpvxUVFilter(TpvxFilterManager* AFilterManager, const std::string& AName, const std::string& ACaption);
  ~TpvxUVFilter() override;

  void Open() override;
  void Close() override;
  bool TestRecByFilter(int32_t ARecIndex) override;
  void BeginUpdate() override;
  bool EndUpdate() override;
  void Rollback() override;
  std::string GetDescription() override { return "No filter"; }
  bool GetHasFilteredValues() override { return FCountFilteredFields > 0; }
  void ResetFilter() override;
  void SaveToXML(TpvxXMLItem* AItem) override;
  void LoadFromXML(TpvxXMLItem* AItem) override;
  void LoadEveryValuePasses() override;

  void Clear();
  void FieldsAdded();
  void FieldDeleted(int32_t AFieldIndex);
  void FieldSplitChanged(int32_t AFieldIndex);
  void FieldSplitAdded(TpvxCommonField* ACubeField, int32_t ASplitFieldIndex);
  void FieldSplitDeleted(TpvxCommonField* ACubeField, int32_t ASplitFieldIndex);
  TpvxCubeFieldFilter* GetCubeFieldFilter(TpvxCommonField* AField) const;
  void SetOnlyAvailableSupport(bool Value);
  void StartCalcOnlyAvailable(bool ANoFilters);
  bool TestRecByFilterWithAvailable(int32_t ARecIndex);
  bool CalcFilterOnRecWithAvailable(int32_t ARecIndex) { return !TestRecByFilterWithAvailable(ARecIndex); }
  void SetAvailablesFlags(int32_t ARecIndex, bool AFilteredByOtherFilters);

  TpvxCubeFieldFilters* CubeFieldFilters() const { return FCubeFieldFilters; }
  int32_t CountFilteredFields() const { return FCountFilteredFields; }
  void SetCountFilteredFields(int32_t Value) { FCountFilteredFields = Value; }
  int32_t InternalCountFilteredFieldsForRec() const { return FInternalCountFilteredFieldsForRec; }
  void IncInternalCountFilteredFieldsForRec() { ++FInternalCountFilteredFieldsForRec; }
  bool InternalResultForRec() const { return FInternalResultForRec; }

private:
  TpvxCubeFieldFilters* FCubeFieldFilters;
  int32_t FCountFilteredFields = 0;
  int32_t FInternalCountFilteredFieldsForRec = 0;
  bool FInternalResultForRec = true;
  // The field filters that have filtered values, and every array of the
  // tree with availability marks to make, collected once per pass.
  std::vector<TpvxCubeFieldFilter*> FPassFiltered;
  std::vector<TpvxNewFilterArray*> FPassArrays;
  void CollectPassArrays(TpvxCubeFieldFilters* AList);
  // The pass's form of SetAvailablesFlags over the collected arrays.
  void PassAvailablesFlags(int32_t ARecIndex, bool AFilteredByOtherFilters);
  friend class TpvxFilterManager;
};

// Filters created by name through the manager; they pass every record and
// store nothing.
class TpvxEventFilter : public TpvxFilter {
public:
  TpvxEventFilter(TpvxFilterManager* AFilterManager, const std::string& AName, const std::string& ACaption);
  bool TestRecByFilter(int32_t) override { return true; }
  bool RejectsNone() const override { return true; }
  void ResetFilter() override {}
  void SaveToXML(TpvxXMLItem*) override {}
  void LoadFromXML(TpvxXMLItem*) override {}
};

class TpvxScriptFilter : public TpvxFilter {
public:
  TpvxScriptFilter(TpvxFilterManager* AFilterManager, const std::string& AName, const std::string& ACaption);
  bool TestRecByFilter(int32_t) override { return true; }
  bool RejectsNone() const override { return true; }
  void ResetFilter() override {}
  void SaveToXML(TpvxXMLItem*) override {}
  void LoadFromXML(TpvxXMLItem*) override {}
};

class TpvxExpFilter : public TpvxFilter {
public:
  TpvxExpFilter(TpvxFilterManager* AFilterManager, const std::string& AName, const std::string& ACaption);
  bool TestRecByFilter(int32_t) override { return true; }
  bool RejectsNone() const override { return true; }
  void ResetFilter() override {}
  void SaveToXML(TpvxXMLItem*) override {}
  void LoadFromXML(TpvxXMLItem*) override {}
};

// The filter list; deleting an entry frees the filter.
class TpvxFilters : public TpvxList {
public:
  explicit TpvxFilters(TpvxFilterManager* AFilterManager);
  ~TpvxFilters() override;
  TpvxFilter* GetItem(int32_t Index) const { return static_cast<TpvxFilter*>(Get(Index)); }
  TpvxFilterManager* FilterManager() const { return FFilterManager; }

private:
  TpvxFilterManager* FFilterManager;
};

// --------------------------------------------------------- filter manager

class TpvxFilterManager : public TpvxComponent, public IpvxRecordFilter {
public:
  explicit TpvxFilterManager(TComponent* AOwner = nullptr);
  ~TpvxFilterManager() override;

  // ---- cube link and listeners
  TpvxComponent* GetCube() const { return FCube; }
  // A TpvxCube, or any component that implements IpvxFilterCube; the
  // manager of another component keeps it but never opens.
  void SetCube(TpvxComponent* Value);
  bool ExecuteAction(TBasicAction* Action) override;
  void CubeChanged(TpvxComponent* Sender, TpvxChangeAlert* AChangeAlert, TpvxAction* Action);
  TStrings* GetCommonScript() override;
  uint32_t GetCommonScriptChangedTick() override;

  // ---- filters
  TpvxFilters* Filters() const { return FFilters; }
  TpvxFilter* GetFilter(int32_t AIndex) const { return FFilters->GetItem(AIndex); }
  TpvxUVFilter* GetUVFilter() const { return static_cast<TpvxUVFilter*>(GetFilter(0)); }
  int32_t GetFilterIndexByName(const std::string& AName) const;
  TpvxFilter* GetFilterByName(const std::string& AName) const;
  bool GetActiveFilter(int32_t AIndex) const { return GetFilter(AIndex)->Active(); }
  void SetActiveFilter(int32_t AIndex, bool Value) { GetFilter(AIndex)->SetActive(Value); }
  int32_t CreateEventFilter(const std::string& AName, const std::string& ACaption);
  int32_t CreateScriptFilter(const std::string& AName, const std::string& ACaption, const std::string& AScript);
  int32_t CreateExpressionFilter(const std::string& AName, const std::string& ACaption, const std::string& AExpression);
  // The unique values filter is never deleted: asking for it does nothing.
  void DeleteFilter(const std::string& AName);
  void ResetAllFilters();

  // ---- records
  int32_t GetGoodRecCount() const override { return FGoodRecCount; }
  bool GetRecFilter(int32_t ARecIndex) const override {
    if (FFilterArray.Empty()) return false;
    if (ARecIndex < 0 || ARecIndex >= FRecCount) return false;
    return FFilterArray.Test(static_cast<size_t>(ARecIndex));
  }
  int32_t GetGoodIndex(int32_t ARecIndex) const {
    if (FGoodIndexes.empty()) return ARecIndex;
    if (ARecIndex < 0 || ARecIndex >= FRecCount) return -1;
    return FGoodIndexes[static_cast<size_t>(ARecIndex)];
  }
  int32_t GetAbsIndex(int32_t AGoodIndex) const {
    if (!FAbsIndexes.empty()) {
      if (AGoodIndex < 0 || AGoodIndex >= FGoodRecCount) return -1;
      return FAbsIndexes[static_cast<size_t>(AGoodIndex)];
    }
    return FGoodRecCount == 0 ? -1 : AGoodIndex;
  }
  int32_t GoodRecCount() const { return FGoodRecCount; }
  int32_t FilterRecCount() const { return FFilterRecCount; }
  int32_t RecCount() const { return FRecCount; }
  int32_t FieldCount() const { return FFieldCount; }
  bool Opened() const { return FOpened; }
  // The record bits; nil when no record is rejected.
  const uint8_t* FilterArray() const { return FFilterArray.Empty() ? nullptr : FFilterArray.Data(); }
  int32_t FilterArraySize() const { return static_cast<int32_t>(FFilterArray.ByteCount()); }
  bool HasGoodIndexes() const { return !FGoodIndexes.empty(); }
  // Each record's place among the passing ones (-1: rejected), RecCount
  // of them; nil when no record is rejected.
  const int32_t* GoodIndexes() const { return FGoodIndexes.empty() ? nullptr : FGoodIndexes.data(); }
  bool HasAbsIndexes() const { return !FAbsIndexes.empty(); }

  // ---- change and edit brackets
  void StartChangeExt() { StartChange(); }
  void StopChangeExt(const TpvxChangesInFilters& AChanges, int32_t AIndex) { StopChange(AChanges, AIndex); }
  void StopChange(const TpvxChangesInFilters& AChanges, int32_t AIndex);
  void BeginUpdate();
  void EndUpdate();
  void Rollback();
  bool Updating() const { return FUpdating; }
  void SetUpdating(bool Value) { FUpdating = Value; }
  // Drops pending changes (the roll back of an edit).
  void RemoveChanges(const TpvxChangesInFilters& AChanges) { FChanges -= AChanges; }
  const TpvxChangesInFilters& PendingChanges() const { return FChanges; }
  bool StoreEnabledValues() const { return FStoreEnabledValues; }
  void SetStoreEnabledValues(bool Value) { FStoreEnabledValues = Value; }
  bool OnlyAvailableSupport() const { return FOnlyAvailableSupport; }
  void SetOnlyAvailableSupport(bool Value);
  void SetAvailablesFlags(int32_t ARecIndex, bool AFilteredByOtherFilters) {
    GetUVFilter()->SetAvailablesFlags(ARecIndex, AFilteredByOtherFilters);
  }
  // The availability marks of an array that a table pass left pending:
  // the values of the records that passed, or that only the array's own
  // test (AUnit) rejected.
  void MakeAvailableMarks(TpvxNewFilterArray* AArray, int32_t AUnit);
  void DataChanged() {}
  // Runs a record pass over the current filters.
  void CalcFilter();
  // The worker setting its record passes run on (as pvxSetComputeWorkers
  // takes it): the slice the filters belong to hands over the one its
  // recalculations run on; until then the process-wide one, read once
  // per pass.
  void SetComputeWorkers(int ASetting) { FComputeWorkers = ASetting; }
  int ComputeWorkers() const { return FComputeWorkers ? *FComputeWorkers : pvxComputeWorkers(); }
  // Number of record passes run so far.
  int32_t CalcCount() const { return FCalcCount; }

  // ---- cube structure
  void FieldsAdded();
  void FieldDeleted(int32_t AFieldIndex);
  void FieldSplitChanged(int32_t AFieldIndex);
  void FieldSplitAdded(TpvxCommonField* ACubeField, int32_t ASplitFieldIndex);
  void FieldSplitDeleted(TpvxCommonField* ACubeField, int32_t ASplitFieldIndex);

  // ---- documents
  void SaveToXMLItem(TpvxXMLItem* AItem);
  bool LoadFromXMLItem(TpvxXMLItem* AItem);
  void SaveToXML(TpvxXMLDocument* ADoc);
  bool LoadFromXML(TpvxXMLDocument* ADoc);
  void SaveToStream(TStream* AStream);
  bool LoadFromStream(TStream* AStream);
  void SaveToFile(const std::string& AFileName);
  bool LoadFromFile(const std::string& AFileName);

  // ---- what the filters read of the cube
  IpvxFilterCube* CubeAccess() const { return FCubeAccess; }
  // The cube's record store as taken when the manager opened or last ran a
  // pass; nil while closed.
  TpvxSourceHolder* SourceHolder() const { return FSourceHolder; }
  TpvxMasterFields* CubeFields() const;

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

private:
  void Open();
  void Close();
  void FreeArrays();
  bool CalcRecRejected(int32_t ARecIndex, TpvxUVFilter* AUV, bool AUVActive);
  // The pass as look-ups of per-value verdicts over the record slots: one
  // byte per record in ARejected, availability marks made. False (nothing
  // changed) where the filters need the record-by-record pass.
  bool CalcFilterByTables(TpvxUVFilter* AUV, std::vector<uint8_t>& ARejected, int AWorkers);
  // Record bits and the index maps from one byte per record.
  void TakeRejected(const std::vector<uint8_t>& ARejected, int AWorkers);
  // The last table pass's verdict per record: 0 passed, u + 1 rejected by
  // testing array u alone, 255 rejected by two or more. Kept while arrays
  // wait for their availability marks.
  std::vector<uint8_t> FRecVerdicts;

  TpvxComponent* FCube = nullptr;
  IpvxFilterCube* FCubeAccess = nullptr;
  TpvxSourceHolder* FSourceHolder = nullptr;
  std::unique_ptr<IpvxFilterCube> FOwnedAccess;  // over a TpvxCube
  int32_t FRecCount = 0;
  int32_t FGoodRecCount = 0;
  TpvxRecordNumbers FGoodIndexes;
  TpvxRecordNumbers FAbsIndexes;
  int32_t FFilterRecCount = 0;
  TpvxBitVector FFilterArray;
  TpvxFilters* FFilters = nullptr;
  int32_t FFieldCount = 0;
  TpvxChangesInFilters FChanges;
  bool FUpdating = false;
  bool FStoreEnabledValues = false;
  bool FOpened = false;
  bool FOnlyAvailableSupport = true;
  bool FDestroying = false;
  std::optional<int> FComputeWorkers;
  int32_t FCalcCount = 0;
};
