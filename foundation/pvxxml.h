// The component set's own XML object model: thin items (name, raw attribute
// text, element text, owned children), documents with partial loading, and
// the buffered reader and writer of the text form every persistent part uses.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/pvxtypes.h"
#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "rtl/types.h"
#include "rtl/xmlreadlimit.h"

// Raised by the reader for anything that is not the text form.
class TpvxInvalidXMLException : public Exception {
public:
  TpvxInvalidXMLException() : Exception("Invalid file format") {}

protected:
  explicit TpvxInvalidXMLException(std::string AMessage) : Exception(std::move(AMessage)) {}
};

// Raised by a reader when the document would take more memory than its
// limit allows (the rule of rtl/xmlreadlimit.h); ALimit is the limit it
// passed.
class TpvxXMLTooLargeException : public TpvxInvalidXMLException {
public:
  explicit TpvxXMLTooLargeException(int64_t ALimit)
      : TpvxInvalidXMLException(pvxXMLTooLargeMessage(ALimit)), FLimit(ALimit) {}
  int64_t Limit() const { return FLimit; }

private:
  int64_t FLimit;
};

class TpvxXMLItem : public TObject {
public:
  TpvxXMLItem() = default;
  ~TpvxXMLItem() override;

  // Tree
  void Clear();
  TpvxXMLItem* Add();
  TpvxXMLItem* Add(const std::string& AName);
  void AddItem(TpvxXMLItem* Item);
  void InsertItem(int Index, TpvxXMLItem* Item);
  int Find(std::string_view AName) const;
  TpvxXMLItem* FindItem(const std::string& AName);
  int IndexOf(const TpvxXMLItem* Item) const;
  int GetCount() const { return FItems ? static_cast<int>(FItems->size()) : 0; }
  int Count() const { return GetCount(); }
  TpvxXMLItem* GetItems(int Index) const;
  TpvxXMLItem* operator[](int Index) const { return GetItems(Index); }
  TpvxXMLItem* Root();
  int64_t GetOffset() const { return (static_cast<int64_t>(FHiOffset) << 32) + FLoOffset; }
  void SetOffset(int64_t Value);

  // Attributes, found by name without case in the raw attribute text.
  std::string GetProp(std::string_view AName) const;
  void SetProp(std::string_view AName, std::string_view AValue);
  bool PropExists(std::string_view AName) const;
  void DeleteProp(std::string_view AName);
  int32_t GetIntProp(std::string_view AName) const;
  void SetIntProp(std::string_view AName, int32_t AValue);
  bool GetBoolProp(std::string_view AName) const;
  void SetBoolProp(std::string_view AName, bool AValue);
  // Written as the shortest text that reads back to the same double, with
  // "." as decimal separator; the current locale's form is read as well.
  double GetFloatProp(std::string_view AName) const;
  void SetFloatProp(std::string_view AName, double AValue);
  // Written in ISO 8601 with milliseconds; the locale's short date / long
  // time form of older documents is read as well.
  TDateTime GetDateProp(std::string_view AName) const;
  void SetDateProp(std::string_view AName, TDateTime AValue);
  // Enumeration values by identifier: Names lists the identifiers of the
  // type in order; an unknown or absent text reads as -1.
  int GetEnumProp(std::string_view AName, const char* const* Names, int Count) const;
  void SetEnumProp(std::string_view AName, int Value, const char* const* Names, int Count);

  // Properties
  void* Data() const { return FData; }
  void SetData(void* Value) { FData = Value; }
  bool Loaded() const { return FLoaded; }
  void SetLoaded(bool Value) { FLoaded = Value; }
  bool Modified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }
  const std::string& Name() const { return FName; }
  void SetName(std::string Value) { FName = std::move(Value); }
  TpvxXMLItem* Parent() const { return FParent; }
  const std::string& Text() const { return FText; }
  void SetText(std::string Value) { FText = std::move(Value); }
  bool Unloadable() const { return FUnloadable; }
  void SetUnloadable(bool Value) { FUnloadable = Value; }
  const std::string& Value() const { return FValue ? *FValue : EmptyText(); }
  void SetValue(std::string Value);

