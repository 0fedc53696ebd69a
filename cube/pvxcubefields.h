// Cube fields and the field lists that form the cube's field tree, with the
// field-definitions document "CubeFields" that cube files store ahead of
// the values.
//
// A dictionary field keeps its distinct values in a TpvxBaseUniqueValues;
// every record of the store refers, per top-level field, to one entry of
// that dictionary. Sub-fields (attributes, date and time paths) hang below
// a dictionary field in its own list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cube/pvxcubeintf.h"
#include "cube/pvxfilterpath.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxformats.h"
#include "foundation/pvxlists.h"
#include "foundation/pvxtree.h"
#include "foundation/pvxtypes.h"
#include "rtl/classes.h"
#include "rtl/variant.h"

class TpvxCommonUVField;
class TpvxAttributeFields;
class TpvxXMLItem;
class TpvxXMLDocument;
class TpvxFormat;
class TStream;
class TpvxStandardPathUniqueValues;
class TpvxDatePathUniqueValues;
class TpvxTimePathUniqueValues;
class TpvxCommonStdPathDTP;
class TpvxCommonDatePathDTP;
class TpvxCommonTimePathDTP;

PVX_ENUM(TpvxDataLoaderType, dlt_None, dlt_DataSource, dlt_Stream, dlt_Calculation)
PVX_ENUM(TpvxCFieldType, pvft_Simple, pvft_Event, pvft_Script, pvft_Expression)

// A calculated field's description.
struct TpvxCFieldProperties {
  TpvxFieldProperties FieldProperties;
  TpvxCFieldType CFieldType = pvft_Simple;
  std::string CalcString;
};

// The per-field loader while a load or an append runs. The loaders of the
// data-source, stream and calculation kinds derive from it.
class TpvxCommonDataLoader : public TObject {
public:
  explicit TpvxCommonDataLoader(TpvxCommonField* AField) : FField(AField) {}
  TpvxCommonField* Field() const { return FField; }

protected:
  TpvxCommonField* FField;
};

// Makes the loader of a kind for a dictionary field; the loader code
// registers it. Without one, fields keep no loader object. Returns the
// factory it replaces, so a caller can put it back.
using TpvxDataLoaderFactory = TpvxCommonDataLoader* (*)(TpvxCommonUVField* AField, TpvxDataLoaderType AType);
TpvxDataLoaderFactory pvxSetDataLoaderFactory(TpvxDataLoaderFactory AFactory);

// Properties of a field read from the older binary field records, kept for
// the readers of the old values section and of the old date parts.
struct TpvxOldSavedCubeFieldPropeties {
  int32_t VarType = 0;  // variant type code of the stored values
  TpvxDateType DateType = odt_None;
  TpvxTimeType TimeType = ott_None;
};

// One binary field record of the older cube layouts, as read.
struct TpvxOldSavedCubeField {
  std::string FieldName;
  std::string Caption;
  int16_t Precision = 2;
  uint8_t DataType = 0;  // the dataset layer's field type, by ordinal
  TpvxDateType DateType = odt_None;
  TpvxTimeType TimeType = ott_None;
  int32_t DataSize = 0;
  std::string DecSeparator;
  std::string FormatStr;
  TpvxFormatKind FormatKind = fkText;
  int32_t IndexInDataset = -1;
  bool UseDefaultFormat = true;
  bool UseFormatStr = false;
};

class TpvxCommonField : public TObject {
public:
  explicit TpvxCommonField(IpvxCube* ACube);
  ~TpvxCommonField() override;

