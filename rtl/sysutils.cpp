/*
 * Converts between text and integers, floats, currency, dates, times and booleans, under
 * separators, names and pictures held in a TFormatSettings. Those settings start from fixed
 * English names and are overlaid with what the C library reports for a locale; FormatSettings()
 * keeps one shared copy, which the overloads without a settings argument use. Parsing is done in
 * the Try functions, which return false on bad text, while the StrTo functions wrap them and throw
 * EConvertError or return a default. Float and currency text share one decimal parser, and date
 * and time text share a scanner whose position moves from the date part to the time part.
 */
#include "rtl/sysutils.h"

#include <langinfo.h>
#include <locale.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <string_view>

#include "rtl/assert.h"
#include "rtl/dateutils.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/locale_compare.h"

namespace {

const char* const kShortMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
// Sunday comes first, matching ABDAY_1 and DAY_1, so one index serves these tables and the
// locale's names in FromLocale.
const char* const kShortDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// ---------------------------------------------------------------------------
// Locale reading

// One byte stands for a separator; a multi-byte one (a non-breaking space,
// say) becomes a plain space, an empty one keeps the fallback.
char SeparatorChar(const char* s, char fallback) {
  // A null or empty string means the locale names no separator.
  if (!s || !*s) return fallback;
  if (static_cast<unsigned char>(s[0]) < 0x80 && s[1] == 0) return s[0];
  return ' ';
}

// Turns a strftime pattern into a date-time picture. Separators between
// fields are reported so the caller can pick the date or time separator.
std::string PictureFromStrftime(const char* p, char& firstSep) {
  // For example "%d.%m.%Y" gives "dd.mm.yyyy" with firstSep '.'. Text between fields collects in
  // literal and is written out just before the next field or at the end.
  std::string out;
  firstSep = 0;
  std::string literal;
  auto flushLiteral = [&]() {
    if (literal.empty()) return;
    bool plain = true;
    // These characters can stand bare in a picture. Literal text with anything else is quoted as a
    // whole, so that its letters are not read as picture tokens.
    for (char c : literal)
      if (!(c == ' ' || c == ',' || c == '.' || c == '-' || c == '/' || c == ':')) plain = false;
    if (plain) {
      out += literal;
    } else {
      out += '"';
      // Quotes inside the literal are dropped, since one would end the quoted run early.
      for (char c : literal)
        if (c != '"') out += c;
      out += '"';
    }
    literal.clear();
  };
  for (; p && *p; ++p) {
    if (*p != '%') {
      // A separator counts only once something has been written to the picture, so punctuation
      // before the first field is not taken for it.
      if (!firstSep && !out.empty() && std::strchr("./-: ", *p)) firstSep = *p;
      literal += *p;
      continue;
    }
    ++p;
    while (*p == 'E' || *p == 'O' || *p == '_' || *p == '-' || *p == '0' || *p == '^' || *p == '#') ++p;
    // A pattern ending in a lone '%' stops here; going on would step p past the terminating zero.
    if (!*p) break;
    flushLiteral();
    switch (*p) {
      case 'd': out += "dd"; break;
      case 'e': out += "d"; break;
      case 'm': out += "mm"; break;
      case 'y': out += "yy"; break;
      case 'Y':
      case 'G': out += "yyyy"; break;
      case 'b':
      case 'h': out += "mmm"; break;
      case 'B': out += "mmmm"; break;
      case 'a': out += "ddd"; break;
      case 'A': out += "dddd"; break;
      case 'H':
      case 'I': out += "hh"; break;
      case 'k':
      case 'l': out += "h"; break;
      // Minutes are "nn" because "mm" already stands for the month.
      case 'M': out += "nn"; break;
      case 'S': out += "ss"; break;
      case 'p':
      case 'P': out += "ampm"; break;
      case 'T':
        // The composite conversions expand to several fields at once, so they report their inner
        // separator themselves; the loop sees no literal ':' or '/' for them.
        out += "hh:nn:ss";
        if (!firstSep) firstSep = ':';
        break;
      case 'R':
        out += "hh:nn";
        if (!firstSep) firstSep = ':';
        break;
      case 'r':
        out += "hh:nn:ss ampm";
        if (!firstSep) firstSep = ':';
        break;
      case 'D':
        out += "mm/dd/yy";
        if (!firstSep) firstSep = '/';
        break;
      case 'F':
        out += "yyyy-mm-dd";
        if (!firstSep) firstSep = '-';
        break;
      case 'n':
      case 't': out += ' '; break;
      // This goes into literal rather than out, so it joins the text after it and is quoted with
      // it.
      case '%': literal += '%'; break;
      default: break;  // time zones and the like have no picture token
    }
  }
  flushLiteral();
  return out;
}

// Puts the settings' separator placeholders in place of the locale's
// separator character, outside quoted text.
std::string UsePlaceholder(const std::string& pic, char sep, char placeholder) {
  // A zero sep means no usable separator was found, and the picture stays as it is. Otherwise
  // "dd.mm.yyyy" with '.' and '/' becomes "dd/mm/yyyy".
  if (!sep || sep == placeholder) return pic;
  std::string out;
  bool quoted = false;
  for (char c : pic) {
    if (c == '"') quoted = !quoted;
    out += (!quoted && c == sep) ? placeholder : c;
  }
  return out;
}

// The short time picture is the long one without its seconds.
std::string WithoutSeconds(const std::string& pic) {
  // Looks for ':' as the separator, so the picture must already have been through UsePlaceholder.
  // "hh:nn:ss ampm" becomes "hh:nn ampm"; seconds after any other character stay.
  std::string out;
  for (size_t i = 0; i < pic.size(); ++i) {
    if (pic[i] == ':' && i + 1 < pic.size() && (pic[i + 1] == 's' || pic[i + 1] == 'S')) {
      i += 1;
      while (i + 1 < pic.size() && (pic[i + 1] == 's' || pic[i + 1] == 'S')) ++i;
      continue;
    }
    out += pic[i];
  }
  return out;
}

// Codes: 0 is symbol then amount, 1 amount then symbol, and 2 and 3 are the same two with a space
// between.
uint8_t CurrencyFormatOf(bool precedes, bool space) {
  if (precedes) return space ? 2 : 0;
  return space ? 3 : 1;
}

// Looks up the negative currency code by symbol side, spacing and the locale's sign position 0 to
// 4. A symbol in front, no space and position 1 give kTable[1][0][1], which is 1.
uint8_t NegCurrFormatOf(bool precedes, bool space, int signPos) {
  static const uint8_t kTable[2][2][5] = {// symbol after the amount: no space, space
                                          {{4, 5, 7, 6, 7}, {15, 8, 10, 13, 10}},
                                          // symbol before the amount
                                          {{0, 1, 3, 1, 2}, {14, 9, 11, 9, 12}}};
  // Keeps the table index in range; any other position is treated as 1.
  if (signPos < 0 || signPos > 4) signPos = 1;
  return kTable[precedes ? 1 : 0][space ? 1 : 0][signPos];
}

// Reads a numeric locale item, which nl_langinfo_l delivers as the first byte of a string rather
// than as digits.
int LangInfoInt(nl_item item, locale_t loc, int fallback) {
  const char* s = nl_langinfo_l(item, loc);
  if (!s) return fallback;
  int v = static_cast<signed char>(s[0]);
  // CHAR_MAX is how a locale says "not specified". Where char is unsigned that byte turns into -1
  // in the signed cast, so the test for negatives covers it too.
  return v == CHAR_MAX || v < 0 ? fallback : v;
}

// ---------------------------------------------------------------------------
// Number parsing

// Parses an optionally signed decimal number with the given decimal
// separator and an optional exponent into digits and a decimal exponent.
// Value = digits * 10^exp10. Leading zeros are dropped; only the first 40
// significant digits are kept (exactness beyond that does not matter).
struct TParsedNumber {
  bool Negative = false;
  // No leading zeros and at most 40 digits; empty after a successful parse means the value is
  // zero.
  std::string Digits;
  int64_t Exp10 = 0;
};

// Adds to r, so the caller must pass a fresh one, and r may be half filled when the result is
// false. "12.50" gives Digits "1250" and Exp10 -2; "0.05" gives "5" and -2. ".5" and "5." are
// accepted, a separator without digits is not.
bool ParseDecimalText(std::string_view s, char decSep, TParsedNumber& r) {
  s = TrimmedView(s);
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    r.Negative = s[i] == '-';
    ++i;
  }
  bool anyDigit = false;
  int64_t dropped = 0;
  auto takeDigit = [&](char c, bool fraction) {
    anyDigit = true;
    if (r.Digits.empty() && c == '0') {
      // A zero right after the separator is not stored but still shifts the digits that follow by
      // one place.
      if (fraction) --r.Exp10;
      return;
    }
    if (r.Digits.size() < 40) {
      r.Digits += c;
      if (fraction) --r.Exp10;
    } else if (!fraction) {
      // An integer digit past the fortieth is not stored, yet makes the number ten times larger,
      // so it is counted and added to the exponent later. A fraction digit past that point changes
      // neither.
      ++dropped;
    }
  };
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') takeDigit(s[i++], false);
  if (i < s.size() && s[i] == decSep) {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') takeDigit(s[i++], true);
  }
  if (!anyDigit) return false;
  r.Exp10 += dropped;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      eneg = s[i] == '-';
      ++i;
    }
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
    int64_t e = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Stops growing at six digits, so a very long exponent cannot overflow. The remaining digits
      // are still consumed, and the callers' range checks decide what such a value becomes.
      if (e < 100000) e = e * 10 + (s[i] - '0');
      ++i;
    }
    r.Exp10 += eneg ? -e : e;
  }
  // Anything left over, such as a second separator or a unit, makes the text invalid.
  return i == s.size();
}