private:
  static const std::string& EmptyText();
  // Position in FText where the name of the attribute starts, or npos.
  size_t FindKey(std::string_view AName) const;
  void DetachChild(TpvxXMLItem* Item);
  std::vector<TpvxXMLItem*>& OwnItems();

  // A document may hold millions of items, most of them leaves without a
  // value: the children's list and the value are made only when there are
  // some, and the small fields share one word.
  void* FData = nullptr;
  TpvxXMLItem* FParent = nullptr;
  std::unique_ptr<std::vector<TpvxXMLItem*>> FItems;
  std::string FName;
  std::string FText;
  std::unique_ptr<std::string> FValue;
  uint32_t FLoOffset = 0;
  uint8_t FHiOffset = 0;
  bool FLoaded = true;
  bool FModified = false;
  bool FUnloadable = false;
};

// Enumeration attributes of the PVX_ENUM types, stored by identifier and
// matched without case; a number is not an identifier and reads as unknown.
// Templates rather than a function taking a name table: the type brings its
// own identifiers and range, so no caller can pair a table with the wrong
// type, and no ordinal outside the type is ever cast to it.

// The member named, or nullopt for an absent attribute, an empty text or a
// text that names no member.
template <class E>
std::optional<E> pvxEnumProp(const TpvxXMLItem* AItem, std::string_view AName) {
  const int v = NameToEnum<E>(AItem->GetProp(AName));
  if (!EnumIsValid<E>(v)) return std::nullopt;
  return static_cast<E>(v);
}

// The member named, or ADefault (callers pass the value held to keep it).
template <class E>
E pvxEnumPropOr(const TpvxXMLItem* AItem, std::string_view AName, E ADefault) {
  return pvxEnumProp<E>(AItem, AName).value_or(ADefault);
}

// The value that stands for "no member" where a type keeps an unreadable
// attribute as such: -1 in the underlying type (all bits set for the 8-bit
// types), converted the defined way rather than cast straight to E.
template <class E>
constexpr E pvxNoEnumValue() {
  return static_cast<E>(static_cast<std::underlying_type_t<E>>(-1));
}

// The member named; an unknown identifier is kept as no member of the type:
// it matches nothing and is written back empty.
template <class E>
E pvxEnumPropOrNone(const TpvxXMLItem* AItem, std::string_view AName) {
  return pvxEnumPropOr(AItem, AName, pvxNoEnumValue<E>());
}

class TpvxXMLReader : public TObject {
public:
  explicit TpvxXMLReader(TStream* Stream);
  // Leaves the stream right after the last byte consumed.
  ~TpvxXMLReader() override;

  void ReadHeader();
  // Reads the next element with its whole subtree into Item.
  void ReadRootItem(TpvxXMLItem* Item, bool ReadChildren);
  void SetPosition(int64_t Value);
  [[noreturn]] void RaiseException();
  // The most memory the items read and the text being gathered may take,
  // each item counted with its own size: past it TpvxXMLTooLargeException
  // is raised before the memory is taken. By default the limit of the
  // bytes consumed so far (pvxXMLReadLimit) under the thread's TXMLReadCap;
  // a limit set lowers it, never raises it. Bytes the reader passes over
  // without keeping anything of them (blanks and line breaks between
  // elements, comments, text that is no element's value) do not count:
  // padding buys a document nothing.
  void SetLimit(int64_t ABytes) { FBudget.LowerCap(ABytes); }
  // The limit as it stands after the bytes consumed so far.
  int64_t Limit() const { return FBudget.Limit(FPosition - FStart - FPassedOver); }
  // What the items read so far take, as counted against the limit.
  int64_t Held() const { return FHeld; }

  int64_t Position() const { return FPosition; }
  int64_t Size() const { return FSize; }
  bool OldFormat() const { return FOldFormat; }

private:
  enum class TTagEnd : uint8_t { Tag, EndOfStream };
  bool ReadByte(uint8_t& B);
  // Reads one tag into FTagName / FTagAttrs; the text met before it is left
  // in FPendingText (trimmed) when AKeepText, and passed over otherwise.
  TTagEnd ReadTag(bool AKeepText = true);
  // Appends N bytes at P to S (the pending text or the tag), growing it
  // only as far as the limit allows.
  void Gather(std::string& S, const char* P, size_t N);
  // Counts what an item (or its new value) holds against the limit.
  void Hold(int64_t ABytes);

