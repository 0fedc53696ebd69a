/*
 * Gives scripts their view of a pivot slice: collections of measures, dimensions and slice fields,
 * with item objects that read names, captions and values through IpvxScriptSlice. A measure or
 * dimension collection holds the position of the current cell, and its items keep just a region
 * and an index, so one item answers for whichever cell the collection stands on. Lookups create
 * items on demand and cache them in the collection, whatever route found them. Without a slice, or
 * for an index past its current count, value reads give Unassigned and counts give 0. The
 * registration at the end publishes the classes to the script engine.
 */
#include "scripting/bridge/pvxscriptobjects.h"

#include <limits>

#include "rtl/locale_compare.h"
#include "scripting/engine/qs_objects.h"

// ---------------------------------------------------------------- slice access

namespace {
// Built on first use and never destroyed, so the maker can be set or called during static
// initialization and at exit, whatever the order of other statics.
TpvxScriptSliceMaker& SliceMaker() {
  static auto* maker = new TpvxScriptSliceMaker;
  return *maker;
}
}  // namespace

// The maker is one for the whole process; setting another affects only adapters made afterwards,
// as collections keep the access they got when constructed.
void pvxSetScriptSliceMaker(TpvxScriptSliceMaker AMaker) { SliceMaker() = std::move(AMaker); }

// A component that implements the interface itself is returned directly and Owned stays untouched.
// Otherwise the maker's adapter goes into Owned and the result merely points at it, so the caller
// must keep Owned for as long as it uses the pointer. With no maker set and a fresh Owned the
// result is nullptr.
IpvxScriptSlice* pvxScriptSliceOf(TComponent* ASlice, std::unique_ptr<IpvxScriptSlice>& Owned) {
  if (ASlice == nullptr) return nullptr;
  if (auto* direct = dynamic_cast<IpvxScriptSlice*>(ASlice)) return direct;
  if (SliceMaker()) Owned = SliceMaker()(ASlice);
  return Owned.get();
}

// ---------------------------------------------------------------- collections

TScriptItems::TScriptItems(TComponent* ASlice) : FSlice(ASlice) {
  // Here, not in the initializer list: the adapter's owner is declared
  // after FAccess and must exist before it is given the adapter.
  FAccess = pvxScriptSliceOf(ASlice, FOwnedAccess);
}

TScriptItems::~TScriptItems() {
  // Items first: they read the access while they go.
  ClearItems();
}

// Never creates: nullptr means the name has not been cached yet, and the caller then does the
// search.
TObject* TScriptItems::CachedItem(const std::string& AName) {
  const int32_t i = IndexOf(AName);
  return i < 0 ? nullptr : FItems.Objects(i);
}

// Adds without looking for an existing entry, so callers try CachedItem first. Returning the item
// lets them cache and return in one expression.
TObject* TScriptItems::CacheItem(const std::string& AName, TObject* AItem) {
  FItems.AddObject(AName, AItem);
  return AItem;
}

// Runs for measures and dimensions alike. The derived part is already destroyed at this point, so
// nothing called from here may rely on it.
TScriptItem::~TScriptItem() { qsReleaseObject(this); }

// What the index counts depends on the region: page fields, levels of one axis, or measures. It is
// not checked here; the readers compare it with the slice as it is when they are called.
TRegionFieldItem::TRegionFieldItem(TScriptItems* AScriptItems, TpvxRegionOfField ARegion, int32_t AIndex)
    : TScriptItem(AScriptItems), FRegion(ARegion), FIndex(AIndex) {}

// Serves both the name and the caption, so the two always follow the same region rules. Regions
// other than page, axis and measures have no field text.
std::string TRegionFieldItem::FieldText(bool ACaption) {
  IpvxScriptSlice* a = Access();
  if (a == nullptr) return {};
  switch (FRegion) {
    case rf_Page:
      // Checked at each read because a cached item can outlive a change of the slice: index 2 with
      // two page fields left gives an empty text.
      if (FIndex >= a->GetPageFieldCount()) return {};
      return ACaption ? a->GetPageFieldCaption(FIndex) : a->GetPageFieldName(FIndex);
    case rf_CapXAx:
    case rf_CapYAx: {
      const bool x = FRegion == rf_CapXAx;
      const auto level = static_cast<int16_t>(FIndex);
      return ACaption ? a->GetAxisLevelFieldCaption(x, level) : a->GetAxisLevelFieldName(x, level);
    }
    case rf_CapFacts:
      if (FIndex >= a->GetMeasureCount()) return {};
      return ACaption ? a->GetMeasureCaption(FIndex) : a->GetMeasureName(FIndex);
    default: return {};
  }
}