// ---------------------------------------------------------------------------
// Date and time parsing

struct TScanner {
  std::string_view S;
  size_t Pos = 0;

  void SkipSpaces() {
    while (Pos < S.size() && IsSpace(S[Pos])) ++Pos;
  }
  bool AtEnd() const { return Pos >= S.size(); }
  // Reads a run of digits. digits counts leading zeros too, which lets callers tell "05" from "5"
  // and a two-digit year from a long one. Values of 100000000 and up fail. On failure value is
  // untouched, but Pos may already have moved past the digits, so a caller that wants to go on
  // must restore it.
  bool Number(int& value, int& digits) {
    size_t start = Pos;
    int64_t v = 0;
    while (Pos < S.size() && S[Pos] >= '0' && S[Pos] <= '9') {
      if (v < 100000000) v = v * 10 + (S[Pos] - '0');
      ++Pos;
    }
    digits = static_cast<int>(Pos - start);
    if (digits == 0 || v >= 100000000) return false;
    value = static_cast<int>(v);
    return true;
  }
  bool Char(char c) {
    if (Pos < S.size() && S[Pos] == c) {
      ++Pos;
      return true;
    }
    return false;
  }
  // Ignores case and does not check for a word boundary: "A" also matches the start of "AM".
  // Callers therefore try longer words first.
  bool Word(std::string_view w) {
    if (w.empty() || Pos + w.size() > S.size()) return false;
    if (!SameText(S.substr(Pos, w.size()), w)) return false;
    Pos += w.size();
    return true;
  }
};

