/*
 * Converts date-times to and from text and millisecond time stamps, gives typed fields their
 * setters and native or variant reads, and runs the open, move and close cycle of a dataset. A
 * value enters a field through one of the SetAs methods, which checks or converts it, stores it in
 * FValue and clears FIsNull; the getters call Fetch before they look at either. Fields are made
 * from the table in DefaultClassOf, listed in FFields by AddField and deleted by DestroyFields.
 * Descendants supply InternalOpen, InternalFirst, InternalNext and InternalClose, and SetActive,
 * First and Next call these and keep FActive, FEof and FRecNo in step with them.
 */
#include "rtl/dataset.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <typeinfo>

#include "rtl/dateutils.h"
#include "rtl/import_kinds.h"
#include "rtl/locale_compare.h"
#include "rtl/scopeguard.h"
#include "rtl/stringlist.h"

// ------------------------------------------------------------ date helpers

int32_t DateTimeToTimeStampDate(TDateTime Value) {
  // Truncation goes toward zero, so 45000.75 counts as day 45000 and -1.25 as day -1; the fraction
  // is the time of day on either side of zero.
  return static_cast<int32_t>(cDateDelta + static_cast<int64_t>(std::trunc(Value)));
}

int32_t DateTimeToTimeStampTime(TDateTime Value) {
  // The absolute value is needed because the time runs away from zero on negative dates: -1.25 is
  // 06:00 on day -1.
  double f = std::fabs(Value - std::trunc(Value));
  int32_t ms = static_cast<int32_t>(std::llround(f * cMSecsPerDay));
  // Rounding can reach a full day: 0.999999999 gives 86399999.91 ms, which rounds to 86400000. It
  // is held at the last millisecond, as the date is computed separately and would not move on to
  // the next day.
  return ms >= cMSecsPerDay ? cMSecsPerDay - 1 : ms;
}

// Both parts are whole numbers, so the sum is a whole count of milliseconds, with day 0 of the
// time stamp as its origin.
double DateTimeToTimeStampMSecs(TDateTime Value) {
  return static_cast<double>(DateTimeToTimeStampDate(Value)) * cMSecsPerDay + DateTimeToTimeStampTime(Value);
}

// Returns Value as it would come back from a trip through the millisecond count, which means
// rounded to a whole millisecond.
TDateTime DateTimeOfTimeStampMSecs(TDateTime Value) {
  // The upper bound keeps the count exact: 100000000 days of 86400000 ms make 8.64e15, under 2^53
  // (about 9.007e15).
  const double day = std::trunc(Value);
  // From day 0 of the time stamp on, and while the count stays a whole
  // number in a double, the count's day and time of day are the value's:
  // the count itself need not be made.
  if (day >= -cDateDelta && day < 100000000.0 - cDateDelta)
    return ComposeDateTime(static_cast<double>(static_cast<int64_t>(day)),
                           static_cast<double>(DateTimeToTimeStampTime(Value)) / MSecsPerDay);
  // Values outside that range take the real trip, so that they get whatever rounding the count
  // itself brings.
  return TimeStampToDateTime(MSecsToTimeStamp(DateTimeToTimeStampMSecs(Value)));
}

