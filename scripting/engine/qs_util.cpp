/*
 * Wraps the run-time library's ASCII text helpers under the script library's own names and adds an
 * integer reader that refuses leading line breaks and a splitter for comma text. The three integer
 * readers share one check, LeadsWithLineBreak; two of them raise EConvertError and the third
 * answers false. No state is kept between calls.
 */
#include "scripting/engine/qs_util.h"

#include "rtl/exceptions.h"
#include "rtl/locale_compare.h"
#include "rtl/sysutils.h"

// The case and trimming helpers are the run-time library's ASCII ones.
std::string qsUpperCase(std::string_view S) { return UpperCase(S); }

std::string qsLowerCase(std::string_view S) { return LowerCase(S); }

int qsCompareText(std::string_view A, std::string_view B) { return CompareText(A, B); }

bool qsSameText(std::string_view A, std::string_view B) { return SameText(A, B); }

std::string qsTrim(std::string_view S) { return std::string(TrimmedView(S)); }

// The run-time library's integer reader also skips leading line breaks;
// script texts allow only spaces and tabs before a number.
static bool LeadsWithLineBreak(const std::string& S) {
  // Only the first character after the spaces and tabs decides: " \n5" is refused here, while a
  // text of blanks alone goes on to the library's reader.
  size_t i = S.find_first_not_of(" \t");
  return i != std::string::npos && (S[i] == '\r' || S[i] == '\n');
}

bool qsTryStrToInt64(const std::string& S, int64_t& Value) { return !LeadsWithLineBreak(S) && TryStrToInt64(S, Value); }

int64_t qsStrToInt64(const std::string& S) {
  int64_t v;
  if (!qsTryStrToInt64(S, v)) throw EConvertError("'" + S + "' is not a valid integer value");
  return v;
}

int32_t qsStrToInt(const std::string& S) {
  int32_t v;
  if (LeadsWithLineBreak(S) || !TryStrToInt(S, v)) throw EConvertError("'" + S + "' is not a valid integer value");
  return v;
}

std::vector<std::string> qsSplitCommaText(const std::string& S) {
  std::vector<std::string> r;
  size_t p = 0, n = S.size();
  auto skipBlanks = [&] {
    while (p < n && static_cast<unsigned char>(S[p]) <= 32) ++p;
  };
  skipBlanks();
  while (p < n) {
    std::string item;
    if (S[p] == '"') {
      ++p;
      while (p < n) {
        if (S[p] == '"') {
          if (p + 1 < n && S[p + 1] == '"') {
            item += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += S[p++];
      }
    } else {
      while (p < n && S[p] != ',' && static_cast<unsigned char>(S[p]) > 32) item += S[p++];
    }
    r.push_back(item);
    skipBlanks();
    if (p < n && S[p] == ',') {
      ++p;
      skipBlanks();
      // A comma at the very end still opens an item, so "a," gives "a" and an empty text, while
      // "a" gives one item.
      if (p >= n) r.emplace_back();
    }
  }
  return r;
}
