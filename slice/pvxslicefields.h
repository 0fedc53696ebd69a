// Slice fields: one cube field (or sub-field) as a slice sees it, and the
// list of them that a slice offers. A slice field keeps a few settings of
// its own (caption, header band sizes, collapse flags, drop-down settings)
// and forwards everything about values, groups and filtering to the cube
// field, its filter in the slice's filter manager and the record store.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/pvxlists.h"
#include "foundation/pvxtree.h"
#include "foundation/pvxtypes.h"
#include "rtl/classes.h"
#include "rtl/variant.h"
#include "slice/pvxslicetypes.h"

class TpvxCommonField;
class TpvxCubeFieldFilter;
class TpvxBaseUniqueValues;
class TpvxSplitManager;
class TpvxCommonGroupManager;
class TpvxFormat;
class TpvxRanges;
class TpvxXMLItem;

// Kinds of the nodes of a filter drop-down's value tree (node Tag).
constexpr int32_t UVTUV = 256;
constexpr int32_t UVTGROUP = 512;
constexpr int32_t UVTGROUPUV = 768;
constexpr int32_t UVTNONGROUPUV = 1024;

class TpvxSliceField : public TPersistent {
public:
  explicit TpvxSliceField(TpvxSlice* ASlice);
  ~TpvxSliceField() override { *FAlive = false; }

  TpvxSlice* Slice() const { return FSlice; }
  // False once this field is freed: a drop-down left open on the field (the
  // slice frees its fields on a clear, a new layout or a new cube) reads it
  // before it uses the field.
  std::shared_ptr<const bool> AliveToken() const { return FAlive; }

  // ---- filter by values (neutral here; cube-backed fields forward)
  virtual bool GetUVFilterActive() const { return false; }
  virtual int32_t GetUVFilteredValuesCount() const { return 0; }
  virtual bool GetUVFilterOf(int32_t /*AUVIndex*/) const { return false; }
  virtual void SetUVFilterOf(int32_t /*AUVIndex*/, bool /*Value*/) {}
  virtual bool GetUVFilterOfValue(const Variant& /*AVarValue*/) const { return false; }
  virtual void SetUVFilterOfValue(const Variant& /*AVarValue*/, bool /*Value*/) {}
  virtual TCheckBoxState GetUVFilterStateOfGroup(int32_t /*AGroupIndex*/) const { return cbGrayed; }
  virtual void SetUVFilterStateOfGroup(int32_t /*AGroupIndex*/, TCheckBoxState /*Value*/) {}
  // ---- values
  virtual std::string GetUVCaption(int32_t /*AUVIndex*/) const { return std::string(); }
  virtual Variant GetUVValue(int32_t /*AUVIndex*/) const { return Unassigned(); }
  virtual int32_t GetUVCount() const { return 0; }
  virtual int32_t GetUVIndexByOrder(int32_t AOrder) const { return AOrder; }
  virtual int32_t GetUVOrderByIndex(int32_t AIndex) const { return AIndex; }
  // ---- groups
  virtual bool GetCanGroup() const { return false; }
  virtual void SetCanGroup(bool /*Value*/) {}
  virtual bool GetHasGroups() const { return false; }
  virtual int32_t GetGroupCount() const { return 0; }
  virtual std::string GetGroupCaption(int32_t /*AGroupIndex*/) const { return std::string(); }
  virtual void SetGroupCaption(int32_t /*AGroupIndex*/, const std::string& /*Value*/) {}
  virtual int32_t GetGroupIndexByOrder(int32_t AOrder) const { return AOrder; }
  virtual int32_t GetGroupUVCount(int32_t /*AGroupIndex*/) const { return 0; }
  virtual std::string GetUVCaptionInGroup(int32_t /*AGroupIndex*/, int32_t /*AOrder*/) const { return std::string(); }
  virtual int32_t GetNonGroupUVCount() const { return 0; }
  virtual std::string GetUVCaptionInNonGroups(int32_t /*AOrder*/) const { return std::string(); }
  virtual int32_t GetNonGroupUVIndexByOrder(int32_t /*AOrder*/) const { return -1; }
  virtual int32_t GetGroupUVIndexByOrder(int32_t /*AGroupIndex*/, int32_t /*AOrder*/) const { return -1; }
  virtual TpvxCommonGroupManager* GetGroupManager() const { return nullptr; }
  // ---- filter type
  virtual void SetUVFilterType(TpvxUVFilterType /*Value*/) {}
  virtual TpvxUVFilterType GetUVFilterType() const { return uvft_Set; }
  virtual int32_t GetUVSingleIndex() const { return -1; }
  virtual void SetUVSingleIndex(int32_t /*Value*/) {}
  virtual void SetUVGroupSingleIndex(int32_t /*Value*/) {}
  // ---- cube side
  virtual TpvxBaseUniqueValues* GetUniqueValues() const { return nullptr; }
  virtual TpvxSplitManager* GetSplitManager() const { return nullptr; }
  virtual TpvxFormat* GetDisplayFormat() const { return nullptr; }
  virtual void SetDisplayFormat(TpvxFormat* /*Value*/) {}
  // The field shows a format of its own, not the cube's default for its
  // type (a layout keeps it).
  virtual bool HasOwnDisplayFormat() const { return false; }
  virtual TpvxDataType GetDataType() const { return pvdt_NotImplemented; }
  virtual bool GetUVAvailable(int32_t /*AUVIndex*/) const { return true; }
  virtual int32_t GetUVAvailableCount() const { return GetUVCount(); }
  // ---- naming
  virtual std::string GetCaption() const;
  // The fields without a cube field have no name of their own; they
  // answer the empty text.
  virtual std::string GetFieldName() const = 0;
  virtual void SetCaption(const std::string& Value);
  // ---- layout document
  virtual void SaveToXML(TpvxXMLItem* AItem);
  virtual void LoadFromXML(TpvxXMLItem* AItem);
  // ---- records
  virtual int32_t GetUVIndexAndVariantFromRec(int32_t ARecIndex, Variant& AVariantValue) const = 0;
  virtual int32_t GetUVIndexFromRec(int32_t ARecIndex) const = 0;
  virtual Variant GetUVValueFromRec(int32_t ARecIndex) const = 0;
  virtual std::string GetUVCaptionFromRec(int32_t ARecIndex) const = 0;
  // ---- filter edits
  virtual void SetAllFilter() {}
  virtual void InverseFilter() {}
  virtual void SetNoneFilter() {}
  virtual void SetRangeFilter(const TpvxRanges& /*ARange*/) {}
  virtual void BeginUpdateFieldFilter() {}
  virtual bool EndUpdateFieldFilter() { return true; }
  virtual void RollbackFieldFilter() {}

