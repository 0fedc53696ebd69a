// The script library's own small XML tree: grammar documents, intermediate
// programs and contents descriptions live in it. An element has a name,
// its attributes as one raw text and owned children; there is no element
// text, no namespace and no entity other than decimal character
// references and "&quot;". Strings are handled byte for byte (UTF-8).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtl/classes.h"
#include "rtl/variant.h"
#include "rtl/xmlreadlimit.h"

class TStream;

class TqsXMLItem : public TObject {
public:
  TqsXMLItem() = default;
  // Frees every child, then leaves the parent's child list.
  ~TqsXMLItem() override;

  // A new empty child appended at the end.
  TqsXMLItem* Add();
  // Appends Item, taking it from its former parent's list.
  void AddItem(TqsXMLItem* Item);
  // As AddItem, then moves the item to position Index.
  void InsertItem(int Index, TqsXMLItem* Item);
  // Frees every child; Name, Text and Data stay.
  void Clear();

  int Count() const { return static_cast<int>(FItems.size()); }
  // Valid for 0 <= Index < Count; raises EListError otherwise.
  TqsXMLItem* Items(int Index) const;
  int IndexOf(const TqsXMLItem* Item) const;
  // Index of the first child named Name (letter case ignored), -1 when none.
  int Find(const std::string& AName) const;
  // The first child named Name; appends a new one when there is none.
  TqsXMLItem* FindItem(const std::string& AName);
  TqsXMLItem* Root();
  TqsXMLItem* Parent() const { return FParent; }
  // Leaves the former parent's list and records the new parent without
  // joining its list (AddItem does both); nil detaches the item.
  void SetParent(TqsXMLItem* Value);
  // Clear, then a deep copy of Item's name, text, data and descendants.
  void Assign(const TqsXMLItem* Item);

  // Attribute access on Text: names match without letter case, only at
  // the start of the text or after a blank. Values are escaped with
  // StrToXML on write and decoded with XMLToStr on read.
  std::string GetProp(const std::string& Index) const;
  void SetProp(const std::string& Index, const std::string& Value);
  bool PropExists(const std::string& Index) const;

  // Free for the owner's use; copied by Assign, never written to text.
  void* Data = nullptr;
  std::string Name;
  // The attributes as raw text, exactly as between the name and '>'.
  std::string Text;

private:
  void DetachChild(TqsXMLItem* Item);
  std::vector<TqsXMLItem*> FItems;
  TqsXMLItem* FParent = nullptr;
};

class TqsXMLDocument : public TObject {
public:
  TqsXMLDocument();
  ~TqsXMLDocument() override;

  // Clears the root's children; its name and attribute text stay.
  void Clear();
  // Raises Exception("Invalid file format") on a document it cannot read;
  // the elements read before the fault stay. Afterwards the stream rests
  // just after the last '>' consumed.
  void LoadFromStream(TStream* Stream);
  void SaveToStream(TStream* Stream);
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);

  TqsXMLItem* Root() const { return FRoot.get(); }
  // Exchanges the two documents' trees.
  void Swap(TqsXMLDocument& AOther) { FRoot.swap(AOther.FRoot); }
  bool AutoIndent = false;

private:
  std::unique_ptr<TqsXMLItem> FRoot;
};

// Escapes line feed, carriage return, double quote, '<' and '>' as decimal
// character references and "&quot;" as "&#34;"; everything else is kept.
std::string StrToXML(const std::string& S);
// Decodes decimal (or "$" hexadecimal) character references and "&quot;".
std::string XMLToStr(const std::string& S);
// A variant as attribute text: integers in decimal, floats and dates in the
// locale's form, texts escaped, Booleans "1"/"0", anything else empty.
std::string ValueToXML(const Variant& Value);

// Low-level reader and writer, used by TqsXMLDocument.
class TqsXMLReader : public TObject {
public:
  explicit TqsXMLReader(TStream* AStream);
  // Puts the stream just after the last character consumed.
  ~TqsXMLReader() override;
  void ReadHeader();
  void ReadRootItem(TqsXMLItem* Item);
  // One tag, split into its name and its attribute text; an empty name at
  // the end of the stream.
  void ReadItem(std::string& AName, std::string& AText);
  int64_t Position() const { return FPosition; }
  void SetPosition(int64_t Value);
  int64_t Size() const { return FSize; }
  // True once the reader refused the document for the memory it would
  // take (rtl/xmlreadlimit.h).
  bool Refused() const { return FRefused; }

private:
  bool NextChar(char& C);
  // Raises when the tree read so far and AMore bytes would pass the limit
  // of the bytes consumed, less those passed over (between tags, in
  // comments): padding buys a document nothing.
  void Check(int64_t AMore);
  TStream* FStream;
  std::vector<char> FBuffer;
  size_t FBufIndex = 0;
  size_t FBufLen = 0;
  int64_t FPosition = 0;
  int64_t FSize = 0;
  int64_t FStart = 0;
  int64_t FPassedOver = 0;
  TXMLReadBudget FBudget;
  int64_t FHeld = 0;
  bool FRefused = false;
};

class TqsXMLWriter : public TObject {
public:
  explicit TqsXMLWriter(TStream* AStream);
  ~TqsXMLWriter() override;
  void WriteHeader();
  void WriteRootItem(TqsXMLItem* RootItem);
  void Flush();
  bool AutoIndent = false;

private:
  void WriteLine(const std::string& S, int Depth);
  TStream* FStream;
  std::string FPending;
};