// ---------------------------------------------------------------- measures

TMeasure::TMeasure(TMeasures* AMeasures, int32_t AMeasureIndex)
    : TRegionFieldItem(AMeasures, rf_CapFacts, AMeasureIndex) {}

// Tests only the upper bound, since ItemByName creates measures with indexes counted from 0. The
// value readers call this first, which also covers a missing slice.
bool TMeasure::Exists() {
  IpvxScriptSlice* a = Access();
  return a != nullptr && FIndex < a->GetMeasureCount();
}

Variant TMeasure::GetCurrentValue() {
  if (!Exists()) return Unassigned();
  // The cell is addressed by base and second axis, not by column and row. The numbers are read
  // from the collection at every call, so moving the collection moves all its measures.
  const TScriptItems* c = FOwner;
  return Access()->GetMeasureValueBS(c->FBaseLevel, c->FSecondLevel, c->FIndexInBaseLevel, c->FIndexInSecondLevel,
                                     FIndex, c->FBaseAdditionalTotalIndex, c->FSecondAdditionalTotalIndex);
}

std::string TMeasure::GetCurrentCaption() {
  if (!Exists()) return {};
  const TScriptItems* c = FOwner;
  return Access()->GetMeasureValueCaptionBS(c->FBaseLevel, c->FSecondLevel, c->FIndexInBaseLevel,
                                            c->FIndexInSecondLevel, FIndex, c->FBaseAdditionalTotalIndex,
                                            c->FSecondAdditionalTotalIndex);
}

// Scripts speak of columns and rows, the slice of base and second axis, and this is where offsets
// and levels are translated. With the base axis on Y, ACol = 1 and ARow = 0 become a base offset
// of 0 and a second offset of 1, and the levels swap in the same way.
Variant TMeasure::OffsetValue(int32_t ACol, int32_t ARow, int32_t AColLevel, int32_t ARowLevel) {
  if (!Exists()) return Unassigned();
  // A level from a script beyond any axis would wrap into a real one.
  auto isLevel = [](int32_t L) { return L >= -1 && L <= std::numeric_limits<int16_t>::max(); };
  // For example 65536 cast to int16_t would become 0 and read level 0. The accepted range is -1 to
  // 32767.
  if (!isLevel(AColLevel) || !isLevel(ARowLevel)) return Unassigned();
  IpvxScriptSlice* a = Access();
  const TScriptItems* c = FOwner;
  const bool x = a->BaseAxisIsX();
  return a->GetMeasureValueBSWOffset(c->FBaseLevel, c->FSecondLevel, c->FIndexInBaseLevel, c->FIndexInSecondLevel,
                                     FIndex, c->FBaseAdditionalTotalIndex, c->FSecondAdditionalTotalIndex,
                                     static_cast<int16_t>(x ? AColLevel : ARowLevel),
                                     static_cast<int16_t>(x ? ARowLevel : AColLevel), x ? ACol : ARow, x ? ARow : ACol);
}

Variant TMeasure::ColOffsetValue(int32_t N) { return ColRowOffsetValue(N, 0); }

Variant TMeasure::RowOffsetValue(int32_t N) { return ColRowOffsetValue(0, N); }

// Passes the current cell's own levels, so the offset is taken without changing level on either
// axis.
Variant TMeasure::ColRowOffsetValue(int32_t C, int32_t R) {
  const TScriptItems* c = FOwner;
  return OffsetValue(C, R, c->FXLevel, c->FYLevel);
}

// The levels come straight from the script; OffsetValue does the range check.
Variant TMeasure::ColRowOffsetValueWLevel(int32_t C, int32_t R, int32_t CL, int32_t RL) {
  return OffsetValue(C, R, CL, RL);
}