  // ---- own settings
  // A value equal to the slice's default is stored as 0, so the field
  // follows later changes of the default.
  void SetWidth(int16_t Value);
  void SetHeight(int16_t Value);
  void SetWidthSubGroup(int16_t Value);
  void SetHeightSubGroup(int16_t Value);
  void SetCollapsed(bool Value);
  void SetCollapsedSubGroup(bool Value);
  void SetShowAllValues(bool Value);
  void SetPopupWidth(int16_t Value) { FPopupWidth = Value; }
  void SetPopupShowAvailable(bool Value) { FPopupShowAvailable = Value; }
  // The flags as stored, without touching the axes (the source tree
  // derives them from the node states after every ordering).
  void StoreCollapsed(bool Value) { FCollapsed = Value; }
  void StoreCollapsedSubGroup(bool Value) { FCollapsedSubGroup = Value; }
  // Value captions cannot be set through a slice field.
  void SetUVCaption(int32_t /*AUVIndex*/, const std::string& /*Value*/) {}

  Variant GetCurrentValue() const;
  std::string GetCurrentCaption() const;
  // The value tree of the filter drop-down; the caller frees it.
  std::unique_ptr<TpvxTree> BuildUVTree(bool ShowAvailable) const;

  bool UVFilterSupport() const { return FUVFilterSupport; }
  int16_t Width() const { return FWidth; }
  int16_t Height() const { return FHeight; }
  int16_t WidthSubGroup() const { return FWidthSubGroup; }
  int16_t HeightSubGroup() const { return FHeightSubGroup; }
  int16_t PopupWidth() const { return FPopupWidth; }
  bool PopupShowAvailable() const { return FPopupShowAvailable; }
  bool Collapsed() const { return FCollapsed; }
  bool CollapsedSubGroup() const { return FCollapsedSubGroup; }
  bool ShowAllValues() const { return FShowAllValues; }
  std::string FieldName() const { return GetFieldName(); }
  std::string Caption() const { return GetCaption(); }

protected:
  // Stores a band size in a slice bracket closing with AChange.
  void SetBandSize(int16_t& AField, int16_t Value, int32_t ADefault, TpvxChangeInSlice AChange);
  // Runs the group filter edit in one bracket of the filter manager.
  void InFilterBracket(const std::function<void()>& ABody);

  TpvxSlice* FSlice;
  std::string FCaption;
  bool FUVFilterSupport = true;
  int16_t FWidth = 0;
  int16_t FHeight = 0;
  int16_t FPopupWidth = 120;
  int16_t FHeightSubGroup = 0;
  int16_t FWidthSubGroup = 0;
  bool FCollapsed = false;
  bool FCollapsedSubGroup = false;
  bool FShowAllValues = false;
  bool FPopupShowAvailable = false;

private:
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// A slice field backed by one cube field.
class TpvxCommonSliceCubeField : public TpvxSliceField {
public:
  TpvxCommonSliceCubeField(TpvxSlice* ASlice, TpvxCommonField* ACubeField);

