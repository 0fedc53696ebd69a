// The script-visible objects of a slice: "Measures" and "Dimensions" with
// their items, the slice's field list as "SliceFields", and "CustomObject".
// They read the slice on demand through IpvxScriptSlice and keep no copy of
// its data; every index a script passes is checked, and a miss gives nil,
// Unassigned or an empty text. Items are made on first access, cached for
// one calculation pass (the slice empties the caches before each pass) and
// owned by their collection: a script cannot free them, and a reference a
// script kept past its pass reads as an invalid object, not as freed memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/pvxinterpreter.h"
#include "foundation/pvxtypes.h"
#include "scripting/bridge/pvxscriptslice.h"

class TScriptItems;
class TMeasures;
class TDimensions;

// The base of the collections bound to a slice.
class TScriptItems : public TCommonScriptItems {
public:
  explicit TScriptItems(TComponent* ASlice);
  ~TScriptItems() override;
  TComponent* Slice() const { return FSlice; }
  IpvxScriptSlice* Access() const { return FAccess; }
  int32_t Row() const { return FRow; }
  int32_t Col() const { return FCol; }

protected:
  // The cached item under a name equal to AName ignoring case; nil.
  TObject* CachedItem(const std::string& AName);
  TObject* CacheItem(const std::string& AName, TObject* AItem);

  TComponent* FSlice;
  IpvxScriptSlice* FAccess = nullptr;

private:
  std::unique_ptr<IpvxScriptSlice> FOwnedAccess;
};

// One item of a collection.
class TScriptItem : public TPersistent {
public:
  explicit TScriptItem(TScriptItems* AScriptItems) : FOwner(AScriptItems) {}
  ~TScriptItem() override;
  TScriptItems* Owner() const { return FOwner; }

protected:
  TScriptItems* FOwner;
};

// An item over one field of a slice region, named by its region and its
// position there (measure index, page field index or axis level).
class TRegionFieldItem : public TScriptItem {
public:
  TRegionFieldItem(TScriptItems* AScriptItems, TpvxRegionOfField ARegion, int32_t AIndex);
  virtual std::string GetFieldName() { return FieldText(false); }
  virtual std::string GetCaption() { return FieldText(true); }
  virtual std::string GetCurrentCaption() { return {}; }
  virtual Variant GetCurrentValue() { return Unassigned(); }
  TpvxRegionOfField GetRegion() const { return FRegion; }
  int32_t GetIndexInRegion() const { return FIndex; }

protected:
  IpvxScriptSlice* Access() const { return FOwner ? FOwner->Access() : nullptr; }
  // The name or the caption of the item's field; empty when it is gone.
  std::string FieldText(bool ACaption);
  TpvxRegionOfField FRegion;
  int32_t FIndex;
};

class TMeasure : public TRegionFieldItem {
public:
  TMeasure(TMeasures* AMeasures, int32_t AMeasureIndex);
  std::string GetCurrentCaption() override;
  Variant GetCurrentValue() override;
  Variant ColOffsetValue(int32_t N);
  Variant RowOffsetValue(int32_t N);
  Variant ColRowOffsetValue(int32_t C, int32_t R);
  Variant ColRowOffsetValueWLevel(int32_t C, int32_t R, int32_t CL, int32_t RL);
  Variant ColOffsetValueWithDimValue(const Variant& V);
  Variant RowOffsetValueWithDimValue(const Variant& V);
  Variant TotalValueForDims(const std::string& S);

private:
  // Offsets and offset levels given by column and by row.
  Variant OffsetValue(int32_t ACol, int32_t ARow, int32_t AColLevel, int32_t ARowLevel);
  // The value at the member given by value on the column or row axis (an
  // Unassigned value keeps that axis' position).
  Variant ValueOnMember(const Variant& AColValue, const Variant& ARowValue);
  bool Exists();
};

class TDimension : public TRegionFieldItem {
public:
  // A page field (ARegion rf_Page, AIndex its index) or an axis level
  // (rf_CapXAx or rf_CapYAx, AIndex the level).
  TDimension(TDimensions* ADimensions, TpvxRegionOfField ARegion, int32_t AIndex);
  ~TDimension() override;
  std::string GetCurrentCaption() override;
  Variant GetCurrentValue() override;
  // The dimension of the next level when this level holds a grouped field
  // whose members stand there; nil otherwise. Made once and kept.
  TDimension* SubGroup();

private:
  bool IsAxisLevel() const { return FRegion == rf_CapXAx || FRegion == rf_CapYAx; }
  std::unique_ptr<TDimension> FSubGroup;
};

class TMeasures : public TScriptItems {
public:
  explicit TMeasures(TComponent* ASlice) : TScriptItems(ASlice) {}
  int32_t GetCount() override;
  TMeasure* ItemByName(const std::string& S);
  TMeasure* ItemByCaption(const std::string& S);
  TMeasure* Items(int32_t I);
  int32_t RecordCount();
  Variant DetailValue(int32_t R, const std::string& F);
  int16_t XLevel() const { return FXLevel; }
  int16_t YLevel() const { return FYLevel; }
};

class TDimensions : public TScriptItems {
public:
  explicit TDimensions(TComponent* ASlice) : TScriptItems(ASlice) {}
  int32_t GetCount() override;
  TDimension* ItemByName(const std::string& S);
  TDimension* ItemByCaption(const std::string& S);
  TDimension* Items(int32_t I);
  TDimension* XAxisItems(int32_t I) { return AxisItems(true, I); }
  TDimension* YAxisItems(int32_t I) { return AxisItems(false, I); }
  int16_t XAxisLevelsCount();
  int16_t YAxisLevelsCount();
  bool IsTotalByCol() const { return FTotalOnX; }
  bool IsTotalByRow() const { return FTotalOnY; }
  int16_t XLevel() const { return FXLevel; }
  int16_t YLevel() const { return FYLevel; }

private:
  TDimension* AxisItems(bool AXAxis, int32_t I);
  // The region and index of the first page field, row level or column
  // level (in that order) whose field's name (or caption) equals S.
  bool FindField(const std::string& S, bool AByCaption, TpvxRegionOfField& ARegion, int32_t& AIndex);
};

class TpvxScriptSliceFields;

// One field of the slice's field list as scripts see it ("TpvxSliceField").
class TpvxScriptSliceField : public TPersistent {
public:
  TpvxScriptSliceField(TpvxScriptSliceFields* AFields, int32_t AIndex) : FFields(AFields), FIndex(AIndex) {}
  ~TpvxScriptSliceField() override;
  std::string FieldName();
  std::string Caption();
  Variant CurrentValue();
  std::string CurrentCaption();
  int32_t FilterCount();

private:
  IpvxScriptSlice* Access() const;
  bool Exists();
  TpvxScriptSliceFields* FFields;
  int32_t FIndex;
};

// The slice's field list as scripts see it ("TpvxSliceFields"). Its items
// are made on demand and live until ClearItems.
class TpvxScriptSliceFields : public TScriptItems {
public:
  explicit TpvxScriptSliceFields(TComponent* ASlice) : TScriptItems(ASlice) {}
  int32_t GetCount() override;
  // By field name, compared exactly.
  TpvxScriptSliceField* ItemByName(const std::string& S);
  // By caption, ignoring case.
  TpvxScriptSliceField* ItemByCaption(const std::string& S);
  TpvxScriptSliceField* Items(int32_t I);
};

// The script classes' descriptions (published properties), registered once.
void pvxRegisterScriptObjectClasses();
