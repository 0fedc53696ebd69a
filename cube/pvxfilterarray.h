// Which values of one cube field or sub-field pass its filter: one bit per
// value of the field's dictionary, set when the value is excluded. Two
// modes: set mode (any set of values excluded) and single mode (exactly
// one value passes). An open edit keeps a copy of the state for a roll
// back; the availability bits serve the only-available support of the
// filter manager. Every change notifies the filter manager.
#pragma once

#include <cstdint>
#include <vector>

#include "cube/pvxcubefields.h"
#include "cube/pvxfilterpath.h"
#include "cube/pvxsourceholder.h"
#include "foundation/pvxbitvector.h"
#include "foundation/pvxtypes.h"
#include "rtl/classes.h"
#include "rtl/variant.h"

class TpvxCubeFieldFilter;
class TpvxFilterManager;
class TpvxUVFilter;
class TpvxCommonField;
class TpvxBaseUniqueValues;
class TpvxRanges;
class TpvxXMLItem;

class TpvxNewFilterArray : public TObject {
public:
  explicit TpvxNewFilterArray(TpvxCubeFieldFilter* ACubeFieldFilter);
  ~TpvxNewFilterArray() override;

  // ---- reading
  // In single mode: whether AUVIndex is the selected value; in set mode
  // whether its bit is clear. An index outside the bits passes.
  bool GetFilter(int32_t AUVIndex) const {
    if (FUVFilterType == uvft_Single) return AUVIndex == FUVSingleIndex;
    if (AUVIndex < 0 || static_cast<size_t>(AUVIndex) >= FFilters.BitCount()) return true;
    return !FFilters.Test(static_cast<size_t>(AUVIndex));
  }
  bool GetFilterByValue(const Variant& AUVVarValue);
  // True when the record passes; also kept as this array's verdict.
  virtual bool TestRecByFilter(int32_t ARecIndex);
  bool GetAvailable(int32_t AUVIndex) const;

  // ---- changing (each change notifies the filter manager)
  void SetFilter(int32_t AUVIndex, bool Value);
  void SetFilterByValue(const Variant& AUVVarValue, bool Value);
  void SetAllFilter();
  virtual void ResetFilter();
  void SetNoneFilter();
  void InverseFilter();
  void SetRangeFilter(const TpvxRanges& ARange);
  void SetUVFilterType(TpvxUVFilterType Value);
  void SetUVSingleIndex(int32_t Value);
  void SetFilterCount(int32_t Value);

  // ---- edit brackets
  virtual void BeginUpdate();
  virtual bool EndUpdate();
  virtual void Rollback();
  virtual void ClearSave();
  virtual void BeginUpdateField();
  virtual bool EndUpdateField();
  virtual void RollbackField();

  // ---- only-available support
  void SetOnlyAvailableSupport(bool Value);
  void StartCalcOnlyAvailable(bool ANoFilters);
  void SetAvailable(int32_t AUVIndex);
  void SetAvailablesFlags(int32_t ARecIndex, bool AFilteredByOtherFilters);
  // A pass read as tables leaves the marks to be made from its record
  // verdicts when they are first read (most passes are never asked about
  // availability, and marking reads every field of every record). AUnit is
  // this array's number among the pass's testing arrays, -1 for none.
  void SetAvailablePending(int32_t AUnit) {
    FAvailablePending = true;
    FPassUnit = AUnit;
  }
  void EnsureAvailable() const {
    if (FAvailablePending) const_cast<TpvxNewFilterArray*>(this)->MakePendingAvailable();
  }

  // ---- values of the field
  virtual int32_t UniqueValuesCount() const { return 0; }
  virtual int32_t GetUVIndex(const Variant& /*AUVVarValue*/) const { return -1; }
  virtual Variant GetUValue(int32_t /*AUVIndex*/) const { return Unassigned(); }

  // ---- the filters document
  virtual void SaveToXML(TpvxXMLItem* AItem);
  virtual void LoadFromXML(TpvxXMLItem* AItem);
  // The document lists no value (it lets every value pass): a single-value
  // filter over more than one value was a set when written, and becomes one
  // again that lets every value pass.
  void LoadEveryValuePasses();

  virtual void Clear();

