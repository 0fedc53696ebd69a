/*
 * Turns values and date or time parts into display text, guided by a type format (kind, pattern,
 * decimal separator) and a date-part format. TpvxFormat holds one of each and forwards the changes
 * of the parts it made to its own OnChange. FormatDataTo settles nulls and strings first, then
 * chooses by kind, and falls back to the value's plain text when formatting throws. FormatDatePath
 * takes names from the locale, the resources or an IpvxDatePartNames object. Settings are stored
 * as properties of an XML item and read back from it.
 */
#include "foundation/pvxformats.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <string_view>

#include "foundation/pvxcustomformat.h"
#include "foundation/pvxres.h"
#include "foundation/pvxxml.h"
#include "rtl/dateutils.h"
#include "rtl/format.h"
#include "rtl/sysutils.h"

namespace {

std::string LocaleDecimalSeparator() { return std::string(1, FormatSettings().DecimalSeparator); }

template <class E>
void WriteEnum(TpvxXMLItem* AItem, const char* AName, E AValue) {
  AItem->SetProp(AName, EnumToName<E>(AValue));
}

// Whether a conversion of a Format pattern ends in one of ALetters: a "%"
// opens a conversion, which a letter of the conversions closes; width,
// precision, flags and an index colon between leave it open.
bool HasConversion(const std::string& AFormatStr, const char* ALetters) {
  static const std::string kConversions = "dDuUeEfFgGmMnNpPsSxX";
  const std::string_view letters(ALetters);
  // In "%2.2m" the percent sign opens a conversion, "2.2" leaves it open and "m" closes it, so a
  // search for "mM" succeeds. In "%g m" the "g" has already closed it, and the later "m" is plain
  // text.
  bool inSpec = false;
  for (char c : AFormatStr) {
    if (c == '%') {
      inSpec = true;
    } else if (inSpec && kConversions.find(c) != std::string::npos) {
      if (letters.find(c) != std::string_view::npos) return true;
      inSpec = false;
    }
  }
  return false;
}


}  // namespace

// ----------------------------------------------------------- TpvxTypeFormat

TpvxTypeFormat::TpvxTypeFormat() : FDecimalSeparator(LocaleDecimalSeparator()) {}

// The two conversion flags are caches derived from FFormatStr, so code that writes that field
// directly must call Change afterwards, as AssignTo and FromXML do. They are refreshed before
// OnChange, so a handler that formats a value already sees the new ones.
void TpvxTypeFormat::Change() {
  // Every change of the pattern passes here: what its conversions are is
  // looked at once, not for each value shown.
  FIntConversion = HasConversion(FFormatStr, "dDuU");
  FCurrencyConversion = HasConversion(FFormatStr, "mM");
  if (OnChange) OnChange(this);
}

void TpvxTypeFormat::SetKind(TpvxFormatKind Value) {
  // Setting the value it already has changes nothing and notifies nobody.
  if (AssignIfChanged(FKind, Value)) Change();
}

void TpvxTypeFormat::SetFormatStr(const std::string& Value) {
  if (AssignIfChanged(FFormatStr, Value)) Change();
}

void TpvxTypeFormat::SetDecSeparator(const std::string& Value) {
  if (AssignIfChanged(FDecimalSeparator, Value)) Change();
}

bool TpvxTypeFormat::Equal(const TpvxTypeFormat* ATypeFormat) const {
  // The conversion flags need no comparison, since they follow from the pattern; handlers are not
  // part of equality.
  return ATypeFormat != nullptr && FKind == ATypeFormat->FKind && FFormatStr == ATypeFormat->FFormatStr &&
         FDecimalSeparator == ATypeFormat->FDecimalSeparator;
}

void TpvxTypeFormat::AssignTo(TPersistent* Dest) {
  if (auto* d = dynamic_cast<TpvxTypeFormat*>(Dest)) {
    // Writes the fields directly and calls Change once, so the destination's handler runs a single
    // time and never sees a half-copied format. It runs even when the settings were equal before.
    d->FKind = FKind;
    d->FFormatStr = FFormatStr;
    d->FDecimalSeparator = FDecimalSeparator;
    d->Change();
    return;
  }
  TPersistent::AssignTo(Dest);
}