Variant TMeasure::ValueOnMember(const Variant& AColValue, const Variant& ARowValue) {
  if (!Exists()) return Unassigned();
  IpvxScriptSlice* a = Access();
  const TScriptItems* c = FOwner;
  const bool x = a->BaseAxisIsX();
  // The current levels are passed twice: first as part of the cell's position, then as the levels
  // the two member values belong to. The values are swapped by base axis just as in OffsetValue.
  return a->GetMeasureValueBSWOffsetOnValue(c->FBaseLevel, c->FSecondLevel, c->FIndexInBaseLevel,
                                            c->FIndexInSecondLevel, FIndex, c->FBaseAdditionalTotalIndex,
                                            c->FSecondAdditionalTotalIndex, c->FBaseLevel, c->FSecondLevel,
                                            x ? AColValue : ARowValue, x ? ARowValue : AColValue);
}

// Only the column gets a member value; the row side is handed over as Unassigned.
Variant TMeasure::ColOffsetValueWithDimValue(const Variant& V) { return ValueOnMember(V, Unassigned()); }

Variant TMeasure::RowOffsetValueWithDimValue(const Variant& V) { return ValueOnMember(Unassigned(), V); }

Variant TMeasure::TotalValueForDims(const std::string& S) {
  if (!Exists()) return Unassigned();
  const TScriptItems* c = FOwner;
  // An index of 0 or more marks a cell of an additional total, which has no such total. Past this
  // line both indexes are negative.
  if (c->FBaseAdditionalTotalIndex >= 0 || c->FSecondAdditionalTotalIndex >= 0) return Unassigned();
  return Access()->GetMeasureTotalValueForDimsBS(c->FBaseLevel, c->FSecondLevel, c->FIndexInBaseLevel,
                                                 c->FIndexInSecondLevel, FIndex, c->FBaseAdditionalTotalIndex,
                                                 c->FSecondAdditionalTotalIndex, S);
}

int32_t TMeasures::GetCount() { return FAccess ? FAccess->GetMeasureCount() : 0; }

// Compares without regard to case and caches under the slice's spelling, not the script's: a
// request for "sales" that finds "Sales" is stored as "Sales".
TMeasure* TMeasures::ItemByName(const std::string& S) {
  if (auto* cached = static_cast<TMeasure*>(CachedItem(S))) return cached;
  for (int32_t i = 0; i < GetCount(); ++i) {
    const std::string name = FAccess->GetMeasureName(i);
    if (AnsiSameText(name, S)) return static_cast<TMeasure*>(CacheItem(name, new TMeasure(this, i)));
  }
  // Keeps the last name that was not found. A later successful lookup does not reset it.
  FMissing = S;
  return nullptr;
}

// Turns the caption into a name and goes on through ItemByName, so both routes share one cached
// object. If captions repeat, the first measure wins.
TMeasure* TMeasures::ItemByCaption(const std::string& S) {
  for (int32_t i = 0; i < GetCount(); ++i)
    if (AnsiSameText(FAccess->GetMeasureCaption(i), S)) return ItemByName(FAccess->GetMeasureName(i));
  FMissing = S;
  return nullptr;
}

TMeasure* TMeasures::Items(int32_t I) {
  if (I < 0 || I >= GetCount()) return nullptr;
  return ItemByName(FAccess->GetMeasureName(I));
}

// Counts the detail records behind the current cell, so the result changes as the collection
// moves.
int32_t TMeasures::RecordCount() {
  if (FAccess == nullptr) return 0;
  return FAccess->GetDetailRecordsCount(FBaseLevel, FSecondLevel, FIndexInBaseLevel, FIndexInSecondLevel);
}

// R counts from 0 within the current cell's records. A bad position or an unknown field gives
// Unassigned instead of an error.
Variant TMeasures::DetailValue(int32_t R, const std::string& F) {
  if (FAccess == nullptr || R < 0 || R >= RecordCount()) return Unassigned();
  int32_t field = -1;
  // The field name must match exactly, case included, unlike measure names. The loop ends at the
  // first match because field is then no longer negative.
  for (int32_t i = 0; i < FAccess->GetSliceFieldCount() && field < 0; ++i)
    if (FAccess->GetSliceFieldName(i) == F) field = i;
  if (field < 0) return Unassigned();
  // Translates the position within the cell into the slice's record number, which is what the
  // field value is read by.
  const int32_t rec = FAccess->GetDetailRecord(FBaseLevel, FSecondLevel, FIndexInBaseLevel, FIndexInSecondLevel, R);
  if (rec < 0) return Unassigned();
  return FAccess->GetSliceFieldValueInRecord(field, rec);
}

