// Comparison and case mapping of UTF-8 text. The Ansi* routines follow the
// collation and case rules of the process locale (through ICU); the plain
// ones (CompareStr, CompareText, UpperCase, LowerCase) work on bytes and
// ASCII letters only, as the run-time library's do.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum TCollationStrength : uint8_t {
  csPrimary,    // base letters only
  csSecondary,  // plus accents: what case-less comparison uses
  csTertiary,   // plus case
  csIdentical,  // plus code points: what case-sensitive comparison uses
};

// Locale-aware, case-sensitive: zero only for canonically equal texts.
int AnsiCompareStr(std::string_view S1, std::string_view S2);
// Locale-aware without regard to case (accents still count).
int AnsiCompareText(std::string_view S1, std::string_view S2);
bool AnsiSameStr(std::string_view S1, std::string_view S2);
bool AnsiSameText(std::string_view S1, std::string_view S2);
std::string AnsiUpperCase(std::string_view S);
std::string AnsiLowerCase(std::string_view S);

// The collation sort key of S at a strength: byte-wise comparison of two
// keys orders the texts as the comparison at that strength does, and equal
// keys mean equal texts. csIdentical matches AnsiCompareStr, csSecondary
// AnsiCompareText, so dictionaries can hash consistently with them.
std::string CollationSortKey(std::string_view S, TCollationStrength Strength);

// The locale whose rules the Ansi* routines use: by default the process
// locale from the environment (LC_ALL, LC_COLLATE, LANG); "" or "C" is the
// language-neutral root order. Every thread picks up a change.
void SetCollationLocale(const std::string& Name);
std::string CollationLocale();

// Byte-wise: the difference of the first differing bytes, else of lengths.
int CompareStr(std::string_view S1, std::string_view S2);
// As CompareStr after mapping ASCII a-z to A-Z.
int CompareText(std::string_view S1, std::string_view S2);
bool SameStr(std::string_view S1, std::string_view S2);
bool SameText(std::string_view S1, std::string_view S2);
std::string UpperCase(std::string_view S);  // ASCII letters only
std::string LowerCase(std::string_view S);  // ASCII letters only
