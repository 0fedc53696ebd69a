/*
 * Binds each data field to its source column and reads that column's value for the current row.
 * Binding looks the name up in the dataset, copies its type, size and label, and stores a reader
 * function in FGetData and, for reference fields, FGetDataRef; the load then calls that pointer
 * for each row without choosing again. FGetData readers hand over a value the caller owns, while
 * FGetDataRef readers lend one that usually lies in the field's FScratch and is overwritten by the
 * next read. Init must therefore have succeeded before values are read, and must run again when
 * the name or dataset changes.
 */
#include "cube/pvxdatafields.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cube/pvxdatasource.h"
#include "rtl/csv_dataset.h"
#include "rtl/exceptions.h"
#include "rtl/import_kinds.h"
#include "rtl/sqlite_dataset.h"

namespace {
const char* const CRLF = "\r\n";

const TpvxDataTypeProcessor* ProcessorOf(TpvxDataType AType) { return cpvProcessorMap(AType)->Prototype(); }
}  // namespace

// ---------------------------------------------------------------- base

TpvxDataField::TpvxDataField(TpvxGetDataSet AGetDataSet) : FGetDataSet(std::move(AGetDataSet)) {}

// Reader of a field that is not bound: it succeeds with a nil value, so GetData can be called
// without testing the pointer first.
bool TpvxDataField::GetDataNil(TpvxDataField*, void*& Buffer) {
  Buffer = nullptr;
  return true;
}

void TpvxDataField::AssignTo(TPersistent* Dest) {
  auto* d = dynamic_cast<TpvxDataField*>(Dest);
  if (!d) {
    TPersistent::AssignTo(Dest);
    return;
  }
  // The name goes before the label because SetCubeFieldDisplayLabel compares the two: with name
  // "City", the label "City" is stored as empty and follows later renames.
  d->SetCubeFieldName(FCubeFieldName);
  d->SetCubeFieldDisplayLabel(GetCubeFieldDisplayLabel());
  // Size and type are taken only when the target has FConvert set; otherwise these setters do
  // nothing and the target keeps what its own binding gave it.
  d->SetCubeFieldSize(FCubeFieldSize);
  d->SetCubeFieldType(FCubeFieldType);
  d->SetNullStr(FNullStr);
  d->SetCaseSensitive(FCaseSensitive);
}

// ----------------------------------------------------------- reference

TpvxReferenceDataField::TpvxReferenceDataField(TpvxGetDataSet AGetDataSet) : TpvxDataField(std::move(AGetDataSet)) {
  // The base class starts with FConvert on. A reference field starts with it off, so its cube type
  // and size follow the source column. No name is set yet, so this Init ends in Unbind.
  FInitialized = false;
  FConvert = false;
  Init();
}

TDataSet* TpvxReferenceDataField::GetDBDataset() const {
  auto* db = dynamic_cast<TpvxDBDataSet*>(GetDataset());
  return db ? db->DataSet() : nullptr;
}

// Turning conversion off binds again, which puts the source column's type and size back over
// chosen ones. Turning it on keeps the current values as a starting point.
void TpvxReferenceDataField::SetConvert(bool Value) {
  FConvert = Value;
  if (!Value) Init();
}

void TpvxReferenceDataField::SetDataFieldName(const std::string& Value) {
  // Must compare before FDataFieldName is overwritten. A new source name also renames the cube
  // field; setting the same name again keeps a cube name chosen separately and only rebinds. The
  // label is replaced either way.
  if (Value != FDataFieldName) FCubeFieldName = Value;
  FDataFieldName = Value;
  if (Init())
    SetCubeFieldDisplayLabel(FDataFieldDisplayLabel);
  else
    SetCubeFieldDisplayLabel(Value);
}

void TpvxReferenceDataField::AssignTo(TPersistent* Dest) {
  if (auto* d = dynamic_cast<TpvxReferenceDataField*>(Dest)) {
    // Order matters: SetConvert opens the target's type and size for the base AssignTo, and
    // SetDataFieldName resets cube name and label, which the base call then replaces with the
    // source's own. Run first, the base copy would be lost.
    d->SetConvert(FConvert);
    d->SetDataFieldName(FDataFieldName);
  }
  TpvxDataField::AssignTo(Dest);
}

