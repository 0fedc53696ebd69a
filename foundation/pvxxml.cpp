#include "foundation/pvxxml.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>

#include "rtl/locale_compare.h"
#include "rtl/sysutils.h"
#include "rtl/unicode.h"

namespace {

inline char UpAscii(char C) { return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 32) : C; }

// Case-insensitive search of Needle in Hay from From on.
size_t FindNoCase(std::string_view Hay, std::string_view Needle, size_t From = 0) {
  if (Needle.empty()) return From <= Hay.size() ? From : std::string_view::npos;
  if (Hay.size() < Needle.size()) return std::string_view::npos;
  for (size_t i = From; i + Needle.size() <= Hay.size(); ++i) {
    size_t k = 0;
    while (k < Needle.size() && UpAscii(Hay[i + k]) == UpAscii(Needle[k])) ++k;
    if (k == Needle.size()) return i;
  }
  return std::string_view::npos;
}

}  // namespace

// ---------------------------------------------------------------- escaping

std::string pvStrToXML(std::string_view S) {
  std::string out;
  out.reserve(S.size() + 8);
  for (size_t i = 0; i < S.size(); ++i) {
    const char c = S[i];
    switch (c) {
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      case '"': out += "&#34;"; break;
      case '&':
        // An already escaped double quote keeps its meaning.
        if (S.substr(i + 1, 5) == "quot;") {
          out += "&#34;";
          i += 5;
        } else {
          out += "&#38;";
        }
        break;
      case '<': out += "&#60;"; break;
      case '>': out += "&#62;"; break;
      default: out += c; break;
    }
  }
  return out;
}

