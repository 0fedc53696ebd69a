/*
 * Reads, holds and writes a tree of named elements whose attributes stay one raw text. Loading
 * runs from a buffered character reader through a tag splitter to a loop that builds the tree with
 * a stack of open elements; saving walks the tree with a stack as well and gathers its text before
 * it reaches the stream. Trees are freed, copied, read and written without recursion, so depth
 * costs heap and not call stack. An item owns the children in its list, and the memory a document
 * takes while it is read is weighed against the bytes consumed.
 */
#include "scripting/engine/qs_xml.h"

#include <algorithm>
#include <memory>

#include "rtl/exceptions.h"
#include "rtl/scopeguard.h"
#include "rtl/streams.h"
#include "rtl/sysutils.h"
#include "rtl/xmlreadlimit.h"
#include "scripting/engine/qs_util.h"

namespace {

const char* const kInvalidFormat = "Invalid file format";

// Frees a detached subtree without recursion, so that a very deep tree read
// from a hostile file cannot exhaust the stack.
void FreeSubtrees(std::vector<TqsXMLItem*>& Work) {
  while (!Work.empty()) {
    TqsXMLItem* it = Work.back();
    Work.pop_back();
    // The children move to the work list before their parent is deleted, so the Clear in the
    // destructor finds an empty list and does not descend.
    while (it->Count() > 0) {
      TqsXMLItem* c = it->Items(it->Count() - 1);
      c->SetParent(nullptr);  // the last child leaves its list cheaply
      Work.push_back(c);
    }
    delete it;
  }
}

}  // namespace

// ---------------------------------------------------------------- item

TqsXMLItem::~TqsXMLItem() {
  Clear();
  if (FParent != nullptr) FParent->DetachChild(this);
}

// Drops the pointer only: the item is not freed and its FParent is left for the caller to change.
// An item that is not in the list is passed over, which happens after SetParent recorded a parent
// without joining its list.
void TqsXMLItem::DetachChild(TqsXMLItem* Item) {
  // Children usually leave from the end (Clear, reader), so search backwards.
  for (size_t i = FItems.size(); i-- > 0;) {
    if (FItems[i] == Item) {
      FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
}

TqsXMLItem* TqsXMLItem::Add() {
  auto* item = new TqsXMLItem;
  AddItem(item);
  return item;
}

void TqsXMLItem::AddItem(TqsXMLItem* Item) {
  if (Item == nullptr) return;
  // Appending comes first, so if the list cannot grow the item still belongs to its former parent.
  // When that parent is this item, the loop below stops short of the new last entry: adding A to
  // A, B, C gives A, B, C, A and then B, C, A.
  FItems.push_back(Item);
  if (Item->FParent != nullptr) {
    if (Item->FParent == this) {
      // Moving within the same list: drop the older entry.
      for (size_t i = 0; i + 1 < FItems.size(); ++i)
        if (FItems[i] == Item) {
          FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
    } else {
      Item->FParent->DetachChild(Item);
    }
  }
  Item->FParent = this;
}

void TqsXMLItem::InsertItem(int Index, TqsXMLItem* Item) {
  AddItem(Item);
  if (Item == nullptr) return;
  // The item is last by now and Index is measured against the list that includes it: with two
  // children and a newcomer, 0 to 2 are valid and 2 leaves it at the end.
  int last = Count() - 1;
  if (Index < 0 || Index > last) throw EListError("List index (" + std::to_string(Index) + ") out of bounds");
  FItems.erase(FItems.begin() + last);
  FItems.insert(FItems.begin() + Index, Item);
}

void TqsXMLItem::Clear() {
  std::vector<TqsXMLItem*> work;
  // With the room reserved, the push below cannot fail between unlinking a child and recording it.
  // FParent is cleared so that a dying child does not search this list.
  work.reserve(FItems.size());
  while (!FItems.empty()) {
    TqsXMLItem* c = FItems.back();
    FItems.pop_back();
    c->FParent = nullptr;
    work.push_back(c);
  }
  FreeSubtrees(work);
  FItems.shrink_to_fit();
}

TqsXMLItem* TqsXMLItem::Items(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError("List index (" + std::to_string(Index) + ") out of bounds");
  return FItems[static_cast<size_t>(Index)];
}

int TqsXMLItem::IndexOf(const TqsXMLItem* Item) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i] == Item) return static_cast<int>(i);
  return -1;
}

int TqsXMLItem::Find(const std::string& AName) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (qsSameText(FItems[i]->Name, AName)) return static_cast<int>(i);
  return -1;
}