void TpvxReferenceDataField::Unbind() {
  FDBField = nullptr;
  FDataFieldDisplayLabel.clear();
  FDataFieldSize = 0;
  FDataFieldIndex = -1;
  FDataFieldType = pvdt_NotImplemented;
  // With GetDataNil here and no FGetDataRef, HasGetDataRef is False and callers fall back to
  // GetData, which gives nil.
  FGetData = &TpvxDataField::GetDataNil;
  FGetDataRef = nullptr;
  FDirect = TDirect::None;
  FTextInPlace = false;
  FDateTimeInPlace = false;
}

// Refines the raw reader Init has just chosen, so it runs after FGetDataRef and FDataFieldType are
// set. The two in-place flags steer ReadField; FDirect steers ReadSQLite. A field that matches
// none of the cases keeps GetDataDBRef.
void TpvxReferenceDataField::BindDirect(TField* AField) {
  // Only the layer's own field classes: a derived class may treat values
  // in its own way.
  FDirect = TDirect::None;
  FTextInPlace = false;
  FDateTimeInPlace = false;
  if (GetFieldClassMatch(AField) != fcmDefaultClass) return;
  // A CSV file's text is read where its field holds it, not copied.
  if (dynamic_cast<TCSVDataSet*>(AField->DataSet()) && dynamic_cast<TStringField*>(AField)) FTextInPlace = true;
  FDateTimeInPlace = AField->DataType() == dbft::DateTime && FDataFieldType == pvdt_DateTime;
  if (!dynamic_cast<TSQLiteQuery*>(AField->DataSet())) return;
  const int t = AField->DataType();
  if (t == dbft::String || t == dbft::FixedChar) {
    FDirect = TDirect::Text;
  } else if (t == dbft::Float || t == dbft::Currency) {
    FDirect = TDirect::Float;
  } else if (t == dbft::DateTime) {
    FDirect = TDirect::DateTime;
  } else if (t == dbft::Date) {
    FDirect = TDirect::Date;
  } else if (t == dbft::Smallint || t == dbft::Word || t == dbft::Integer || t == dbft::AutoInc ||
             t == dbft::Largeint) {
    FDirect = TDirect::Integer;
    // Width and limits describe the field's own storage: a Word takes 2 bytes and 0..65535, a
    // Smallint 2 bytes and -32768..32767, a Largeint 8 bytes with the full range, and the rest 4
    // bytes.
    FDirectWidth = t == dbft::Largeint ? 8 : (t == dbft::Smallint || t == dbft::Word) ? 2 : 4;
    FDirectMin = t == dbft::Largeint ? INT64_MIN : t == dbft::Word ? 0 : t == dbft::Smallint ? INT16_MIN : INT32_MIN;
    FDirectMax = t == dbft::Largeint   ? INT64_MAX
                 : t == dbft::Word     ? UINT16_MAX
                 : t == dbft::Smallint ? INT16_MAX
                                       : INT32_MAX;
  }
  if (FDirect != TDirect::None) FGetDataRef = &TpvxReferenceDataField::GetDataSQLiteRef;
}

// Looks the name up afresh each time and replaces the readers as a pair, so both deliver the same
// source type. Any failure, such as an empty name, no dataset, an unknown column or an unusable
// field class, ends in Unbind, leaving no pointer to an earlier column.
bool TpvxReferenceDataField::Init() {
  TpvxDataSet* ds = GetDataset();
  bool result = !FDataFieldName.empty() && ds != nullptr;
  FDBField = nullptr;
  if (result) {
    if (auto* db = dynamic_cast<TpvxDBDataSet*>(ds)) {
      // Datasets of other vendors' libraries (recognised by class name
      // elsewhere) do not exist here; every dataset is of this layer.
      TDataSet* d = db->DataSet();
      TField* f = d ? d->FindField(FDataFieldName) : nullptr;
      if (!f) {
        result = false;
      } else {
        FDataFieldDisplayLabel = f->DisplayName();
        FDataFieldSize = f->Size();
        FDataFieldIndex = f->Index();
        FDataFieldType = cpvFieldTypeToDataType(f->DataType());
        // Written to the members directly, since the setters ignore values while FConvert is off.
        if (!FConvert) {
          FCubeFieldType = FDataFieldType;
          FCubeFieldSize = FDataFieldSize;
        }
        // A class whose raw buffer can be relied on is read with GetData; one that may compute its
        // value differently is read as a Variant, which is slower but respects the override.
        switch (pvFieldClassCategory(f, db->UseGetDataInInheritedClasses())) {
          case pvfcc_Value:
            FDBField = f;
            FGetData = &TpvxReferenceDataField::GetDataDBValue;
            FGetDataRef = &TpvxReferenceDataField::GetDataDBValueRef;
            break;
          case pvfcc_GetData:
            FDBField = f;
            FGetData = &TpvxReferenceDataField::GetDataDB;
            FGetDataRef = &TpvxReferenceDataField::GetDataDBRef;
            BindDirect(f);
            break;
          default: result = false;
        }
      }
    } else if (auto* user = dynamic_cast<TpvxUserDataSet*>(ds)) {
      TpvxDataFieldPropery p = user->DataFieldByName(FDataFieldName);
      if (p.Index < 0) {
        result = false;
      } else {
        FDataFieldDisplayLabel = p.DisplayLabel;
        FDataFieldSize = p.Size;
        FDataFieldIndex = p.Index;
        FDataFieldType = cpvFieldTypeToDataType(p.FieldType);
        if (!FConvert) {
          FCubeFieldType = FDataFieldType;
          FCubeFieldSize = FDataFieldSize;
        }
        FGetData = &TpvxReferenceDataField::GetDataEvents;
        FGetDataRef = &TpvxReferenceDataField::GetDataEventsRef;
      }
    } else {
      result = false;
    }
  }
  FInitialized = result;
  if (!result) Unbind();
  return result;
}