  virtual TpvxCommonDataTypeProcessor* GetDataTypeProcessor() const = 0;
  virtual std::string GetCaptionValueAtIndex(int32_t /*Index*/) { return ""; }
  virtual Variant GetValueAsVariantAtIndex(int32_t /*Index*/) { return Unassigned(); }
  virtual bool GetCanGroup() const { return false; }
  virtual TpvxCommonGroupManager* GetGroupManager() const { return nullptr; }
  virtual void SetCanGroup(bool /*Value*/) {}
  virtual void SaveToXMLItem(TpvxXMLItem* AItem);
  virtual void LoadFromXMLItem(TpvxXMLItem* /*AItem*/) {}
  virtual void LoadFromXMLItemStep2(TpvxXMLItem* /*AItem*/) {}
  virtual void SaveUVsToStream(TStream* ACubeStream) = 0;
  virtual void LoadUVsFromStream(TStream* ACubeStream) = 0;
  virtual void AppendUVsFromStream(TStream* ACubeStream) = 0;
  virtual TpvxFormat* GetDisplayFormat() const;
  virtual void SetDisplayFormat(TpvxFormat* Value);
  virtual void SetSaved(bool /*Value*/) { FSaved = true; }
  // The position, in this field's values, of the value that belongs to
  // position AMasterUVIndex of the master field's values (sub-fields).
  virtual int32_t GetIndexAtMasterUVIndex(int32_t AMasterUVIndex) const;

  // The common properties of a "Field" element.
  static TpvxFieldProperties LoadPropsFromXMLItem(TpvxXMLItem* AItem);
  // One field record of an older cube layout, for version AMajor.AMinor.
  static TpvxOldSavedCubeField ReadOldFieldBaseProps(TStream* ACubeStream, int32_t AMajorVersion,
                                                     int32_t AMinorVersion);

  // ---- properties
  IpvxCube* Cube() const { return FCube; }
  TpvxCommonUVField* MasterField() const { return FMasterField; }
  const std::vector<TpvxCommonUVField*>& MasterFieldsMap() const { return FMasterFieldsMap; }
  TpvxAttributeFields* Fields() const { return FFields; }
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool Value) { FCaseSensitive = Value; }
  const std::string& NullStr() const { return FNullStr; }
  void SetNullStr(const std::string& Value) { FNullStr = Value; }
  const std::string& CubeFieldDisplayLabel() const { return FCubeFieldDisplayLabel; }
  void SetCubeFieldDisplayLabel(const std::string& Value) { FCubeFieldDisplayLabel = Value; }
  const std::string& CubeFieldName() const { return FCubeFieldName; }
  void SetCubeFieldName(const std::string& Value) { FCubeFieldName = Value; }
  TpvxDataType DataType() const { return FDataType; }
  int32_t Index() const { return FIndex; }
  void SetIndex(int32_t Value) { FIndex = Value; }
  int32_t AttributeIndex() const { return FAttributeIndex; }
  void SetAttributeIndex(int32_t Value) { FAttributeIndex = Value; }
  int32_t Level() const { return FLevel; }
  bool Saved() const { return FSaved; }
  TpvxDataLoaderType DataLoaderType() const { return FDataLoaderType; }
  void SetDataLoaderType(TpvxDataLoaderType Value);
  TpvxCommonDataLoader* DataLoader() const { return FDataLoader; }
  TpvxOldSavedCubeFieldPropeties* OldSavedCubeField = nullptr;
  // The field's own value dictionary (dictionary fields), nil otherwise.
  TpvxBaseUniqueValues* Dictionary() const { return FDictionary; }

  TpvxVarType GetPvxVarType() const;
  // The sub-field of that name (without case), nil when none.
  TpvxCommonField* GetAttribute(const std::string& AName) const;

  // ---- group accessors for slices
  int32_t GetGroupCount() const;
  bool GetHasGroups() const { return GetGroupCount() > 0; }
  std::string GetGroupCaption(int32_t AGroupIndex) const;
  void SetGroupCaption(int32_t AGroupIndex, const std::string& Value);
  int32_t GetGroupIndexByOrder(int32_t AOrder) const { return AOrder; }
  int32_t GetGroupUVCount(int32_t AGroupIndex) const;
  int32_t GetGroupUVIndexByOrder(int32_t AGroupIndex, int32_t AOrder) const;
  int32_t GetNonGroupUVCount() const;
  int32_t GetNonGroupUVIndexByOrder(int32_t AOrder) const;
  std::string GetUVCaptionInGroup(int32_t AGroupIndex, int32_t AOrder) const;
  std::string GetUVCaptionInNonGroups(int32_t AOrder) const;

