#include "foundation/pvxtypes.h"

#include <cctype>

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

bool pvxSameIdentifier(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(A[i])) != std::tolower(static_cast<unsigned char>(B[i]))) return false;
  return true;
}