// Order of day, month and year in the short date picture: 'D', 'M', 'Y'.
void DateOrder(const std::string& pic, char order[3]) {
  int n = 0;
  bool quoted = false;
  for (char c : pic) {
    if (c == '"' || c == '\'') quoted = !quoted;
    if (quoted) continue;
    char u = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    if (u != 'D' && u != 'M' && u != 'Y') continue;
    bool seen = false;
    for (int k = 0; k < n; ++k) seen |= order[k] == u;
    if (!seen && n < 3) order[n++] = u;
  }
  if (n != 3) {
    order[0] = 'M';
    order[1] = 'D';
    order[2] = 'Y';
  }
}

// With the year 2026 and a window of 50 the threshold is 1976: 30 becomes 2030, 76 stays 2076, and
// 80 would be 2080, past 2076, so it becomes 1980. A window of 0 or less keeps the current
// century. Years typed with three or more digits are taken literally.
int ExpandYear(int year, int digits, const TFormatSettings& FS) {
  if (digits > 2) return year;
  // Two-digit years fall within the window of years around now.
  uint16_t cy, cm, cd;
  DecodeDate(Now(), cy, cm, cd);
  int window = FS.TwoDigitYearCenturyWindow;
  int century = cy / 100 * 100;
  if (window > 0) {
    int threshold = cy - window;
    int y = century + year;
    if (y <= threshold)
      y += 100;
    else if (y > threshold + 100)
      y -= 100;
    return y;
  }
  return century + year;
}

// Reads two or three numbers joined by the date separator. On failure the position returns to the
// first character after the leading blanks and value is not a result to use.
bool ScanDate(TScanner& sc, const TFormatSettings& FS, TDateTime& value) {
  sc.SkipSpaces();
  int n[3] = {0, 0, 0}, digits[3] = {0, 0, 0};
  int count = 0;
  size_t start = sc.Pos;
  if (!sc.Number(n[0], digits[0])) {
    sc.Pos = start;
    return false;
  }
  count = 1;
  while (count < 3) {
    size_t save = sc.Pos;
    if (!FS.DateSeparator || !sc.Char(FS.DateSeparator)) break;
    if (!sc.Number(n[count], digits[count])) {
      // Gives the separator back when no number follows it, so "14.12." counts as two numbers and
      // the trailing separator is taken below.
      sc.Pos = save;
      break;
    }
    ++count;
  }
  if (count < 2) {
    sc.Pos = start;
    return false;
  }
  // A trailing date separator is allowed ("14.12.2026.").
  if (FS.DateSeparator) sc.Char(FS.DateSeparator);
  char order[3];
  DateOrder(FS.ShortDateFormat, order);
  // ydigits starts at 4 so that the two-number form, which fills in the current year, passes
  // through ExpandYear unchanged.
  int y = 0, m = 0, d = 0, ydigits = 4;
  // The length of the first number overrides the picture: "2026/12/14" is read year first even
  // under a day-first picture.
  if (count == 3 && digits[0] > 2) {
    // A leading long number is a year: year, month, day.
    y = n[0];
    ydigits = digits[0];
    m = n[1];
    d = n[2];
  } else if (count == 3) {
    for (int k = 0; k < 3; ++k) {
      if (order[k] == 'D')
        d = n[k];
      else if (order[k] == 'M')
        m = n[k];
      else {
        y = n[k];
        ydigits = digits[k];
      }
    }
  } else {
    // Two numbers: day and month in the picture's order, this year.
    uint16_t cy, cm, cd;
    DecodeDate(Now(), cy, cm, cd);
    y = cy;
    int k = 0;
    for (int o = 0; o < 3; ++o) {
      // The year's place is skipped without using up a number, so k walks over the two typed
      // numbers while o walks over the three places. Under D, M, Y "14.12" is 14 December, under
      // M, D, Y the first number is the month.
      if (order[o] == 'Y') continue;
      if (order[o] == 'D')
        d = n[k];
      else
        m = n[k];
      ++k;
    }
  }
  y = ExpandYear(y, ydigits, FS);
  if (!TryEncodeDate(y, m, d, value)) {
    sc.Pos = start;
    return false;
  }
  return true;
}