bool TpvxReferenceDataField::Test(std::string APrefix, std::string& AMessage, bool ASkipFieldsWithError) {
  FInitialized = false;
  bool result = true;
  if (!APrefix.empty()) APrefix += ' ';
  if (FDataFieldName.empty()) {
    AMessage = APrefix + "DataFieldName is empty;" + CRLF;
    result = false;
  } else {
    AMessage.clear();
  }
  if (FCubeFieldName.empty()) {
    AMessage += APrefix + "CubeFieldName is empty;" + CRLF;
    result = false;
  }
  TpvxDataSet* ds = GetDataset();
  if (!ds || !ds->FieldExists(FDataFieldName)) {
    AMessage += APrefix + "Field " + FDataFieldName + " not exists in " + APrefix + "DataSet " +
                (ds ? ds->Name() : std::string()) + ";" + CRLF;
    result = false;
  }
  // TestOK keeps the real outcome even when errors are skipped: the caller then gets True and no
  // message, and can still tell the faulty fields apart.
  FTestOK = result;
  if (ASkipFieldsWithError) {
    AMessage.clear();
    result = true;
  }
  return result;
}

// Copies the raw field value into a new malloc block that passes to the caller. A null allocates
// nothing and returns False.
bool TpvxReferenceDataField::GetDataDB(TpvxDataField* Self, void*& Buffer) {
  auto* s = static_cast<TpvxReferenceDataField*>(Self);
  TField* f = s->FDBField;
  if (f->IsNull()) {
    Buffer = nullptr;
    return false;
  }
  void* p = std::malloc(static_cast<size_t>(f->DataSize()));
  if (!p) throw EOutOfMemory("Out of memory");
  f->GetData(p);
  ProcessorOf(s->FDataFieldType)->CorrectBuffer(p);
  Buffer = p;
  return true;
}

bool TpvxReferenceDataField::GetDataDBValue(TpvxDataField* Self, void*& Buffer) {
  auto* s = static_cast<TpvxReferenceDataField*>(Self);
  if (s->FDBField->IsNull()) {
    Buffer = nullptr;
    return false;
  }
  Buffer = ProcessorOf(s->FDataFieldType)->ToPointer(s->FDBField->AsVariant());
  return true;
}

bool TpvxReferenceDataField::GetDataEvents(TpvxDataField* Self, void*& Buffer) {
  auto* s = static_cast<TpvxReferenceDataField*>(Self);
  Variant v;
  // The cast holds because Init installs this reader only after finding a TpvxUserDataSet.
  if (!static_cast<TpvxUserDataSet*>(s->GetDataset())->GetVarData(s->FDataFieldIndex, v)) {
    Buffer = nullptr;
    return false;
  }
  Buffer = ProcessorOf(s->FDataFieldType)->ToPointer(v);
  return true;
}

