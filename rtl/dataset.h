// The dataset layer: a dataset walks rows with a forward cursor and
// describes each column as a field of one kind (text, integer, float,
// currency, Boolean, date and time, blob). A field holds the value of the
// current row and hands it out as a Variant or in its native buffer form.
//
// Native buffer forms (what GetData copies):
//   text           zero-terminated UTF-8, DataSize = length + 1
//   Smallint/Word  16-bit integer          Integer/AutoInc  32-bit integer
//   Largeint       64-bit integer          Float/Currency   double
//   Boolean        16-bit flag, 0 or 0xFFFF
//   Date           32-bit day number of the time stamp (1 = 1 January of year 1)
//   Time           32-bit milliseconds since midnight
//   DateTime       double, milliseconds of the time stamp
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/classes.h"
#include "rtl/exceptions.h"
#include "rtl/types.h"
#include "rtl/variant.h"

class TStrings;
class TDataSet;

// The field types, in the dataset layer's order (40 values, ftUnknown ..
// ftWideMemo). The members and their names are declared once, with the
// component set's type information; this layer names them by position.
enum TFieldType : uint8_t;
namespace dbft {
inline constexpr TFieldType Unknown{0}, String{1}, Smallint{2}, Integer{3}, Word{4}, Boolean{5}, Float{6}, Currency{7},
    BCD{8}, Date{9}, Time{10}, DateTime{11}, Bytes{12}, VarBytes{13}, AutoInc{14}, Blob{15}, Memo{16}, Graphic{17},
    FmtMemo{18}, FixedChar{23}, WideString{24}, Largeint{25}, Variant{32}, Guid{35}, TimeStamp{36}, FMTBcd{37},
    WideMemo{39};
inline constexpr int Count = 40;
}  // namespace dbft

// Days between 1 January of year 1 (time-stamp day 1) and 30 December 1899.
inline constexpr int32_t cDateDelta = 693594;
inline constexpr int32_t cMSecsPerDay = 86400000;

// Time-stamp parts of a date-time (day number, milliseconds of the day).
int32_t DateTimeToTimeStampDate(TDateTime Value);
int32_t DateTimeToTimeStampTime(TDateTime Value);
double DateTimeToTimeStampMSecs(TDateTime Value);
// The date and time that a value's time stamp in milliseconds stands for
// (DateTimeToTimeStampMSecs, then that count's day and time of day as a
// date and time): a date and time field's value as a cube holds it.
TDateTime DateTimeOfTimeStampMSecs(TDateTime Value);
// "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS[.fff]]" (also with 'T'), "HH:MM[:SS[.fff]]".
bool TryISOStrToDateTime(std::string_view S, TDateTime& Value);
std::string DateTimeToISOStr(TDateTime Value);

class TField : public TObject {
public:
  TField(TDataSet* ADataSet, const std::string& AFieldName, TFieldType ADataType, int32_t ASize);

  TDataSet* DataSet() const { return FDataSet; }
  const std::string& FieldName() const { return FFieldName; }
  const std::string& DisplayLabel() const { return FDisplayLabel; }
  void SetDisplayLabel(const std::string& Value) { FDisplayLabel = Value; }
  // The display label, or the field name when none is set.
  const std::string& DisplayName() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
  TFieldType DataType() const { return FDataType; }
  int32_t Size() const { return FSize; }
  int32_t Index() const { return FIndex; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value) { FVisible = Value; }

  bool IsNull() const {
    Fetch();
    return FIsNull;
  }
  // Bytes of the native buffer for the current value.
  virtual int32_t DataSize() const = 0;
  // Copies the current value's native form; False (buffer untouched) when null.
  bool GetData(void* ABuffer) const;
  // The current value; Null when null.
  Variant AsVariant() const;
  std::string AsString() const;