// Reads hours, with optional minutes, seconds and milliseconds, then an optional am/pm marker.
// Unlike ScanDate it does not rewind on failure, so callers give up at that point.
bool ScanTime(TScanner& sc, const TFormatSettings& FS, TDateTime& value) {
  sc.SkipSpaces();
  int h = 0, mi = 0, s = 0, ms = 0, digits = 0;
  if (!sc.Number(h, digits)) return false;
  // Settings without a time separator still read ':'.
  char ts = FS.TimeSeparator ? FS.TimeSeparator : ':';
  if (sc.Char(ts)) {
    if (!sc.Number(mi, digits)) return false;
    if (sc.Char(ts)) {
      if (!sc.Number(s, digits)) return false;
      // A '.' is accepted before the milliseconds whatever the decimal separator is.
      if (sc.Char(FS.DecimalSeparator) || sc.Char('.')) {
        size_t start = sc.Pos;
        if (!sc.Number(ms, digits)) return false;
        // Milliseconds as a fraction of the second: ".5" is 500.
        if (digits > 3) return false;
        // Scales by the number of digits typed: "5" has one digit and becomes 500, "05" has two
        // and becomes 50, "005" stays 5.
        for (int k = digits; k < 3; ++k) ms *= 10;
        (void)start;
      }
    }
  } else {
    // A lone number is an hour only when an am/pm marker follows.
    size_t save = sc.Pos;
    sc.SkipSpaces();
    bool marker = false;
    // This only looks ahead: the position is put back after each try, and the marker is consumed
    // further down, by the same code that handles times with minutes.
    for (const std::string* w : {&FS.TimeAMString, &FS.TimePMString}) {
      size_t p = sc.Pos;
      if (!w->empty() && sc.Word(*w)) marker = true;
      sc.Pos = p;
    }
    if (!marker) {
      size_t p = sc.Pos;
      marker = sc.Word("AM") || sc.Word("PM") || sc.Word("A") || sc.Word("P");
      sc.Pos = p;
    }
    // Returns to just after the hour; the blanks are skipped again below.
    sc.Pos = save;
    if (!marker) return false;
  }
  sc.SkipSpaces();
  int ampm = 0;  // 1 am, 2 pm
  // The settings' own markers come first, then the English ones. "AM" must be tried before "A", or
  // the "M" would be left over and the whole text rejected.
  if (!FS.TimeAMString.empty() && sc.Word(FS.TimeAMString))
    ampm = 1;
  else if (!FS.TimePMString.empty() && sc.Word(FS.TimePMString))
    ampm = 2;
  else if (sc.Word("AM"))
    ampm = 1;
  else if (sc.Word("PM"))
    ampm = 2;
  else if (sc.Word("A"))
    ampm = 1;
  else if (sc.Word("P"))
    ampm = 2;
  if (ampm) {
    // With a marker the hour runs from 1 to 12, so "13 pm" and "0 am" fail. 12 am becomes 0, 12 pm
    // stays 12 and 1 pm becomes 13.
    if (h < 1 || h > 12) return false;
    if (ampm == 1 && h == 12) h = 0;
    if (ampm == 2 && h != 12) h += 12;
  }
  return TryEncodeTime(h, mi, s, ms, value);
}

}  // namespace

// Strips control characters as well as blanks, which is more than IsSpace covers. The unsigned
// cast keeps UTF-8 bytes from 0x80 up from comparing as negative and being cut off. The result
// points into the caller's text and must not outlive it.
std::string_view TrimmedView(std::string_view S) {
  while (!S.empty() && static_cast<unsigned char>(S.front()) <= ' ') S.remove_prefix(1);
  while (!S.empty() && static_cast<unsigned char>(S.back()) <= ' ') S.remove_suffix(1);
  return S;
}

// ---------------------------------------------------------------------------
// Settings

TFormatSettings TFormatSettings::Invariant() {
  TFormatSettings fs;
  for (int i = 0; i < 12; ++i) {
    fs.ShortMonthNames[i] = kShortMonths[i];
    fs.LongMonthNames[i] = kLongMonths[i];
  }
  for (int i = 0; i < 7; ++i) {
    fs.ShortDayNames[i] = kShortDays[i];
    fs.LongDayNames[i] = kLongDays[i];
  }
  return fs;
}

// An empty name makes newlocale take the locale from the environment variables.
TFormatSettings TFormatSettings::FromLocale() { return FromLocale(std::string()); }

