#include "rtl/locale_compare.h"

#include <unicode/ucasemap.h>
#include <unicode/ucol.h>
#include <unicode/uiter.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "rtl/allocbound.h"
#include "rtl/unicode.h"

namespace {

std::mutex gLocaleMutex;
std::string gLocaleName;  // guarded by gLocaleMutex
bool gLocaleSet = false;  // guarded by gLocaleMutex
std::atomic<uint64_t> gGeneration{1};

// "de_DE.UTF-8@euro" -> "de_DE"; the C and POSIX locales -> root.
std::string IcuLocaleId(const std::string& name) {
  std::string id = name.substr(0, name.find_first_of(".@"));
  if (id == "C" || id == "POSIX") id.clear();
  return id;
}

std::string LocaleFromEnvironment() {
  for (const char* var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  return "";
}

std::string CurrentLocaleId() {
  std::lock_guard<std::mutex> lock(gLocaleMutex);
  return gLocaleSet ? gLocaleName : IcuLocaleId(LocaleFromEnvironment());
}

// Collators and case maps are not thread-safe, so each thread keeps its
// own, opened on first use and reopened after the locale changes.
struct TThreadCollation {
  uint64_t Generation = 0;
  std::string Locale;
  UCollator* Coll[4] = {};
  UCaseMap* CaseMap = nullptr;
  bool CaseMapFailed = false;

  ~TThreadCollation() { Close(); }

  void Close() {
    for (UCollator*& c : Coll) {
      if (c) ucol_close(c);
      c = nullptr;
    }
    if (CaseMap) ucasemap_close(CaseMap);
    CaseMap = nullptr;
    CaseMapFailed = false;
  }

  void Refresh() {
    uint64_t g = gGeneration.load(std::memory_order_acquire);
    if (g == Generation) return;
    Close();
    Locale = CurrentLocaleId();
    Generation = g;
  }

  // Null only when ICU has no collation data at all.
  UCollator* Collator(TCollationStrength s) {
    Refresh();
    if (!Coll[s]) {
      UErrorCode st = U_ZERO_ERROR;
      UCollator* c = ucol_open(Locale.c_str(), &st);
      if (U_FAILURE(st)) {
        st = U_ZERO_ERROR;
        c = ucol_open("", &st);
        if (U_FAILURE(st)) return nullptr;
      }
      static const UCollationStrength kStrength[4] = {UCOL_PRIMARY, UCOL_SECONDARY, UCOL_TERTIARY, UCOL_IDENTICAL};
      ucol_setStrength(c, kStrength[s]);
      // Canonically equivalent texts (composed or decomposed accents) are equal.
      ucol_setAttribute(c, UCOL_NORMALIZATION_MODE, UCOL_ON, &st);
      Coll[s] = c;
    }
    return Coll[s];
  }

  UCaseMap* Case() {
    Refresh();
    if (!CaseMap && !CaseMapFailed) {
      UErrorCode st = U_ZERO_ERROR;
      CaseMap = ucasemap_open(Locale.c_str(), U_FOLD_CASE_DEFAULT, &st);
      if (U_FAILURE(st)) {
        CaseMap = nullptr;
        CaseMapFailed = true;
      }
    }
    return CaseMap;
  }
};

thread_local TThreadCollation tCollation;

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Iterators over the two UTF-8 texts of a comparison that end it early
// once the time bound of a script run has passed: the comparison of long
// texts in one ICU call then ends within the bound (ICU is not unwound by
// an exception; the caller raises after it returned). On the stop the
// first text ends and the second goes on a little: ICU then finds a
// difference at once, instead of comparing the further levels of all it
// has read.
struct TClockedIterator {
  UCharIterator Iter;  // first: ICU hands its address back
  UCharIteratorNext* Next = nullptr;
  UCharIteratorHasNext* HasNext = nullptr;
  bool* Stopped;
  bool First;
  uint32_t Steps = 0;
  uint32_t After = 0;  // characters given after the stop

  static TClockedIterator* Of(UCharIterator* AIter) { return reinterpret_cast<TClockedIterator*>(AIter); }

  static constexpr uint32_t kAfterStop = 1024;

  bool Ended() const { return *Stopped && (First || After > kAfterStop); }

  TClockedIterator(std::string_view S, bool* AStopped, bool AFirst) : Stopped(AStopped), First(AFirst) {
    uiter_setUTF8(&Iter, S.data(), static_cast<int32_t>(S.size()));
    Next = Iter.next;
    HasNext = Iter.hasNext;
    Iter.next = [](UCharIterator* I) -> UChar32 {
      TClockedIterator* c = Of(I);
      // The clock every 64K characters: a few nanoseconds each time.
      if (!*c->Stopped && (++c->Steps & 0xFFFF) == 0 && TTimeLimit::Due()) *c->Stopped = true;
      if (*c->Stopped && !c->First) ++c->After;
      return c->Ended() ? U_SENTINEL : c->Next(I);
    };
    Iter.hasNext = [](UCharIterator* I) -> UBool { return !Of(I)->Ended() && Of(I)->HasNext(I); };
  }
};

// Texts this long (both together) and not plain ASCII are compared
// through the clocked iterators; shorter ones in one call.
constexpr size_t kClockedBytes = size_t{1} << 20;
// What ICU's path for plain ASCII takes at most, per byte of both texts.
constexpr int64_t kAsciiNanosecondsPerByte = 4;

bool IsAscii(std::string_view S) {
  unsigned char high = 0;
  for (char c : S) high |= static_cast<unsigned char>(c);
  return high < 0x80;
}

int Collate(std::string_view a, std::string_view b, TCollationStrength s) {
  UCollator* c = tCollation.Collator(s);
  if (c) {
    UErrorCode st = U_ZERO_ERROR;
    UCollationResult r;
    // Plain ASCII takes ICU's fast path, 2-4 ns a byte without memory of
    // its own: two long texts are charged that time before the call, so
    // that it does not end far past the time bound. Other texts may take
    // its general path: about 100 ns and 8 bytes of collation elements a
    // character, for the whole length when the texts differ only in case
    // or accents; those bytes are counted before, and the time is looked
    // at while it runs.
    const size_t bytes = a.size() + b.size();
    if (bytes < kClockedBytes || (IsAscii(a) && IsAscii(b))) {
      if (bytes >= kClockedBytes) TTimeLimit::CheckAhead(kAsciiNanosecondsPerByte * static_cast<int64_t>(bytes));
      r = ucol_strcollUTF8(c, a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()), &st);
    } else {
      TVarAllocLimit::Check(8 * static_cast<int64_t>(bytes));
      bool stopped = false;
      TClockedIterator ia(a, &stopped, true), ib(b, &stopped, false);
      r = ucol_strcollIter(c, &ia.Iter, &ib.Iter, &st);
      // Due() held: Check raises.
      if (stopped) TTimeLimit::Check();
    }
    if (U_SUCCESS(st)) return static_cast<int>(r);
  }
  // Without collation data: byte order (case-less: ASCII case folded).
  return Sign(s <= csSecondary ? CompareText(a, b) : CompareStr(a, b));
}

using TCaseFunc = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

// Where the piece of a long text that starts at AFrom ends: where the bytes
// on both sides are ASCII letters, digits or blanks, so that no character's
// case context (a final sigma looks past case-ignorable characters only)
// reaches across the cut; else at the start of a character.
size_t CasePieceEnd(std::string_view s, size_t from) {
  constexpr size_t kPiece = size_t{1} << 20, kSearch = size_t{1} << 16;
  if (s.size() - from <= kPiece + kSearch) return s.size();
  auto plain = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x80 && (std::isalnum(u) != 0 || u == ' ' || u == '\t' || u == '\n' || u == '\r');
  };
  for (size_t p = from + kPiece; p < from + kPiece + kSearch; ++p)
    if (plain(s[p - 1]) && plain(s[p])) return p;
  size_t p = from + kPiece;
  while ((static_cast<unsigned char>(s[p]) & 0xC0) == 0x80) ++p;
  return p;
}