TqsXMLItem* TqsXMLItem::FindItem(const std::string& AName) {
  int i = Find(AName);
  if (i >= 0) return FItems[static_cast<size_t>(i)];
  TqsXMLItem* item = Add();
  item->Name = AName;
  return item;
}

TqsXMLItem* TqsXMLItem::Root() {
  TqsXMLItem* r = this;
  while (r->FParent != nullptr) r = r->FParent;
  return r;
}

void TqsXMLItem::SetParent(TqsXMLItem* Value) {
  // Must run while FParent still names the former parent; otherwise that parent would keep a
  // pointer to an item it no longer owns.
  if (FParent != nullptr) FParent->DetachChild(this);
  FParent = Value;
}

void TqsXMLItem::Assign(const TqsXMLItem* Item) {
  // A null Item still empties the child list while Name, Text and Data stay. Item must not be a
  // descendant of this one, since Clear frees those before anything is copied.
  Clear();
  if (Item == nullptr || Item == this) return;
  Name = Item->Name;
  Text = Item->Text;
  Data = Item->Data;
  // Depth-first copy with an explicit stack of (source, copy) pairs.
  std::vector<std::pair<const TqsXMLItem*, TqsXMLItem*>> work;
  work.emplace_back(Item, this);
  while (!work.empty()) {
    auto [src, dst] = work.back();
    work.pop_back();
    size_t first = work.size();
    for (TqsXMLItem* sc : src->FItems) {
      TqsXMLItem* dc = dst->Add();
      dc->Name = sc->Name;
      dc->Text = sc->Text;
      dc->Data = sc->Data;
      work.emplace_back(sc, dc);
    }
    // Puts the first child on top of the stack, so the copy proceeds in document order. The order
    // within each list comes from Add in the loop above.
    std::reverse(work.begin() + static_cast<std::ptrdiff_t>(first), work.end());
  }
}

namespace {

// Index in Text where the attribute's name begins, or npos.
size_t FindAttr(const std::string& Text, const std::string& Index) {
  // The blank put before both texts lets a name match at the very start but not inside a longer
  // name. With Text a="1" b="2" and Index B, the key is found at 6 in hay, and b stands at 6 in
  // Text.
  std::string key = " " + qsUpperCase(Index) + "=\"";
  std::string hay = " " + qsUpperCase(Text);
  size_t p = hay.find(key);
  return p;  // the blank sits at p in hay, so the name starts at p in Text
}

}  // namespace

std::string TqsXMLItem::GetProp(const std::string& Index) const {
  size_t p = FindAttr(Text, Index);
  // A missing attribute, an empty one and one without its closing quote all read as an empty text;
  // PropExists tells the first from the others.
  if (p == std::string::npos) return {};
  size_t start = p + Index.size() + 2;  // after name, '=' and '"'
  size_t q = Text.find('"', start);
  if (q == std::string::npos) return {};
  return XMLToStr(Text.substr(start, q - start));
}

bool TqsXMLItem::PropExists(const std::string& Index) const { return FindAttr(Text, Index) != std::string::npos; }

void TqsXMLItem::SetProp(const std::string& Index, const std::string& Value) {
  size_t ins;
  size_t p = FindAttr(Text, Index);
  // The old attribute is cut out, its closing quote included, and the new one goes to the same
  // place in the caller's spelling. Setting B to 5 in a="1" b="2" erases five characters from 6
  // and gives a="1" B="5".
  if (p != std::string::npos) {
    size_t start = p + Index.size() + 2;
    size_t q = Text.find('"', start);
    if (q == std::string::npos)
      Text.erase(p);
    else
      Text.erase(p, q - p + 1);
    ins = p;
  } else {
    ins = Text.size();
  }
  std::string attr = Index + "=\"" + StrToXML(Value) + "\"";
  // FindAttr recognises a name only at the start or after a blank, so one is added unless the
  // blank before the erased attribute is still there.
  if (ins > 0 && Text[ins - 1] != ' ') attr.insert(attr.begin(), ' ');
  Text.insert(ins, attr);
}

// ---------------------------------------------------------------- escaping

std::string StrToXML(const std::string& S) {
  std::string r;
  r.reserve(S.size() + 8);
  for (size_t i = 0; i < S.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(S[i]);
    // Quotes must go because GetProp ends a value at the next one, and angle brackets because
    // ReadItem ends or refuses a tag at them wherever they stand. For example, a<b becomes
    // a&#60;b.
    if (c == 10 || c == 13 || c == 34 || c == 60 || c == 62) {
      r += "&#";
      r += std::to_string(c);
      r += ';';
    } else if (c == '&' && S.compare(i, 6, "&quot;") == 0) {
      r += "&#34;";
      // Five here and one from the loop step over the six characters of the reference.
      i += 5;
    } else {
      r += static_cast<char>(c);
    }
  }
  return r;
}