TFormatSettings TFormatSettings::FromLocale(const std::string& LocaleName) {
  // Starting from the invariant settings means every item the locale leaves out already has a
  // usable value.
  TFormatSettings fs = Invariant();
  // A separate locale object is read through the _l calls, so the process's global locale stays
  // unchanged. Each path after this check must free it.
  locale_t loc = newlocale(LC_ALL_MASK, LocaleName.c_str(), static_cast<locale_t>(0));
  if (!loc) return fs;  // unknown locale: the invariant settings
  const char* name = nullptr;
#ifdef _NL_LOCALE_NAME
  name = nl_langinfo_l(_NL_LOCALE_NAME(LC_TIME), loc);
#endif
  if (name && (std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0 || std::strncmp(name, "C.", 2) == 0)) {
    freelocale(loc);
    return fs;  // the C locale carries no user conventions
  }

  fs.DecimalSeparator = SeparatorChar(nl_langinfo_l(RADIXCHAR, loc), '.');
  fs.ThousandSeparator = SeparatorChar(nl_langinfo_l(THOUSEP, loc), fs.ThousandSeparator);
  // The two separators must differ. When both are ',' the thousands separator becomes '.',
  // otherwise a clash is settled with ','.
  if (fs.ThousandSeparator == fs.DecimalSeparator) fs.ThousandSeparator = fs.DecimalSeparator == ',' ? '.' : ',';
  // A list of numbers needs a separator other than the decimal comma.
  fs.ListSeparator = fs.DecimalSeparator == ',' ? ';' : ',';

  for (int i = 0; i < 12; ++i) {
    // Relies on the month constants being numbered consecutively from ABMON_1 and MON_1; the day
    // names below do the same.
    const char* ab = nl_langinfo_l(static_cast<nl_item>(ABMON_1 + i), loc);
    const char* full = nl_langinfo_l(static_cast<nl_item>(MON_1 + i), loc);
    if (ab && *ab) fs.ShortMonthNames[i] = ab;
    if (full && *full) fs.LongMonthNames[i] = full;
  }
  for (int i = 0; i < 7; ++i) {
    const char* ab = nl_langinfo_l(static_cast<nl_item>(ABDAY_1 + i), loc);
    const char* full = nl_langinfo_l(static_cast<nl_item>(DAY_1 + i), loc);
    if (ab && *ab) fs.ShortDayNames[i] = ab;
    if (full && *full) fs.LongDayNames[i] = full;
  }
  const char* am = nl_langinfo_l(AM_STR, loc);
  const char* pm = nl_langinfo_l(PM_STR, loc);
  // Empty markers are kept, unlike empty names: a locale with a 24-hour clock may have none.
  // ScanTime skips empty markers and still knows the English ones.
  fs.TimeAMString = am ? am : "";
  fs.TimePMString = pm ? pm : "";

  char dsep = 0, tsep = 0;
  std::string shortDate = PictureFromStrftime(nl_langinfo_l(D_FMT, loc), dsep);
  std::string longTime = PictureFromStrftime(nl_langinfo_l(T_FMT, loc), tsep);
  if (!shortDate.empty()) {
    // A space between the fields is not adopted as the separator; the picture then keeps its
    // spaces and DateSeparator its earlier value.
    if (dsep && dsep != ' ') fs.DateSeparator = dsep;
    fs.ShortDateFormat = UsePlaceholder(shortDate, dsep == ' ' ? 0 : dsep, '/');
    char order[3];
    DateOrder(fs.ShortDateFormat, order);
    // The long date is not read from the locale; one of three fixed layouts is chosen by which
    // field leads the short date.
    if (order[0] == 'D')
      fs.LongDateFormat = "dddd, d mmmm yyyy";
    else if (order[0] == 'Y')
      fs.LongDateFormat = "dddd, yyyy mmmm d";
    else
      fs.LongDateFormat = "dddd, mmmm d, yyyy";
  }
  if (!longTime.empty()) {
    if (tsep && tsep != ' ') fs.TimeSeparator = tsep;
    fs.LongTimeFormat = UsePlaceholder(longTime, tsep == ' ' ? 0 : tsep, ':');
    // Must follow the line above, since WithoutSeconds recognises only the ':' placeholder.
    fs.ShortTimeFormat = WithoutSeconds(fs.LongTimeFormat);
  }

  const char* sym = nl_langinfo_l(CURRENCY_SYMBOL, loc);
  if (sym && *sym) fs.CurrencyString = sym;
  bool pPre = LangInfoInt(P_CS_PRECEDES, loc, 1) != 0;
  bool pSep = LangInfoInt(P_SEP_BY_SPACE, loc, 0) != 0;
  // Where the locale leaves the negative layout unspecified, the positive one is used.
  bool nPre = LangInfoInt(N_CS_PRECEDES, loc, pPre ? 1 : 0) != 0;
  bool nSep = LangInfoInt(N_SEP_BY_SPACE, loc, pSep ? 1 : 0) != 0;
  fs.CurrencyFormat = CurrencyFormatOf(pPre, pSep);
  fs.NegCurrFormat = NegCurrFormatOf(nPre, nSep, LangInfoInt(N_SIGN_POSN, loc, 1));
  int frac = LangInfoInt(FRAC_DIGITS, loc, 2);
  // LangInfoInt never returns a negative here, so limiting the top at 18 is enough for the narrow
  // type.
  fs.CurrencyDecimals = static_cast<uint8_t>(frac > 18 ? 2 : frac);
  // The strings from nl_langinfo_l belong to the locale object, so it may go only after the last
  // of them has been copied into fs.
  freelocale(loc);
  return fs;
}