std::string pvXMLToStr(std::string_view S) {
  if (S.find('&') == std::string_view::npos) return std::string(S);
  std::string out;
  out.reserve(S.size());
  size_t i = 0;
  const size_t n = S.size();
  while (i < n) {
    const char c = S[i];
    if (c != '&' || i + 1 >= n) {
      out += c;
      ++i;
      continue;
    }
    if (i + 3 < n && S[i + 1] == '#') {
      const size_t semi = S.find(';', i + 3);
      if (semi == std::string_view::npos) {
        // Not a reference: keep the ampersand as it stands.
        out += c;
        ++i;
        continue;
      }
      std::string_view digits = S.substr(i + 2, semi - i - 2);
      uint64_t code = 0;
      int base = 10;
      if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
        base = 16;
        digits.remove_prefix(1);
      }
      auto res = std::from_chars(digits.data(), digits.data() + digits.size(), code, base);
      if (digits.empty() || res.ec != std::errc() || res.ptr != digits.data() + digits.size())
        throw EConvertError("\"" + std::string(S.substr(i + 2, semi - i - 2)) + "\" is an invalid integer");
      if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        throw EConvertError("Invalid character reference &#" + std::string(S.substr(i + 2, semi - i - 2)) + ";");
      AppendUTF8(out, static_cast<char32_t>(code));
      i = semi + 1;
      continue;
    }
    std::string_view rest = S.substr(i + 1);
    if (rest.starts_with("quot;")) {
      out += '"';
      i += 6;
    } else if (rest.starts_with("amp;")) {
      out += '&';
      i += 5;
    } else if (rest.starts_with("lt;")) {
      out += '<';
      i += 4;
    } else if (rest.starts_with("gt;")) {
      out += '>';
      i += 4;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// ------------------------------------------------------------- TpvxXMLItem

TpvxXMLItem::~TpvxXMLItem() {
  Clear();
  if (FParent != nullptr) FParent->DetachChild(this);
}

const std::string& TpvxXMLItem::EmptyText() {
  static const std::string empty;
  return empty;
}

void TpvxXMLItem::SetValue(std::string Value) {
  if (Value.empty())
    FValue.reset();
  else if (FValue)
    *FValue = std::move(Value);
  else
    FValue = std::make_unique<std::string>(std::move(Value));
}

std::vector<TpvxXMLItem*>& TpvxXMLItem::OwnItems() {
  if (!FItems) FItems = std::make_unique<std::vector<TpvxXMLItem*>>();
  return *FItems;
}

void TpvxXMLItem::DetachChild(TpvxXMLItem* Item) {
  // Children leave from the end most often (Clear, moves to the end).
  std::vector<TpvxXMLItem*>& items = OwnItems();
  for (size_t i = items.size(); i-- > 0;) {
    if (items[i] == Item) {
      items.erase(items.begin() + static_cast<ptrdiff_t>(i));
      break;
    }
  }
  Item->FParent = nullptr;
}

void TpvxXMLItem::Clear() {
  // Children go first to last; their subtrees are taken apart without
  // recursion, however deep they are.
  std::vector<TpvxXMLItem*> work;
  if (FItems) work.swap(*FItems);
  FItems.reset();
  for (size_t i = 0; i < work.size(); ++i) {
    TpvxXMLItem* item = work[i];
    if (item->FItems) work.insert(work.end(), item->FItems->begin(), item->FItems->end());
    item->FItems.reset();
    item->FParent = nullptr;
    delete item;
  }
  if (FUnloadable) FLoaded = false;
}

TpvxXMLItem* TpvxXMLItem::Add() {
  auto* item = new TpvxXMLItem();
  item->FParent = this;
  OwnItems().push_back(item);
  return item;
}

TpvxXMLItem* TpvxXMLItem::Add(const std::string& AName) {
  TpvxXMLItem* item = Add();
  item->FName = AName;
  return item;
}

void TpvxXMLItem::AddItem(TpvxXMLItem* Item) {
  if (Item == nullptr) return;
  // An item never becomes its own descendant.
  for (TpvxXMLItem* p = this; p != nullptr; p = p->FParent)
    if (p == Item) throw EInvalidOperation("An XML item cannot contain itself");
  if (Item->FParent != nullptr) Item->FParent->DetachChild(Item);
  Item->FParent = this;
  OwnItems().push_back(Item);
}

void TpvxXMLItem::InsertItem(int Index, TpvxXMLItem* Item) {
  AddItem(Item);
  std::vector<TpvxXMLItem*>& items = OwnItems();
  if (Index < 0 || Index >= static_cast<int>(items.size()))
    throw EListError("List index (" + std::to_string(Index) + ") out of bounds");
  items.pop_back();
  items.insert(items.begin() + Index, Item);
}

int TpvxXMLItem::Find(std::string_view AName) const {
  const int n = GetCount();
  for (int i = 0; i < n; ++i)
    if (SameText((*FItems)[static_cast<size_t>(i)]->FName, AName)) return i;
  return -1;
}

TpvxXMLItem* TpvxXMLItem::FindItem(const std::string& AName) {
  const int i = Find(AName);
  return i >= 0 ? (*FItems)[static_cast<size_t>(i)] : Add(AName);
}

int TpvxXMLItem::IndexOf(const TpvxXMLItem* Item) const {
  const int n = GetCount();
  for (int i = 0; i < n; ++i)
    if ((*FItems)[static_cast<size_t>(i)] == Item) return i;
  return -1;
}

TpvxXMLItem* TpvxXMLItem::GetItems(int Index) const {
  if (Index < 0 || Index >= GetCount()) throw EListError("List index (" + std::to_string(Index) + ") out of bounds");
  return (*FItems)[static_cast<size_t>(Index)];
}

TpvxXMLItem* TpvxXMLItem::Root() {
  TpvxXMLItem* p = this;
  while (p->FParent != nullptr) p = p->FParent;
  return p;
}

void TpvxXMLItem::SetOffset(int64_t Value) {
  FHiOffset = static_cast<uint8_t>(static_cast<uint64_t>(Value) >> 32);
  FLoOffset = static_cast<uint32_t>(static_cast<uint64_t>(Value) & 0xFFFFFFFFu);
}

size_t TpvxXMLItem::FindKey(std::string_view AName) const {
  // The key is: blank, name, equals sign, double quote, in " " + FText.
  const std::string_view text(FText);
  size_t from = 0;
  while (true) {
    size_t p = FindNoCase(text, AName, from);
    if (p == std::string_view::npos) return p;
    const bool blankBefore = p == 0 || text[p - 1] == ' ';
    const size_t after = p + AName.size();
    if (blankBefore && after + 1 < text.size() + 1 && text.substr(after, 2) == "=\"") return p;
    from = p + 1;
  }
}

std::string TpvxXMLItem::GetProp(std::string_view AName) const {
  const size_t p = FindKey(AName);
  if (p == std::string::npos) return {};
  const size_t start = p + AName.size() + 2;
  const size_t end = FText.find('"', start);
  if (end == std::string::npos) return {};
  return pvXMLToStr(std::string_view(FText).substr(start, end - start));
}

bool TpvxXMLItem::PropExists(std::string_view AName) const { return FindKey(AName) != std::string::npos; }

void TpvxXMLItem::SetProp(std::string_view AName, std::string_view AValue) {
  std::string pair;
  pair.reserve(AName.size() + AValue.size() + 4);
  pair.append(AName).append("=\"").append(pvStrToXML(AValue)).append("\"");
  size_t p = FindKey(AName);
  if (p != std::string::npos) {
    const size_t q = FText.find('"', p + AName.size() + 2);
    const size_t end = q == std::string::npos ? FText.size() : q + 1;
    FText.erase(p, end - p);
  } else {
    p = FText.size();
  }
  if (p > 0 && FText[p - 1] != ' ') pair.insert(pair.begin(), ' ');
  FText.insert(p, pair);
}

void TpvxXMLItem::DeleteProp(std::string_view AName) {
  const size_t p = FindKey(AName);
  if (p == std::string::npos) return;
  SetProp(AName, {});
  // The pair is now name="" at p (SetProp keeps its place); drop it and the
  // blank that follows it.
  const size_t len = AName.size() + 3;
  FText.erase(p, std::min(len + 1, FText.size() - p));
}

// ----------------------------------------------------------- TpvxXMLReader

TpvxXMLReader::TpvxXMLReader(TStream* Stream) : FStream(Stream) {
  FSize = Stream->Size();
  FPosition = Stream->Position();
  FStart = FPosition;
}

TpvxXMLReader::~TpvxXMLReader() {
  try {
    FStream->SetPosition(FPosition);
  } catch (...) {
  }
}

void TpvxXMLReader::SetPosition(int64_t Value) {
  FStream->SetPosition(Value);
  FPosition = Value;
  FBufPos = FBufEnd = 0;
}

void TpvxXMLReader::RaiseException() { throw TpvxInvalidXMLException(); }

bool TpvxXMLReader::ReadByte(uint8_t& B) {
  if (FBufPos >= FBufEnd) {
    if (FPosition >= FSize) return false;
    const int64_t want = std::min<int64_t>(sizeof(FBuffer), FSize - FPosition);
    const int64_t got = FStream->Read(FBuffer, want);
    if (got <= 0) return false;
    FBufPos = 0;
    FBufEnd = static_cast<int32_t>(got);
  }
  B = FBuffer[FBufPos++];
  ++FPosition;
  return true;
}

namespace {

// Bytes up to 32 off both ends, in place: a long text is not copied.
void TrimInPlace(std::string& S) {
  size_t e = S.size();
  while (e > 0 && static_cast<uint8_t>(S[e - 1]) <= 32) --e;
  size_t b = 0;
  while (b < e && static_cast<uint8_t>(S[b]) <= 32) ++b;
  S.erase(e);
  S.erase(0, b);
}

// The heap block of a string, or 0 for a text kept inside the object.
int64_t HeapBytes(const std::string& S) {
  return S.capacity() > std::string().capacity() ? static_cast<int64_t>(S.capacity()) + 1 : 0;
}

// A heap block's overhead.
constexpr int64_t kBlockBytes = 16;

// An item as the reader counts it: the object, its heap block's overhead
// and its place in the parent's list (which may have grown to twice its
// length), and its texts.
int64_t ItemBytes(const TpvxXMLItem* AItem) {
  return static_cast<int64_t>(sizeof(TpvxXMLItem) + kBlockBytes + 2 * sizeof(void*)) + HeapBytes(AItem->Name()) +
         HeapBytes(AItem->Text());
}

// The list an item makes for its first child, and the text an item makes
// for a value.
constexpr int64_t kListBytes = static_cast<int64_t>(sizeof(std::vector<TpvxXMLItem*>)) + kBlockBytes;
int64_t ValueBytes(const std::string& AValue) {
  return AValue.empty() ? 0 : static_cast<int64_t>(sizeof(std::string)) + kBlockBytes + HeapBytes(AValue);
}

}  // namespace

void TpvxXMLReader::Gather(std::string& S, const char* P, size_t N) {
  const size_t need = S.size() + N;
  if (need > S.capacity()) {
    const size_t grown = std::max(need, S.capacity() * 2);
    // While the text moves, its old block and the new one are both held.
    const int64_t peak = FHeld + static_cast<int64_t>(FPendingText.capacity() + FTag.capacity() + FTagName.capacity() +
                                                      FTagAttrs.capacity() + grown);
    const int64_t limit = Limit();
    if (peak > limit) throw TpvxXMLTooLargeException(limit);
    S.reserve(grown);
  }
  S.append(P, N);
}

void TpvxXMLReader::Hold(int64_t ABytes) {
  FHeld += ABytes;
  const int64_t limit = Limit();
  if (FHeld > limit) throw TpvxXMLTooLargeException(limit);
}

TpvxXMLReader::TTagEnd TpvxXMLReader::ReadTag(bool AKeepText) {
  enum { sText, sTag, sComment } state = sText;
  int dashes = 0;
  FTag.clear();
  // Appends the buffered bytes up to the first stop byte to Out in one piece.
  auto takeRun = [this](std::string& Out, auto IsStop) {
    const uint8_t* p = FBuffer + FBufPos;
    const uint8_t* end = FBuffer + FBufEnd;
    const uint8_t* q = p;
    while (q < end && !IsStop(*q)) ++q;
    if (q > p) {
      Gather(Out, reinterpret_cast<const char*>(p), static_cast<size_t>(q - p));
      FPosition += q - p;
      FBufPos += static_cast<int32_t>(q - p);
    }
  };
  uint8_t b = 0;
  while (true) {
    if (!ReadByte(b)) {
      // The stream ends inside a tag: the document is cut off.
      if (state == sTag) RaiseException();
      FTagName.clear();
      FTagAttrs.clear();
      TrimInPlace(FPendingText);
      return TTagEnd::EndOfStream;
    }
    switch (state) {
      case sText:
        if (b == '<') {
          state = sTag;
          FTag.clear();
        } else if (!AKeepText || (FPendingText.empty() && b <= 32)) {
          // Blanks before a text are trimmed off it anyway, and a text that
          // is no element's value is dropped: skipped, not gathered, so
          // that padding between elements takes no memory.
          ++FPassedOver;
          while (FBufPos < FBufEnd && FBuffer[FBufPos] != '<' && (!AKeepText || FBuffer[FBufPos] <= 32)) {
            ++FBufPos;
            ++FPosition;
            ++FPassedOver;
          }
        } else if (b != '\r' && b != '\n') {
          const char ch = static_cast<char>(b);
          const int64_t from = FPosition - 1;
          Gather(FPendingText, &ch, 1);
          // Take the plain run that follows in one piece.
          takeRun(FPendingText, [](uint8_t c) { return c == '<' || c == '\r' || c == '\n'; });
          FPendingBytes += FPosition - from;
        } else {
          ++FPassedOver;
        }
        break;
      case sTag:
        if (b == '>') {
          if (!FTag.empty() && FTag.back() == ' ') FTag.pop_back();
          const size_t sp = FTag.find(' ');
          // The attribute text takes the tag's block instead of a copy:
          // a long tag is held once.
          if (sp == std::string::npos) {
            FTagName.swap(FTag);
            FTagAttrs.clear();
          } else {
            FTagName.assign(FTag, 0, sp);
            FTag.erase(0, sp + 1);
            FTagAttrs.swap(FTag);
          }
          TrimInPlace(FPendingText);
          return TTagEnd::Tag;
        }
        if (b == '<') RaiseException();
        {
          const char ch = static_cast<char>(b);
          Gather(FTag, &ch, 1);
        }
        if (FTag.size() == 3 && FTag == "!--") {
          FTag.clear();
          state = sComment;
          dashes = 0;
        } else if (FTag.size() >= 3) {
          // Past the comment check: take the run up to the next "<" or ">".
          takeRun(FTag, [](uint8_t c) { return c == '>' || c == '<'; });
        }
        break;
      case sComment:
        ++FPassedOver;
        if (dashes == 2) {
          if (b == '>') {
            state = sText;
            break;
          }
          dashes = 0;
        } else if (b == '-') {
          ++dashes;
        } else {
          dashes = 0;
        }
        break;
    }
  }
}

void TpvxXMLReader::ReadHeader() {
  FPendingText.clear();
  FPendingBytes = 0;
  if (ReadTag() != TTagEnd::Tag) RaiseException();
  if (FTagName.compare(0, 4, "?xml") != 0) RaiseException();
  const size_t v = FTagAttrs.find("version=");
  std::string version;
  if (v != std::string::npos) version = FTagAttrs.substr(std::min(FTagAttrs.size(), v + 9), 3);
  FOldFormat = version == "1.0" && FTagAttrs.find("standalone=") == std::string::npos;
  FPendingText.clear();
}

void TpvxXMLReader::ReadRootItem(TpvxXMLItem* Item, bool ReadChildren) {
  static constexpr std::string_view kMark = " ld=\"0\"";
  static constexpr size_t kMaxDepth = 1000;
  // The elements still open, innermost last; built without recursion so
  // that deep nesting cannot exhaust the stack.
  struct Open {
    TpvxXMLItem* Item;
    int64_t Offset;
    bool Unload;
  };
  std::vector<Open> open;
  TpvxXMLItem* target = Item;
  while (true) {
    const int64_t tagStart = FPosition;
    FPendingText.clear();
    FPendingBytes = 0;
    // Text before a start tag is not kept (no writer produces mixed content);
    // the text before an end tag is the element's value, unless the element
    // has children: only a text after an element's start tag is gathered.
    const TTagEnd end = ReadTag(!open.empty() && open.back().Item->GetCount() == 0);
    // A cut-off document, or an empty tag, while elements are still open (or
    // before the root) is not the text form: raise instead of closing them.
    if (end == TTagEnd::EndOfStream || FTagName.empty()) RaiseException();
    if (FTagName[0] == '/') {
      if (open.empty()) RaiseException();  // an end tag where an element should start
      Open& top = open.back();
      if (!SameText(std::string_view(FTagName).substr(1), top.Item->Name())) RaiseException();
      TpvxXMLItem* done = top.Item;
      if (done->GetCount() == 0) {
        // Moved, not copied: the gathered text is held once.
        done->SetValue(std::move(FPendingText));
        FPendingText.clear();
        FPendingBytes = 0;
        Hold(ValueBytes(done->Value()));
      }
      if (top.Unload) {
        done->Clear();
        done->SetOffset(top.Offset);
        done->SetUnloadable(true);
        done->SetLoaded(false);
      }
      open.pop_back();
      if (open.empty()) return;
      continue;
    }
    // A text before a start tag is dropped: it bought nothing.
    FPassedOver += FPendingBytes;
    FPendingBytes = 0;
    if (target == nullptr) {
      TpvxXMLItem* parent = open.back().Item;
      if (parent->GetCount() == 0) Hold(kListBytes);
      target = parent->Add();
    }
    // A character reference that does not decode makes the file unreadable
    // here rather than at some later attribute access.
    if (FTagAttrs.find('&') != std::string::npos) {
      // The decoded copy stands beside the text for a moment.
      const int64_t limit = Limit();
      if (FHeld + 2 * static_cast<int64_t>(FTagAttrs.size()) > limit) throw TpvxXMLTooLargeException(limit);
      try {
        (void)pvXMLToStr(FTagAttrs);
      } catch (const EConvertError&) {
        RaiseException();
      }
    }
    TpvxXMLItem* item = target;
    target = nullptr;
    // The attribute text moves into the item: held once.
    auto fill = [&] {
      item->SetName(std::move(FTagName));
      item->SetText(std::move(FTagAttrs));
      FTagName.clear();
      FTagAttrs.clear();
      Hold(ItemBytes(item));
    };
    if (FTagName.back() == '/') {
      FTagName.pop_back();
      fill();
      if (open.empty()) return;
      continue;
    }
    if (!FTagAttrs.empty() && FTagAttrs.back() == '/') {
      FTagAttrs.pop_back();
      fill();
      if (open.empty()) return;
      continue;
    }
    bool unload = false;
    const size_t mark = FindNoCase(FTagAttrs, kMark);
    if (mark != std::string::npos) {
      FTagAttrs.erase(mark, kMark.size());
      unload = !ReadChildren;
    }
    fill();
    // No document of the system nests deeper than a few levels; a runaway
    // depth is not the text form.
    if (open.size() >= kMaxDepth) RaiseException();
    open.push_back({item, tagStart, unload});
  }
}

// ----------------------------------------------------------- TpvxXMLWriter

TpvxXMLWriter::~TpvxXMLWriter() = default;

void TpvxXMLWriter::FlushBuffer() {
  if (!FBuffer.empty()) {
    FStream->WriteBuffer(FBuffer.data(), static_cast<int64_t>(FBuffer.size()));
    FBuffer.clear();
  }
}

void TpvxXMLWriter::Writeln(std::string_view S) {
  FBuffer.append(S);
  FBuffer.append("\r\n");
  if (FBuffer.size() > 4096) FlushBuffer();
}

void TpvxXMLWriter::WriteHeader() { Writeln("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>"); }

void TpvxXMLWriter::WriteLine(std::string_view S, int Level) {
  if (FAutoIndent) {
    FBuffer.append(static_cast<size_t>(Level) * 2, ' ');
    FBuffer.append(S);
    FBuffer.append("\r\n");
  } else {
    FBuffer.append(S);
  }
  if (FBuffer.size() > 4096) FlushBuffer();
}

namespace {

// Reads an unloaded item's subtree back from the stream it was left in at
// the item's offset; the item keeps its own text.
void ReadSubtreeBack(TStream* Stream, TpvxXMLItem* Item) {
  const std::string keepText = Item->Text();
  {
    // The reader counts its limit from the subtree on.
    Stream->SetPosition(Item->GetOffset());
    TpvxXMLReader reader(Stream);
    reader.ReadRootItem(Item, true);
  }
  Item->SetText(keepText);
}

}  // namespace

void TpvxXMLWriter::WriteItem(TpvxXMLItem* Item, int Level) {
  bool reloaded = false;
  if (FTempStream != nullptr && Item->Unloadable() && !Item->Loaded()) {
    // Bring the subtree back from the stream that holds it, for this write only.
    const std::string keepName = Item->Name();
    ReadSubtreeBack(FTempStream, Item);
    Item->SetName(keepName);
    reloaded = true;
  }
  std::string a;
  if (!Item->Text().empty()) {
    if (Item->Text()[0] != ' ') a += ' ';
    a += Item->Text();
    if (Item->Unloadable()) a += " ld=\"0\"";
  }
  std::string line;
  const std::string& name = Item->Name();
  if (Item->GetCount() == 0) {
    line.reserve(name.size() * 2 + a.size() + Item->Value().size() + 8);
    line.append("<").append(name).append(a);
    if (Item->Value().empty()) {
      line.append("/>");
    } else {
      line.append(">").append(Item->Value()).append("</").append(name).append(">");
    }
    WriteLine(line, Level);
  } else {
    line.append("<").append(name).append(a).append(">");
    WriteLine(line, Level);
    for (int i = 0; i < Item->GetCount(); ++i) WriteItem(Item->GetItems(i), Level + 1);
    line.assign("</").append(name).append(">");
    WriteLine(line, Level);
  }
  if (reloaded) Item->Clear();
}

void TpvxXMLWriter::WriteRootItem(TpvxXMLItem* Item) {
  WriteItem(Item, 0);
  FlushBuffer();
}

// --------------------------------------------------------- TpvxXMLDocument

TpvxXMLDocument::TpvxXMLDocument() : FRoot(new TpvxXMLItem()) {}

TpvxXMLDocument::~TpvxXMLDocument() {
  ReleaseTempStream();
  ClearTree();
  delete FRoot;
}

void TpvxXMLDocument::Clear() {
  ClearTree();
  ReleaseTempStream();
}

void TpvxXMLDocument::ClearTree() {
  FRoot->Clear();
  // A large tree is millions of small blocks, which the heap would keep
  // for the process once they are free.
  if (FReadHeld >= pvxXMLReadFloor) pvxReturnFreedMemory();
  FReadHeld = 0;
}

void TpvxXMLDocument::ReleaseTempStream() {
  if (FTempStream == nullptr) return;
  delete FTempStream;
  FTempStream = nullptr;
  if (FTempFileCreated) {
    std::error_code ec;
    std::filesystem::remove(FTempFile, ec);
    FTempFileCreated = false;
  }
  FTempFile.clear();
}

namespace {

// The unloaded items' file: the stream closes the file it was given.
class TOwnedTempStream : public THandleStream {
public:
  explicit TOwnedTempStream(int AHandle) : THandleStream(AHandle) {}
  ~TOwnedTempStream() override { ::close(FHandle); }
};

}  // namespace

void TpvxXMLDocument::CreateTempFile() {
  std::error_code ec;
  std::filesystem::path dir =
      FTempDir.empty() ? std::filesystem::temp_directory_path(ec) : std::filesystem::path(FTempDir);
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof(name), "tb%08x.tmp", static_cast<unsigned>(rd()));
    const std::filesystem::path p = dir / name;
    // Made anew and never through a link, for the owner alone: it holds
    // the document's items, and a shared temporary folder is everyone's.
    const int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    FTempStream = new TOwnedTempStream(fd);
    FTempFile = p.string();
    FTempFileCreated = true;
    return;
  }
  throw EFCreateError("Unable to create a temporary file in " + dir.string());
}

