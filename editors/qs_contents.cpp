/*
 * Looks up texts and cuts declarations into the short forms that the script trees show and insert.
 */
#include "editors/qs_contents.h"

#include <algorithm>

#include "foundation/pvxres.h"

std::string pvxTextOr(const std::string& AName, const std::string& ADefault) {
  return pvxResources()->Exists(AName) ? pvxResources()->Get(AName) : ADefault;
}

std::string qsDeclarationTail(const std::string& AText) {
  const size_t blank = AText.find(' ');
  // A text without a blank has no tail and gives an empty string.
  std::string tail = blank == std::string::npos ? std::string() : AText.substr(blank + 1);
  if (tail.size() > 255) tail.resize(255);
  return tail;
}

std::string qsCallTemplate(const std::string& S) {
  const size_t open = S.find('(');
  // "Copy(s: String; i, n: Integer)" has two separators, so c is 3 and two commas go between the
  // brackets; a single parameter gives c 1 and no comma.
  const auto seps = std::count_if(S.begin(), S.end(), [](char c) { return c == ',' || c == ';'; });
  const auto c = (open != std::string::npos ? 1 : 0) + seps;
  if (c == 0) {
    const size_t colon = S.find(':');
    return colon == std::string::npos ? std::string() : S.substr(0, colon);
  }
  if (open == std::string::npos) return std::string(static_cast<size_t>(c - 1), ',') + ")";
  return S.substr(0, open + 1) + std::string(static_cast<size_t>(c - 1), ',') + ")";
}