// Case mapping of a text of any length, piece by piece: between pieces the
// time bound of a script run is looked at, and a result that outgrows what
// was made for it is checked against the memory bound first.
std::string MapCase(std::string_view s, TCaseFunc f, std::string (*fallback)(std::string_view)) {
  if (s.empty()) return std::string();
  UCaseMap* cm = tCollation.Case();
  if (!cm) return fallback(s);
  std::string out;
  out.reserve(s.size());
  std::string piece;
  for (size_t from = 0; from < s.size();) {
    TTimeLimit::Check();
    const size_t to = CasePieceEnd(s, from);
    const std::string_view in = s.substr(from, to - from);
    piece.resize(in.size() + in.size() / 2 + 8);
    UErrorCode st = U_ZERO_ERROR;
    int32_t n =
        f(cm, piece.data(), static_cast<int32_t>(piece.size()), in.data(), static_cast<int32_t>(in.size()), &st);
    if (st == U_BUFFER_OVERFLOW_ERROR) {
      piece.assign(static_cast<size_t>(n), '\0');
      st = U_ZERO_ERROR;
      n = f(cm, piece.data(), n, in.data(), static_cast<int32_t>(in.size()), &st);
    }
    if (U_FAILURE(st)) return fallback(s);
    const size_t grown = out.size() + static_cast<size_t>(n);
    // The grown text and the value it becomes.
    if (grown > out.capacity()) TVarAllocLimit::Check(2 * static_cast<int64_t>(grown));
    out.append(piece.data(), static_cast<size_t>(n));
    from = to;
  }
  return out;
}

