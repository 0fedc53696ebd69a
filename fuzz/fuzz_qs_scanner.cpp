// Script source text from outside (scripts inside slice layout and cube
// files) under every scanner setting must be read token by token to its end
// without a crash, a hang or a read outside the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "rtl/exceptions.h"
#include "scripting/engine/qs_iparser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 2) return 0;
  uint8_t flags = Data[0];
  uint8_t variant = Data[1];
  std::string text(reinterpret_cast<const char*>(Data + 2), Size - 2);
  TqsParser p;
  p.SkipEOL = (flags & 1) != 0;
  p.SpecStrChar = (flags & 2) != 0;
  p.CaseSensitive = (flags & 4) != 0;
  p.SkipSpace = (flags & 8) != 0;
  if (flags & 16) p.SkipChar = "_";
  static const char* const hex[] = {"$", "0x", "&H", ""};
  p.HexSequence = hex[variant & 3];
  p.StringQuotes = (variant & 4) ? "\"" : "'";
  if (variant & 8) {
    p.CommentLine1 = "'";
    p.SetCommentBlock1("/*,*/");
    p.SetCommentBlock2("");
  }
  if (variant & 16) p.SetCommentBlock1("{");  // a broken setting: no closing delimiter
  p.AddKeyword("begin");
  p.AddKeyword("end");
  p.SetText(text);
  // Every round consumes at least one byte or stops.
  for (int guard = 0; guard <= static_cast<int>(text.size()) + 2; ++guard) {
    int32_t before = p.Position();
    try {
      if (!p.GetString().empty()) continue;
      if (!p.GetNumber().empty()) continue;
    } catch (const EConvertError&) {
      p.SetPosition(before + 1);
      continue;
    }
    if (!p.GetWord().empty()) continue;
    if (p.GetEOL()) continue;
    if (!p.GetChar().empty()) continue;
    if (p.Position() > p.Size()) break;
    (void)p.GetXYPosition();
    char c = p.Text()[static_cast<size_t>(p.Position() - 1)];
    if ((flags & 32) && (c == '<' || c == '[')) {
      p.SetPosition(p.Position() + 1);
      (void)p.GetTbString();
      continue;
    }
    p.SetPosition(p.Position() + 1);
  }
  (void)p.GetPlainPosition({static_cast<int32_t>(variant), static_cast<int32_t>(flags)});
  return 0;
}