std::string XMLToStr(const std::string& S) {
  std::string r = S;
  size_t i = 0;
  while (i + 1 < r.size()) {
    if (r[i] == '&' && r.size() - i - 1 >= 3 && r[i + 1] == '#') {
      size_t semi = r.find(';', i + 3);
      if (semi != std::string::npos) {
        std::string num = r.substr(i + 2, semi - (i + 2));
        // Raises EConvertError when the characters between "&#" and ';' are no integer.
        int32_t code = qsStrToInt(num);
        // Only the low byte is kept, so 321 gives 65, the letter A.
        r.replace(i, semi - i + 1, 1, static_cast<char>(code & 0xFF));
      }
      // A reference without ';' stays as written.
    } else if (r[i] == '&' && r.compare(i, 6, "&quot;") == 0) {
      r.replace(i, 6, 1, '"');
    }
    // Moving past the decoded character keeps it from starting another reference: "&#38;#60;"
    // becomes "&#60;" and stays so.
    ++i;
  }
  return r;
}

std::string ValueToXML(const Variant& Value) {
  switch (Value.VType()) {
    case varSmallint:
    case varInteger:
    case varByte: return std::to_string(Value.AsInt64());
    case varSingle:
    case varDouble:
    case varCurrency: return FloatToStr(Value.AsDouble());
    case varDate: return DateToStr(Value.AsDateTime());
    case varString:
    case varOleStr:
    case varUString: return StrToXML(Value.AsString());
    case varBoolean: return Value.AsBoolean() ? "1" : "0";
    default: return {};
  }
}

// ---------------------------------------------------------------- reader

TqsXMLReader::TqsXMLReader(TStream* AStream) : FStream(AStream), FBuffer(4096) {
  // Reading begins wherever the stream stands. FStart keeps that place so that bytes before it do
  // not count towards the memory limit.
  FPosition = FStream->Position();
  FSize = FStream->Size();
  FStart = FPosition;
}

void TqsXMLReader::Check(int64_t AMore) {
  // With a start at 100, a position of 1100 and 300 bytes passed over, the limit is worked out
  // from 700 bytes.
  const int64_t limit = FBudget.Limit(FPosition - FStart - FPassedOver);
  if (FHeld + AMore > limit) {
    // Set before the throw, since this flag is how LoadFromStream tells a refusal from a format
    // error.
    FRefused = true;
    throw Exception(pvxXMLTooLargeMessage(limit));
  }
}

TqsXMLReader::~TqsXMLReader() {
  // The stream is usually ahead of the reader by the unread rest of a block, so it is moved back.
  // An exception must not leave a destructor, least of all while another one is being handled.
  try {
    FStream->SetPosition(FPosition);
  } catch (...) {
    // A stream that cannot seek back keeps its read-ahead position.
  }
}

void TqsXMLReader::SetPosition(int64_t Value) {
  FStream->SetPosition(Value);
  FPosition = Value;
  // Without emptying the buffer, NextChar would go on handing out characters of the old place.
  FBufIndex = FBufLen = 0;
}

bool TqsXMLReader::NextChar(char& C) {
  if (FPosition >= FSize) return false;
  if (FBufIndex >= FBufLen) {
    int64_t want = std::min<int64_t>(static_cast<int64_t>(FBuffer.size()), FSize - FPosition);
    int64_t got = FStream->Read(FBuffer.data(), want);
    if (got <= 0) {
      FSize = FPosition;  // the stream ended earlier than its size said
      return false;
    }
    FBufLen = static_cast<size_t>(got);
    FBufIndex = 0;
  }
  C = FBuffer[FBufIndex++];
  ++FPosition;
  return true;
}

