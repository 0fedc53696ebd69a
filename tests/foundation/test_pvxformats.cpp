#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "foundation/pvxcustomformat.h"
#include "foundation/pvxdefaultsettings.h"
#include "foundation/pvxformats.h"
#include "foundation/pvxxml.h"
#include "rtl/format.h"
#include "rtl/sysutils.h"

namespace {

TFormatSettings English() { return TFormatSettings::Invariant(); }

TFormatSettings German() {
  TFormatSettings fs = TFormatSettings::Invariant();
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  fs.DateSeparator = '.';
  fs.ShortDateFormat = "dd.mm.yyyy";
  fs.ShortTimeFormat = "hh:nn";
  const char* months[] = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                          "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
  const char* days[] = {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"};
  for (int i = 0; i < 12; ++i) {
    fs.LongMonthNames[i] = months[i];
    fs.ShortMonthNames[i] = std::string(months[i]).substr(0, 3);
  }
  fs.ShortMonthNames[2] = "Mär";
  for (int i = 0; i < 7; ++i) {
    fs.LongDayNames[i] = days[i];
    fs.ShortDayNames[i] = std::string(days[i]).substr(0, 2);
  }
  return fs;
}

// Runs a test body under the given settings and restores the old ones.
struct LocaleScope {
  TFormatSettings Saved = FormatSettings();
  explicit LocaleScope(const TFormatSettings& fs) { FormatSettings() = fs; }
  ~LocaleScope() { FormatSettings() = Saved; }
};

std::string Fmt(TpvxFormatKind Kind, const std::string& FormatStr, const Variant& V, const std::string& Sep = "") {
  TpvxFormat f;
  f.TypeFormat()->SetKind(Kind);
  f.TypeFormat()->SetFormatStr(FormatStr);
  if (!Sep.empty()) f.TypeFormat()->SetDecSeparator(Sep);
  const std::string text = f.FormatData(V);
  // Written into a string that held a longer text before: the same text.
  for (const char* before : {"", "a text from before, longer than any text shown here"}) {
    std::string into = before;
    f.FormatDataTo(V, into);
    EXPECT_EQ(into, text) << FormatStr << " over '" << before << "'";
  }
  return text;
}

struct NullCaptionProcessor : TObject, IpvxNullCaption {
  std::string GetNullCaption() override { return "(empty)"; }
};

// A date path field that names some of its parts itself.
struct NamingField : TObject, IpvxDatePartNames {
  std::string CustomMonthNames(int AMonth) override { return AMonth == 1 ? "Jan-own" : ""; }
  std::string CustomWeekDayNames(int ADay) override { return ADay == 1 ? "Day-one" : ""; }
  std::string CustomQuarterNames(int AQuarter) override { return AQuarter == 2 ? "Q2-own" : ""; }
  std::string CustomWeekNumberNames(int AWeek, int AYearShift) override {
    return "W" + std::to_string(AWeek) + "/" + std::to_string(AYearShift);
  }
};

}  // namespace

struct FormatCase {
  TpvxFormatKind kind;
  const char* fmt;
  Variant value;
  const char* sep;
  const char* english;
  const char* german;
};

TEST(DisplayFormat, FormatDataUnderTwoLocales) {
  const FormatCase cases[] = {
      {fkNumeric, "%2.2n", Variant(1234.5), "", "1,234.50", "1.234,50"},
      // Only the locale's decimal character is replaced, the grouping stays.
      {fkNumeric, "%2.2n", Variant(1234.5), ",", "1,234,50", "1.234,50"},
      {fkNumeric, "%2.2n", Variant(1234.5), ".", "1,234.50", "1.234.50"},
      {fkNumeric, "%2.2n", Variant(1234.5), "::", "1,234.50", "1.234,50"},
      {fkNumeric, "#,##0.0", Variant(9876.54), "", "9,876.5", "9.876,5"},
      {fkNumeric, "%d", Variant(3.0), "", "3", "3"},
      {fkNumeric, "%5d|", Variant(42), "", "   42|", "   42|"},
      {fkNumeric, "%g", Variant(5), "", "5", "5"},
      {fkNumeric, "%g", Variant(2.5), "", "2.5", "2,5"},
      {fkNumeric, "", Variant(2.5), "", "", ""},
      // The run-time layer refuses x with a float: the plain text is shown.
      {fkNumeric, "%x", Variant(255.0), "", "255", "255"},
      // A text value is never formatted.
      {fkNumeric, "%2.2n", Variant("12.5"), "", "12.5", "12.5"},
      {fkText, "%2.2n", Variant(12.5), "", "12.5", "12,5"},
      // Without a format: at most 15 significant digits, as people write
      // them (3 x 27181.44 is 81544.31999999999 to the last digit).
      {fkText, "", Variant(3 * 27181.44), "", "81544.32", "81544,32"},
      {fkText, "", Variant(12419.77), "", "12419.77", "12419,77"},
      {fkText, "", Variant(1.0 / 3.0), "", "0.333333333333333", "0,333333333333333"},
      {fkCustom, "not registered", Variant(0.1 + 0.2), "", "0.3", "0,3"},
      {fkBoolean, "False,True", Variant(true), "", "True", "True"},
      {fkBoolean, "False,True", Variant(false), "", "False", "False"},
      {fkBoolean, "no,yes", Variant(-1), "", "yes", "yes"},
      {fkBoolean, "Yes", Variant(true), "", "Yes", "Yes"},
      {fkBoolean, "Yes", Variant(false), "", "", ""},
      {fkDateTime, "yyyy-mm-dd", VarFromDateTime(45351.0), "", "2024-02-29", "2024-02-29"},
      {fkDateTime, "d mmmm", VarFromDateTime(45292.0), "", "1 January", "1 Januar"},
      {fkCustom, "not registered", Variant(7), "", "7", "7"},
      {static_cast<TpvxFormatKind>(255), "%d", Variant(7), "", "7", "7"},
  };
  for (int pass = 0; pass < 2; ++pass) {
    LocaleScope scope(pass == 0 ? English() : German());
    for (const FormatCase& c : cases) {
      EXPECT_EQ(Fmt(c.kind, c.fmt, c.value, c.sep), pass == 0 ? c.english : c.german)
          << (pass == 0 ? "en " : "de ") << c.fmt << " sep '" << c.sep << "'";
    }
  }
}

// Days from 0001-01-01 to 9999-12-31 have a date text; a value outside
// them has none (it read "0/0/0000"): a formatting error, shown as the
// number it holds, whatever its variant type.
TEST(DisplayFormat, ADayOutsideTheCalendarShowsAsItsNumber) {
  const FormatCase cases[] = {
      // The first and the last day, the last one's evening included.
      {fkDateTime, "yyyy-mm-dd", VarFromDateTime(-693593.0), "", "0001-01-01", "0001-01-01"},
      {fkDateTime, "yyyy-mm-dd hh:nn", VarFromDateTime(2958465.75), "", "9999-12-31 18:00", "9999-12-31 18:00"},
      // The day before and the day after.
      {fkDateTime, "yyyy-mm-dd", VarFromDateTime(-693594.0), "", "-693594", "-693594"},
      {fkDateTime, "yyyy-mm-dd", VarFromDateTime(2958466.0), "", "2958466", "2958466"},
      {fkDateTime, "m/d/yyyy", VarFromDateTime(2958466.5), "", "2958466.5", "2958466,5"},
      // A count of three million records under a date format.
      {fkDateTime, "m/d/yyyy", Variant(3000000), "", "3000000", "3000000"},
      {fkDateTime, "m/d/yyyy", Variant(-1e9), "", "-1000000000", "-1000000000"},
  };
  for (int pass = 0; pass < 2; ++pass) {
    LocaleScope scope(pass == 0 ? English() : German());
    for (const FormatCase& c : cases)
      EXPECT_EQ(Fmt(c.kind, c.fmt, c.value, c.sep), pass == 0 ? c.english : c.german)
          << (pass == 0 ? "en " : "de ") << c.fmt << " " << c.english;
  }
}

// A plain number format: a number format without a currency conversion.
TEST(DisplayFormat, APlainNumberFormatHasNoCurrency) {
  const struct {
    TpvxFormatKind Kind;
    const char* Str;
    bool Plain;
  } cases[] = {{fkNumeric, "%2.2n", true},
               {fkNumeric, "%g", true},
               {fkNumeric, "%d records", true},
               {fkNumeric, "#,##0.00", true},
               {fkNumeric, "", true},
               {fkNumeric, "%2.2m", false},
               {fkNumeric, "%.0M", false},
               {fkNumeric, "%g or %m", false},
               {fkDateTime, "m/d/yyyy", false},
               {fkBoolean, "False,True", false},
               {fkText, "", false},
               {fkCustom, "%g", false}};
  for (const auto& c : cases) {
    TpvxFormat f;
    f.TypeFormat()->SetKind(c.Kind);
    f.TypeFormat()->SetFormatStr(c.Str);
    EXPECT_EQ(pvxIsPlainNumberFormat(f), c.Plain) << c.Str;
  }
}

// What a pattern converts as is taken from the pattern it has now, however
// it came: set, assigned from another format, read from a layout.
TEST(DisplayFormat, TheConversionFollowsEveryChangeOfThePattern) {
  LocaleScope scope(English());
  TpvxFormat f, other;
  f.TypeFormat()->SetKind(fkNumeric);
  other.TypeFormat()->SetKind(fkNumeric);
  const Variant v(1234.75);
  auto shows = [&](const char* AText, bool APlain) {
    EXPECT_EQ(f.FormatData(v), AText) << f.TypeFormat()->FormatStr();
    EXPECT_EQ(pvxIsPlainNumberFormat(f), APlain) << f.TypeFormat()->FormatStr();
  };
  shows("", true);
  f.TypeFormat()->SetFormatStr("%2.2n");
  shows("1,234.75", true);
  f.TypeFormat()->SetFormatStr("%d");
  shows(Format("%d", {v.AsInteger()}).c_str(), true);
  other.TypeFormat()->SetFormatStr("%.1m");
  f.Assign(&other);
  shows(Format("%.1m", {1234.75}).c_str(), false);
  TpvxXMLItem item;
  f.TypeFormat()->SetFormatStr("%5u|");
  f.ToXML(&item);
  f.TypeFormat()->SetFormatStr("%.0n");
  shows("1,235", true);
  f.FromXML(&item);
  shows(Format("%5u|", {v.AsInteger()}).c_str(), true);
}

TEST(DisplayFormat, NullCaptionComesFromTheProcessor) {
  TpvxFormat f;
  f.TypeFormat()->SetKind(fkNumeric);
  NullCaptionProcessor p;
  EXPECT_EQ(f.FormatData(Null(), &p), "(empty)");
  EXPECT_EQ(f.FormatData(Null()), "");
  TObject plain;
  EXPECT_EQ(f.FormatData(Null(), &plain), "");
  std::string into = "1,234.50";
  f.FormatDataTo(Null(), into, &p);
  EXPECT_EQ(into, "(empty)");
  f.FormatDataTo(Null(), into, &plain);
  EXPECT_EQ(into, "");
}

TEST(DisplayFormat, CustomFormatsFromTheRegistry) {
  // The registry is process-wide and nothing else in this program fills it:
  // free it afterwards so a repeated or reordered run starts from empty again.
  struct TRegistryScope {
    ~TRegistryScope() { pvFreeCustomFormats(); }
  } scope;
  TpvxCustomFormats* reg = pvCustomFormats();
  const int before = reg->Count();
  const int i = reg->AddFormat(
      "test.stars", "Stars",
      [](const Variant& v, const std::string& sep) {
        return std::string(static_cast<size_t>(v.AsInteger()), '*') + sep;
      },
      ";");
  EXPECT_EQ(reg->Count(), before + 1);
  EXPECT_EQ(reg->FindFormat("test.stars"), i);
  EXPECT_EQ(reg->FindFormat("TEST.STARS"), -1);
  // The display format's separator is passed, not the registered one.
  EXPECT_EQ(Fmt(fkCustom, "test.stars", Variant(3), "|"), "***|");
  // Re-registering a name updates the entry in place.
  EXPECT_EQ(reg->AddFormat(
                "test.stars", "Stars 2", [](const Variant&, const std::string&) { return std::string("new"); }, "."),
            i);
  EXPECT_EQ(reg->Count(), before + 1);
  EXPECT_EQ(reg->GetFormat(i)->Caption(), "Stars 2");
  EXPECT_EQ(Fmt(fkCustom, "test.stars", Variant(3)), "new");
  reg->AddFormat("TEST.STARS", "Upper", nullptr, "");
  EXPECT_EQ(reg->Count(), before + 2);
  // An entry without a routine shows the plain text.
  EXPECT_EQ(Fmt(fkCustom, "TEST.STARS", Variant(3)), "3");
  EXPECT_THROW(reg->GetFormat(reg->Count()), EListError);
}

TEST(DisplayFormat, DatePartsUnderTwoLocales) {
  TpvxDateTimeConsts iso;
  iso.DayOfWeekISO8601 = true;
  TpvxDateTimeConsts plain;
  for (int pass = 0; pass < 2; ++pass) {
    LocaleScope scope(pass == 0 ? English() : German());
    const bool en = pass == 0;
    TpvxFormat f;
    EXPECT_EQ(f.FormatDatePath(1, odt_Month, plain), en ? "January" : "Januar");
    f.DatePathFormat()->SetMonthDisplayFormat(mdf_Short);
    EXPECT_EQ(f.FormatDatePath(3, odt_Month, plain), en ? "Mar" : "Mär");
    EXPECT_EQ(f.FormatDatePath(7, odt_DayOfWeek, iso), en ? "Sunday" : "Sonntag");
    EXPECT_EQ(f.FormatDatePath(1, odt_DayOfWeek, plain), en ? "Sunday" : "Sonntag");
    EXPECT_EQ(f.FormatDatePath(1, odt_DayOfWeek, iso), en ? "Monday" : "Montag");
    f.DatePathFormat()->SetWeekDayDisplayFormat(wddf_Short);
    EXPECT_EQ(f.FormatDatePath(2, odt_DayOfWeek, plain), en ? "Mon" : "Mo");
    EXPECT_EQ(f.FormatDatePath(3, odt_Quarter, plain), "Quarter 3");
    EXPECT_EQ(f.FormatDatePath(101, odt_WeekNumber, plain), "1");
    EXPECT_EQ(f.FormatDatePath(153, odt_WeekNumber, plain), "53");
    EXPECT_EQ(f.FormatDatePath(52, odt_WeekNumber, plain), "52 (Prev Year)");
    EXPECT_EQ(f.FormatDatePath(201, odt_WeekNumber, plain), "1 (Next Year)");
    EXPECT_EQ(f.FormatDatePath(2024, odt_Year, plain), "2024");
    EXPECT_EQ(f.FormatDatePath(45, odt_DayOfYear, plain), "45");
    EXPECT_EQ(f.FormatTimePath(59, ott_Minute), "59");
  }
}

TEST(DisplayFormat, CustomDatePartNamesComeFromTheLinkedField) {
  LocaleScope scope(English());
  TpvxDateTimeConsts plain;
  NamingField field;
  TpvxFormat linked(&field);
  TpvxDatePathFormat* d = linked.DatePathFormat();
  d->SetMonthDisplayFormat(mdf_Custom);
  d->SetWeekDayDisplayFormat(wddf_Custom);
  d->SetQuarterDisplayFormat(qdf_Custom);
  d->SetWeekNumberDisplayFormat(wndf_Custom);
  EXPECT_EQ(linked.FormatDatePath(1, odt_Month, plain), "Jan-own");
  // Without a name of the field's own, the system's name is shown.
  EXPECT_EQ(linked.FormatDatePath(2, odt_Month, plain), "February");
  EXPECT_EQ(linked.FormatDatePath(1, odt_DayOfWeek, plain), "Day-one");
  EXPECT_EQ(linked.FormatDatePath(3, odt_DayOfWeek, plain), "Tuesday");
  EXPECT_EQ(linked.FormatDatePath(2, odt_Quarter, plain), "Q2-own");
  EXPECT_EQ(linked.FormatDatePath(4, odt_Quarter, plain), "Quarter 4");
  EXPECT_EQ(linked.FormatDatePath(52, odt_WeekNumber, plain), "W52/-1");
  EXPECT_EQ(linked.FormatDatePath(110, odt_WeekNumber, plain), "W10/0");
  EXPECT_EQ(linked.FormatDatePath(200, odt_WeekNumber, plain), "W1/1");

  // A format with no field shows the system's names for custom parts.
  TpvxFormat alone;
  alone.DatePathFormat()->Assign(d);
  EXPECT_EQ(alone.FormatDatePath(1, odt_Month, plain), "January");
  EXPECT_EQ(alone.FormatDatePath(201, odt_WeekNumber, plain), "1 (Next Year)");
  // The link can also be made explicitly.
  alone.SetDatePartNames(&field);
  EXPECT_EQ(alone.FormatDatePath(1, odt_Month, plain), "Jan-own");
  // A display format outside its enumeration gives the empty text.
  TpvxXMLItem item;
  alone.ToXML(&item);
  item.SetProp("MonthDisplayFormat", "mdf_Other");
  alone.FromXML(&item);
  EXPECT_EQ(alone.FormatDatePath(1, odt_Month, plain), "");
}

TEST(DisplayFormat, ChangeEventsEqualityAndAssign) {
  TpvxFormat a, b;
  int changes = 0;
  b.OnChange = [&](TObject* s) {
    EXPECT_EQ(s, &b);
    ++changes;
  };
  b.TypeFormat()->SetFormatStr("%d");
  EXPECT_EQ(changes, 1);
  b.TypeFormat()->SetFormatStr("%d");
  EXPECT_EQ(changes, 1);
  b.DatePathFormat()->SetQuarterDisplayFormat(qdf_Custom);
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(a.Equal(&b));
  changes = 0;
  b.Assign(&a);
  EXPECT_TRUE(a.Equal(&b));
  EXPECT_EQ(changes, 2);  // once through each part
  b.Assign(&a);           // equal already: still notifies
  EXPECT_EQ(changes, 4);
}

TEST(DisplayFormat, XmlAttributesRoundTrip) {
  TpvxFormat f;
  f.TypeFormat()->SetKind(fkNumeric);
  f.TypeFormat()->SetFormatStr("%2.2n \"x\" <y>");
  f.TypeFormat()->SetDecSeparator(",");
  f.DatePathFormat()->SetWeekDayDisplayFormat(wddf_Short);
  TpvxXMLItem item;
  f.ToXML(&item);
  EXPECT_EQ(item.Text().rfind("decimal_separator=\",\" format_str=", 0), 0u);
  EXPECT_EQ(item.GetProp("kind"), "fkNumeric");
  EXPECT_EQ(item.GetProp("WeekDayDisplayFormat"), "wddf_Short");
  EXPECT_EQ(item.GetProp("MonthDisplayFormat"), "mdf_Long");
  TpvxFormat back;
  int changes = 0;
  back.OnChange = [&](TObject*) { ++changes; };
  back.FromXML(&item);
  EXPECT_EQ(changes, 1);  // the type part notifies once, the date part not
  EXPECT_TRUE(back.Equal(&f));
  // Without a kind the format falls back to the plain text.
  item.DeleteProp("kind");
  back.FromXML(&item);
  EXPECT_FALSE(EnumIsValid<TpvxFormatKind>(back.TypeFormat()->Kind()));
  EXPECT_EQ(back.FormatData(Variant(1.5)), VarToStr(Variant(1.5)));
}

TEST(DefaultSettings, FormatsPerDataTypeAndSharedDateParts) {
  LocaleScope scope(German());
  TpvxDefaultFormat d;
  EXPECT_EQ(d.DefaultFormatByType(pvdt_TimeStamp), d.TextFormat());
  EXPECT_EQ(d.DefaultFormatByType(pvdt_BCD), d.FloatFormat());
  EXPECT_EQ(d.DefaultFormatByType(pvdt_Word), d.IntegerFormat());
  EXPECT_EQ(d.DefaultFormatByType(pvdt_Currency), d.CurrencyFormat());
  EXPECT_EQ(d.DefaultFormatByType(pvdt_Boolean), d.BooleanFormat());
  EXPECT_EQ(d.DefaultFormatByType(pvdt_Date), d.DateFormat());
  EXPECT_EQ(d.DefaultFormatByType(static_cast<TpvxDataType>(200)), d.TextFormat());
  EXPECT_EQ(d.DateTimeFormat()->TypeFormat()->FormatStr(), "dd.mm.yyyy");
  EXPECT_EQ(d.TimeFormat()->TypeFormat()->FormatStr(), "hh:nn");
  EXPECT_EQ(d.FloatFormat()->TypeFormat()->DecSeparator(), ",");
  EXPECT_EQ(d.IntegerFormat()->FormatData(Variant(5)), "5");
  EXPECT_EQ(d.IntegerFormat()->FormatData(Variant(2.5)), "2,5");
  EXPECT_EQ(d.BooleanFormat()->FormatData(Variant(true)), "True");
  EXPECT_EQ(d.DateTimeFormat()->FormatData(VarFromDateTime(45351.75)), "29.02.2024");
  // One date-part format for all nine.
  d.DatePathFormat()->SetMonthDisplayFormat(mdf_Short);
  EXPECT_EQ(d.IntegerFormat()->DatePathFormat()->MonthDisplayFormat(), mdf_Short);
  EXPECT_EQ(d.TextFormat()->DatePathFormat(), d.DatePathFormat());
  // SetDefaults leaves the date parts alone.
  d.FloatFormat()->TypeFormat()->SetFormatStr("%.5f");
  d.SetDefaults();
  EXPECT_EQ(d.FloatFormat()->TypeFormat()->FormatStr(), "%2.2n");
  EXPECT_EQ(d.DatePathFormat()->MonthDisplayFormat(), mdf_Short);

  TpvxDefaultFormat copy;
  copy.Assign(&d);
  EXPECT_EQ(copy.DatePathFormat()->MonthDisplayFormat(), mdf_Short);
  EXPECT_TRUE(copy.CurrencyFormat()->Equal(d.CurrencyFormat()));
}

TEST(DefaultSettings, ProcessWideStoreAndComponent) {
  TpvxDefaultSettings settings;
  EXPECT_EQ(settings.ColWidth(), 100);
  EXPECT_EQ(settings.RowHeight(), 18);
  settings.SetColWidth(120);
  EXPECT_EQ(pvDefaultSettingsStore()->ColWidth(), 120);
  TpvxDefaultSettings other;
  EXPECT_EQ(other.ColWidth(), 120);
  pvDefaultSettingsStore()->Format()->IntegerFormat()->TypeFormat()->SetFormatStr("%d");
  settings.SetDefaults();
  EXPECT_EQ(other.ColWidth(), 100);
  EXPECT_EQ(other.Format()->IntegerFormat()->TypeFormat()->FormatStr(), "%g");
  pvFreeDefaultSettingsStore();
  EXPECT_EQ(pvDefaultSettingsStore()->RowHeight(), 18);
}

// The short way to the text of a whole number under the general format
// gives the text the general way gives, byte for byte, for every value,
// number type, format string and locale; it declines where it would not.
TEST(DisplayFormat, QuickNumberTextEqualsTheGeneralWay) {
  const double values[] = {0.0,
                           -0.0,
                           1,
                           -1,
                           7,
                           10,
                           -90,
                           1234,
                           20000,
                           -65536,
                           99999999999999.0,
                           999999999999999.0,
                           -999999999999999.0,
                           1e15,
                           -1e15,
                           1234567890123456.0,
                           9007199254740992.0,
                           1e20,
                           0.5,
                           -0.5,
                           2.5,
                           1e-7,
                           12419.77,
                           3 * 27181.44,
                           999999999999999.5,
                           std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  const char* formats[] = {"%g",   "%G",   "%d",   "%2.2n", "%.0f", "%e", "%m", "%10g",
                           "%-4g", "%.3g", "%0:g", "%gx",   "g",    "",   "%",  "#,##0"};
  int quick = 0;
  for (int pass = 0; pass < 2; ++pass) {
    LocaleScope scope(pass == 0 ? English() : German());
    for (double v : values) {
      for (const char* fmt : formats) {
        std::string text = "untouched";
        if (!pvxQuickNumberText(fmt, v, text)) {
          EXPECT_EQ(text, "untouched");
          continue;
        }
        ++quick;
        EXPECT_EQ(text, Format(fmt, {v})) << fmt << " of " << v;
        // Only whole numbers take it: their digits, as the C++ library writes them.
        EXPECT_EQ(text, std::to_string(static_cast<long long>(v))) << fmt << " of " << v;
      }
      // A display format of the numeric kind: the number types a field or
      // a cell holds, the value's own separator or another one.
      std::vector<Variant> typed = {Variant(v)};
      if (std::fabs(v) < 2e9 && v == std::trunc(v)) typed.push_back(Variant(static_cast<int>(v)));
      if (std::fabs(v) < 9e18 && v == std::trunc(v)) typed.push_back(Variant(static_cast<long long>(v)));
      if (std::fabs(v) < 9e14 && v == std::trunc(v)) typed.push_back(Variant(Currency::FromDouble(v)));
      for (const Variant& value : typed)
        for (const char* fmt : {"%g", "%G"})
          for (const char* sep : {"", ",", "."}) {
            std::string general = Format(fmt, {value.AsDouble()});
            const char locale = FormatSettings().DecimalSeparator;
            if (sep[0] != 0 && sep[0] != locale) std::replace(general.begin(), general.end(), locale, sep[0]);
            EXPECT_EQ(Fmt(fkNumeric, fmt, value, sep), general) << fmt << " of " << v << " sep '" << sep << "'";
          }
    }
  }
  // The whole numbers below 10^15 took the short way under both spellings.
  EXPECT_EQ(quick, 2 * 2 * 13);
}