  // What a backend calls when a row arrives. A value that the kind cannot
  // take raises EDatabaseError naming the field.
  void SetNull() { FIsNull = true; }
  virtual void SetAsInt64(int64_t Value) = 0;
  virtual void SetAsDouble(double Value) = 0;
  virtual void SetAsText(std::string_view Value) = 0;

protected:
  friend class TDataSet;
  // Has the dataset stage the current row when it defers that until a
  // value is read.
  inline void Fetch() const;
  virtual void GetNative(void* ABuffer) const = 0;
  virtual Variant GetVariant() const = 0;
  [[noreturn]] void BadValue(std::string_view AValue) const;

  TDataSet* FDataSet;
  std::string FFieldName;
  std::string FDisplayLabel;
  TFieldType FDataType;
  int32_t FSize;
  int32_t FIndex = -1;
  bool FVisible = true;
  bool FIsNull = true;
};

class TStringField : public TField {
public:
  TStringField(TDataSet* ADataSet, const std::string& AFieldName, int32_t ASize, TFieldType AType = dbft::String)
      : TField(ADataSet, AFieldName, AType, ASize) {}
  const std::string& Value() const {
    Fetch();
    return FValue;
  }
  int32_t DataSize() const override {
    Fetch();
    return static_cast<int32_t>(FValue.size()) + 1;
  }
  void SetAsInt64(int64_t Value) override;
  void SetAsDouble(double Value) override;
  void SetAsText(std::string_view Value) override;

protected:
  void GetNative(void* ABuffer) const override;
  Variant GetVariant() const override;
  std::string FValue;
};

// Integers of every width; the kind fixes the width and the range.
class TIntegerFieldBase : public TField {
public:
  TIntegerFieldBase(TDataSet* ADataSet, const std::string& AFieldName, TFieldType AType, int64_t AMin, int64_t AMax,
                    int32_t AWidth)
      : TField(ADataSet, AFieldName, AType, 0), FMin(AMin), FMax(AMax), FWidth(AWidth) {}
  int64_t Value() const {
    Fetch();
    return FValue;
  }
  int32_t DataSize() const override { return FWidth; }
  void SetAsInt64(int64_t Value) override;
  void SetAsDouble(double Value) override;
  void SetAsText(std::string_view Value) override;

protected:
  void GetNative(void* ABuffer) const override;
  Variant GetVariant() const override;
  int64_t FValue = 0;
  int64_t FMin, FMax;
  int32_t FWidth;
};

class TSmallintField : public TIntegerFieldBase {
public:
  TSmallintField(TDataSet* ADataSet, const std::string& AFieldName)
      : TIntegerFieldBase(ADataSet, AFieldName, dbft::Smallint, INT16_MIN, INT16_MAX, 2) {}
};
class TWordField : public TIntegerFieldBase {
public:
  TWordField(TDataSet* ADataSet, const std::string& AFieldName)
      : TIntegerFieldBase(ADataSet, AFieldName, dbft::Word, 0, UINT16_MAX, 2) {}
};
class TIntegerField : public TIntegerFieldBase {
public:
  TIntegerField(TDataSet* ADataSet, const std::string& AFieldName, TFieldType AType = dbft::Integer)
      : TIntegerFieldBase(ADataSet, AFieldName, AType, INT32_MIN, INT32_MAX, 4) {}
};
class TAutoIncField : public TIntegerField {
public:
  TAutoIncField(TDataSet* ADataSet, const std::string& AFieldName)
      : TIntegerField(ADataSet, AFieldName, dbft::AutoInc) {}
};
class TLargeintField : public TIntegerFieldBase {
public:
  TLargeintField(TDataSet* ADataSet, const std::string& AFieldName)
      : TIntegerFieldBase(ADataSet, AFieldName, dbft::Largeint, INT64_MIN, INT64_MAX, 8) {}
};