namespace {

// Reads exactly N digits at P. P and Out change only on success, so a failed call leaves the
// position where it was.
bool ReadDigits(std::string_view S, size_t& P, int N, int& Out) {
  if (P + N > S.size()) return false;
  int v = 0;
  for (int i = 0; i < N; ++i) {
    char c = S[P + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  P += N;
  Out = v;
  return true;
}

// HH:MM[:SS[.fff...]] from P to the end.
bool ReadTime(std::string_view S, size_t& P, TDateTime& T) {
  int h = 0, m = 0, s = 0, ms = 0;
  if (!ReadDigits(S, P, 2, h) || P >= S.size() || S[P] != ':') return false;
  ++P;
  if (!ReadDigits(S, P, 2, m)) return false;
  if (P < S.size() && S[P] == ':') {
    ++P;
    if (!ReadDigits(S, P, 2, s)) return false;
    if (P < S.size() && S[P] == '.') {
      ++P;
      int digits = 0;
      int frac = 0;
      while (P < S.size() && S[P] >= '0' && S[P] <= '9') {
        // Digits after the third are read over but dropped, not rounded: ".1239" gives 123 ms.
        if (digits < 3) frac = frac * 10 + (S[P] - '0');
        ++digits;
        ++P;
      }
      if (digits == 0) return false;
      // Short fractions are scaled up to milliseconds: ".5" reads as 5 and becomes 500.
      for (int i = digits; i < 3; ++i) frac *= 10;
      ms = frac;
    }
  }
  return TryEncodeTime(h, m, s, ms, T);
}

// Strips spaces and tabs only; a line break stays and makes the later parse fail. The result
// points into the caller's text and lives no longer than it.
std::string_view Trimmed(std::string_view S) {
  while (!S.empty() && (S.front() == ' ' || S.front() == '\t')) S.remove_prefix(1);
  while (!S.empty() && (S.back() == ' ' || S.back() == '\t')) S.remove_suffix(1);
  return S;
}

// Value without surrounding blanks, read whole as a number; false when it
// is empty or anything is left over.
template <class T>
bool ParseWhole(std::string_view Value, T& Out) {
  // from_chars skips no leading blanks, so they go first. It takes no plus sign either, so "+5" is
  // refused. Out may be written even when the result is false: "12x" stores 12 and then fails on
  // the leftover "x".
  std::string_view t = Trimmed(Value);
  auto r = std::from_chars(t.data(), t.data() + t.size(), Out);
  return !t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size();
}

}  // namespace

// Accepts a time alone, a date alone, or a date and time joined by a blank or "T". Value is
// written only when the whole text has been read, so a caller's default survives a failure.
bool TryISOStrToDateTime(std::string_view S, TDateTime& Value) {
  S = Trimmed(S);
  size_t p = 0;
  // A colon in third place marks a time without a date, as in "12:30"; a date has a year digit
  // there.
  if (S.size() >= 5 && S[2] == ':') {
    TDateTime t;
    if (!ReadTime(S, p, t) || p != S.size()) return false;
    Value = t;
    return true;
  }
  int y = 0, mo = 0, d = 0;
  if (!ReadDigits(S, p, 4, y) || p >= S.size() || S[p] != '-') return false;
  ++p;
  if (!ReadDigits(S, p, 2, mo) || p >= S.size() || S[p] != '-') return false;
  ++p;
  if (!ReadDigits(S, p, 2, d)) return false;
  TDateTime date;
  if (!TryEncodeDate(y, mo, d, date)) return false;
  if (p == S.size()) {
    Value = date;
    return true;
  }
  if (S[p] != ' ' && S[p] != 'T') return false;
  ++p;
  TDateTime t;
  if (!ReadTime(S, p, t)) return false;
  // A closing "Z" is accepted after a date and time and shifts nothing: the clock time is taken as
  // written.
  if (p < S.size() && S[p] == 'Z') ++p;
  if (p != S.size()) return false;
  // On dates before day 0 the time is subtracted, since the fraction counts away from zero: day -1
  // at 06:00 is -1.25, not -0.75.
  Value = date >= 0 ? date + t : date - t;
  return true;
}

std::string DateTimeToISOStr(TDateTime Value) {
  uint16_t y, mo, d, h, mi, s, ms;
  DecodeDateTime(Value, y, mo, d, h, mi, s, ms);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u", y, mo, d, h, mi, s, ms);
  return buf;
}

// ------------------------------------------------------------------ fields

TField::TField(TDataSet* ADataSet, const std::string& AFieldName, TFieldType ADataType, int32_t ASize)
    : FDataSet(ADataSet), FFieldName(AFieldName), FDataType(ADataType), FSize(ASize) {}

// Returns false for a null and leaves ABuffer untouched. Otherwise GetNative writes without being
// told the buffer's size, so the caller must provide room for the field's native form.
bool TField::GetData(void* ABuffer) const {
  Fetch();
  if (FIsNull) return false;
  GetNative(ABuffer);
  return true;
}

Variant TField::AsVariant() const {
  Fetch();
  return FIsNull ? Variant::MakeNull() : GetVariant();
}

// A null reads as the empty string here, the same as an empty text; AsVariant keeps the two apart.
std::string TField::AsString() const {
  Fetch();
  return FIsNull ? std::string() : GetVariant().AsString();
}

// Never returns. The setters depend on that: after a failed parse they would otherwise go on to
// store their placeholder value.
void TField::BadValue(std::string_view AValue) const {
  throw EDatabaseError("'" + std::string(AValue) + "' is not a valid value for field '" + FFieldName + "'");
}

void TStringField::SetAsInt64(int64_t Value) {
  FValue = std::to_string(Value);
  FIsNull = false;
}
void TStringField::SetAsDouble(double Value) {
  char buf[32];
  // to_chars writes the shortest text that reads back as the same double, and no ending zero byte,
  // so r.ptr marks the end.
  auto r = std::to_chars(buf, buf + sizeof buf, Value);
  FValue.assign(buf, r.ptr);
  FIsNull = false;
}
void TStringField::SetAsText(std::string_view Value) {
  FValue.assign(Value.data(), Value.size());
  FIsNull = false;
}
// Copies the text and its ending zero byte, so the buffer needs FValue.size() + 1 bytes; FSize
// plays no part.
void TStringField::GetNative(void* ABuffer) const { std::memcpy(ABuffer, FValue.c_str(), FValue.size() + 1); }
Variant TStringField::GetVariant() const { return Variant::FromString(FValue); }

void TIntegerFieldBase::SetAsInt64(int64_t Value) {
  // The check comes before the assignment, so a refused number leaves the earlier value in place.
  if (Value < FMin || Value > FMax) BadValue(std::to_string(Value));
  FValue = Value;
  FIsNull = false;
}
void TIntegerFieldBase::SetAsDouble(double Value) {
  // 2^63 itself is past the 64-bit range though the largest 64-bit
  // integer rounds to it as a double.
  const bool whole = std::trunc(Value) == Value && Value >= -0x1p63 && Value < 0x1p63;
  // The wholeness test must stand first: it also rules out NaN, infinities and numbers past 64
  // bits, for which the casts after it would be undefined. So 3.0 is stored as 3, while 2.5 and
  // 1e300 are refused.
  if (!whole || static_cast<int64_t>(Value) < FMin || static_cast<int64_t>(Value) > FMax) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, Value);
    BadValue(std::string_view(buf, r.ptr - buf));
  }
  FValue = static_cast<int64_t>(Value);
  FIsNull = false;
}
void TIntegerFieldBase::SetAsText(std::string_view Value) {
  int64_t v = 0;
  if (!ParseWhole(Value, v)) BadValue(Value);
  // The text is parsed at 64 bits and the field's own range is applied here: with FMax at 32767,
  // "40000" parses and is then refused.
  SetAsInt64(v);
}
void TIntegerFieldBase::GetNative(void* ABuffer) const {
  switch (FWidth) {
    case 2: {
      // One unsigned copy serves signed and unsigned 16-bit fields, since the cast keeps the low
      // 16 bits: -1 is written as FFFF.
      uint16_t v = static_cast<uint16_t>(FValue);
      std::memcpy(ABuffer, &v, 2);
      break;
    }
    case 4: {
      int32_t v = static_cast<int32_t>(FValue);
      std::memcpy(ABuffer, &v, 4);
      break;
    }
    default: std::memcpy(ABuffer, &FValue, 8);
  }
}
Variant TIntegerFieldBase::GetVariant() const {
  if (FDataType == dbft::Smallint) return Variant::FromSmallInt(static_cast<int16_t>(FValue));
  if (FDataType == dbft::Word) return Variant::FromWord(static_cast<uint16_t>(FValue));
  if (FDataType == dbft::Largeint) return Variant::FromInt64(FValue);
  // Every remaining type, auto-increment among them, is handed out as a 32-bit integer.
  return Variant::FromInteger(static_cast<int32_t>(FValue));
}