TFormatSettings& FormatSettings() {
  // Built on first use and shared from then on. The result is a reference, so a change made
  // through it affects every later call that passes no settings.
  static TFormatSettings settings = TFormatSettings::FromLocale();
  return settings;
}

// ---------------------------------------------------------------------------
// Integers

std::string IntToStr(int64_t Value) {
  // The longest result, the smallest int64_t, has 20 characters. to_chars writes no terminating
  // zero, so the string is built from the pointer range.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, Value);
  PV_ASSERT(r.ec == std::errc());
  return std::string(buf, r.ptr);
}

std::string UIntToStr(uint64_t Value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, Value);
  PV_ASSERT(r.ec == std::errc());
  return std::string(buf, r.ptr);
}

std::string IntToHex(uint64_t Value, int Digits) {
  static const char kHex[] = "0123456789ABCDEF";
  char tmp[16];
  int n = 0;
  // Runs at least once, so 0 gives "0". Digits are produced lowest first and read back in reverse
  // below; 64 bits make at most 16 of them.
  do {
    PV_ASSERT(n < static_cast<int>(sizeof tmp));
    tmp[n++] = kHex[Value & 15];
    Value >>= 4;
  } while (Value);
  std::string out;
  // Digits is a minimum width and never shortens the number: 255 gives "00FF" for 4 and "FF" for
  // 1.
  if (Digits > 16) Digits = 16;
  for (int i = n; i < Digits; ++i) out += '0';
  while (n) out += tmp[--n];
  return out;
}

// Accepts leading blanks, one sign and decimal or hexadecimal text marked by '$' or "0x"; "-$10"
// is -16. Value is written only on success.
bool TryStrToInt64(const std::string& S, int64_t& Value) {
  std::string_view s = S;
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  bool neg = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s.front() == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return false;
  uint64_t mag = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), mag, base);
  // The whole text must be used up, so trailing blanks fail. A second sign fails as well, because
  // from_chars takes none for an unsigned type.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  if (base == 16) {
    // Hexadecimal text gives the bit pattern: $FFFFFFFFFFFFFFFF is -1.
    Value = static_cast<int64_t>(neg ? 0 - mag : mag);
    return true;
  }
  if (neg) {
    // The negative range reaches one further than the positive, so a magnitude of 2^63 is allowed
    // here. Negating as unsigned avoids signed overflow for that value.
    if (mag > static_cast<uint64_t>(INT64_MAX) + 1) return false;
    Value = static_cast<int64_t>(0 - mag);
  } else {
    if (mag > static_cast<uint64_t>(INT64_MAX)) return false;
    Value = static_cast<int64_t>(mag);
  }
  return true;
}

bool TryStrToInt(const std::string& S, int32_t& Value) {
  int64_t v;
  if (!TryStrToInt64(S, v)) return false;
  std::string_view s = TrimmedView(S);
  // Searching for the marker is enough, because TryStrToInt64 has already accepted the text and
  // decimal text cannot contain one.
  bool hex = s.find('$') != std::string_view::npos || s.find("0x") != std::string_view::npos ||
             s.find("0X") != std::string_view::npos;
  // Hexadecimal text of up to 32 bits is taken as a bit pattern: $80000000 becomes the smallest
  // int32_t, while decimal 2147483648 fails the range check below.
  if (hex && v >= 0 && v <= 0xFFFFFFFFLL) {
    Value = static_cast<int32_t>(static_cast<uint32_t>(v));  // $FFFFFFFF is -1
    return true;
  }
  if (v < INT32_MIN || v > INT32_MAX) return false;
  Value = static_cast<int32_t>(v);
  return true;
}

int32_t StrToInt(const std::string& S) {
  int32_t v;
  if (!TryStrToInt(S, v)) throw EConvertError("'" + S + "' is not a valid integer value");
  return v;
}

int64_t StrToInt64(const std::string& S) {
  int64_t v;
  if (!TryStrToInt64(S, v)) throw EConvertError("'" + S + "' is not a valid integer value");
  return v;
}

int32_t StrToIntDef(const std::string& S, int32_t Default) {
  int32_t v;
  return TryStrToInt(S, v) ? v : Default;
}

// ---------------------------------------------------------------------------
// Floats and currency

std::string FloatToStr(double Value, const TFormatSettings& FS) { return FloatToStrF(Value, ffGeneral, 15, 0, FS); }

std::string FloatToStr(double Value) { return FloatToStr(Value, FormatSettings()); }