protected:
  friend class TpvxFields;
  friend class TpvxAttributeFields;
  // Places a sub-field below its master (before the list adds it).
  void SetMaster(TpvxCommonUVField* AMasterField);
  void ApplyProperties(const TpvxFieldProperties& AProps);

  IpvxCube* FCube = nullptr;
  TpvxCommonUVField* FMasterField = nullptr;
  std::vector<TpvxCommonUVField*> FMasterFieldsMap;
  TpvxAttributeFields* FFields = nullptr;
  bool FCaseSensitive = true;
  std::string FNullStr;
  std::string FCubeFieldDisplayLabel;
  std::string FCubeFieldName;
  TpvxDataType FDataType = pvdt_Error;
  int32_t FIndex = 0;
  int32_t FAttributeIndex = 0;
  int32_t FLevel = 0;
  bool FSaved = false;
  TpvxDataLoaderType FDataLoaderType = dlt_None;
  TpvxCommonDataLoader* FDataLoader = nullptr;
  TpvxBaseUniqueValues* FDictionary = nullptr;
};

class TpvxCommonUVField : public TpvxCommonField {
public:
  explicit TpvxCommonUVField(IpvxCube* ACube) : TpvxCommonField(ACube) {}
  ~TpvxCommonUVField() override;

  TpvxCommonDataTypeProcessor* GetDataTypeProcessor() const override;
  std::string GetCaptionValueAtIndex(int32_t Index) override;
  Variant GetValueAsVariantAtIndex(int32_t Index) override;
  bool GetCanGroup() const override;
  TpvxCommonGroupManager* GetGroupManager() const override;
  void SetCanGroup(bool Value) override;
  void SaveToXMLItem(TpvxXMLItem* AItem) override;
  void LoadFromXMLItem(TpvxXMLItem* AItem) override;
  void LoadFromXMLItemStep2(TpvxXMLItem* AItem) override;
  void SaveUVsToStream(TStream* ACubeStream) override;
  void LoadUVsFromStream(TStream* ACubeStream) override;
  void AppendUVsFromStream(TStream* ACubeStream) override;

  // Creates the dictionary (none for pvdt_Error) and the sub-field list;
  // the loaders call it when they start.
  virtual void CreateUVs();

  TpvxBaseUniqueValues* UniqueValues() const { return FUniqueValues; }
  bool CalculateAfterAll() const { return FCalculateAfterAll; }
  void SetCalculateAfterAll(bool Value) { FCalculateAfterAll = Value; }

protected:
  TpvxBaseUniqueValues* FUniqueValues = nullptr;
  bool FCalculateAfterAll = false;
};

class TpvxUVField : public TpvxCommonUVField {
public:
  // A field filled from a stream, described by a properties record.
  TpvxUVField(IpvxCube* ACube, const TpvxFieldProperties& AFieldProperties);
  // The append check: equal data type and name (exactly, with case). On
  // success the field is prepared for appending.
  bool CheckField(const TpvxFieldProperties& AFieldProperties);

protected:
  explicit TpvxUVField(IpvxCube* ACube) : TpvxCommonUVField(ACube) {}
};

// An attribute of a dictionary field, kept in the master's sub-field list.
class TpvxAttributeField : public TpvxUVField {
public:
  TpvxAttributeField(TpvxCommonUVField* AMasterField, const TpvxFieldProperties& AFieldProperties,
                     TpvxAttributeType AAttributeType);
  void SaveToXMLItem(TpvxXMLItem* AItem) override;
  void SetSaved(bool Value) override { FSaved = Value; }
  TpvxAttributeType AttributeType() const { return FAttributeType; }

private:
  TpvxAttributeType FAttributeType;
};

// A date or time part of a dictionary field. Its values are its path
// dictionary's, derived from the master's values; it has no records,
// loader or sub-fields of its own.
class TpvxCommonStdPathField : public TpvxCommonField, public IpvxFilterPathValues {
public:
  ~TpvxCommonStdPathField() override;