// ---------------------------------------------------------------- dimensions

TDimension::TDimension(TDimensions* ADimensions, TpvxRegionOfField ARegion, int32_t AIndex)
    : TRegionFieldItem(ADimensions, ARegion, AIndex) {}

TDimension::~TDimension() = default;

Variant TDimension::GetCurrentValue() {
  IpvxScriptSlice* a = Access();
  // A page field has no member in a cell and answers Null, while other regions that are not axis
  // levels answer Unassigned.
  if (!IsAxisLevel()) return FRegion == rf_Page ? Null() : Unassigned();
  const bool x = FRegion == rf_CapXAx;
  if (a == nullptr || FIndex >= a->GetAxisLevelCount(x)) return Unassigned();
  const int16_t level = x ? FOwner->FXLevel : FOwner->FYLevel;
  // A total above this level has no member here.
  if (level < FIndex) return Unassigned();
  return a->GetAxisDimValueLI(x, level, x ? FOwner->FIndexInXLevel : FOwner->FIndexInYLevel,
                              static_cast<int16_t>(FIndex));
}

std::string TDimension::GetCurrentCaption() {
  IpvxScriptSlice* a = Access();
  if (!IsAxisLevel()) return {};
  const bool x = FRegion == rf_CapXAx;
  if (a == nullptr || FIndex >= a->GetAxisLevelCount(x)) return {};
  const int16_t level = x ? FOwner->FXLevel : FOwner->FYLevel;
  // The same rule as in GetCurrentValue, with an empty caption in place of Unassigned.
  if (level < FIndex) return {};
  return a->GetAxisDimCaptionLI(x, level, x ? FOwner->FIndexInXLevel : FOwner->FIndexInYLevel,
                                static_cast<int16_t>(FIndex));
}

// The sub-group is the next level on the same axis, made at the first request and then owned by
// this dimension, not by the collection's cache. A nullptr answer is not remembered, so the slice
// is asked again next time.
TDimension* TDimension::SubGroup() {
  if (FSubGroup) return FSubGroup.get();
  IpvxScriptSlice* a = Access();
  if (!IsAxisLevel() || a == nullptr) return nullptr;
  const bool x = FRegion == rf_CapXAx;
  // The last level cannot have a sub-group: with three levels, index 2 stops here before the slice
  // is asked.
  if (FIndex + 1 >= a->GetAxisLevelCount(x) || !a->AxisLevelHasSubGroup(x, static_cast<int16_t>(FIndex)))
    return nullptr;
  // Shares this dimension's collection, and so reads the same current cell. It can create a
  // sub-group of its own, which forms a chain that is destroyed from the top.
  FSubGroup = std::make_unique<TDimension>(static_cast<TDimensions*>(FOwner), FRegion, FIndex + 1);
  return FSubGroup.get();
}

int16_t TDimensions::XAxisLevelsCount() { return FAccess ? FAccess->GetAxisLevelCount(true) : 0; }

int16_t TDimensions::YAxisLevelsCount() { return FAccess ? FAccess->GetAxisLevelCount(false) : 0; }

int32_t TDimensions::GetCount() {
  if (FAccess == nullptr) return 0;
  return FAccess->GetPageFieldCount() + FAccess->GetAxisLevelCount(false) + FAccess->GetAxisLevelCount(true);
}

// Searches page fields, then Y levels, then X levels, and takes the first match. ARegion and
// AIndex are written only when it returns true, so callers must not read them otherwise.
bool TDimensions::FindField(const std::string& S, bool AByCaption, TpvxRegionOfField& ARegion, int32_t& AIndex) {
  if (FAccess == nullptr) return false;
  IpvxScriptSlice* a = FAccess;
  for (int32_t i = 0; i < a->GetPageFieldCount(); ++i)
    if (AnsiSameText(AByCaption ? a->GetPageFieldCaption(i) : a->GetPageFieldName(i), S)) {
      ARegion = rf_Page;
      AIndex = i;
      return true;
    }
  // false stands for the Y axis. Levels are tried from the outermost, so a name shared by several
  // levels finds the topmost one.
  for (bool x : {false, true})
    for (int16_t l = 0; l < a->GetAxisLevelCount(x); ++l)
      if (AnsiSameText(AByCaption ? a->GetAxisLevelFieldCaption(x, l) : a->GetAxisLevelFieldName(x, l), S)) {
        ARegion = x ? rf_CapXAx : rf_CapYAx;
        AIndex = l;
        return true;
      }
  return false;
}