void TFloatField::SetAsInt64(int64_t Value) {
  // Integers beyond 2^53 may be rounded to the nearest double here.
  FValue = static_cast<double>(Value);
  FIsNull = false;
}
void TFloatField::SetAsDouble(double Value) {
  FValue = Value;
  FIsNull = false;
}
void TFloatField::SetAsText(std::string_view Value) {
  double v = 0;
  if (!ParseWhole(Value, v)) BadValue(Value);
  SetAsDouble(v);
}
void TFloatField::GetNative(void* ABuffer) const { std::memcpy(ABuffer, &FValue, 8); }
Variant TFloatField::GetVariant() const { return Variant::FromDouble(FValue); }
// The value is held as a double and becomes a Currency only when read as a variant.
Variant TCurrencyField::GetVariant() const { return Variant::FromCurrency(Currency::FromDouble(FValue)); }

void TBooleanField::SetAsInt64(int64_t Value) {
  FValue = Value != 0;
  FIsNull = false;
}
void TBooleanField::SetAsDouble(double Value) {
  FValue = Value != 0;
  FIsNull = false;
}
// Case and surrounding blanks do not matter, but the error quotes the text as it was given.
void TBooleanField::SetAsText(std::string_view Value) {
  std::string t(Trimmed(Value));
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (t == "1" || t == "true" || t == "t" || t == "yes" || t == "y")
    FValue = true;
  else if (t == "0" || t == "false" || t == "f" || t == "no" || t == "n")
    FValue = false;
  else
    BadValue(Value);
  FIsNull = false;
}
void TBooleanField::GetNative(void* ABuffer) const {
  // True is written as a 16-bit value with all bits set, not as 1.
  uint16_t v = FValue ? 0xFFFF : 0;
  std::memcpy(ABuffer, &v, 2);
}
Variant TBooleanField::GetVariant() const { return Variant::FromBoolean(FValue); }