void TpvxXMLDocument::LoadFromStream(TStream* Stream, bool AllowPartialLoading) {
  ReleaseTempStream();
  ClearTree();
  FRoot->SetOffset(0);
  try {
    TpvxXMLReader reader(Stream);
    reader.SetLimit(FReadLimit);
    reader.ReadHeader();
    FOldVersion = reader.OldFormat();
    // Counted as it grows, so that a document cut off by an error is
    // given back too.
    struct TCount {
      int64_t& Held;
      const TpvxXMLReader& Reader;
      ~TCount() { Held = Reader.Held(); }
    } count{FReadHeld, reader};
    reader.ReadRootItem(FRoot, !AllowPartialLoading);
  } catch (const TpvxXMLTooLargeException&) {
    // Nothing of a refused document stays, in the tree or with the process.
    FRoot->Clear();
    FReadHeld = 0;
    pvxReturnFreedMemory();
    throw;
  }
  if (AllowPartialLoading) FTempStream = Stream;
}

void TpvxXMLDocument::SaveToStream(TStream* Stream) {
  TpvxXMLWriter writer(Stream);
  writer.SetTempStream(FTempStream);
  writer.SetAutoIndent(FAutoIndent);
  writer.WriteHeader();
  writer.WriteRootItem(FRoot);
}