TDimension* TDimensions::ItemByName(const std::string& S) {
  if (auto* cached = static_cast<TDimension*>(CachedItem(S))) return cached;
  TpvxRegionOfField region;
  int32_t index;
  if (!FindField(S, false, region, index)) {
    FMissing = S;
    return nullptr;
  }
  return static_cast<TDimension*>(CacheItem(S, new TDimension(this, region, index)));
}

// Finds the field by caption, then fetches it by name, so that a caption and a name lead to the
// same cached object.
TDimension* TDimensions::ItemByCaption(const std::string& S) {
  TpvxRegionOfField region;
  int32_t index;
  if (!FindField(S, true, region, index)) {
    FMissing = S;
    return nullptr;
  }
  if (region == rf_Page) return ItemByName(FAccess->GetPageFieldName(index));
  return ItemByName(FAccess->GetAxisLevelFieldName(region == rf_CapXAx, static_cast<int16_t>(index)));
}

// Numbers the fields in FindField's order. With 2 page fields, 3 Y levels and 4 X levels, I = 6
// becomes 4 after the pages and 1 after the Y levels, which is X level 1.
TDimension* TDimensions::Items(int32_t I) {
  if (FAccess == nullptr || I < 0) return nullptr;
  const int32_t pages = FAccess->GetPageFieldCount();
  if (I < pages) return ItemByName(FAccess->GetPageFieldName(I));
  I -= pages;
  for (bool x : {false, true}) {
    const int16_t levels = FAccess->GetAxisLevelCount(x);
    if (I < levels) return ItemByName(FAccess->GetAxisLevelFieldName(x, static_cast<int16_t>(I)));
    I -= levels;
  }
  return nullptr;
}

TDimension* TDimensions::AxisItems(bool AXAxis, int32_t I) {
  if (FAccess == nullptr || I < 0 || I >= FAccess->GetAxisLevelCount(AXAxis)) return nullptr;
  TDimension* d = ItemByName(FAccess->GetAxisLevelFieldName(AXAxis, static_cast<int16_t>(I)));
  // A sub-group level shares its field's name with the group level above.
  if (d != nullptr && d->GetIndexInRegion() != I) return d->SubGroup();
  return d;
}

// ---------------------------------------------------------------- slice fields

TpvxScriptSliceField::~TpvxScriptSliceField() { qsReleaseObject(this); }

// A field may be without a collection; it then has no access and every reader gives its empty
// result.
IpvxScriptSlice* TpvxScriptSliceField::Access() const { return FFields ? FFields->Access() : nullptr; }

bool TpvxScriptSliceField::Exists() {
  IpvxScriptSlice* a = Access();
  return a != nullptr && FIndex < a->GetSliceFieldCount();
}

std::string TpvxScriptSliceField::FieldName() { return Exists() ? Access()->GetSliceFieldName(FIndex) : std::string(); }

std::string TpvxScriptSliceField::Caption() {
  return Exists() ? Access()->GetSliceFieldCaption(FIndex) : std::string();
}

Variant TpvxScriptSliceField::CurrentValue() {
  return Exists() ? Access()->GetSliceFieldCurrentValue(FIndex) : Unassigned();
}

std::string TpvxScriptSliceField::CurrentCaption() {
  return Exists() ? Access()->GetSliceFieldCurrentCaption(FIndex) : std::string();
}

int32_t TpvxScriptSliceField::FilterCount() { return Exists() ? Access()->GetSliceFieldFilteredCount(FIndex) : 0; }

int32_t TpvxScriptSliceFields::GetCount() { return FAccess ? FAccess->GetSliceFieldCount() : 0; }

// The range check comes before the cache, so a position past the current count gives nullptr even
// if an object was cached for it earlier.
TpvxScriptSliceField* TpvxScriptSliceFields::Items(int32_t I) {
  if (I < 0 || I >= GetCount()) return nullptr;
  // Cached by position: one object per field within a pass.
  const std::string key = "#" + std::to_string(I);
  if (auto* cached = static_cast<TpvxScriptSliceField*>(CachedItem(key))) return cached;
  return static_cast<TpvxScriptSliceField*>(CacheItem(key, new TpvxScriptSliceField(this, I)));
}