  TpvxStandardPathUniqueValues* StdPathUniqueValues() const { return FStdPathUniqueValues; }
  TpvxCommonStdPathDTP* PathProcessor() const;
  TpvxCommonDataTypeProcessor* GetDataTypeProcessor() const override;
  std::string GetCaptionValueAtIndex(int32_t Index) override;
  Variant GetValueAsVariantAtIndex(int32_t Index) override;
  bool GetCanGroup() const override;
  TpvxCommonGroupManager* GetGroupManager() const override;
  void SetCanGroup(bool Value) override;
  // The path section, only for a saved path field; an unsaved one is
  // rebuilt from the master's values after a load.
  void SaveUVsToStream(TStream* ACubeStream) override;
  void LoadUVsFromStream(TStream* ACubeStream) override;
  void AppendUVsFromStream(TStream* ACubeStream) override;
  // The appended stream's definitions say whether it holds this path's
  // section, which need not match this field's own Saved.
  void PrepareAppend(bool ASectionSaved) { FAppendSaved = ASectionSaved ? 1 : 0; }
  // The member that master entry AMasterUVIndex decodes to; -1 while the
  // path has no value for that entry.
  int32_t GetIndexAtMasterUVIndex(int32_t AMasterUVIndex) const override;

  // ---- the values a filter reads
  int32_t FilterPathValueCount() const override;
  Variant FilterPathValueAt(int32_t AIndex) const override;
  int32_t FilterPathValueIndex(const Variant& AValue) const override;

protected:
  TpvxCommonStdPathField(TpvxCommonUVField* AMasterField, const TpvxFieldProperties& AFieldProperties);
  bool CheckCommon(const TpvxFieldProperties& AFieldProperties) const {
    return FCubeFieldName == AFieldProperties.CubeFieldName && FDataType == AFieldProperties.DataType;
  }

  TpvxStandardPathUniqueValues* FStdPathUniqueValues = nullptr;
  int8_t FAppendSaved = -1;  // -1: as this field's Saved
};

class TpvxCommonDatePathField : public TpvxCommonStdPathField {
public:
  TpvxCommonDatePathField(TpvxCommonUVField* AMasterField, const TpvxFieldProperties& AFieldProperties,
                          TpvxDateType ADateType);
  void SaveToXMLItem(TpvxXMLItem* AItem) override;
  // Registers the field with its master's date paths manager, switching
  // the master's date split on when it is off.
  void LoadFromXMLItem(TpvxXMLItem* AItem) override;
  bool CheckField(const TpvxFieldProperties& AFieldProperties, TpvxDateType ADateType) const {
    return FDateType == ADateType && CheckCommon(AFieldProperties);
  }
  TpvxDateType DateType() const { return FDateType; }
  TpvxCommonDatePathDTP* GetDatePathProcessor() const;
  TpvxDatePathUniqueValues* GetDatePathUniqueValues() const;
  // Custom names the display format asks for; none are assigned here.
  std::string CustomMonthNames(uint16_t) const { return "OnGetMonthName not assigned"; }
  std::string CustomQuarterNames(uint16_t) const { return "OnGetQuarterName not assigned"; }
  std::string CustomWeekDayNames(uint16_t) const { return "OnGetWeekDayName not assigned"; }
  std::string CustomWeekNumberNames(uint16_t, int32_t) const { return "OnGetWeekNumberName not assigned"; }

private:
  TpvxDateType FDateType;
};

class TpvxCommonTimePathField : public TpvxCommonStdPathField {
public:
  TpvxCommonTimePathField(TpvxCommonUVField* AMasterField, const TpvxFieldProperties& AFieldProperties,
                          TpvxTimeType ATimeType);
  void SaveToXMLItem(TpvxXMLItem* AItem) override;
  void LoadFromXMLItem(TpvxXMLItem* AItem) override;
  bool CheckField(const TpvxFieldProperties& AFieldProperties, TpvxTimeType ATimeType) const {
    return FTimeType == ATimeType && CheckCommon(AFieldProperties);
  }
  TpvxTimeType TimeType() const { return FTimeType; }
  TpvxCommonTimePathDTP* GetTimePathProcessor() const;
  TpvxTimePathUniqueValues* GetTimePathUniqueValues() const;

private:
  TpvxTimeType FTimeType;
};

