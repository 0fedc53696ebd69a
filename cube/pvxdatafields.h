// Data fields: each names the cube field to build from one source field
// and, while loading, reads that field's value of the current row as a
// loose value in the storage form of its data type's processor.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "cube/pvxdataset.h"
#include "cube/pvxuniquevalue.h"
#include "foundation/pvxtypes.h"
#include "rtl/classes.h"

class TpvxDataSource;
class TSQLiteQuery;

// How a data field reaches its dataset.
using TpvxGetDataSet = std::function<TpvxDataSet*()>;
// Reads the current value: True and a loose value (owned by the caller,
// nil for null) or False and nil for a null value.
using TpvxGetData = bool (*)(class TpvxDataField* Self, void*& Buffer);
// As TpvxGetData, but the value is borrowed from the field's scratch buffer
// and stays valid until the field's next read.
using TpvxGetDataRef = bool (*)(class TpvxDataField* Self, const void*& AValue);

class TpvxDataField : public TPersistent {
public:
  explicit TpvxDataField(TpvxGetDataSet AGetDataSet);
  ~TpvxDataField() override = default;

  const std::string& CubeFieldName() const { return FCubeFieldName; }
  void SetCubeFieldName(const std::string& Value) { FCubeFieldName = Value; }
  TpvxDataType CubeFieldType() const { return FCubeFieldType; }
  void SetCubeFieldType(TpvxDataType Value) {
    if (FConvert) FCubeFieldType = Value;
  }
  int32_t CubeFieldSize() const { return FCubeFieldSize; }
  void SetCubeFieldSize(int32_t Value) {
    if (FConvert) FCubeFieldSize = Value;
  }
  // The stored caption, or the cube field name when none is stored.
  const std::string& GetCubeFieldDisplayLabel() const {
    return FCubeFieldDisplayLabel.empty() ? FCubeFieldName : FCubeFieldDisplayLabel;
  }
  const std::string& CubeFieldDisplayLabel() const { return GetCubeFieldDisplayLabel(); }
  void SetCubeFieldDisplayLabel(const std::string& Value) {
    FCubeFieldDisplayLabel = Value == FCubeFieldName ? std::string() : Value;
  }
  const std::string& StoredDisplayLabel() const { return FCubeFieldDisplayLabel; }
  const std::string& NullStr() const { return FNullStr; }
  void SetNullStr(const std::string& Value) { FNullStr = Value; }
  TpvxCaseSensitive CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(TpvxCaseSensitive Value) { FCaseSensitive = Value; }
  bool Initialized() const { return FInitialized; }

  // The reader chosen when the field was bound.
  bool GetData(void*& Buffer) { return FGetData(this, Buffer); }
  static bool GetDataNil(TpvxDataField* Self, void*& Buffer);
  // The reader without a heap block per value, where the bound reader has
  // one; GetData otherwise.
  bool HasGetDataRef() const { return FGetDataRef != nullptr; }
  bool GetDataRef(const void*& AValue) { return FGetDataRef(this, AValue); }

protected:
  void AssignTo(TPersistent* Dest) override;

  bool FConvert = true;
  TpvxGetDataSet FGetDataSet;
  int32_t FCubeFieldSize = 0;
  std::string FCubeFieldName;
  std::string FCubeFieldDisplayLabel;
  TpvxDataType FCubeFieldType = pvdt_NotImplemented;
  std::string FNullStr;
  TpvxCaseSensitive FCaseSensitive = cs_Default;
  bool FInitialized = true;
  TpvxGetData FGetData = &TpvxDataField::GetDataNil;
  TpvxGetDataRef FGetDataRef = nullptr;
  TpvxValueScratch FScratch;
};

class TpvxReferenceDataField : public TpvxDataField {
public:
  explicit TpvxReferenceDataField(TpvxGetDataSet AGetDataSet);

  // Binds the field to its dataset field; False leaves it unbound.
  virtual bool Init();
  // Checks the definition; the messages end in carriage return, line feed.
  bool Test(std::string APrefix, std::string& AMessage, bool ASkipFieldsWithError);

  TpvxDataSet* GetDataset() const { return FGetDataSet ? FGetDataSet() : nullptr; }
  TDataSet* GetDBDataset() const;
  const std::string& DataFieldName() const { return FDataFieldName; }
  void SetDataFieldName(const std::string& Value);
  bool Convert() const { return FConvert; }
  void SetConvert(bool Value);
  TField* DBField() const { return FDBField; }
  int32_t DataFieldIndex() const { return FDataFieldIndex; }
  TpvxDataType DataFieldType() const { return FDataFieldType; }
  int32_t DataFieldSize() const { return FDataFieldSize; }
  const std::string& DataFieldDisplayLabel() const { return FDataFieldDisplayLabel; }
  bool TestOK() const { return FTestOK; }
  void ClearTest() {
    FTestOK = false;
    FInitialized = false;
  }