  uint8_t FBuffer[4096];
  int32_t FBufPos = 0;
  int32_t FBufEnd = 0;
  int64_t FPosition = 0;
  int64_t FSize = 0;
  TStream* FStream = nullptr;
  bool FOldFormat = false;
  std::string FTag;
  std::string FTagName;
  std::string FTagAttrs;
  std::string FPendingText;
  int64_t FPendingBytes = 0;  // the bytes FPendingText was gathered from
  int64_t FStart = 0;         // where the reader began: the bytes consumed count from here
  int64_t FPassedOver = 0;    // bytes consumed of which nothing is kept
  TXMLReadBudget FBudget;
  int64_t FHeld = 0;
};

class TpvxXMLWriter : public TObject {
public:
  explicit TpvxXMLWriter(TStream* Stream) : FStream(Stream) {}
  ~TpvxXMLWriter() override;

  void WriteHeader();
  void WriteRootItem(TpvxXMLItem* Item);
  void Writeln(std::string_view S);
  void FlushBuffer();

  bool AutoIndent() const { return FAutoIndent; }
  void SetAutoIndent(bool Value) { FAutoIndent = Value; }
  TStream* TempStream() const { return FTempStream; }
  void SetTempStream(TStream* Value) { FTempStream = Value; }

private:
  void WriteItem(TpvxXMLItem* Item, int Level);
  void WriteLine(std::string_view S, int Level);

  bool FAutoIndent = false;
  std::string FBuffer;
  TStream* FStream = nullptr;
  TStream* FTempStream = nullptr;
};

class TpvxXMLDocument : public TObject {
public:
  TpvxXMLDocument();
  ~TpvxXMLDocument() override;

  void Clear();
  void LoadFromStream(TStream* Stream, bool AllowPartialLoading = false);
  void SaveToStream(TStream* Stream);
  void LoadFromFile(const std::string& FileName);
  // Writes beside the target and renames over it: a failed save leaves the
  // old file as it was.
  void SaveToFile(const std::string& FileName);
  void LoadItem(TpvxXMLItem* Item);
  void UnloadItem(TpvxXMLItem* Item);

  bool AutoIndent() const { return FAutoIndent; }
  void SetAutoIndent(bool Value) { FAutoIndent = Value; }
  TpvxXMLItem* Root() const { return FRoot; }
  const std::string& TempDir() const { return FTempDir; }
  void SetTempDir(std::string Value) { FTempDir = std::move(Value); }
  bool OldVersion() const { return FOldVersion; }
  // The most memory LoadFromStream may take for the tree it reads (see
  // TpvxXMLReader::SetLimit): below the limit of the bytes read, a lower
  // one. A refused document leaves the tree empty and its memory given
  // back; so does a large document read when it is cleared or freed.
  void SetReadLimit(int64_t ABytes) { FReadLimit = ABytes; }

private:
  void CreateTempFile();
  void ReleaseTempStream();
  // Empties the tree, and gives the heap's free pages back to the system
  // when the tree read was large.
  void ClearTree();

  bool FAutoIndent = false;
  TpvxXMLItem* FRoot = nullptr;
  std::string FTempDir;
  std::string FTempFile;
  TStream* FTempStream = nullptr;
  bool FTempFileCreated = false;
  bool FOldVersion = false;
  int64_t FReadLimit = INT64_MAX;
  int64_t FReadHeld = 0;  // what the tree took as its reader counted it
};

// Escapes a text for an attribute value.
std::string pvStrToXML(std::string_view S);
// Resolves character and entity references; a numeric reference becomes the
// UTF-8 of its code point. Raises EConvertError for a malformed one.
std::string pvXMLToStr(std::string_view S);

class Variant;
// A variant as attribute text: integers in decimal, floating-point values and
// dates in the attribute forms below, texts escaped, Booleans "1" / "0";
// every other kind gives the empty text.
std::string pvValueToXML(const Variant& Value);

// Text forms of the typed attributes, shared with the readers of other
// document kinds.
std::string pvFloatToXMLText(double Value);
bool pvXMLTextToFloat(std::string_view S, double& Value);
std::string pvDateTimeToXMLText(TDateTime Value);
bool pvXMLTextToDateTime(std::string_view S, TDateTime& Value);
