/*
 * Holds ordered lists of strings, each with an optional object pointer, and converts them to and
 * from line text, delimited text and name-value pairs. TStrings builds nearly all of this on a few
 * primitives (Get, GetCount, Insert, Delete, Clear), while TStringList supplies them over the
 * vector FList and adds sorting, duplicate rules and object ownership. Loading goes from stream to
 * SetText to Add, and saving goes from Text to the stream. Edits in TStringList sit between
 * Changing and Changed, which stay silent while an update is open. In a sorted list the order of
 * FList must agree with CompareStrings, because Find searches it by halves.
 */
#include "rtl/stringlist.h"

#include <algorithm>
#include <numeric>

#include "rtl/exceptions.h"
#include "rtl/streams.h"

namespace {

const char* const SListIndexError = "List index (%d) out of bounds";
const char* const SSortedListError = "Operation not allowed on sorted list";
const char* const SDuplicateString = "String list does not allow duplicates";

// Folds only the letters A to Z; bytes of 0x80 and above pass through, so UTF-8 sequences are
// compared byte by byte and accented letters keep their case.
inline unsigned char FoldAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

}  // namespace

// Reduces the result of compare, whose size is unspecified, to -1, 0 or 1.
int StringListCompareStr(const std::string& S1, const std::string& S2) {
  int c = S1.compare(S2);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The first differing folded byte decides; when one text is the start of the other, the shorter
// sorts first. "ab" against "ABC" agrees for two bytes and then gives -1 by length.
int StringListCompareText(const std::string& S1, const std::string& S2) {
  size_t n = std::min(S1.size(), S2.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char a = FoldAscii(static_cast<unsigned char>(S1[i]));
    unsigned char b = FoldAscii(static_cast<unsigned char>(S2[i]));
    if (a != b) return a < b ? -1 : 1;
  }
  if (S1.size() == S2.size()) return 0;
  return S1.size() < S2.size() ? -1 : 1;
}

// ---------------------------------------------------------------- TStrings

void TStrings::Error(const std::string& Msg, int Data) const {
  // Only the first "%d" is filled in; a message without one ignores Data. Callers rely on the
  // throw and carry no code for a return.
  std::string m = Msg;
  auto p = m.find("%d");
  if (p != std::string::npos) m.replace(p, 2, std::to_string(Data));
  throw EStringListError(m);
}

// Replaces a line by deleting and reinserting it. The object is fetched first because it leaves
// the list together with the old line.
void TStrings::Put(int Index, const std::string& S) {
  TObject* obj = GetObject(Index);
  WithUpdate(this, [&] {
    Delete(Index);
    InsertObject(Index, S, obj);
  });
}

// The base keeps no objects: reads give nullptr and PutObject drops what it is given. A list that
// stores objects has to replace both.
TObject* TStrings::GetObject(int) const { return nullptr; }

void TStrings::PutObject(int, TObject*) {}

void TStrings::InsertObject(int Index, const std::string& S, TObject* AObject) {
  Insert(Index, S);
  PutObject(Index, AObject);
}

int TStrings::Add(const std::string& S) {
  int i = GetCount();
  Insert(i, S);
  return i;
}

int TStrings::AddObject(const std::string& S, TObject* AObject) {
  // The object goes to the index Add reports, not to the end, since a list may place the line
  // elsewhere.
  int i = Add(S);
  PutObject(i, AObject);
  return i;
}

int TStrings::AddPair(const std::string& Name, const std::string& Value) {
  return Add(Name + NameValueSeparator + Value);
}

void TStrings::AddStrings(TStrings* Strings) {
  if (Strings == nullptr) return;
  WithUpdate(this, [&] {
    // Read the count once: adding a list to itself doubles it, no more.
    int n = Strings->GetCount();
    for (int i = 0; i < n; ++i) AddObject(Strings->Get(i), Strings->GetObject(i));
  });
}

void TStrings::AddStrings(const std::vector<std::string>& Strings) {
  WithUpdate(this, [&] {
    for (const auto& s : Strings) Add(s);
  });
}

void TStrings::Exchange(int Index1, int Index2) {
  WithUpdate(this, [&] {
    // The first line and its object are kept in locals, as the next two calls overwrite that slot
    // before the second slot is filled.
    TObject* o = GetObject(Index1);
    std::string s = Get(Index1);
    Put(Index1, Get(Index2));
    PutObject(Index1, GetObject(Index2));
    Put(Index2, s);
    PutObject(Index2, o);
  });
}

void TStrings::Move(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  WithUpdate(this, [&] {
    std::string s = Get(CurIndex);
    TObject* o = GetObject(CurIndex);
    // NewIndex counts positions after the removal: moving 0 to 2 in A, B, C leaves B, C and then
    // inserts at 2, giving B, C, A.
    Delete(CurIndex);
    InsertObject(NewIndex, s, o);
  });
}

int TStrings::CompareStrings(const std::string& S1, const std::string& S2) const {
  return StringListCompareText(S1, S2);
}

int TStrings::IndexOf(const std::string& S) const {
  int n = GetCount();
  for (int i = 0; i < n; ++i)
    if (CompareStrings(Get(i), S) == 0) return i;
  return -1;
}

int TStrings::IndexOfName(const std::string& Name) const {
  int n = GetCount();
  for (int i = 0; i < n; ++i) {
    std::string s = Get(i);
    // The name ends at the first separator, so "a=b=c" has the name "a" when the separator is "=".
    // A line without a separator has no name and cannot match, even if its whole text equals Name.
    auto p = s.find(NameValueSeparator);
    if (p != std::string::npos && CompareStrings(s.substr(0, p), Name) == 0) return i;
  }
  return -1;
}

int TStrings::IndexOfObject(TObject* AObject) const {
  int n = GetCount();
  for (int i = 0; i < n; ++i)
    if (GetObject(i) == AObject) return i;
  return -1;
}

// Compares lines byte for byte, not through CompareStrings, so case matters here whatever the
// list's own setting. Objects are not compared.
bool TStrings::Equals(TStrings* Strings) const {
  if (Strings == nullptr) return false;
  int n = GetCount();
  if (n != Strings->GetCount()) return false;
  for (int i = 0; i < n; ++i)
    if (Get(i) != Strings->Get(i)) return false;
  return true;
}

// Every line gets a LineBreak, the last included. That keeps an empty list ("") distinct from a
// list holding one empty line (a single break).
std::string TStrings::Text() const {
  std::string r;
  int n = GetCount();
  for (int i = 0; i < n; ++i) {
    r += Get(i);
    r += LineBreak;
  }
  return r;
}

// Splits at any of the three break styles, whatever LineBreak holds. "a\r\n\nb" gives "a", "" and
// "b"; "a\n" gives just "a".
void TStrings::SetText(const std::string& Value) {
  WithUpdate(this, [&] {
    Clear();
    size_t i = 0, n = Value.size();
    while (i < n) {
      size_t start = i;
      while (i < n && Value[i] != '\n' && Value[i] != '\r') ++i;
      Add(Value.substr(start, i - start));
      // "\r\n" is one break, as is a lone "\n" or "\r"; a break at the
      // very end closes the last line and starts no new one.
      if (i < n && Value[i] == '\r') {
        ++i;
        if (i < n && Value[i] == '\n') ++i;
      } else if (i < n) {
        ++i;
      }
    }
  });
}

std::string TStrings::DelimitedText() const { return JoinDelimited(Delimiter, QuoteChar); }

void TStrings::SetDelimitedText(const std::string& Value) { SplitDelimited(Value, Delimiter, QuoteChar); }

std::string TStrings::CommaText() const { return JoinDelimited(',', '"'); }

void TStrings::SetCommaText(const std::string& Value) { SplitDelimited(Value, ',', '"'); }

std::string TStrings::JoinDelimited(char ADelimiter, char AQuoteChar) const {
  int n = GetCount();
  // A lone empty line would otherwise be written as empty text, which reads back as no lines at
  // all. The quote pair reads back as one empty item.
  if (n == 1 && Get(0).empty()) return std::string(2, AQuoteChar);
  std::string r;
  for (int i = 0; i < n; ++i) {
    std::string s = Get(i);
    bool quote = false;
    // Blanks, control characters, the quote and the delimiter would be split or misread on the way
    // back, so they force quoting. Bytes are taken as unsigned so that UTF-8 bytes do not count as
    // below the space.
    for (unsigned char c : s)
      if (c <= ' ' || c == static_cast<unsigned char>(AQuoteChar) || c == static_cast<unsigned char>(ADelimiter)) {
        quote = true;
        break;
      }
    if (quote) {
      std::string q(1, AQuoteChar);
      for (char c : s) {
        q += c;
        // Quotes inside the item are doubled: with '"' as the quote, a"b becomes "a""b".
        if (c == AQuoteChar) q += c;
      }
      q += AQuoteChar;
      s = std::move(q);
    }
    if (i > 0) r += ADelimiter;
    r += s;
  }
  return r;
}

// Reverses JoinDelimited and also accepts looser input: blanks separate items just as the
// delimiter does, so "a b,c" gives three items with a comma as delimiter. Two delimiters in a row
// enclose an empty item.
void TStrings::SplitDelimited(const std::string& Value, char ADelimiter, char AQuoteChar) {
  auto blank = [](char c) {
    auto u = static_cast<unsigned char>(c);
    // The zero byte is left out on purpose of the skipping: it ends the parse further down
    // instead.
    return u >= 1 && u <= ' ';
  };
  WithUpdate(this, [&] {
    Clear();
    size_t i = 0, n = Value.size();
    while (i < n && blank(Value[i])) ++i;
    while (i < n) {
      std::string s;
      if (Value[i] == AQuoteChar) {
        ++i;
        // A doubled quote adds one quote to the item and goes on; a single one closes it. If the
        // closing quote is missing, the item runs to the end of Value.
        while (i < n) {
          if (Value[i] == AQuoteChar) {
            if (i + 1 < n && Value[i + 1] == AQuoteChar) {
              s += AQuoteChar;
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          s += Value[i++];
        }
      } else {
        size_t start = i;
        while (i<n&& static_cast<unsigned char>(Value[i])> ' ' && Value[i] != ADelimiter) ++i;
        s = Value.substr(start, i - start);
      }
      Add(s);
      while (i < n && blank(Value[i])) ++i;
      if (i < n && Value[i] == ADelimiter) {
        // A delimiter at the very end stands before one more empty item.
        if (i + 1 == n) Add(std::string());
        do {
          ++i;
        } while (i < n && blank(Value[i]));
      } else if (i < n && Value[i] == '\0') {
        // An unquoted item stops before a zero byte and blank does not skip it, so without this
        // break the loop would add empty items there forever.
        break;
      }
    }
  });
}

std::string TStrings::Names(int Index) const {
  std::string s = Get(Index);
  auto p = s.find(NameValueSeparator);
  return p == std::string::npos ? std::string() : s.substr(0, p);
}

// An absent name and a line with nothing after the separator both give an empty string;
// IndexOfName tells them apart.
std::string TStrings::Values(const std::string& Name) const {
  int i = IndexOfName(Name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

// An empty Value removes the line rather than storing "Name=", and does nothing if the name is
// absent. Otherwise the first line with that name is replaced, or a new one added.
void TStrings::SetValues(const std::string& Name, const std::string& Value) {
  int i = IndexOfName(Name);
  if (!Value.empty()) {
    std::string line = Name + NameValueSeparator + Value;
    if (i < 0)
      Add(line);
    else
      Put(i, line);
  } else if (i >= 0) {
    Delete(i);
  }
}

std::string TStrings::ValueFromIndex(int Index) const {
  std::string s = Get(Index);
  auto p = s.find(NameValueSeparator);
  return p == std::string::npos ? std::string() : s.substr(p + 1);
}

void TStrings::BeginUpdate() {
  // The state change is announced before the count rises, and EndUpdate lowers the count before
  // announcing. TStringList's handlers fire only at a count of zero, so both orders are needed;
  // nested updates announce nothing.
  if (FUpdateCount == 0) SetUpdateState(true);
  ++FUpdateCount;
}

void TStrings::EndUpdate() {
  // A surplus EndUpdate is ignored, so the count cannot go below zero.
  if (FUpdateCount <= 0) return;
  --FUpdateCount;
  if (FUpdateCount == 0) SetUpdateState(false);
}

void TStrings::SetUpdateState(bool) {}

void TStrings::Assign(TPersistent* Source) {
  if (auto* src = dynamic_cast<TStrings*>(Source)) {
    // Assigning a list to itself must stop here, as the Clear below would empty the source before
    // it is read.
    if (src == this) return;
    WithUpdate(this, [&] {
      Clear();
      LineBreak = src->LineBreak;
      Delimiter = src->Delimiter;
      QuoteChar = src->QuoteChar;
      NameValueSeparator = src->NameValueSeparator;
      // Copies the object pointers, not the objects, so both lists then refer to the same ones.
      AddStrings(src);
    });
    return;
  }
  TPersistent::Assign(Source);
}

// Reads from the stream's current position until a read returns nothing, gathering all bytes
// before splitting, so a break or character that straddles two reads stays whole.
void TStrings::LoadFromStream(TStream* Stream) {
  std::string data;
  char buf[65536];
  for (;;) {
    int64_t n = Stream->Read(buf, sizeof buf);
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  // Drops a UTF-8 byte order mark, which would otherwise become part of the first line.
  // SaveToStream does not write one back.
  if (data.size() >= 3 && static_cast<unsigned char>(data[0]) == 0xEF && static_cast<unsigned char>(data[1]) == 0xBB &&
      static_cast<unsigned char>(data[2]) == 0xBF)
    data.erase(0, 3);
  SetText(data);
}

void TStrings::SaveToStream(TStream* Stream) const {
  std::string t = Text();
  Stream->WriteBuffer(t.data(), static_cast<int64_t>(t.size()));
}

void TStrings::LoadFromFile(const std::string& FileName) {
  TFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&fs);
}

void TStrings::SaveToFile(const std::string& FileName) const {
  TFileStream fs(FileName, fmCreate);
  SaveToStream(&fs);
}

// ------------------------------------------------------------- TStringList

TStringList::~TStringList() {
  // With the handlers gone, destroying the owned objects below cannot set off a notification
  // through this list.
  OnChange = nullptr;
  OnChanging = nullptr;
  if (FOwnsObjects)
    for (auto& it : FList) delete it.O;
}

void TStringList::CheckIndex(int Index) const {
  if (Index < 0 || Index >= GetCount()) Error(SListIndexError, Index);
}

void TStringList::Changed() {
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

void TStringList::SetUpdateState(bool Updating) {
  if (Updating)
    Changing();
  else
    Changed();
}

std::string TStringList::Get(int Index) const {
  CheckIndex(Index);
  return FList[static_cast<size_t>(Index)].S;
}

void TStringList::Put(int Index, const std::string& S) {
  // Overwriting a line in place could break the order that Find depends on, so a sorted list
  // refuses it.
  if (FSorted) Error(SSortedListError, 0);
  CheckIndex(Index);
  Changing();
  FList[static_cast<size_t>(Index)].S = S;
  Changed();
}

TObject* TStringList::GetObject(int Index) const {
  CheckIndex(Index);
  return FList[static_cast<size_t>(Index)].O;
}

void TStringList::PutObject(int Index, TObject* AObject) {
  CheckIndex(Index);
  Changing();
  TObject*& slot = FList[static_cast<size_t>(Index)].O;
  // Storing the pointer already in the slot must not delete it, or the slot would be left pointing
  // at a freed object.
  if (FOwnsObjects && slot != AObject) delete slot;
  slot = AObject;
  Changed();
}

// Does no checks of its own: callers pass an Index from 0 to the count and, in a sorted list, one
// that keeps the order.
void TStringList::InsertItem(int Index, const std::string& S, TObject* AObject) {
  Changing();
  FList.insert(FList.begin() + Index, TStringItem{S, AObject});
  Changed();
}

void TStringList::Insert(int Index, const std::string& S) { InsertObject(Index, S, nullptr); }

void TStringList::InsertObject(int Index, const std::string& S, TObject* AObject) {
  if (FSorted) Error(SSortedListError, 0);
  // Index may equal the count, which appends; CheckIndex would refuse that.
  if (Index < 0 || Index > GetCount()) Error(SListIndexError, Index);
  InsertItem(Index, S, AObject);
}

int TStringList::Add(const std::string& S) { return AddObject(S, nullptr); }

// An unsorted list appends and never looks at FDuplicates. A sorted one takes the position from
// Find, which sets index whether or not the text is there.
int TStringList::AddObject(const std::string& S, TObject* AObject) {
  int index;
  if (!FSorted) {
    index = GetCount();
  } else if (Find(S, index)) {
    switch (FDuplicates) {
      // The index of the existing line is returned, and neither S nor AObject is stored.
      case dupIgnore: return index;
      // Error throws, so control does not fall into the next case.
      case dupError: Error(SDuplicateString, 0);
      case dupAccept: break;
    }
  }
  InsertItem(index, S, AObject);
  return index;
}

void TStringList::Delete(int Index) {
  CheckIndex(Index);
  Changing();
  TObject* o = FList[static_cast<size_t>(Index)].O;
  // The entry leaves the list before its object is destroyed, so the object's destructor no longer
  // finds it there.
  FList.erase(FList.begin() + Index);
  if (FOwnsObjects) delete o;
  Changed();
}

void TStringList::Clear() {
  if (FList.empty()) return;
  Changing();
  std::vector<TStringItem> old;
  // Swapping empties the list first, so destructors of owned objects see no entries that are half
  // freed. An already empty list returns above without notifying.
  old.swap(FList);
  if (FOwnsObjects)
    for (auto& it : old) delete it.O;
  Changed();
}

void TStringList::Exchange(int Index1, int Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  Changing();
  std::swap(FList[static_cast<size_t>(Index1)], FList[static_cast<size_t>(Index2)]);
  Changed();
}

void TStringList::Move(int CurIndex, int NewIndex) {
  // Checked before anything moves, so a refused move loses no line.
  if (FSorted) Error(SSortedListError, 0);
  if (CurIndex == NewIndex) return;
  CheckIndex(CurIndex);
  // NewIndex must be an existing position and is applied after the removal: moving 1 to 3 in A, B,
  // C, D gives A, C, D, B.
  CheckIndex(NewIndex);
  Changing();
  TStringItem it = std::move(FList[static_cast<size_t>(CurIndex)]);
  FList.erase(FList.begin() + CurIndex);
  FList.insert(FList.begin() + NewIndex, std::move(it));
  Changed();
}

int TStringList::CompareStrings(const std::string& S1, const std::string& S2) const {
  return FCaseSensitive ? StringListCompareStr(S1, S2) : StringListCompareText(S1, S2);
}

// Binary search that needs FList in CompareStrings order. Index receives the match, or the place
// where S belongs: looking for "d" in a, c, e ends with Index 2.
bool TStringList::Find(const std::string& S, int& Index) const {
  bool found = false;
  int l = 0, h = GetCount() - 1;
  while (l <= h) {
    int i = l + (h - l) / 2;
    int c = CompareStrings(FList[static_cast<size_t>(i)].S, S);
    if (c < 0) {
      l = i + 1;
    } else {
      h = i - 1;
      if (c == 0) {
        found = true;
        // Where duplicates are not accepted, one match is enough: l becomes i while h is i - 1,
        // which ends the loop. With dupAccept the search goes on leftwards and Index ends at the
        // first equal line, so "b" in a, b, b, c gives 1.
        if (FDuplicates != dupAccept) l = i;
      }
    }
  }
  Index = l;
  return found;
}

int TStringList::IndexOf(const std::string& S) const {
  if (!FSorted) return TStrings::IndexOf(S);
  int i;
  return Find(S, i) ? i : -1;
}

// Sorts a table of indices first and moves the items afterwards, so Compare can look up both
// positions in the list. If Compare throws, FList is still untouched. Equal items keep their
// order; notifying is left to the caller.
void TStringList::SortBy(const TStringListSortCompare& Compare) {
  std::vector<int> order(FList.size());
  std::iota(order.begin(), order.end(), 0);
  // The comparison sees the list unchanged while the order is worked out.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return Compare(this, a, b) < 0; });
  std::vector<TStringItem> sorted;
  sorted.reserve(FList.size());
  for (int i : order) sorted.push_back(std::move(FList[static_cast<size_t>(i)]));
  FList.swap(sorted);
}

void TStringList::CustomSort(const TStringListSortCompare& Compare) {
  // A sorted list is left alone, since another order would mislead Find.
  if (FSorted || FList.size() < 2 || !Compare) return;
  Changing();
  SortBy(Compare);
  Changed();
}

void TStringList::Sort() {
  CustomSort([](TStringList* L, int a, int b) {
    // Uses the same comparison as Find, which is what makes the result fit for binary search.
    return L->CompareStrings(L->FList[static_cast<size_t>(a)].S, L->FList[static_cast<size_t>(b)].S);
  });
}

void TStringList::SetSorted(bool Value) {
  if (FSorted == Value) return;
  // Must run before FSorted is set, because CustomSort returns at once on a sorted list. Switching
  // sorting off leaves the lines in their present order.
  if (Value) Sort();
  FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
  if (FCaseSensitive == Value) return;
  FCaseSensitive = Value;
  if (FSorted) {
    // The new case rule can change the order: "a", "B" becomes "B", "a" once case counts. FSorted
    // is lifted meanwhile because CustomSort would otherwise do nothing.
    FSorted = false;
    Sort();
    FSorted = true;
  }
}