  TpvxCommonField* CubeField() const { return FCubeField; }
  TpvxCubeFieldFilter* CubeFieldFilter() const { return FCubeFieldFilter; }
  // The cube is about to free the field: no more forwarding.
  void DetachCubeField() {
    FCubeField = nullptr;
    FCubeFieldFilter = nullptr;
  }

  bool GetUVFilterActive() const override;
  int32_t GetUVFilteredValuesCount() const override;
  bool GetUVFilterOf(int32_t AUVIndex) const override;
  void SetUVFilterOf(int32_t AUVIndex, bool Value) override;
  bool GetUVFilterOfValue(const Variant& AVarValue) const override;
  void SetUVFilterOfValue(const Variant& AVarValue, bool Value) override;
  TCheckBoxState GetUVFilterStateOfGroup(int32_t AGroupIndex) const override;
  void SetUVFilterStateOfGroup(int32_t AGroupIndex, TCheckBoxState Value) override;
  std::string GetUVCaption(int32_t AUVIndex) const override;
  Variant GetUVValue(int32_t AUVIndex) const override;
  bool GetCanGroup() const override;
  void SetCanGroup(bool Value) override;
  bool GetHasGroups() const override;
  int32_t GetGroupCount() const override;
  std::string GetGroupCaption(int32_t AGroupIndex) const override;
  void SetGroupCaption(int32_t AGroupIndex, const std::string& Value) override;
  int32_t GetGroupIndexByOrder(int32_t AOrder) const override;
  int32_t GetGroupUVCount(int32_t AGroupIndex) const override;
  std::string GetUVCaptionInGroup(int32_t AGroupIndex, int32_t AOrder) const override;
  int32_t GetNonGroupUVCount() const override;
  std::string GetUVCaptionInNonGroups(int32_t AOrder) const override;
  int32_t GetNonGroupUVIndexByOrder(int32_t AOrder) const override;
  int32_t GetGroupUVIndexByOrder(int32_t AGroupIndex, int32_t AOrder) const override;
  TpvxCommonGroupManager* GetGroupManager() const override;
  void SetUVFilterType(TpvxUVFilterType Value) override;
  TpvxUVFilterType GetUVFilterType() const override;
  int32_t GetUVSingleIndex() const override;
  void SetUVSingleIndex(int32_t Value) override;
  void SetUVGroupSingleIndex(int32_t Value) override;
  TpvxFormat* GetDisplayFormat() const override;
  void SetDisplayFormat(TpvxFormat* Value) override;
  bool HasOwnDisplayFormat() const override;
  bool GetUVAvailable(int32_t AUVIndex) const override;
  int32_t GetUVAvailableCount() const override;
  std::string GetFieldName() const override;
  int32_t GetUVIndexAndVariantFromRec(int32_t ARecIndex, Variant& AVariantValue) const override;
  int32_t GetUVIndexFromRec(int32_t ARecIndex) const override;
  Variant GetUVValueFromRec(int32_t ARecIndex) const override;
  std::string GetUVCaptionFromRec(int32_t ARecIndex) const override;
  void SetAllFilter() override;
  void InverseFilter() override;
  void SetNoneFilter() override;
  void SetRangeFilter(const TpvxRanges& ARange) override;
  void BeginUpdateFieldFilter() override;
  bool EndUpdateFieldFilter() override;
  void RollbackFieldFilter() override;

protected:
  TpvxCommonField* FCubeField;
  TpvxCubeFieldFilter* FCubeFieldFilter = nullptr;
};

// Backed by a field with its own value dictionary.
class TpvxCommonUVSliceCubeField : public TpvxCommonSliceCubeField {
public:
  using TpvxCommonSliceCubeField::TpvxCommonSliceCubeField;
  int32_t GetUVCount() const override;
  TpvxBaseUniqueValues* GetUniqueValues() const override;
  TpvxSplitManager* GetSplitManager() const override;
  TpvxDataType GetDataType() const override;
};

// Backed by an attribute sub-field.
class TpvxSliceAttributeCubeField : public TpvxCommonUVSliceCubeField {
public:
  TpvxSliceAttributeCubeField(TpvxSlice* ASlice, TpvxCommonField* ACubeField);
  int32_t AttributeIndex() const { return FAttributeIndex; }
  const std::string& AttributeName() const { return FAttributeName; }

private:
  int32_t FAttributeIndex = -1;
  std::string FAttributeName;
};

// Backed by a date or time part of a split field.
class TpvxSliceStdSplitCubeField : public TpvxCommonSliceCubeField {
public:
  using TpvxCommonSliceCubeField::TpvxCommonSliceCubeField;
  int32_t GetUVCount() const override;
  TpvxDataType GetDataType() const override;
};

class TpvxSliceDateSplitCubeField : public TpvxSliceStdSplitCubeField {
public:
  TpvxSliceDateSplitCubeField(TpvxSlice* ASlice, TpvxCommonField* ACubeField);
  TpvxDateType DateType() const { return FDateType; }

private:
  TpvxDateType FDateType = odt_None;
};

class TpvxSliceTimeSplitCubeField : public TpvxSliceStdSplitCubeField {
public:
  TpvxSliceTimeSplitCubeField(TpvxSlice* ASlice, TpvxCommonField* ACubeField);
  TpvxTimeType TimeType() const { return FTimeType; }

private:
  TpvxTimeType FTimeType = ott_None;
};

// Slice fields without a cube field. Nothing in the system creates them;
// they offer no filter and no records.
class TpvxSliceNoCubeField : public TpvxSliceField {
public:
  explicit TpvxSliceNoCubeField(TpvxSlice* ASlice);
  TpvxUVFilterType GetUVFilterType() const override { return uvft_None; }
  std::string GetFieldName() const override { return std::string(); }
  int32_t GetUVIndexAndVariantFromRec(int32_t, Variant& AVariantValue) const override {
    AVariantValue = Unassigned();
    return -1;
  }
  int32_t GetUVIndexFromRec(int32_t) const override { return -1; }
  Variant GetUVValueFromRec(int32_t) const override { return Unassigned(); }
  std::string GetUVCaptionFromRec(int32_t) const override { return std::string(); }
};
class TpvxSliceMeasuresField : public TpvxSliceNoCubeField {
public:
  using TpvxSliceNoCubeField::TpvxSliceNoCubeField;
};
class TpvxSliceMeasureField : public TpvxSliceNoCubeField {
public:
  using TpvxSliceNoCubeField::TpvxSliceNoCubeField;
};
class TpvxSliceCalcField : public TpvxSliceNoCubeField {
public:
  using TpvxSliceNoCubeField::TpvxSliceNoCubeField;
};

// -------------------------------------------------------------- the list

// Compares two slice fields by their names for pvfloCustom.
using TpvxFieldsListSortCompare =
    std::function<int32_t(const std::string& AFieldName1, const std::string& AFieldName2)>;

// One slice field per cube field and sub-field, in the order of addition,
// with a second order chosen by the slice's FieldsOrder. Owns its fields.
class TpvxSliceFields : public TpvxOrderList {
public:
  explicit TpvxSliceFields(TpvxSlice* ASlice);
  ~TpvxSliceFields() override;

