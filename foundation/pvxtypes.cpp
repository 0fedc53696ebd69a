/*
 * Splits comma-separated name lists and compares identifiers ignoring case.
 */
#include "foundation/pvxtypes.h"

#include <cctype>

#include "rtl/locale_compare.h"

// Whitespace is dropped even inside names, and empty pieces are skipped: "a, ,b c" gives a and bc.
std::vector<std::string> pvxSplitEnumNames(const char* List) {
  std::vector<std::string> names;
  std::string cur;
  auto flush = [&] {
    if (!cur.empty()) names.push_back(cur);
    cur.clear();
  };
  for (const char* p = List; *p != '\0'; ++p) {
    if (*p == ',')
      flush();
    else if (!std::isspace(static_cast<unsigned char>(*p)))
      cur += *p;
  }
  flush();
  return names;
}

bool pvxSameIdentifier(std::string_view A, std::string_view B) { return SameText(A, B); }