void TpvxTypeFormat::ToXML(TpvxXMLItem* AItem) const {
  AItem->SetProp("decimal_separator", FDecimalSeparator);
  AItem->SetProp("format_str", FFormatStr);
  WriteEnum(AItem, "kind", FKind);
}

void TpvxTypeFormat::FromXML(TpvxXMLItem* AItem) {
  FDecimalSeparator = AItem->GetProp("decimal_separator");
  FFormatStr = AItem->GetProp("format_str");
  FKind = pvxEnumPropOrNone<TpvxFormatKind>(AItem, "kind");
  Change();
}

// ------------------------------------------------------- TpvxDatePathFormat

TpvxDatePathFormat::TpvxDatePathFormat() { SetDefaults(); }

void TpvxDatePathFormat::Change() {
  if (OnChange) OnChange(this);
}

// Calls Change once after all four settings, even when they already had these values.
void TpvxDatePathFormat::SetDefaults() {
  FQuarterDisplayFormat = qdf_System;
  FWeekDayDisplayFormat = wddf_Long;
  FWeekNumberDisplayFormat = wndf_System;
  FMonthDisplayFormat = mdf_Long;
  Change();
}

void TpvxDatePathFormat::SetQuarterDisplayFormat(TpvxQuarterDisplayFormat Value) {
  if (AssignIfChanged(FQuarterDisplayFormat, Value)) Change();
}

void TpvxDatePathFormat::SetWeekDayDisplayFormat(TpvxWeekDayDisplayFormat Value) {
  if (AssignIfChanged(FWeekDayDisplayFormat, Value)) Change();
}

void TpvxDatePathFormat::SetWeekNumberDisplayFormat(TpvxWeekNumberDisplayFormat Value) {
  if (AssignIfChanged(FWeekNumberDisplayFormat, Value)) Change();
}

void TpvxDatePathFormat::SetMonthDisplayFormat(TpvxMonthDisplayFormat Value) {
  if (AssignIfChanged(FMonthDisplayFormat, Value)) Change();
}

bool TpvxDatePathFormat::Equal(const TpvxDatePathFormat* A) const {
  return A != nullptr && FQuarterDisplayFormat == A->FQuarterDisplayFormat &&
         FWeekDayDisplayFormat == A->FWeekDayDisplayFormat && FWeekNumberDisplayFormat == A->FWeekNumberDisplayFormat &&
         FMonthDisplayFormat == A->FMonthDisplayFormat;
}

void TpvxDatePathFormat::AssignTo(TPersistent* Dest) {
  if (auto* d = dynamic_cast<TpvxDatePathFormat*>(Dest)) {
    d->FQuarterDisplayFormat = FQuarterDisplayFormat;
    d->FWeekDayDisplayFormat = FWeekDayDisplayFormat;
    d->FWeekNumberDisplayFormat = FWeekNumberDisplayFormat;
    d->FMonthDisplayFormat = FMonthDisplayFormat;
    d->Change();
    return;
  }
  TPersistent::AssignTo(Dest);
}

void TpvxDatePathFormat::ToXML(TpvxXMLItem* AItem) const {
  WriteEnum(AItem, "QuarterDisplayFormat", FQuarterDisplayFormat);
  WriteEnum(AItem, "WeekDayDisplayFormat", FWeekDayDisplayFormat);
  WriteEnum(AItem, "WeekNumberDisplayFormat", FWeekNumberDisplayFormat);
  WriteEnum(AItem, "MonthDisplayFormat", FMonthDisplayFormat);
}

void TpvxDatePathFormat::FromXML(TpvxXMLItem* AItem) {
  FQuarterDisplayFormat = pvxEnumPropOrNone<TpvxQuarterDisplayFormat>(AItem, "QuarterDisplayFormat");
  FWeekDayDisplayFormat = pvxEnumPropOrNone<TpvxWeekDayDisplayFormat>(AItem, "WeekDayDisplayFormat");
  FWeekNumberDisplayFormat = pvxEnumPropOrNone<TpvxWeekNumberDisplayFormat>(AItem, "WeekNumberDisplayFormat");
  FMonthDisplayFormat = pvxEnumPropOrNone<TpvxMonthDisplayFormat>(AItem, "MonthDisplayFormat");
}

// --------------------------------------------------------------- TpvxFormat