// ------------------------------------------------------------ field lists

// A list of fields that owns them; the Index of every field is its
// position.
class TpvxFields : public TpvxList {
public:
  explicit TpvxFields(IpvxCube* ACube);

  IpvxCube* Cube() const { return FCube; }
  TpvxCommonField* GetItem(int32_t Index) const { return static_cast<TpvxCommonField*>(Get(Index)); }
  TpvxCommonField* operator[](int32_t Index) const { return GetItem(Index); }
  int32_t FieldIndex(const std::string& AFieldName) const;
  TpvxCommonField* GetItemAtName(const std::string& AFieldName) const;
  void DeleteField(int32_t AFieldIndex);
  void DeleteField(const std::string& AFieldName);
  void Renum();

  int32_t AddStreamField(const TpvxFieldProperties& AFieldProperties);

  bool ExistsNotSaved(bool ANotCheckChildren) const;
  void SaveUVsToStream(TStream* ACubeStream);
  void LoadUVsFromStream(TStream* ACubeStream);
  void AppendUVsFromStream(TStream* ACubeStream);
  void DeleteLoaders();

  // The list as a "Fields" item (removed from its parent when empty).
  void SaveToXMLItem(TpvxXMLItem* AItem);
  void LoadFromXMLItem(TpvxXMLItem* AItem);
  bool CheckFromXMLItem(TpvxXMLItem* AItem);

protected:
  virtual bool IsSubFieldList() const { return false; }
  virtual TpvxCommonUVField* ListMaster() const { return nullptr; }
  int32_t AddField(TpvxCommonField* AField);
  void LoadFieldFromXMLItem(TpvxXMLItem* AItem);
  void LoadFieldFromXMLItemStep2(TpvxXMLItem* AItem);
  bool CheckFieldFromXMLItem(TpvxXMLItem* AItem, int32_t AFieldIndex);
  bool CheckStreamField(const TpvxFieldProperties& AFieldProperties, int32_t AFieldIndex);

  IpvxCube* FCube;
};

class TpvxMasterFields : public TpvxFields {
public:
  explicit TpvxMasterFields(IpvxCube* ACube) : TpvxFields(ACube) {}

  // A tree of the fields: one node per field, sub-fields below (the caller
  // frees it).
  std::unique_ptr<TpvxTree> BuildTree() const;

  void SaveFieldsToStream(TStream* AStream);
  void LoadFieldsFromStream(TStream* AStream);
  bool CheckFieldsFromStream(TStream* AStream);
  void SaveToXMLDoc(TpvxXMLDocument* XMLDoc);
  void LoadFromXMLDoc(TpvxXMLDocument* XMLDoc);
  bool CheckFromXMLDoc(TpvxXMLDocument* XMLDoc);
  // The field list of an older cube layout: a count and that many binary
  // field records, each made a stream field.
  void LoadFromOldStream(TStream* ACubeStream, int32_t AMajorVersion, int32_t AMinorVersion);
  int32_t LoadFieldFromOldStream(TStream* ACubeStream, int32_t AMajorVersion, int32_t AMinorVersion);
};

class TpvxAttributeFields : public TpvxFields {
public:
  explicit TpvxAttributeFields(TpvxCommonUVField* AMasterField);

  TpvxCommonUVField* MasterField() const { return FMasterField; }
  int32_t AddAttributeStreamField(const TpvxFieldProperties& AFieldProperties, TpvxAttributeType AAttributeType);
  int32_t AddDatePathField(const TpvxFieldProperties& AFieldProperties, TpvxDateType ADateType);
  int32_t AddTimePathField(const TpvxFieldProperties& AFieldProperties, TpvxTimeType ATimeType);
  void DeleteField(TpvxCommonField* AField);
  using TpvxFields::DeleteField;

protected:
  bool IsSubFieldList() const override { return true; }
  TpvxCommonUVField* ListMaster() const override { return FMasterField; }

private:
  TpvxCommonUVField* FMasterField;
};
