/*
 * Keeps an ordered list of UTF-16 strings, each paired with an object pointer that is stored but
 * never deleted here, and moves it to and from text, streams, files and 8-bit string lists.
 * Loading goes from file to stream to bytes to one UTF-16 text, which SetTextStr cuts into
 * entries; saving runs the other way through GetTextStr. Object pointers travel with AddStrings,
 * Assign and AssignTo, while the text form drops them.
 */
#include "foundation/pvxunicodeutils.h"

#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "rtl/stringlist.h"
#include "rtl/unicode.h"

TWideStrings::~TWideStrings() { Clear(); }

void TWideStrings::Clear() { FWideStringList.clear(); }

int TWideStrings::Add(const std::u16string& S) {
  FWideStringList.push_back({S, nullptr});
  return Count() - 1;
}

int TWideStrings::AddObject(const std::u16string& S, TObject* AObject) {
  const int i = Add(S);
  FWideStringList[static_cast<size_t>(i)].Object = AObject;
  return i;
}

void TWideStrings::AddStrings(const TWideStrings* Strings) {
  if (Strings == nullptr) return;
  // A copy first: the source may be this list.
  const std::vector<TEntry> src = Strings->FWideStringList;
  for (const TEntry& e : src) AddObject(e.Text, e.Object);
}

std::u16string TWideStrings::Get(int Index) const {
  if (Index < 0 || Index >= Count()) return {};
  return FWideStringList[static_cast<size_t>(Index)].Text;
}

void TWideStrings::Put(int Index, const std::u16string& S) { Insert(Index, S); }

void TWideStrings::Insert(int Index, const std::u16string& S) {
  if (Index >= 0 && Index < Count()) {
    FWideStringList[static_cast<size_t>(Index)].Text = S;
  } else if (Index == Count()) {
    Add(S);
  } else {
    throw Exception("Wide String Out of Bounds");
  }
}

TObject* TWideStrings::GetObject(int Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FWideStringList[static_cast<size_t>(Index)].Object;
}

void TWideStrings::PutObject(int Index, TObject* AObject) {
  if (Index < 0 || Index >= Count()) return;
  FWideStringList[static_cast<size_t>(Index)].Object = AObject;
}

void TWideStrings::Delete(int Index) {
  // Raises on a bad index, where Get, GetObject and PutObject quietly return a default or do
  // nothing.
  if (Index < 0 || Index >= Count()) throw EListError("List index (" + std::to_string(Index) + ") out of bounds");
  FWideStringList.erase(FWideStringList.begin() + Index);
}

// Compares code unit by code unit, so case matters, and returns the first of equal entries.
int TWideStrings::IndexOf(const std::u16string& S) const {
  for (size_t i = 0; i < FWideStringList.size(); ++i)
    if (FWideStringList[i].Text == S) return static_cast<int>(i);
  return -1;
}

// Ends every entry with CR LF, the last one too; an empty list gives an empty text. An entry that
// itself holds a line break comes back from SetTextStr as several.
std::u16string TWideStrings::GetTextStr() const {
  std::u16string out;
  for (const TEntry& e : FWideStringList) {
    out += e.Text;
    out += u"\r\n";
  }
  return out;
}

// Replaces the whole list, with null objects, and stops at the first NUL. "a", CR LF, CR LF, "b"
// gives "a", "" and "b"; a break at the very end adds no further entry.
void TWideStrings::SetTextStr(const std::u16string& Value) {
  Clear();
  size_t i = 0;
  const size_t n = Value.size();
  while (i < n && Value[i] != 0) {
    const size_t start = i;
    while (i < n && Value[i] != 0 && Value[i] != 13 && Value[i] != 10 && Value[i] != 0x2028) ++i;
    Add(Value.substr(start, i - start));
    // Tested in this order, CR LF counts as one break, while LF CR counts as two with an empty
    // entry between them.
    if (i < n && Value[i] == 13) ++i;
    if (i < n && Value[i] == 10) ++i;
    if (i < n && Value[i] == 0x2028) ++i;
  }
}

namespace {

std::u16string FromUTF16LE(const std::string& Bytes) {
  // The halved size drops an odd last byte. The casts to uint8_t prevent sign extension: bytes 41
  // 04 give 0x0441 on a host of either byte order.
  std::u16string out(Bytes.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<uint8_t>(Bytes[2 * i]) | (static_cast<uint8_t>(Bytes[2 * i + 1]) << 8));
  return out;
}

std::string ReadRest(TStream* Stream) {
  const int64_t n = Stream->Size() - Stream->Position();
  std::string bytes(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (!bytes.empty()) Stream->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

}  // namespace

void TWideStrings::LoadFromStream(TStream* Stream) {
  const int64_t start = Stream->Position();
  const int64_t n = Stream->Size() - start;
  if (n > 2) {
    uint8_t mark[2] = {0, 0};
    Stream->ReadBuffer(mark, 2);
    if (mark[0] == 0xFF && mark[1] == 0xFE) {
      SetTextStr(FromUTF16LE(ReadRest(Stream)));
      return;
    }
    // Without the mark the two bytes belong to the text, so step back to where the caller's stream
    // stood, which need not be 0.
    Stream->SetPosition(start);
  }
  SetTextStr(AnsiToUnicode(ReadRest(Stream)));
}

void TWideStrings::LoadFromWStream(TStream* Stream) { SetTextStr(FromUTF16LE(ReadRest(Stream))); }

void TWideStrings::SaveToStream(TStream* Stream) const {
  const std::u16string text = GetTextStr();
  std::string bytes(text.size() * 2, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  if (!bytes.empty()) Stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TWideStrings::LoadFromFile(const std::string& FileName) {
  TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&stream);
}

void TWideStrings::SaveToFile(const std::string& FileName) const {
  TFileStream stream(FileName, fmCreate);
  SaveToStream(&stream);
}

void TWideStrings::Assign(TPersistent* Source) {
  if (auto* w = dynamic_cast<TWideStrings*>(Source)) {
    // Clear would empty the source before it could be copied.
    if (w == this) return;
    Clear();
    AddStrings(w);
    return;
  }
  if (auto* s = dynamic_cast<TStrings*>(Source)) {
    Clear();
    for (int i = 0; i < s->Count(); ++i) AddObject(AnsiToUnicode(s->Get(i)), s->GetObject(i));
    return;
  }
  TPersistent::Assign(Source);
}

void TWideStrings::AssignTo(TPersistent* Dest) {
  if (auto* w = dynamic_cast<TWideStrings*>(Dest)) {
    w->Assign(this);
    return;
  }
  if (auto* s = dynamic_cast<TStrings*>(Dest)) {
    WithUpdate(s, [&] {
      s->Clear();
      for (const TEntry& e : FWideStringList) s->AddObject(_UnicodeToAnsi(e.Text), e.Object);
    });
    return;
  }
  TPersistent::AssignTo(Dest);
}

// The character set and code page arguments are ignored, here and in the reverse conversion.
std::u16string AnsiToUnicode(const std::string& S, uint32_t, int32_t) { return UTF8ToUTF16(S); }

std::string _UnicodeToAnsi(const std::u16string& S, uint32_t, int32_t) { return UTF16ToUTF8(S); }
