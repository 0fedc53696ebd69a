#include "rtl/unicode.h"

#include <cstdint>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at S[i]; advances i past what was consumed. An
// ill-formed sequence consumes its maximal valid prefix (at least one byte)
// and yields U+FFFD, so one bad byte never swallows the text after it.
char32_t DecodeUTF8(std::string_view S, size_t& i) {
  const auto b0 = static_cast<uint8_t>(S[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int need;
  char32_t cp;
  uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0)
      lo = 0xA0;  // overlong
    else if (b0 == 0xED)
      hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0)
      lo = 0x90;  // overlong
    else if (b0 == 0xF4)
      hi = 0x8F;  // above U+10FFFF
  } else {
    ++i;
    return kReplacement;
  }
  ++i;
  for (int k = 0; k < need; ++k) {
    if (i >= S.size()) return kReplacement;
    const auto b = static_cast<uint8_t>(S[i]);
    const uint8_t l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
    if (b < l || b > h) return kReplacement;
    cp = (cp << 6) | (b & 0x3F);
    ++i;
  }
  return cp;
}

}  // namespace

void AppendUTF8(std::string& Dest, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    Dest.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    Dest.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    Dest.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    Dest.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    Dest.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    Dest.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    Dest.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    Dest.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    Dest.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    Dest.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::u16string UTF8ToUTF16(std::string_view S) {
  std::u16string r;
  r.reserve(S.size());
  size_t i = 0;
  while (i < S.size()) {
    const auto b = static_cast<uint8_t>(S[i]);
    if (b < 0x80) {  // ASCII run without the decoder
      r.push_back(b);
      ++i;
      continue;
    }
    char32_t cp = DecodeUTF8(S, i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      r.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      r.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      r.push_back(static_cast<char16_t>(cp));
    }
  }
  return r;
}

std::string UTF16ToUTF8(std::u16string_view S) {
  std::string r;
  r.reserve(S.size());
  for (size_t i = 0; i < S.size(); ++i) {
    char32_t c = S[i];
    if (c < 0x80) {
      r.push_back(static_cast<char>(c));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < S.size() && S[i + 1] >= 0xDC00 && S[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (S[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;  // lone surrogate
    }
    AppendUTF8(r, c);
  }
  return r;
}

bool IsValidUTF8(std::string_view S) {
  size_t i = 0;
  while (i < S.size()) {
    if (static_cast<uint8_t>(S[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t start = i;
    const char32_t cp = DecodeUTF8(S, i);
    // A genuine U+FFFD in the input is EF BF BD; anything else decoding to it
    // was ill-formed.
    if (cp == kReplacement && S.substr(start, i - start) != "\xEF\xBF\xBD") return false;
  }
  return true;
}
