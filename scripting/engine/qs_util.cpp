#include "scripting/engine/qs_util.h"

#include <climits>

#include "rtl/exceptions.h"

std::string qsUpperCase(std::string_view S) {
  std::string r(S);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

std::string qsLowerCase(std::string_view S) {
  std::string r(S);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

static inline unsigned char FoldUpper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

int qsCompareText(std::string_view A, std::string_view B) {
  size_t n = A.size() < B.size() ? A.size() : B.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char a = FoldUpper(static_cast<unsigned char>(A[i]));
    unsigned char b = FoldUpper(static_cast<unsigned char>(B[i]));
    if (a != b) return a < b ? -1 : 1;
  }
  if (A.size() == B.size()) return 0;
  return A.size() < B.size() ? -1 : 1;
}

bool qsSameText(std::string_view A, std::string_view B) {
  return A.size() == B.size() && qsCompareText(A, B) == 0;
}

std::string qsTrim(std::string_view S) {
  size_t b = 0, e = S.size();
  while (b < e && static_cast<unsigned char>(S[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(S[e - 1]) <= 32) --e;
  return std::string(S.substr(b, e - b));
}

bool qsTryStrToInt64(const std::string& S, int64_t& Value) {
  size_t i = 0, n = S.size();
  while (i < n && (S[i] == ' ' || S[i] == '\t')) ++i;
  bool neg = false;
  if (i < n && (S[i] == '+' || S[i] == '-')) {
    neg = S[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < n && S[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < n && S[i] == '0' && (S[i + 1] == 'x' || S[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= n) return false;
  uint64_t acc = 0;
  const uint64_t limit = base == 16 ? UINT64_MAX : static_cast<uint64_t>(INT64_MAX) + (neg ? 1 : 0);
  for (; i < n; ++i) {
    char c = S[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    if (acc > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return false;
    acc = acc * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  // Hexadecimal texts may spell the two's complement bit pattern.
  int64_t v = static_cast<int64_t>(acc);
  Value = neg ? static_cast<int64_t>(0 - acc) : v;
  return true;
}

int64_t qsStrToInt64(const std::string& S) {
  int64_t v;
  if (!qsTryStrToInt64(S, v)) throw EConvertError("'" + S + "' is not a valid integer value");
  return v;
}

int32_t qsStrToInt(const std::string& S) {
  int64_t v;
  bool ok = qsTryStrToInt64(S, v);
  if (ok) {
    // A hexadecimal text may spell the 32-bit pattern of a negative number.
    bool hex = S.find('$') != std::string::npos || S.find("0x") != std::string::npos ||
               S.find("0X") != std::string::npos;
    if (hex && v > INT32_MAX && v <= static_cast<int64_t>(UINT32_MAX)) return static_cast<int32_t>(static_cast<uint32_t>(v));
    if (v < INT32_MIN || v > INT32_MAX) ok = false;
  }
  if (!ok) throw EConvertError("'" + S + "' is not a valid integer value");
  return static_cast<int32_t>(v);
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
      if (p >= n) r.emplace_back();
    }
  }
  return r;
}