  // The readers give the value in the form of the dataset field's own
  // type; with Convert the loader turns it into the cube field's type.
  static bool GetDataDB(TpvxDataField* Self, void*& Buffer);
  static bool GetDataDBValue(TpvxDataField* Self, void*& Buffer);
  static bool GetDataEvents(TpvxDataField* Self, void*& Buffer);
  static bool GetDataDBRef(TpvxDataField* Self, const void*& AValue);
  static bool GetDataDBValueRef(TpvxDataField* Self, const void*& AValue);
  static bool GetDataEventsRef(TpvxDataField* Self, const void*& AValue);
  // A field of an SQLite query: the cell is read from the statement
  // straight into the value form, without staging the row in the dataset's
  // fields; other cells go through GetDataDBRef.
  static bool GetDataSQLiteRef(TpvxDataField* Self, const void*& AValue);
  // Bound to AQuery, an SQLite query, through one of the two readers
  // above: its values can be read from part readers of the query.
  bool ReadsInParts(const TDataSet* AQuery) const;
  // The current row's value of APart (a part reader of the bound query,
  // its columns those of the query) as GetDataRef reads the query's,
  // borrowed from APart or AScratch until either moves on.
  bool GetDataRefFrom(TDataSet* APart, TpvxValueScratch& AScratch, const void*& AValue) const;

protected:
  void AssignTo(TPersistent* Dest) override;
  void Unbind();

  int32_t FDataFieldIndex = -1;
  int32_t FDataFieldSize = 0;
  std::string FDataFieldName;
  std::string FDataFieldDisplayLabel;
  TpvxDataType FDataFieldType = pvdt_NotImplemented;
  TField* FDBField = nullptr;
  bool FTestOK = false;
  // How GetDataSQLiteRef takes the cell: as text, as an integer of
  // FDirectWidth bytes within FDirectMin..FDirectMax, as a double, or an
  // ISO text as a date and time or a date.
  enum class TDirect : uint8_t { None, Text, Integer, Float, DateTime, Date } FDirect = TDirect::None;
  int32_t FDirectWidth = 0;
  int64_t FDirectMin = 0, FDirectMax = 0;
  // A text field of a CSV file: its value is read in place.
  bool FTextInPlace = false;
  // A date and time field: its value is taken as the dictionary holds it,
  // without the count of milliseconds in between.
  bool FDateTimeInPlace = false;

private:
  void BindDirect(TField* AField);
  // GetDataDBRef and GetDataSQLiteRef over a given field (or query and
  // field) and scratch.
  bool ReadField(TField* AField, TpvxValueScratch& AScratch, const void*& AValue) const;
  bool ReadSQLite(TSQLiteQuery* AQuery, TField* AField, TpvxValueScratch& AScratch, const void*& AValue) const;
};

class TpvxMainReferenceDataField : public TpvxReferenceDataField {
public:
  explicit TpvxMainReferenceDataField(TpvxGetDataSet AGetDataSet) : TpvxReferenceDataField(std::move(AGetDataSet)) {}
  bool LoadAllValues() const { return FLoadAllValues; }
  void SetLoadAllValues(bool Value) { FLoadAllValues = Value; }

private:
  bool FLoadAllValues = false;
};

class TpvxAddonReferenceDataField : public TpvxReferenceDataField {
public:
  explicit TpvxAddonReferenceDataField(TpvxGetDataSet AGetDataSet) : TpvxReferenceDataField(std::move(AGetDataSet)) {}
};

class TpvxMainCustomDataField : public TpvxDataField {
public:
  explicit TpvxMainCustomDataField(TpvxDataSource* ADataSource) : TpvxDataField(nullptr), FDataSource(ADataSource) {}
  virtual bool Init();
  TpvxDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TpvxDataSource* Value) { FDataSource = Value; }
  static bool GetDataEvents(TpvxDataField* Self, void*& Buffer);

private:
  TpvxDataSource* FDataSource;
};

class TpvxMainDateDataField : public TpvxDataField {
public:
  TpvxMainDateDataField() : TpvxDataField(nullptr) { FCubeFieldType = pvdt_Date; }
};

class TpvxMainTimeDataField : public TpvxDataField {
public:
  TpvxMainTimeDataField() : TpvxDataField(nullptr) { FCubeFieldType = pvdt_Time; }
};