// Tries the cheapest route first: the field's own string, then a date and time computed into
// scratch, then a raw copy. Takes field and scratch as parameters so that the query's field and a
// part reader's field share one path.
bool TpvxReferenceDataField::ReadField(TField* AField, TpvxValueScratch& AScratch, const void*& AValue) const {
  if (AField->IsNull()) {
    AValue = nullptr;
    return false;
  }
  if (FTextInPlace) {
    AValue = static_cast<const TStringField*>(AField)->Value().c_str();
    return true;
  }
  if (FDateTimeInPlace) {
    const TDateTime v = DateTimeOfTimeStampMSecs(static_cast<const TDateTimeField*>(AField)->Value());
    std::memcpy(AScratch.Fixed, &v, sizeof v);
    AValue = AScratch.Fixed;
    return true;
  }
  void* p;
  // Values that fit use the fixed buffer and cost no allocation; longer ones get a heap block,
  // which the scratch owns, so the caller must not free it.
  if (AField->DataSize() <= static_cast<int32_t>(sizeof AScratch.Fixed)) {
    p = AScratch.Fixed;
  } else {
    p = std::malloc(static_cast<size_t>(AField->DataSize()));
    if (!p) throw EOutOfMemory("Out of memory");
    AScratch.Own(p);
  }
  AField->GetData(p);
  ProcessorOf(FDataFieldType)->CorrectBuffer(p);
  AValue = p;
  return true;
}

// Nulls are settled first, then cells whose stored kind suits FDirect are converted here. SQLite
// types each cell, not the column, so one column can mix kinds; every break below leads to
// ReadField at the end.
bool TpvxReferenceDataField::ReadSQLite(TSQLiteQuery* AQuery, TField* AField, TpvxValueScratch& AScratch,
                                        const void*& AValue) const {
  const TSQLiteQuery::TCell cell = AQuery->Cell(FDataFieldIndex);
  const TSQLiteQuery::TColumnType kind = cell.Type();
  if (kind == TSQLiteQuery::ctNull) {
    AValue = nullptr;
    return false;
  }
  // A number field takes an empty or blank text as null, as the field does.
  if (kind == TSQLiteQuery::ctText && (FDirect == TDirect::Integer || FDirect == TDirect::Float) && cell.Blank()) {
    AValue = nullptr;
    return false;
  }
  // The same values the field would hold; any other cell (a conversion, a
  // value out of range that raises) goes through the field.
  switch (FDirect) {
    case TDirect::Text:
      if (kind == TSQLiteQuery::ctText) {
        AValue = cell.CText();
        return true;
      }
      break;
    case TDirect::Float:
      if (kind == TSQLiteQuery::ctFloat || kind == TSQLiteQuery::ctInteger) {
        // A whole number stored in a float column arrives as an integer cell: 3 becomes 3.0.
        const double v = kind == TSQLiteQuery::ctFloat ? cell.Double() : static_cast<double>(cell.Int64());
        std::memcpy(AScratch.Fixed, &v, sizeof v);
        AValue = AScratch.Fixed;
        return true;
      }
      break;
    case TDirect::Integer:
      if (kind == TSQLiteQuery::ctInteger) {
        const int64_t v = cell.Int64();
        // For a Word column 65535 is taken here, while 70000 leaves the switch and is read through
        // the field instead of being cut to 4464.
        if (v < FDirectMin || v > FDirectMax) break;
        if (FDirectWidth == 8) {
          std::memcpy(AScratch.Fixed, &v, 8);
        } else if (FDirectWidth == 4) {
          const int32_t w = static_cast<int32_t>(v);
          std::memcpy(AScratch.Fixed, &w, 4);
        } else {
          // Serves Smallint and Word alike, as only the low 16 bits are kept: -1 is stored as FFFF
          // hex, which a signed 16-bit read gives back as -1.
          const uint16_t w = static_cast<uint16_t>(v);
          std::memcpy(AScratch.Fixed, &w, 2);
        }
        AValue = AScratch.Fixed;
        return true;
      }
      break;
    case TDirect::DateTime:
    case TDirect::Date:
      if (kind == TSQLiteQuery::ctText) {
        // The field's own reading. A date field gives the day number; a
        // date and time field its time stamp in milliseconds, which the
        // dictionary turns back into a date and time: a value read from a
        // text is a day and whole milliseconds, which that gives back to
        // the bit, so the value itself is taken.
        TDateTime v;
        if (ImportReadISODateTime(cell.Text(), v)) {
          if (FDirect == TDirect::Date) {
            // Trunc drops the time of day, so 45000.75 counts as day 45000.
            const int32_t day = DateTimeToTimeStampDate(std::trunc(v));
            std::memcpy(AScratch.Fixed, &day, sizeof day);
          } else {
            std::memcpy(AScratch.Fixed, &v, sizeof v);
          }
          AValue = AScratch.Fixed;
          return true;
        }
        // Tested only after parsing fails: blank text is null, while other unreadable text is left
        // to the field.
        if (cell.Blank()) {
          AValue = nullptr;
          return false;
        }
      }
      break;
    case TDirect::None: break;
  }
  return ReadField(AField, AScratch, AValue);
}