// All the other setters end here, so a date or time field is narrowed whatever the source:
// 45000.75 is kept as 45000 in a date field and as 0.75 in a time field. The absolute value gives
// -1.25 the time 0.25.
void TDateTimeField::SetAsDateTime(TDateTime Value) {
  // Keep only the part the kind holds.
  if (FDataType == dbft::Date)
    Value = std::trunc(Value);
  else if (FDataType == dbft::Time)
    Value = std::fabs(Value - std::trunc(Value));
  FValue = Value;
  FIsNull = false;
}
// For example, 43200 seconds are half a day and give 25569.5, noon on 1970-01-01.
void TDateTimeField::SetAsInt64(int64_t Value) {
  // Unix seconds; 25569 is 1970-01-01 as a date-time.
  SetAsDateTime(25569.0 + static_cast<double>(Value) / 86400.0);
}
// Julian day 2440587.5 gives 25569, which is 1970-01-01. Infinities and NaN are refused because
// the time stamp conversions later cast the day to an integer.
void TDateTimeField::SetAsDouble(double Value) {
  // Julian day number; 2415018.5 is 1899-12-30 00:00.
  if (!std::isfinite(Value)) BadValue("non-finite number");
  SetAsDateTime(Value - 2415018.5);
}
void TDateTimeField::SetAsText(std::string_view Value) {
  TDateTime v;
  if (!ImportReadISODateTime(Value, v)) BadValue(Value);
  SetAsDateTime(v);
}
void TDateTimeField::GetNative(void* ABuffer) const {
  // The native form is the millisecond count held in a double; date and time fields write a 32-bit
  // day number or milliseconds since midnight instead.
  double ms = DateTimeToTimeStampMSecs(FValue);
  std::memcpy(ABuffer, &ms, 8);
}
Variant TDateTimeField::GetVariant() const { return Variant::FromDate(FValue); }
void TDateField::GetNative(void* ABuffer) const {
  int32_t d = DateTimeToTimeStampDate(FValue);
  std::memcpy(ABuffer, &d, 4);
}
void TTimeField::GetNative(void* ABuffer) const {
  int32_t t = DateTimeToTimeStampTime(FValue);
  std::memcpy(ABuffer, &t, 4);
}

// ------------------------------------------------------ default classes

