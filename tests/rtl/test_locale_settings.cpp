// Settings read from real locales. The locales are compiled into a
// temporary folder from the system's locale sources (only the categories
// the settings read), so the test does not depend on installed locales;
// without localedef or the sources it is skipped (failed under CI).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "rtl/dateutils.h"
#include "rtl/format.h"
#include "rtl/sysutils.h"
#include "tests/pv_readers.h"

// glibc keeps the search path of locales loaded through LOCPATH for the
// life of the process; that is its cache, not a leak of ours. (GCC's
// runtime names the function __argz_add_sep, clang's argz_add_sep.)
extern "C" const char* __lsan_default_suppressions() { return "leak:argz_add_sep\n"; }

namespace {

namespace fs = std::filesystem;

class LocaleSettings : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (!fs::exists("/usr/share/i18n/locales/de_DE") || !fs::exists("/usr/share/i18n/locales/en_US") ||
        std::system("command -v localedef >/dev/null 2>&1") != 0)
      return;
    char tmpl[] = "/tmp/pv_locales_XXXXXX";
    if (!mkdtemp(tmpl)) return;
    Dir = tmpl;
    bool ok = true;
    for (const char* name : {"de_DE", "en_US"}) {
      fs::path src = Dir / (std::string(name) + ".src");
      std::ofstream out(src);
      out << "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
          << "LC_COLLATE\ncopy \"POSIX\"\nEND LC_COLLATE\n";
      for (const char* cat : {"LC_NUMERIC", "LC_TIME", "LC_MONETARY"})
        out << cat << "\ncopy \"" << name << "\"\nEND " << cat << "\n";
      out << "LC_MESSAGES\ncopy \"POSIX\"\nEND LC_MESSAGES\n";
      out.close();
      std::string cmd = "localedef -i '" + src.string() + "' -f UTF-8 '" +
                        (Dir / (std::string(name) + ".UTF-8")).string() + "' >/dev/null 2>&1";
      std::system(cmd.c_str());
      ok = ok && fs::exists(Dir / (std::string(name) + ".UTF-8") / "LC_TIME");
    }
    if (ok) {
      setenv("LOCPATH", Dir.c_str(), 1);
      Available = true;
    }
  }
  static void TearDownTestSuite() {
    unsetenv("LOCPATH");
    if (!Dir.empty()) {
      std::error_code ec;
      fs::remove_all(Dir, ec);
    }
  }
  void SetUp() override {
    PV_SKIP_WITHOUT_READER(Available, "localedef with the de_DE and en_US sources (package locales)");
  }

  static inline fs::path Dir;
  static inline bool Available = false;
};

TEST_F(LocaleSettings, GermanAndEnglishLocales) {
  TFormatSettings de = TFormatSettings::FromLocale("de_DE.UTF-8");
  EXPECT_EQ(de.DecimalSeparator, ',');
  EXPECT_EQ(de.ThousandSeparator, '.');
  EXPECT_EQ(de.DateSeparator, '.');
  EXPECT_EQ(de.TimeSeparator, ':');
  EXPECT_EQ(de.ShortDateFormat, "dd/mm/yyyy");
  EXPECT_EQ(de.LongTimeFormat, "hh:nn:ss");
  EXPECT_EQ(de.ShortTimeFormat, "hh:nn");
  EXPECT_EQ(de.LongMonthNames[2], "März");
  EXPECT_EQ(de.LongDayNames[0], "Sonntag");
  EXPECT_EQ(de.CurrencyString, "€");
  TDateTime dt = EncodeDateTime(2026, 3, 7, 14, 5, 9, 0);
  EXPECT_EQ(DateTimeToStr(dt, de), "07.03.2026 14:05:09");
  EXPECT_EQ(FloatToStrF(-1234.5, ffCurrency, 15, 2, de), "-1.234,50 €");
  EXPECT_EQ(Format("%m", {1234.5}, de), "1.234,50 €");
  TDateTime back;
  ASSERT_TRUE(TryStrToDateTime(DateTimeToStr(dt, de), back, de));
  EXPECT_NEAR(back, dt, 1e-9);

  TFormatSettings en = TFormatSettings::FromLocale("en_US.UTF-8");
  EXPECT_EQ(en.DecimalSeparator, '.');
  EXPECT_EQ(en.ThousandSeparator, ',');
  EXPECT_EQ(en.DateSeparator, '/');
  EXPECT_EQ(en.ShortDateFormat, "mm/dd/yyyy");
  EXPECT_EQ(en.TimeAMString, "AM");
  EXPECT_EQ(DateTimeToStr(dt, en), "03/07/2026 02:05:09 PM");
  EXPECT_EQ(Format("%m", {-1234.5}, en), "-$1,234.50");
  ASSERT_TRUE(TryStrToDateTime(DateTimeToStr(dt, en), back, en));
  EXPECT_NEAR(back, dt, 1e-9);
}

TEST(LocaleFallback, UnknownAndCLocalesGiveTheInvariantSettings) {
  for (const char* name : {"xx_NOWHERE.UTF-8", "C", "C.UTF-8", "POSIX"}) {
    TFormatSettings s = TFormatSettings::FromLocale(name);
    EXPECT_EQ(s.DecimalSeparator, '.') << name;
    EXPECT_EQ(s.ShortDateFormat, "m/d/yyyy") << name;
    EXPECT_EQ(s.LongMonthNames[0], "January") << name;
    EXPECT_EQ(s.ShortDayNames[6], "Sat") << name;
  }
}

}  // namespace