bool TpvxReferenceDataField::GetDataDBRef(TpvxDataField* Self, const void*& AValue) {
  auto* s = static_cast<TpvxReferenceDataField*>(Self);
  return s->ReadField(s->FDBField, s->FScratch, AValue);
}

bool TpvxReferenceDataField::GetDataSQLiteRef(TpvxDataField* Self, const void*& AValue) {
  auto* s = static_cast<TpvxReferenceDataField*>(Self);
  return s->ReadSQLite(static_cast<TSQLiteQuery*>(s->FDBField->DataSet()), s->FDBField, s->FScratch, AValue);
}

// Callers must get True here before using GetDataRefFrom, which relies on the column index and on
// the query type. Fields read as Variants or through events are refused.
bool TpvxReferenceDataField::ReadsInParts(const TDataSet* AQuery) const {
  return FDBField && FDBField->DataSet() == AQuery && FDataFieldIndex >= 0 &&
         (FGetDataRef == &TpvxReferenceDataField::GetDataSQLiteRef ||
          FGetDataRef == &TpvxReferenceDataField::GetDataDBRef);
}

// Uses the caller's scratch rather than FScratch and changes nothing in the field, so several
// parts can be read through one field, each with its own scratch.
bool TpvxReferenceDataField::GetDataRefFrom(TDataSet* APart, TpvxValueScratch& AScratch, const void*& AValue) const {
  TField* f = APart->Fields(FDataFieldIndex);
  // Read straight from the statement only where the field was bound so,
  // which it is for an SQLite query alone.
  if (FGetDataRef == &TpvxReferenceDataField::GetDataSQLiteRef)
    return ReadSQLite(static_cast<TSQLiteQuery*>(APart), f, AScratch, AValue);
  return ReadField(f, AScratch, AValue);
}

bool TpvxReferenceDataField::GetDataDBValueRef(TpvxDataField* Self, const void*& AValue) {
  auto* s = static_cast<TpvxReferenceDataField*>(Self);
  if (s->FDBField->IsNull()) {
    AValue = nullptr;
    return false;
  }
  // ToScratch places the converted value in FScratch, where ToPointer in GetDataDBValue gives the
  // caller a block of its own.
  AValue = ProcessorOf(s->FDataFieldType)->ToScratch(s->FDBField->AsVariant(), s->FScratch);
  return true;
}

bool TpvxReferenceDataField::GetDataEventsRef(TpvxDataField* Self, const void*& AValue) {
  auto* s = static_cast<TpvxReferenceDataField*>(Self);
  Variant v;
  if (!static_cast<TpvxUserDataSet*>(s->GetDataset())->GetVarData(s->FDataFieldIndex, v)) {
    AValue = nullptr;
    return false;
  }
  AValue = ProcessorOf(s->FDataFieldType)->ToScratch(v, s->FScratch);
  return true;
}

// --------------------------------------------------------------- custom

bool TpvxMainCustomDataField::Init() {
  // FGetDataRef stays nil, so custom fields are read through GetData. Before this call the
  // inherited GetDataNil is in place.
  FGetData = &TpvxMainCustomDataField::GetDataEvents;
  return true;
}

bool TpvxMainCustomDataField::GetDataEvents(TpvxDataField* Self, void*& Buffer) {
  auto* s = static_cast<TpvxMainCustomDataField*>(Self);
  Variant v;
  // The data source is asked by cube field name, and the result is converted to the cube field's
  // type, since there is no source column to supply one. No source or no value gives null.
  if (s->FDataSource && s->FDataSource->GetCustomValue(s->FCubeFieldName, v)) {
    Buffer = ProcessorOf(s->FCubeFieldType)->ToPointer(v);
    return true;
  }
  Buffer = nullptr;
  return false;
}