namespace {

// What is known of a field type's default class: Type for an exact match, IsA to accept
// descendants as well, Make to create one. All three are null together for a type without a class.
struct TDefaultClass {
  const std::type_info* Type;
  bool (*IsA)(const TField*);
  TField* (*Make)(TDataSet*, const std::string&, int32_t);
};

template <class F>
bool IsA(const TField* AField) {
  return dynamic_cast<const F*>(AField) != nullptr;
}

TDefaultClass DefaultClassOf(TFieldType AType) {
  switch (static_cast<int>(AType)) {
    case dbft::String:
      return {&typeid(TStringField), &IsA<TStringField>,
              [](TDataSet* D, const std::string& N, int32_t S) -> TField* { return new TStringField(D, N, S); }};
    // Shares TStringField with the plain string type; only the type passed to the constructor
    // differs, so a class match cannot tell the two apart.
    case dbft::FixedChar:
      return {&typeid(TStringField), &IsA<TStringField>, [](TDataSet* D, const std::string& N, int32_t S) -> TField* {
                return new TStringField(D, N, S, dbft::FixedChar);
              }};
    case dbft::Smallint:
      return {&typeid(TSmallintField), &IsA<TSmallintField>,
              [](TDataSet* D, const std::string& N, int32_t) -> TField* { return new TSmallintField(D, N); }};
    case dbft::Word:
      return {&typeid(TWordField), &IsA<TWordField>,
              [](TDataSet* D, const std::string& N, int32_t) -> TField* { return new TWordField(D, N); }};
    case dbft::Integer:
      return {&typeid(TIntegerField), &IsA<TIntegerField>,
              [](TDataSet* D, const std::string& N, int32_t) -> TField* { return new TIntegerField(D, N); }};
    case dbft::AutoInc:
      return {&typeid(TAutoIncField), &IsA<TAutoIncField>,
              [](TDataSet* D, const std::string& N, int32_t) -> TField* { return new TAutoIncField(D, N); }};
    case dbft::Largeint:
      return {&typeid(TLargeintField), &IsA<TLargeintField>,
              [](TDataSet* D, const std::string& N, int32_t) -> TField* { return new TLargeintField(D, N); }};
    case dbft::Float:
      return {&typeid(TFloatField), &IsA<TFloatField>,
              [](TDataSet* D, const std::string& N, int32_t) -> TField* { return new TFloatField(D, N); }};
    case dbft::Currency:
      return {&typeid(TCurrencyField), &IsA<TCurrencyField>,
              [](TDataSet* D, const std::string& N, int32_t) -> TField* { return new TCurrencyField(D, N); }};
    case dbft::Boolean:
      return {&typeid(TBooleanField), &IsA<TBooleanField>,
              [](TDataSet* D, const std::string& N, int32_t) -> TField* { return new TBooleanField(D, N); }};
    case dbft::Date:
      return {&typeid(TDateField), &IsA<TDateField>,
              [](TDataSet* D, const std::string& N, int32_t) -> TField* { return new TDateField(D, N); }};
    case dbft::Time:
      return {&typeid(TTimeField), &IsA<TTimeField>,
              [](TDataSet* D, const std::string& N, int32_t) -> TField* { return new TTimeField(D, N); }};
    case dbft::DateTime:
      return {&typeid(TDateTimeField), &IsA<TDateTimeField>,
              [](TDataSet* D, const std::string& N, int32_t) -> TField* { return new TDateTimeField(D, N); }};
    case dbft::Blob:
      return {&typeid(TBlobField), &IsA<TBlobField>,
              [](TDataSet* D, const std::string& N, int32_t) -> TField* { return new TBlobField(D, N); }};
    case dbft::Memo:
      return {&typeid(TMemoField), &IsA<TMemoField>,
              [](TDataSet* D, const std::string& N, int32_t) -> TField* { return new TMemoField(D, N); }};
    default: return {nullptr, nullptr, nullptr};
  }
}

}  // namespace

// AField must not be null. The exact type is compared first because IsA is also true for the
// default class itself, which would then be reported as a descendant.
TFieldClassMatch GetFieldClassMatch(const TField* AField) {
  TDefaultClass c = DefaultClassOf(AField->DataType());
  if (!c.Type) return fcmNoDefaultClass;
  if (typeid(*AField) == *c.Type) return fcmDefaultClass;
  return c.IsA(AField) ? fcmDescendant : fcmUnrelated;
}

bool IsBlobField(const TField* AField) { return dynamic_cast<const TBlobField*>(AField) != nullptr; }

// Returns null for a type without a default class. The new field is not entered in the dataset's
// list here; AddField does that, and with it the field is deleted by DestroyFields.
TField* CreateDefaultField(TDataSet* ADataSet, TFieldType AType, const std::string& AName, int32_t ASize) {
  TDefaultClass c = DefaultClassOf(AType);
  return c.Make ? c.Make(ADataSet, AName, ASize) : nullptr;
}

// ---------------------------------------------------------------- dataset

TDataSet::TDataSet(TComponent* AOwner) : TComponent(AOwner) {}

// InternalClose is not called here, as the descendant's part is already gone when this runs; a
// descendant has to release its own resources in its destructor.
TDataSet::~TDataSet() { DestroyFields(); }