class TFloatField : public TField {
public:
  TFloatField(TDataSet* ADataSet, const std::string& AFieldName, TFieldType AType = dbft::Float)
      : TField(ADataSet, AFieldName, AType, 0) {}
  double Value() const {
    Fetch();
    return FValue;
  }
  int32_t DataSize() const override { return 8; }
  void SetAsInt64(int64_t Value) override;
  void SetAsDouble(double Value) override;
  void SetAsText(std::string_view Value) override;

protected:
  void GetNative(void* ABuffer) const override;
  Variant GetVariant() const override;
  double FValue = 0;
};

// Money amounts: held as a double like the float field, shown as Currency.
class TCurrencyField : public TFloatField {
public:
  TCurrencyField(TDataSet* ADataSet, const std::string& AFieldName)
      : TFloatField(ADataSet, AFieldName, dbft::Currency) {}

protected:
  Variant GetVariant() const override;
};

class TBooleanField : public TField {
public:
  TBooleanField(TDataSet* ADataSet, const std::string& AFieldName) : TField(ADataSet, AFieldName, dbft::Boolean, 0) {}
  bool Value() const {
    Fetch();
    return FValue;
  }
  int32_t DataSize() const override { return 2; }
  void SetAsInt64(int64_t Value) override;
  void SetAsDouble(double Value) override;
  // "1", "0", "true", "false", "t", "f", "yes", "no", "y", "n" (any case).
  void SetAsText(std::string_view Value) override;

protected:
  void GetNative(void* ABuffer) const override;
  Variant GetVariant() const override;
  bool FValue = false;
};

// Dates and times. Text in ISO 8601 form; a REAL is a Julian day number
// and an INTEGER seconds since 1970-01-01 (the SQLite conventions).
class TDateTimeField : public TField {
public:
  TDateTimeField(TDataSet* ADataSet, const std::string& AFieldName, TFieldType AType = dbft::DateTime)
      : TField(ADataSet, AFieldName, AType, 0) {}
  TDateTime Value() const {
    Fetch();
    return FValue;
  }
  int32_t DataSize() const override { return 8; }
  void SetAsInt64(int64_t Value) override;
  void SetAsDouble(double Value) override;
  void SetAsText(std::string_view Value) override;
  void SetAsDateTime(TDateTime Value);

protected:
  void GetNative(void* ABuffer) const override;
  Variant GetVariant() const override;
  TDateTime FValue = 0;
};
class TDateField : public TDateTimeField {
public:
  TDateField(TDataSet* ADataSet, const std::string& AFieldName) : TDateTimeField(ADataSet, AFieldName, dbft::Date) {}
  int32_t DataSize() const override { return 4; }

protected:
  void GetNative(void* ABuffer) const override;
};
class TTimeField : public TDateTimeField {
public:
  TTimeField(TDataSet* ADataSet, const std::string& AFieldName) : TDateTimeField(ADataSet, AFieldName, dbft::Time) {}
  int32_t DataSize() const override { return 4; }

protected:
  void GetNative(void* ABuffer) const override;
};

// Bytes of any length; the cube stores none of them.
class TBlobField : public TStringField {
public:
  TBlobField(TDataSet* ADataSet, const std::string& AFieldName, TFieldType AType = dbft::Blob)
      : TStringField(ADataSet, AFieldName, 0, AType) {}
};
class TMemoField : public TBlobField {
public:
  TMemoField(TDataSet* ADataSet, const std::string& AFieldName) : TBlobField(ADataSet, AFieldName, dbft::Memo) {}
};

// How a field's class relates to the default field class of its type.
enum TFieldClassMatch : uint8_t {
  fcmNoDefaultClass,  // the layer has no field class for the type
  fcmDefaultClass,    // exactly the default class
  fcmDescendant,      // a class derived from the default class
  fcmUnrelated,       // some other class
};
TFieldClassMatch GetFieldClassMatch(const TField* AField);
bool IsBlobField(const TField* AField);
// A new field of the default class of AType; nil when the type has none.
TField* CreateDefaultField(TDataSet* ADataSet, TFieldType AType, const std::string& AName, int32_t ASize);