  // ---- properties
  TpvxCubeFieldFilter* CubeFieldFilter() const { return FCubeFieldFilter; }
  int32_t FilterCount() const { return FFilterCount; }
  TpvxUVFilterType UVFilterType() const { return FUVFilterType; }
  int32_t UVSingleIndex() const { return FUVSingleIndex; }
  bool OnlyAvailableSupport() const { return FOnlyAvailableSupport; }
  // Whether the availability marks of the running pass are complete.
  bool AvailableComplete() const;
  bool InternalSelfResult() const { return FInternalSelfResult; }
  // The excluded-value bits; nil when none is excluded.
  const uint8_t* Filters() const { return FFilters.Empty() ? nullptr : FFilters.Data(); }
  int32_t FiltersSize() const { return static_cast<int32_t>(FFilters.ByteCount()); }
  const uint8_t* AvailableFlags() const {
    EnsureAvailable();
    return FAvailableFlags.Empty() ? nullptr : FAvailableFlags.Data();
  }
  const uint8_t* SaveFilters() const { return FSaveFilters.Empty() ? nullptr : FSaveFilters.Data(); }

protected:
  // The part of construction that needs the value count of a descendant.
  void AfterCreate();
  TpvxFilterManager* FilterManager() const { return FFilterManager; }
  TpvxUVFilter* UVFilter() const;
  // The position of record ARecIndex's value in this field's values; -1
  // for a record outside the store or an empty slot.
  int32_t RecValueIndex(int32_t ARecIndex) const {
    if (ARecIndex == FLastRec) return FLastValueIndex;
    return ReadRecValueIndex(ARecIndex);
  }
  int32_t ReadRecValueIndex(int32_t ARecIndex) const;
  int32_t ByteCount() const { return UniqueValuesCount() / 8 + 1; }
  void Notify();
  void RestoreSaved();
  // The value class written to and read from the document.
  virtual TpvxVarType DocVarType() const;
  // The value written for position i (a dictionary may answer Null).
  virtual Variant DocValue(int32_t AUVIndex) const { return GetUValue(AUVIndex); }

  TpvxCubeFieldFilter* FCubeFieldFilter;
  TpvxCommonField* FField;
  TpvxFilterManager* FFilterManager = nullptr;
  // The value count when the current pass started.
  int32_t FPassValueCount = 0;
  // The last record read and its value position: a pass reads each record
  // for the test and again for the availability marks.
  int32_t FLastRec = -1;
  int32_t FLastValueIndex = -1;
  TpvxBitVector FFilters;
  bool FOnlyAvailableSupport = false;
  TpvxBitVector FAvailableFlags;
  int32_t FFilterCount = 0;
  TpvxUVFilterType FUVFilterType = uvft_Set;
  TpvxBitVector FSaveFilters;
  int32_t FSaveFilterCount = 0;
  int32_t FSaveSingleIndex = 0;
  int32_t FUVSingleIndex = 0;
  bool FInternalSelfResult = true;
  bool FAvailablePending = false;
  int32_t FPassUnit = -1;

private:
  void MakePendingAvailable();
};

// Over a field's value dictionary.
class TpvxNewUVFilterArray : public TpvxNewFilterArray {
public:
  explicit TpvxNewUVFilterArray(TpvxCubeFieldFilter* ACubeFieldFilter);
  int32_t UniqueValuesCount() const override;
  int32_t GetUVIndex(const Variant& AUVVarValue) const override;
  Variant GetUValue(int32_t AUVIndex) const override;

protected:
  Variant DocValue(int32_t AUVIndex) const override;
  TpvxBaseUniqueValues* Dictionary() const { return FDictionary; }

private:
  TpvxBaseUniqueValues* FDictionary = nullptr;
};

// Over a date or time path field's path values.
class TpvxNewStdSplitFilterArray : public TpvxNewFilterArray {
public:
  explicit TpvxNewStdSplitFilterArray(TpvxCubeFieldFilter* ACubeFieldFilter);
  int32_t UniqueValuesCount() const override;
  int32_t GetUVIndex(const Variant& AUVVarValue) const override;
  Variant GetUValue(int32_t AUVIndex) const override;

protected:
  TpvxVarType DocVarType() const override { return pvvtOrdinal; }
  Variant DocValue(int32_t AUVIndex) const override;

private:
  const IpvxFilterPathValues* FPath;
};