// Brings the text into one canonical form and leaves the rounding to from_chars, which does not
// depend on the locale: "1,5" with a ',' separator becomes "15e-1". Value is written only on
// success.
bool TryStrToFloat(const std::string& S, double& Value, const TFormatSettings& FS) {
  // With another decimal separator a '.' is no number (it could be a
  // thousands separator read wrongly).
  if (FS.DecimalSeparator != '.' && S.find('.') != std::string::npos) return false;
  TParsedNumber p;
  if (!ParseDecimalText(S, FS.DecimalSeparator, p)) return false;
  if (p.Digits.empty()) {
    // The sign survives, so "-0" gives negative zero.
    Value = p.Negative ? -0.0 : 0.0;
    return true;
  }
  // Digits starts with a nonzero digit, so the value is at least 10^401, far beyond the range of
  // double.
  if (p.Exp10 > 400) return false;  // overflow
  // With at most 40 digits the value is below 10^-760, far under the smallest double, and counts
  // as zero.
  if (p.Exp10 < -800) {
    Value = p.Negative ? -0.0 : 0.0;
    return true;
  }
  std::string canon = p.Digits + "e" + std::to_string(p.Exp10);
  double v = 0;
  auto r = std::from_chars(canon.data(), canon.data() + canon.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars reports overflow and underflow with the same code. With at most 40 digits an
    // overflow needs a positive exponent and an underflow a negative one, so the sign tells them
    // apart.
    if (p.Exp10 > 0) return false;
    v = 0;
  } else if (r.ec != std::errc()) {
    return false;
  }
  if (!std::isfinite(v)) return false;
  Value = p.Negative ? -v : v;
  return true;
}

bool TryStrToFloat(const std::string& S, double& Value) { return TryStrToFloat(S, Value, FormatSettings()); }

double StrToFloat(const std::string& S, const TFormatSettings& FS) {
  double v;
  if (!TryStrToFloat(S, v, FS)) throw EConvertError("'" + S + "' is not a valid floating point value");
  return v;
}

double StrToFloat(const std::string& S) { return StrToFloat(S, FormatSettings()); }

double StrToFloatDef(const std::string& S, double Default) {
  double v;
  return TryStrToFloat(S, v) ? v : Default;
}

std::string CurrToStr(Currency Value, const TFormatSettings& FS) { return CurrToStrF(Value, ffGeneral, 0, FS); }

std::string CurrToStr(Currency Value) { return CurrToStr(Value, FormatSettings()); }

// Works on decimal digits throughout and never goes through double. "12.5" gives digits 125 and
// shift 3, so the raw value is 125000. Value is written only on success.
bool TryStrToCurr(const std::string& S, Currency& Value, const TFormatSettings& FS) {
  if (FS.DecimalSeparator != '.' && S.find('.') != std::string::npos) return false;
  TParsedNumber p;
  if (!ParseDecimalText(S, FS.DecimalSeparator, p)) return false;
  // Exact decimal arithmetic: value * 10000, rounded half to even on the
  // digits that do not fit, as the binary conversion rounds.
  int64_t shift = p.Exp10 + 4;  // digits * 10^shift is the raw value
  if (p.Digits.empty()) {
    Value = Currency::FromRaw(0);
    return true;
  }
  // The sum is the number of digits in the raw value, and INT64_MAX has 19. This check also bounds
  // the zeros appended below.
  if (shift + static_cast<int64_t>(p.Digits.size()) > 19) return false;
  std::string whole = p.Digits;
  std::string rest;
  if (shift >= 0) {
    whole.append(static_cast<size_t>(shift), '0');
  } else {
    size_t cut = static_cast<size_t>(-shift);
    if (cut >= whole.size()) {
      // The value is smaller than one raw unit, so all digits belong to the rest, with zeros in
      // front to keep their places.
      rest = std::string(cut - whole.size(), '0') + whole;
      whole.clear();
    } else {
      rest = whole.substr(whole.size() - cut);
      whole.erase(whole.size() - cut);
    }
  }
  unsigned __int128 mag = 0;
  for (char c : whole) mag = mag * 10 + static_cast<unsigned>(c - '0');
  if (!rest.empty()) {
    // The first cut digit decides unless it is a 5 with only zeros after it; then the even
    // neighbour wins. 0.00015 is 1.5 raw units and becomes 2, while 0.00005 is 0.5 and becomes 0.
    bool above = rest[0] > '5';
    bool half = rest[0] == '5';
    if (half) {
      bool tail = false;
      for (size_t k = 1; k < rest.size(); ++k) tail |= rest[k] != '0';
      if (tail) above = true;
    }
    if (above || (half && !above && (mag & 1))) ++mag;
  }
  // Nineteen digits can exceed INT64_MAX, so the comparison is made in the wide type before
  // narrowing. A negative value may be one larger in magnitude.
  unsigned __int128 limit = static_cast<unsigned __int128>(INT64_MAX) + (p.Negative ? 1 : 0);
  if (mag > limit) return false;
  int64_t raw = p.Negative ? static_cast<int64_t>(0 - static_cast<uint64_t>(mag)) : static_cast<int64_t>(mag);
  Value = Currency::FromRaw(raw);
  return true;
}