void TqsXMLReader::ReadItem(std::string& AName, std::string& AText) {
  enum { FindLeft, FindRight, FindComment, Done } state = FindLeft;
  std::string tag;
  int dashes = 0;
  char c;
  while (state != Done && NextChar(c)) {
    switch (state) {
      case FindLeft:
        if (c == '<')
          state = FindRight;
        else
          ++FPassedOver;
        break;
      case FindRight:
        // Quotes mean nothing here: the first '>' ends the tag even inside an attribute value.
        if (c == '>') {
          state = Done;
        } else if (c == '<') {
          throw Exception(kInvalidFormat);
        } else {
          if (tag.size() + 1 > tag.capacity()) {
            // Doubled, not stepped: a long tag is copied a few times, not
            // once per 4 KB. While it moves both blocks are held.
            const size_t grown = std::max<size_t>(tag.capacity() * 2, 4096);
            // Asked before the memory is taken, so a tag that would grow too large is refused
            // while only the old block is held.
            Check(static_cast<int64_t>(grown + tag.capacity()));
            tag.reserve(grown);
          }
          tag += c;
          // The length test lets "!--" open a comment only at the start of a tag. After the
          // comment the search for a tag resumes, so callers never see comments.
          if (tag.size() == 3 && tag == "!--") {
            state = FindComment;
            tag.clear();
            dashes = 0;
          }
        }
        break;
      case FindComment:
        ++FPassedOver;
        if (dashes == 2) {
          if (c == '>')
            state = FindLeft;
          else
            dashes = 0;
        } else {
          dashes = (c == '-') ? dashes + 1 : 0;
        }
        break;
      case Done: break;
    }
  }
  // An end inside a tag is an error, while an end between tags or inside a comment yields an empty
  // name, which callers take as the end of the stream.
  if (state == FindRight) throw Exception(kInvalidFormat);
  if (state != Done) tag.clear();
  // Makes <a > read as the name a with no attribute text.
  if (!tag.empty() && tag.back() == ' ') tag.pop_back();
  size_t sp = tag.find(' ');
  if (sp == std::string::npos) {
    AName = tag;
    AText.clear();
  } else {
    AName = tag.substr(0, sp);
    AText = tag.substr(sp + 1);
  }
}

void TqsXMLReader::ReadHeader() {
  std::string name, text;
  ReadItem(name, text);
  // Only the first four characters of the name are compared; the header's attributes are read and
  // dropped.
  if (name.compare(0, 4, "?xml") != 0) throw Exception(kInvalidFormat);
}

namespace {

// An element's share of the document's memory: the item, its place in its
// parent's list, its texts and the allocator's headers.
int64_t ItemBytes(const TqsXMLItem& AItem) {
  return static_cast<int64_t>(sizeof(TqsXMLItem) + sizeof(void*) + 32 + AItem.Name.size() + AItem.Text.size());
}

}  // namespace

void TqsXMLReader::ReadRootItem(TqsXMLItem* Item) {
  // The tree takes at most what the bytes consumed so far allow.
  auto charge = [&](const TqsXMLItem& AItem) {
    FHeld += ItemBytes(AItem);
    // Nothing is added to the check because the item's bytes are in FHeld already.
    Check(0);
  };
  // Reads the element's start tag into Item; answers whether the tag
  // closed the enclosing element (a closing tag or the end of the stream)
  // and whether the element is a leaf.
  std::string lastName;
  auto readTag = [&](TqsXMLItem* It, bool& Leaf) -> bool {
    ReadItem(It->Name, It->Text);
    // Kept apart because a closing tag's item is freed before its name is compared.
    lastName = It->Name;
    Leaf = false;
    if (It->Name.empty() || It->Name[0] == '/') return true;
    // The closing slash sits in the name for <a/> and in the attribute text for <a b="1"/>. It is
    // removed, as the writer adds its own to childless items.
    if (It->Name.back() == '/') {
      It->Name.pop_back();
      Leaf = true;
    } else if (!It->Text.empty() && It->Text.back() == '/') {
      It->Text.pop_back();
      Leaf = true;
    }
    return false;
  };

  bool leaf;
  // A leaf root has nothing more to read. A stream that ends right after the header also returns
  // here, with the root's name empty.
  if (readTag(Item, leaf) || leaf) return;

  // Open elements, innermost last. Children join their parent when their
  // own end is reached; on an error the unfinished ones are freed here.
  struct Open {
    TqsXMLItem* Item;
    bool Owned;
  };
  // Declared before dropOpen, which therefore runs while this list still exists. The root entry is
  // not owned, as it belongs to the caller.
  std::vector<Open> open;
  open.push_back({Item, false});
  // Items not yet handed to their parents go when reading fails.
  TScopeExit dropOpen([&] {
    for (Open& o : open)
      if (o.Owned) delete o.Item;
  });
  // Each round reads one tag. For <a><b><c/></b></a> the entry a is there at the start, b is
  // pushed, c joins b at once, /b pops b into a, and /a pops the root and ends the loop.
  while (!open.empty()) {
    auto child = std::make_unique<TqsXMLItem>();
    bool closed = readTag(child.get(), leaf);
    if (!closed) {
      charge(*child);
      if (leaf) {
        open.back().Item->AddItem(child.release());
      } else {
        open.push_back({child.release(), true});
      }
      continue;
    }
    child.reset();
    Open top = open.back();
    // At the end of the stream the name is empty, so the elements still open are closed one per
    // round without an error. A closing tag must match the innermost open element, letter case
    // aside.
    if (!lastName.empty() && !qsSameText(lastName, "/" + top.Item->Name)) throw Exception(kInvalidFormat);
    open.pop_back();
    if (top.Owned) open.back().Item->AddItem(top.Item);
  }
}

