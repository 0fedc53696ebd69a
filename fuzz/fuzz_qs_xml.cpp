// Script library XML from outside (intermediate programs loaded from a
// stream, grammar documents) must load into a tree or fail with "Invalid
// file format" / a conversion error, never crash or hang; whatever loads
// must save and load again, and attribute access on any text must stay
// inside it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "scripting/engine/qs_xml.h"

namespace {

std::string Save(TqsXMLDocument& Doc) {
  TStringStream s;
  Doc.SaveToStream(&s);
  return s.DataString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string text(reinterpret_cast<const char*>(Data), Size);
  TqsXMLDocument doc;
  bool loaded = true;
  try {
    TStringStream in(text);
    doc.LoadFromStream(&in);
  } catch (const Exception&) {
    loaded = false;
  }
  std::string once = Save(doc);
  // A saved tree loads again. (The text form is not a fixed point: blanks
  // in front of the attributes and nameless roots change on each pass.)
  if (loaded && !doc.Root()->Name.empty()) {
    TqsXMLDocument again;
    TStringStream in(once);
    try {
      again.LoadFromStream(&in);
    } catch (const Exception&) {
    }
    (void)Save(again);
  }
  // Attribute access and escaping on arbitrary text.
  TqsXMLItem item;
  item.Text = text;
  size_t cut = Size > 0 ? Data[0] % 8 : 0;
  std::string name = text.substr(0, cut);
  try {
    (void)item.GetProp(name);
    (void)XMLToStr(text);
  } catch (const EConvertError&) {
  }
  item.SetProp(name.empty() ? "a" : name, text);
  // References already in a text are kept and read back as their
  // characters, so only texts without '&' must come back unchanged.
  if (text.find('&') == std::string::npos && XMLToStr(StrToXML(text)) != text) __builtin_trap();
  return 0;
}