// Reading in parts is optional: a dataset that supports it overrides this and FirstInRange, as
// TCSVDataSet does.
std::unique_ptr<TDataSet> TDataSet::OpenPart() { throw EDatabaseError("The dataset is not read in parts"); }
void TDataSet::FirstInRange(int64_t, int64_t) { throw EDatabaseError("The dataset is not read in parts"); }

void TDataSet::SetActive(bool Value) {
  // Setting the present state again does nothing and fires no events.
  if (Value == FActive) return;
  if (Value) {
    // Runs before the undo is armed, so an exception from the handler leaves the dataset closed
    // with nothing to take back.
    if (BeforeOpen) BeforeOpen(this);
    // A failed open leaves a closed dataset without fields.
    TScopeExit undo([&] {
      FActive = false;
      FEof = true;
      // The open's error is the one the caller hears of; closing what it
      // left half-open may fail too, and the fields still go.
      try {
        InternalClose();
      } catch (...) {
      }
      DestroyFields();
    });
    // Must come before InternalFirst, which needs the source open. FActive is already true while
    // the first row is read, and an empty dataset ends up open with FEof set and FRecNo at 1.
    InternalOpen();
    FActive = true;
    FRecNo = 1;
    FEof = !InternalFirst();
    // From here on the dataset stays open, even if the AfterOpen handler throws.
    undo.Dismiss();
    if (AfterOpen) AfterOpen(this);
  } else {
    if (BeforeClose) BeforeClose(this);
    FActive = false;
    FEof = true;
    FRecNo = 0;
    {
      // Deletes the fields after InternalClose, which may still use them, and also when it throws.
      // The inner block ends first, so AfterClose already sees a dataset without fields.
      TScopeExit destroyFields([&] { DestroyFields(); });
      InternalClose();
    }
    if (AfterClose) AfterClose(this);
  }
}

void TDataSet::CheckActive() const {
  if (!FActive)
    throw EDatabaseError("Operation not allowed on a closed dataset" + (Name().empty() ? std::string() : " " + Name()));
}

void TDataSet::First() {
  CheckActive();
  FRecNo = 1;
  FEof = !InternalFirst();
}

void TDataSet::Next() {
  CheckActive();
  if (FEof) return;
  // At the end FRecNo keeps the last row's number: with three rows, the third Next sets FEof and
  // leaves FRecNo at 3. Further calls return early.
  if (InternalNext())
    ++FRecNo;
  else
    FEof = true;
}

int32_t TDataSet::RecordCount() { return -1; }

TField* TDataSet::Fields(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= FieldCount())
    throw EListError("List index out of bounds (" + std::to_string(AIndex) + ")");
  return FFields[AIndex];
}

// Names are compared without regard to case, and the first match wins where two fields share a
// name. A missing name gives null here and an exception in FieldByName.
TField* TDataSet::FindField(const std::string& AFieldName) const {
  for (TField* f : FFields)
    if (SameText(f->FieldName(), AFieldName)) return f;
  return nullptr;
}

TField* TDataSet::FieldByName(const std::string& AFieldName) const {
  TField* f = FindField(AFieldName);
  if (!f) throw EDatabaseError("Field '" + AFieldName + "' not found");
  return f;
}

void TDataSet::GetFieldNames(TStrings* AList) const {
  AList->BeginUpdate();
  AList->Clear();
  // The names follow the order of FFields, so a position in the list is also the index for Fields.
  for (TField* f : FFields) AList->Add(f->FieldName());
  AList->EndUpdate();
}

TField* TDataSet::CreateField(TFieldType AType, const std::string& AName, int32_t ASize) {
  return CreateDefaultField(this, AType, AName, ASize);
}

TField* TDataSet::AddField(TFieldType AType, const std::string& AName, int32_t ASize) {
  TField* f = CreateField(AType, AName, ASize);
  if (!f) throw EDatabaseError("Field '" + AName + "' has a type without a field class");
  // Set before the field is appended, when the count still equals the position it will take: the
  // first field gets 0.
  f->FIndex = FieldCount();
  FFields.push_back(f);
  return f;
}

// Pointers obtained from Fields, FindField or FieldByName are dead after this, so callers must
// fetch them again after reopening. Clearing the list lets the destructor call this again after a
// close.
void TDataSet::DestroyFields() {
  for (TField* f : FFields) delete f;
  FFields.clear();
}
