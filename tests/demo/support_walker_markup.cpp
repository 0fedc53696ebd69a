/*
 * Reads a stream in pieces and finds attributes in one tag's text by scanning characters; values
 * are returned as views into that text.
 */
#include "tests/demo/support_walker_markup.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>

namespace walk {

void ReadPieces(FILE* AIn, const std::function<void(std::string_view)>& AEach) {
  std::string piece(size_t{4} << 20, '\0');
  for (;;) {
    // Reads the descriptor directly, bypassing AIn's own buffer; the next read overwrites the
    // piece handed to AEach.
    const ssize_t n = ::read(::fileno(AIn), piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    AEach({piece.data(), static_cast<size_t>(n)});
  }
}

std::optional<std::string_view> AttributeValue(std::string_view ATag, std::string_view AName) {
  for (size_t at = ATag.find(AName); at != std::string_view::npos; at = ATag.find(AName, at + 1)) {
    // For r in the text c r="A1", at is 2, q is 4 and e is 7, giving the two characters from 5.
    const size_t q = at + AName.size() + 1;
    if (at > 0 && std::isspace(static_cast<unsigned char>(ATag[at - 1])) && q < ATag.size() && ATag[q - 1] == '=' &&
        (ATag[q] == '"' || ATag[q] == '\'')) {
      const size_t e = ATag.find(ATag[q], q + 1);
      // An unclosed quote gives an empty value, not nullopt.
      return ATag.substr(q + 1, e == std::string_view::npos ? 0 : e - q - 1);
    }
  }
  return std::nullopt;
}

int32_t AttributeCount(std::string_view ATag) {
  int32_t n = 0;
  for (size_t i = 0; i < ATag.size(); ++i) {
    if (ATag[i] == '"' || ATag[i] == '\'') {
      // Jumps to the closing quote, so an "=" inside a value is not counted.
      i = ATag.find(ATag[i], i + 1);
      if (i == std::string_view::npos) break;
    } else if (ATag[i] == '=') {
      size_t s = i;
      while (s > 0 && !std::isspace(static_cast<unsigned char>(ATag[s - 1]))) --s;
      const std::string_view name = ATag.substr(s, i - s);
      n += name != "xmlns" && name.substr(0, 6) != "xmlns:";
    }
  }
  return n;
}

}  // namespace walk