// ---------------------------------------------------------------- writer

TqsXMLWriter::TqsXMLWriter(TStream* AStream) : FStream(AStream) {}

// Writes nothing: a header written on its own stays in FPending until WriteRootItem or Flush sends
// it.
TqsXMLWriter::~TqsXMLWriter() = default;

void TqsXMLWriter::Flush() {
  if (!FPending.empty()) {
    FStream->WriteBuffer(FPending.data(), static_cast<int64_t>(FPending.size()));
    FPending.clear();
  }
}

void TqsXMLWriter::WriteLine(const std::string& S, int Depth) {
  if (AutoIndent) FPending.append(static_cast<size_t>(Depth) * 2, ' ');
  FPending += S;
  if (AutoIndent) FPending += "\r\n";
  if (FPending.size() > 4096) Flush();
}

void TqsXMLWriter::WriteHeader() { WriteLine("<?xml version=\"1.0\"?>", 0); }

void TqsXMLWriter::WriteRootItem(TqsXMLItem* RootItem) {
  auto startTag = [](TqsXMLItem* It) {
    std::string s = "<" + It->Name;
    if (!It->Text.empty()) {
      if (It->Text[0] != ' ') s += ' ';
      s += It->Text;
    }
    // A childless item closes itself and is never pushed on the stack below, so it gets no
    // separate end tag.
    s += It->Count() == 0 ? "/>" : ">";
    return s;
  };
  // (item, next child index) pairs; depth is the stack height - 1.
  std::vector<std::pair<TqsXMLItem*, int>> stack;
  WriteLine(startTag(RootItem), 0);
  if (RootItem->Count() > 0) stack.emplace_back(RootItem, 0);
  while (!stack.empty()) {
    // These refer into the stack, which may move when a child is pushed. The index is therefore
    // advanced first, and neither name is used after the push.
    auto& [it, next] = stack.back();
    int depth = static_cast<int>(stack.size()) - 1;
    if (next < it->Count()) {
      TqsXMLItem* c = it->Items(next++);
      WriteLine(startTag(c), depth + 1);
      if (c->Count() > 0) stack.emplace_back(c, 0);
    } else {
      WriteLine("</" + it->Name + ">", depth);
      stack.pop_back();
    }
  }
  Flush();
}

// ---------------------------------------------------------------- document

TqsXMLDocument::TqsXMLDocument() : FRoot(std::make_unique<TqsXMLItem>()) {}

TqsXMLDocument::~TqsXMLDocument() = default;

void TqsXMLDocument::Clear() { FRoot->Clear(); }

void TqsXMLDocument::LoadFromStream(TStream* Stream) {
  FRoot->Clear();
  bool refused = false;
  try {
    TqsXMLReader reader(Stream);
    // Declared after the reader and so run before it is destroyed; the handler below can no longer
    // ask the reader itself.
    TScopeExit noteRefusal([&] { refused = reader.Refused(); });
    reader.ReadHeader();
    reader.ReadRootItem(FRoot.get());
  } catch (const Exception&) {
    if (refused) {
      // Nothing of a refused document stays, in the tree or with the process.
      FRoot->Clear();
      pvxReturnFreedMemory();
    }
    throw;
  }
}

void TqsXMLDocument::SaveToStream(TStream* Stream) {
  TqsXMLWriter writer(Stream);
  writer.AutoIndent = AutoIndent;
  writer.WriteHeader();
  writer.WriteRootItem(FRoot.get());
}

void TqsXMLDocument::LoadFromFile(const std::string& FileName) {
  TFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&fs);
}

void TqsXMLDocument::SaveToFile(const std::string& FileName) {
  // Creating the file empties an existing one before the first line of the tree is written.
  TFileStream fs(FileName, fmCreate);
  SaveToStream(&fs);
}