// Matches the name exactly, while ItemByCaption ignores case. Both return through Items, so they
// share its cache, and neither records a missing name.
TpvxScriptSliceField* TpvxScriptSliceFields::ItemByName(const std::string& S) {
  for (int32_t i = 0; i < GetCount(); ++i)
    if (FAccess->GetSliceFieldName(i) == S) return Items(i);
  return nullptr;
}

TpvxScriptSliceField* TpvxScriptSliceFields::ItemByCaption(const std::string& S) {
  for (int32_t i = 0; i < GetCount(); ++i)
    if (AnsiSameText(FAccess->GetSliceFieldCaption(i), S)) return Items(i);
  return nullptr;
}

// ---------------------------------------------------------------- class descriptions

void pvxRegisterScriptObjectClasses() {
  // The static's initializer runs the registration once, also when several threads arrive
  // together; later calls do nothing. Base classes are registered ahead of the classes that name
  // them as parent.
  static const bool done = [] {
    // What both collections and both kinds of item publish is registered
    // once on their C++ bases, which the script classes inherit.
    qsRegisterClass<TScriptItems>("TScriptItems")
        .Integer("Count", [](TScriptItems* o) { return o->Count(); })
        .Integer("Row", [](TScriptItems* o) { return o->Row(); })
        .Integer("Col", [](TScriptItems* o) { return o->Col(); })
        .Integer("XLevel", [](TScriptItems* o) { return o->FXLevel; })
        .Integer("YLevel", [](TScriptItems* o) { return o->FYLevel; });
    // Adds no property of its own: Count, Row, Col and the levels come from TScriptItems.
    qsRegisterClass<TMeasures>("TMeasures", "TScriptItems");
    qsRegisterClass<TDimensions>("TDimensions", "TScriptItems")
        .Boolean("IsTotalByCol", [](TDimensions* o) { return o->IsTotalByCol(); })
        .Boolean("IsTotalByRow", [](TDimensions* o) { return o->IsTotalByRow(); })
        .Integer("XAxisLevelsCount", [](TDimensions* o) { return o->XAxisLevelsCount(); })
        .Integer("YAxisLevelsCount", [](TDimensions* o) { return o->YAxisLevelsCount(); });
    qsRegisterClass<TRegionFieldItem>("TRegionFieldItem")
        .String("FieldName", [](TRegionFieldItem* o) { return o->GetFieldName(); })
        .String("Caption", [](TRegionFieldItem* o) { return o->GetCaption(); })
        .String("CurrentCaption", [](TRegionFieldItem* o) { return o->GetCurrentCaption(); })
        .VariantProp("CurrentValue", [](TRegionFieldItem* o) { return o->GetCurrentValue(); })
        .VariantProp("Value", [](TRegionFieldItem* o) { return o->GetCurrentValue(); });
    qsRegisterClass<TMeasure>("TMeasure", "TRegionFieldItem");
    // SubGroup gives scripts nil where the dimension has no level below that belongs to it.
    qsRegisterClass<TDimension>("TDimension", "TRegionFieldItem")
        .Object("SubGroup", "TDimension", [](TDimension* o) -> TObject* { return o->SubGroup(); });
    // The slice field classes go by script names that differ from their C++ names, so scripts know
    // this one as TpvxSliceField.
    qsRegisterClass<TpvxScriptSliceField>("TpvxSliceField")
        .String("FieldName", [](TpvxScriptSliceField* o) { return o->FieldName(); })
        .String("Caption", [](TpvxScriptSliceField* o) { return o->Caption(); })
        .VariantProp("CurrentValue", [](TpvxScriptSliceField* o) { return o->CurrentValue(); })
        .String("CurrentCaption", [](TpvxScriptSliceField* o) { return o->CurrentCaption(); });
    qsRegisterClass<TpvxScriptSliceFields>("TpvxSliceFields").Integer("Count", [](TpvxScriptSliceFields* o) {
      return o->Count();
    });
    qsRegisterClass<TpvxCustomObject>("TpvxCustomObject").Boolean("ValueIsNil", [](TpvxCustomObject* o) {
      return o->ValueIsNil();
    });
    return true;
  }();
  (void)done;
}