TpvxFormat::TpvxFormat(TObject* AUniqueArray)
    : FUniqueArray(AUniqueArray), FTypeFormat(new TpvxTypeFormat()), FDatePathFormat(new TpvxDatePathFormat()) {
  // Both handlers hold a raw pointer to this object, which is sound for parts that the destructor
  // deletes.
  FTypeFormat->OnChange = [this](TObject* Sender) { DoFormatChange(Sender); };
  FDatePathFormat->OnChange = [this](TObject* Sender) { DoFormatChange(Sender); };
}

TpvxFormat::~TpvxFormat() {
  // A shared date-part format belongs to whoever passed it in and may still serve other formats.
  if (FOwnsDatePathFormat) delete FDatePathFormat;
  delete FTypeFormat;
}

// Sends the format itself as the sender, so a receiver does not learn which part changed.
void TpvxFormat::DoFormatChange(TObject*) {
  if (OnChange) OnChange(this);
}

IpvxDatePartNames* TpvxFormat::DatePartNames() const {
  // Names set explicitly win over those of the unique array. The cast gives null for a null array
  // or one without the interface, so callers must be ready for null.
  if (FDatePartNames != nullptr) return FDatePartNames;
  return dynamic_cast<IpvxDatePartNames*>(FUniqueArray);
}

void TpvxFormat::ShareDatePathFormat(TpvxDatePathFormat* AShared) {
  // Without this test, passing the format's own object would delete it and keep a dangling
  // pointer. Here it stays, with its ownership unchanged.
  if (AShared == FDatePathFormat) return;
  if (FOwnsDatePathFormat) delete FDatePathFormat;
  // The shared object must outlive its use here. Its OnChange is left alone, so whoever shares it
  // decides who hears of its changes.
  FDatePathFormat = AShared;
  FOwnsDatePathFormat = false;
}

bool TpvxFormat::Equal(const TpvxFormat* AFormat) const {
  return AFormat != nullptr && FTypeFormat->Equal(AFormat->FTypeFormat) &&
         FDatePathFormat->Equal(AFormat->FDatePathFormat);
}

void TpvxFormat::AssignTo(TPersistent* Dest) {
  if (auto* d = dynamic_cast<TpvxFormat*>(Dest)) {
    // Copies into the parts the destination already has. If its date-part format is shared, the
    // other formats that share it take the new settings too.
    d->FTypeFormat->Assign(FTypeFormat);
    d->FDatePathFormat->Assign(FDatePathFormat);
    return;
  }
  TPersistent::AssignTo(Dest);
}

void TpvxFormat::ToXML(TpvxXMLItem* AItem) const {
  // Both parts write to the same item, which works because their property names do not overlap.
  FTypeFormat->ToXML(AItem);
  FDatePathFormat->ToXML(AItem);
}

void TpvxFormat::FromXML(TpvxXMLItem* AItem) {
  FTypeFormat->FromXML(AItem);
  FDatePathFormat->FromXML(AItem);
}

// Serves a bare pattern string; a TpvxTypeFormat keeps the same answer in its integer flag.
bool WithIntType(const std::string& AFormatStr) { return HasConversion(AFormatStr, "dDuU"); }

bool pvxIsPlainNumberFormat(const TpvxFormat& AFormat) {
  const TpvxTypeFormat* t = AFormat.TypeFormat();
  return t->Kind() == fkNumeric && !t->CurrencyConversion();
}