  TpvxSlice* Slice() const { return FSlice; }

  // Adds the slice fields of the cube field and of its sub-fields, depth
  // first; returns the index of the cube field's own slice field.
  int32_t AddCubeField(TpvxCommonField* ACubeField);
  // Deletes the slice field of the cube field; raises the list's index
  // error when it has none.
  void DeleteCubeField(TpvxCommonField* ACubeField);

  TpvxSliceField* GetItem(int32_t Index) const { return static_cast<TpvxSliceField*>(Get(Index)); }
  TpvxSliceField* operator[](int32_t Index) const { return GetItem(Index); }
  TpvxSliceField* GetItemsByOrder(int32_t Order) const {
    return static_cast<TpvxSliceField*>(TpvxOrderList::GetItemsByOrder(Order));
  }
  int32_t IndexOfField(const std::string& S) const;
  bool Find(const std::string& S, int32_t& AIndex) const;
  TpvxSliceField* GetItemByName(const std::string& AName) const;
  TpvxSliceField* GetItemByCaption(const std::string& ACaption) const;
  int32_t IndexOfCubeField(const TpvxCommonField* ACubeField) const;
  TpvxSliceField* GetItemByCubeField(const TpvxCommonField* ACubeField) const;
  void SetFieldsOrder(TpvxFieldsOrder Value);
  // A tree of the slice fields, sub-fields under their parents; the caller
  // frees it.
  std::unique_ptr<TpvxTree> BuildTree() const;
  void SaveToXML(TpvxXMLItem* AItem) const;
  void LoadFromXML(TpvxXMLItem* AItem);

  // The absolute record a per-record script pass evaluates; -1 for none.
  int32_t Row() const { return FRow; }
  void SetRow(int32_t Value) { FRow = Value; }

private:
  TpvxSliceField* NewSliceField(TpvxCommonField* ACubeField);

  TpvxSlice* FSlice;
  int32_t FRow = -1;
};