class TDataSet : public TComponent {
public:
  explicit TDataSet(TComponent* AOwner = nullptr);
  ~TDataSet() override;

  bool Active() const { return FActive; }
  void SetActive(bool Value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  // Forward cursor: First goes to the first row, Next one row on; Eof is
  // True behind the last row (at once for an empty result).
  void First();
  void Next();
  bool Eof() const { return FEof; }
  // Number of rows, counted by the backend; -1 when it cannot tell.
  virtual int32_t RecordCount();
  // 1-based position of the current row; 0 when there is none.
  int32_t RecNo() const { return FEof ? 0 : FRecNo; }

  int32_t FieldCount() const { return static_cast<int32_t>(FFields.size()); }
  TField* Fields(int32_t AIndex) const;
  // Lookups ignore case; FindField gives nil, FieldByName raises EDatabaseError.
  TField* FindField(const std::string& AFieldName) const;
  TField* FieldByName(const std::string& AFieldName) const;
  void GetFieldNames(TStrings* AList) const;

  // Stages the current row into the fields if that was deferred.
  void FetchRow() {
    if (FRowPending) {
      FRowPending = false;
      InternalFetchRow();
    }
  }

  // ---- reading in parts (a load on several threads)
  // The rows read as ranges of positions (rowids, byte offsets), each range
  // by a part reader of its own on a thread of its own; the ranges in
  // order give the rows in order. BeginParts gives the first and last
  // position, or false (nothing held) when the rows must be read whole;
  // EndParts ends what BeginParts holds once the part readers are open.
  virtual bool BeginParts(int64_t& /*AFirst*/, int64_t& /*ALast*/) { return false; }
  virtual void EndParts() {}
  // A part reader with the same fields, between BeginParts and EndParts;
  // raises EDatabaseError when it cannot be opened.
  virtual std::unique_ptr<TDataSet> OpenPart();
  // Places a part reader on the first row of the range [AFirst, ALast];
  // Next and Eof walk that range's rows.
  virtual void FirstInRange(int64_t AFirst, int64_t ALast);
  // Called on the loading thread while the parts are read: the rows of the
  // positions before AReached have been taken. May raise to stop the load.
  virtual void PartsProgress(int64_t /*AReached*/) {}
  // Whether a part reader's row costs about what a load's adding of its
  // values does (a text line split in place) rather than about twice
  // that (a step of a database engine): such a load gives more of its
  // threads to the adding.
  virtual bool PartRowsCheap() const { return false; }

  void DisableControls() { ++FDisableCount; }
  void EnableControls() {
    if (FDisableCount > 0) --FDisableCount;
  }
  bool ControlsDisabled() const { return FDisableCount > 0; }

  TNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;

protected:
  // Opens the backend and adds the fields (AddField); the cursor is not
  // yet placed.
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  // Places the cursor on the first row (False: no rows) / the next row.
  virtual bool InternalFirst() = 0;
  virtual bool InternalNext() = 0;
  // A backend that reads a row's cells into its fields only when a value
  // is first read marks each new row pending; FetchRow then stages it
  // through InternalFetchRow (once per row).
  void SetRowPending(bool Value) { FRowPending = Value; }
  virtual void InternalFetchRow() {}
  // The field made for a column; the default class of the type by default.
  virtual TField* CreateField(TFieldType AType, const std::string& AName, int32_t ASize);

  // Adds a field of the kind for a column; raises for a type without a
  // field class. Returns it.
  TField* AddField(TFieldType AType, const std::string& AName, int32_t ASize);
  void CheckActive() const;
  void DestroyFields();

private:
  std::vector<TField*> FFields;
  bool FActive = false;
  bool FEof = true;
  int32_t FRecNo = 0;
  int FDisableCount = 0;
  bool FRowPending = false;
};

inline void TField::Fetch() const {
  if (FDataSet) FDataSet->FetchRow();
}