bool pvxQuickNumberText(const std::string& AFormatStr, double AValue, std::string& AText) {
  // The general format of a whole number below 10^15 (fewer digits than
  // its 15 significant ones): the number's digits, no exponent, no
  // decimal separator.
  if (AFormatStr.size() != 2 || AFormatStr[0] != '%' || (AFormatStr[1] != 'g' && AFormatStr[1] != 'G')) return false;
  // The first test is negated so that NaN, which fails every comparison, is refused along with
  // infinities and large numbers. A fraction such as 2.5 fails the second.
  if (!(std::fabs(AValue) < 1e15) || AValue != std::trunc(AValue)) return false;
  // At most 15 digits and a minus sign are written, so 24 characters suffice.
  char digits[24];
  char* end = digits + sizeof digits;
  char* p = end;
  auto n = static_cast<uint64_t>(std::fabs(AValue));
  // Digits are written from the end backwards: -120 yields 0, 2, 1 and then the sign. The loop
  // tests at the bottom so that 0 still gets its one digit.
  do {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  // Minus zero is written "0".
  if (AValue < 0) *--p = '-';
  AText.assign(p, end);
  return true;
}

std::string TpvxFormat::FormatData(const Variant& AVarValue, TObject* ADataTypeProcessor) const {
  std::string text;
  FormatDataTo(AVarValue, text, ADataTypeProcessor);
  return text;
}

void TpvxFormat::FormatDataTo(const Variant& AVarValue, std::string& AText, TObject* ADataTypeProcessor) const {
  if (AVarValue.IsNull()) {
    // A null or unrelated processor makes the cast give null, and a null value is then shown as
    // empty text.
    if (auto* p = dynamic_cast<IpvxNullCaption*>(ADataTypeProcessor))
      AText = p->GetNullCaption();
    else
      AText.clear();
    return;
  }
  const TpvxFormatKind kind = FTypeFormat->Kind();
  // A string value skips the pattern whatever the kind, so text in a numeric field is shown as it
  // is.
  if (kind == fkText || VarIsStr(AVarValue)) {
    AText = VarToStr(AVarValue);
    return;
  }
  const std::string& fmt = FTypeFormat->FormatStr();
  try {
    switch (kind) {
      case fkNumeric: {
        std::string& s = AText;
        // A leading "#" marks a picture such as "#,##0.00" for FormatFloat; other patterns use the
        // percent conversions of Format.
        if (!fmt.empty() && fmt[0] == '#') {
          s = FormatFloat(fmt, AVarValue.AsDouble());
        } else if (FTypeFormat->IntConversion()) {
          // An integer conversion such as "%d" needs an integer argument; a double would not fit
          // it.
          s = Format(fmt, {AVarValue.AsInteger()});
        } else {
          // Most captions of number fields take the short way.
          const double d = AVarValue.AsDouble();
          // Tries the cheapest way first: each function that answers False hands over to the next,
          // ending with the general Format.
          if (!pvxQuickNumberText(fmt, d, s) && !QuickFormatFloat(fmt, d, FormatSettings(), s)) s = Format(fmt, {d});
        }
        const std::string& sep = FTypeFormat->DecSeparator();
        const char locale = FormatSettings().DecimalSeparator;
        // Formatting used the locale's separator, so it is swapped afterwards: with "." in the
        // locale and "," here, "1.5" becomes "1,5". An empty or longer separator leaves the text
        // alone.
        if (sep.size() == 1 && sep[0] != locale)
          for (char& c : s)
            if (c == locale) c = sep[0];
        return;
      }
      case fkDateTime: {
        // A day before 0001-01-01 or after 9999-12-31 has no date text (it
        // would read 0/0/0000): a formatting error, shown as the number the
        // value holds (the plain text of a date would be a date again).
        const double d = AVarValue.AsDateTime();
        // Whole days are compared, so any time on the last day still passes. The negation also
        // sends NaN to the plain number.
        if (!(std::trunc(d) >= MinDateTime && std::trunc(d) <= std::floor(MaxDateTime)))
          AText = VarToStr(Variant(d));
        else
          AText = FormatDateTime(fmt, d);
        return;
      }
      case fkBoolean: {
        // For "False,True" the comma is at 5, so True takes the text from 6 on, at most 255
        // characters, and False the first 5. Without a comma the whole pattern stands for True and
        // False is empty.
        const size_t comma = fmt.find(',');
        if (VarCompareValue(AVarValue, Variant(true)) == vrEqual)
          AText = comma == std::string::npos ? fmt : fmt.substr(comma + 1, 255);
        else
          AText = comma == std::string::npos ? std::string() : fmt.substr(0, comma);
        return;
      }
      case fkCustom: {
        TpvxCustomFormats* reg = pvCustomFormats();
        // The pattern holds the registered name, looked up on each call, so a routine registered
        // again takes effect at the next formatting. An unknown name gives the plain text.
        const int i = reg->FindFormat(fmt);
        AText = i < 0 ? VarToStr(AVarValue) : reg->GetFormat(i)->FormatData(AVarValue, FTypeFormat->DecSeparator());
        return;
      }
      default: AText = VarToStr(AVarValue); return;
    }
  } catch (const std::exception&) {
    // Replaces whatever a failed branch had already written to AText.
    AText = VarToStr(AVarValue);
  }
}

std::string TpvxFormat::FormatDatePath(uint16_t AValue, TpvxDateType ADateType,
                                       const TpvxDateTimeConsts& ADateTimeConsts) const {
  const TFormatSettings& fs = FormatSettings();
  IpvxDatePartNames* names = DatePartNames();
  // The field's own name for a part when it has one; the system's otherwise.
  auto custom = [](const std::string& own, const std::string& system) { return own.empty() ? system : own; };
  switch (ADateType) {
    case odt_Month: {
      // The range test protects the zero-based name lists below; month 13 is shown as "13".
      if (AValue < 1 || AValue > 12) return std::to_string(AValue);
      const std::string& longName = fs.LongMonthNames[AValue - 1];
      switch (FDatePathFormat->MonthDisplayFormat()) {
        case mdf_Long: return longName;
        case mdf_Short: return fs.ShortMonthNames[AValue - 1];
        case mdf_Custom: return custom(names ? names->CustomMonthNames(AValue) : std::string(), longName);
        default: return {};
      }
    }
    case odt_DayOfWeek: {
      int day = AValue;
      // The locale's day lists start on Sunday; ISO 8601 weeks on Monday.
      if (ADateTimeConsts.DayOfWeekISO8601) day = day % 7 + 1;
      if (day < 1 || day > 7) return std::to_string(AValue);
      const std::string& longName = fs.LongDayNames[day - 1];
      switch (FDatePathFormat->WeekDayDisplayFormat()) {
        case wddf_Long: return longName;
        case wddf_Short: return fs.ShortDayNames[day - 1];
        // The custom name is asked for with AValue as passed in, not with the converted day that
        // indexes the locale's lists.
        case wddf_Custom: return custom(names ? names->CustomWeekDayNames(AValue) : std::string(), longName);
        default: return {};
      }
    }
    case odt_Quarter: {
      // The resource key ends in the quarter number, such as "SQuarter_2". This text also stands
      // in when the custom name is empty.
      const std::string system = pvxResources()->Get("SQuarter_" + std::to_string(AValue));
      switch (FDatePathFormat->QuarterDisplayFormat()) {
        case qdf_System: return system;
        case qdf_Custom: return custom(names ? names->CustomQuarterNames(AValue) : std::string(), system);
        default: return {};
      }
    }
    case odt_WeekNumber: {
      // AValue carries the year as well as the week: 52 means week 52 of the previous year (shift
      // -1), 110 week 10 of this year (shift 0), and 200 or more week 1 of the next (shift 1).
      int week = 0, shift = 0;
      std::string system;
      if (AValue <= 53) {
        week = AValue;
        shift = -1;
        system = std::to_string(AValue) + " (Prev Year)";
      } else if (AValue < 200) {
        week = AValue - 100;
        system = std::to_string(week);
      } else {
        week = 1;
        shift = 1;
        system = "1 (Next Year)";
      }
      switch (FDatePathFormat->WeekNumberDisplayFormat()) {
        case wndf_System: return system;
        // Custom names receive the week and the shift separately, so the provider can mark the
        // neighbouring years in its own way.
        case wndf_Custom: return custom(names ? names->CustomWeekNumberNames(week, shift) : std::string(), system);
        default: return {};
      }
    }
    default: return std::to_string(AValue);
  }
}

// Time parts are shown as bare numbers whatever their type, without leading zeros.
std::string TpvxFormat::FormatTimePath(uint16_t AValue, TpvxTimeType) const { return std::to_string(AValue); }

void pvxReadDisplayFormats(TpvxXMLItem* AItem, const std::function<void(TpvxFormat*)>& ASet) {
  for (int i = 0; i < AItem->Count(); ++i) {
    TpvxXMLItem* child = AItem->GetItems(i);
    if (child->Name() != "display_format") continue;
    // A new format for each item keeps one item's settings from leaking into the next. It dies at
    // the end of the pass, so ASet must copy what it needs and not keep the pointer.
    TpvxFormat format;
    format.FromXML(child);
    ASet(&format);
  }
}