bool TryStrToCurr(const std::string& S, Currency& Value) { return TryStrToCurr(S, Value, FormatSettings()); }

// ---------------------------------------------------------------------------
// Dates and times

std::string DateTimeToStr(TDateTime Value, const TFormatSettings& FS) { return FormatDateTime("c", Value, FS); }

std::string DateTimeToStr(TDateTime Value) { return DateTimeToStr(Value, FormatSettings()); }

std::string DateToStr(TDateTime Value, const TFormatSettings& FS) { return FormatDateTime("ddddd", Value, FS); }

std::string DateToStr(TDateTime Value) { return DateToStr(Value, FormatSettings()); }

std::string TimeToStr(TDateTime Value, const TFormatSettings& FS) { return FormatDateTime("tt", Value, FS); }

std::string TimeToStr(TDateTime Value) { return TimeToStr(Value, FormatSettings()); }

namespace {

// S as a whole read by one scan (blanks may follow); Value is set only on
// success.
bool ScanWhole(const std::string& S, const TFormatSettings& FS, TDateTime& Value,
               bool (*Scan)(TScanner&, const TFormatSettings&, TDateTime&)) {
  TScanner sc{S};
  TDateTime v;
  // The scan fills a local, so a failure here or trailing text below leaves the caller's Value
  // alone.
  if (!Scan(sc, FS, v)) return false;
  sc.SkipSpaces();
  if (!sc.AtEnd()) return false;
  Value = v;
  return true;
}

}  // namespace

bool TryStrToDate(const std::string& S, TDateTime& Value, const TFormatSettings& FS) {
  return ScanWhole(S, FS, Value, ScanDate);
}

bool TryStrToDate(const std::string& S, TDateTime& Value) { return TryStrToDate(S, Value, FormatSettings()); }

bool TryStrToTime(const std::string& S, TDateTime& Value, const TFormatSettings& FS) {
  return ScanWhole(S, FS, Value, ScanTime);
}

bool TryStrToTime(const std::string& S, TDateTime& Value) { return TryStrToTime(S, Value, FormatSettings()); }

bool TryStrToDateTime(const std::string& S, TDateTime& Value, const TFormatSettings& FS) {
  TScanner sc{S};
  TDateTime d = 0, t = 0;
  // The date is tried first. "10:30" fails there for want of a second number after the date
  // separator and is then read as a time.
  if (ScanDate(sc, FS, d)) {
    sc.SkipSpaces();
    // A date alone leaves t at 0. Once a date has been read, whatever follows must be a time.
    if (!sc.AtEnd() && !ScanTime(sc, FS, t)) return false;
  } else {
    // A time alone is a time on day 0.
    sc.Pos = 0;
    if (!ScanTime(sc, FS, t)) return false;
  }
  sc.SkipSpaces();
  if (!sc.AtEnd()) return false;
  Value = ComposeDateTime(d, t);
  return true;
}

bool TryStrToDateTime(const std::string& S, TDateTime& Value) { return TryStrToDateTime(S, Value, FormatSettings()); }

TDateTime StrToDateTime(const std::string& S, const TFormatSettings& FS) {
  TDateTime v;
  if (!TryStrToDateTime(S, v, FS)) throw EConvertError("'" + S + "' is not a valid date and time");
  return v;
}

TDateTime StrToDateTime(const std::string& S) { return StrToDateTime(S, FormatSettings()); }

TDateTime StrToDate(const std::string& S, const TFormatSettings& FS) {
  TDateTime v;
  if (!TryStrToDate(S, v, FS)) throw EConvertError("'" + S + "' is not a valid date");
  return v;
}

TDateTime StrToDate(const std::string& S) { return StrToDate(S, FormatSettings()); }

TDateTime StrToTime(const std::string& S, const TFormatSettings& FS) {
  TDateTime v;
  if (!TryStrToTime(S, v, FS)) throw EConvertError("'" + S + "' is not a valid time");
  return v;
}

TDateTime StrToTime(const std::string& S) { return StrToTime(S, FormatSettings()); }

// ---------------------------------------------------------------------------
// Booleans

std::string BoolToStr(bool B, bool UseBoolStrs) {
  if (UseBoolStrs) return B ? "True" : "False";
  // TryStrToBool reads both forms back, as it takes any nonzero number for true.
  return B ? "-1" : "0";
}

bool TryStrToBool(const std::string& S, bool& Value) {
  std::string_view s = TrimmedView(S);
  if (SameText(s, "True")) {
    Value = true;
    return true;
  }
  if (SameText(s, "False")) {
    Value = false;
    return true;
  }
  double d;
  // Fixed settings keep the result independent of the user's decimal separator; they are built
  // once, on the first call that gets this far.
  static const TFormatSettings fs = TFormatSettings::Invariant();
  if (TryStrToFloat(std::string(s), d, fs)) {
    Value = d != 0;
    return true;
  }
  return false;
}

bool StrToBool(const std::string& S) {
  bool b;
  if (!TryStrToBool(S, b)) throw EConvertError("'" + S + "' is not a valid boolean value");
  return b;
}