// The length difference, as the run-time library returns it, kept in range.
int LengthDifference(std::string_view a, std::string_view b) {
  ptrdiff_t d = static_cast<ptrdiff_t>(a.size()) - static_cast<ptrdiff_t>(b.size());
  return d < INT32_MIN ? INT32_MIN : (d > INT32_MAX ? INT32_MAX : static_cast<int>(d));
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

int AnsiCompareStr(std::string_view S1, std::string_view S2) { return Collate(S1, S2, csIdentical); }

int AnsiCompareText(std::string_view S1, std::string_view S2) { return Collate(S1, S2, csSecondary); }

bool AnsiSameStr(std::string_view S1, std::string_view S2) { return AnsiCompareStr(S1, S2) == 0; }

bool AnsiSameText(std::string_view S1, std::string_view S2) { return AnsiCompareText(S1, S2) == 0; }

std::string AnsiUpperCase(std::string_view S) { return MapCase(S, ucasemap_utf8ToUpper, UpperCase); }

std::string AnsiLowerCase(std::string_view S) { return MapCase(S, ucasemap_utf8ToLower, LowerCase); }

std::string CollationSortKey(std::string_view S, TCollationStrength Strength) {
  UCollator* c = tCollation.Collator(Strength);
  if (!c) return Strength <= csSecondary ? UpperCase(S) : std::string(S);
  std::u16string u = UTF8ToUTF16(S);
  std::string key(u.size() * 4 + 16, '\0');
  auto* src = reinterpret_cast<const UChar*>(u.data());
  int32_t n = ucol_getSortKey(c, src, static_cast<int32_t>(u.size()), reinterpret_cast<uint8_t*>(key.data()),
                              static_cast<int32_t>(key.size()));
  if (n > static_cast<int32_t>(key.size())) {
    key.assign(static_cast<size_t>(n), '\0');
    n = ucol_getSortKey(c, src, static_cast<int32_t>(u.size()), reinterpret_cast<uint8_t*>(key.data()), n);
  }
  // The key ends with a zero byte that carries no order.
  key.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
  return key;
}

void SetCollationLocale(const std::string& Name) {
  {
    std::lock_guard<std::mutex> lock(gLocaleMutex);
    gLocaleName = IcuLocaleId(Name);
    gLocaleSet = true;
  }
  gGeneration.fetch_add(1, std::memory_order_acq_rel);
}

std::string CollationLocale() { return CurrentLocaleId(); }

int CompareStr(std::string_view S1, std::string_view S2) {
  size_t n = S1.size() < S2.size() ? S1.size() : S2.size();
  for (size_t i = 0; i < n; ++i) {
    int a = static_cast<unsigned char>(S1[i]), b = static_cast<unsigned char>(S2[i]);
    if (a != b) return a - b;
  }
  return LengthDifference(S1, S2);
}

int CompareText(std::string_view S1, std::string_view S2) {
  size_t n = S1.size() < S2.size() ? S1.size() : S2.size();
  for (size_t i = 0; i < n; ++i) {
    int a = static_cast<unsigned char>(AsciiUpper(S1[i]));
    int b = static_cast<unsigned char>(AsciiUpper(S2[i]));
    if (a != b) return a - b;
  }
  return LengthDifference(S1, S2);
}

bool SameStr(std::string_view S1, std::string_view S2) { return S1 == S2; }

bool SameText(std::string_view S1, std::string_view S2) { return S1.size() == S2.size() && CompareText(S1, S2) == 0; }

std::string UpperCase(std::string_view S) {
  std::string r(S);
  for (char& c : r) c = AsciiUpper(c);
  return r;
}

std::string LowerCase(std::string_view S) {
  std::string r(S);
  for (char& c : r) c = AsciiLower(c);
  return r;
}
