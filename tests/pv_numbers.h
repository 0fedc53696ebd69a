// Number texts as people write them, judged from outside the program: the
// C library's 15 significant digits, and the count of significant digits
// in any number a text holds.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace pvtest {

// The C library's "%.15g" of AValue with the exponent written as the
// run-time library writes it ("1E15", "1.5E-7"): the outside truth of a
// float's general text with a "." separator.
inline std::string Normalized15g(double AValue) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", AValue);
  std::string s(buf);
  const size_t e = s.find('e');
  if (e == std::string::npos) return s;
  const int exponent = std::atoi(s.c_str() + e + 1);
  return s.substr(0, e) + "E" + std::to_string(exponent);
}

// The significant digits of each number in AText: from the first digit
// that is not 0 to the last that is not 0, an integer part's trailing
// zeros left out. A run of digits with at most one decimal separator
// (ASeparator) counts as one number; an exponent starts a new one.
inline std::vector<int> SignificantDigits(std::string_view AText, char ASeparator = '.') {
  std::vector<int> out;
  size_t i = 0;
  while (i < AText.size()) {
    if (AText[i] < '0' || AText[i] > '9') {
      ++i;
      continue;
    }
    std::string digits;
    bool separator = false;
    for (; i < AText.size(); ++i) {
      const char c = AText[i];
      if (c >= '0' && c <= '9')
        digits += c;
      else if (c == ASeparator && !separator && i + 1 < AText.size() && AText[i + 1] >= '0' && AText[i + 1] <= '9')
        separator = true;
      else
        break;
    }
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) {
      out.push_back(0);
      continue;
    }
    const size_t last = digits.find_last_not_of('0');
    out.push_back(static_cast<int>(last - first + 1));
  }
  return out;
}

// The most significant digits of any number in AText.
inline int MostSignificantDigits(std::string_view AText, char ASeparator = '.') {
  int most = 0;
  for (int n : SignificantDigits(AText, ASeparator)) most = n > most ? n : most;
  return most;
}

}  // namespace pvtest