void TpvxXMLDocument::LoadFromFile(const std::string& FileName) {
  auto stream = std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream.get(), true);
  // Partial loading keeps reading from the file: the document owns it now.
  stream.release();
}

void TpvxXMLDocument::SaveToFile(const std::string& FileName) {
  // The new file replaces the target in one step: the old file stays whole
  // until the new one is complete, and unloaded items stay readable from
  // the old stream until then.
  SaveFileAtomically(FileName, [this](TStream* Out) { SaveToStream(Out); });
  ReleaseTempStream();
  LoadFromFile(FileName);
}

void TpvxXMLDocument::LoadItem(TpvxXMLItem* Item) {
  if (FTempStream == nullptr || Item == nullptr || Item->Loaded() || !Item->Unloadable()) return;
  ReadSubtreeBack(FTempStream, Item);
  Item->SetLoaded(true);
}

void TpvxXMLDocument::UnloadItem(TpvxXMLItem* Item) {
  if (Item == nullptr || !Item->Loaded() || !Item->Unloadable()) return;
  // A partial load's source stream is read-only here: the subtree stays in
  // memory rather than overwrite the stream that other items point into.
  if (FTempStream != nullptr && !FTempFileCreated) return;
  if (FTempStream == nullptr) CreateTempFile();
  const int64_t offset = FTempStream->Size();
  FTempStream->SetPosition(offset);
  Item->SetOffset(offset);
  {
    TpvxXMLWriter writer(FTempStream);
    writer.WriteRootItem(Item);
  }
  Item->Clear();
}
