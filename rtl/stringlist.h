// Lists of text lines with an object per line: the abstract TStrings and
// the stored, optionally sorted TStringList.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rtl/classes.h"

class TStream;

enum TDuplicates : uint8_t { dupIgnore, dupAccept, dupError };

// The two text comparisons every string list uses: by bytes, and without
// regard to case (ASCII letters folded). Negative, 0 or positive.
int StringListCompareStr(const std::string& S1, const std::string& S2);
int StringListCompareText(const std::string& S1, const std::string& S2);

class TStrings : public TPersistent {
public:
  TStrings() = default;
  ~TStrings() override = default;

  // The storage operations a descendant provides.
  virtual int GetCount() const = 0;
  virtual std::string Get(int Index) const = 0;
  virtual void Put(int Index, const std::string& S);
  virtual TObject* GetObject(int Index) const;
  virtual void PutObject(int Index, TObject* AObject);
  virtual void Insert(int Index, const std::string& S) = 0;
  virtual void InsertObject(int Index, const std::string& S, TObject* AObject);
  virtual void Delete(int Index) = 0;
  virtual void Clear() = 0;

  virtual int Add(const std::string& S);
  virtual int AddObject(const std::string& S, TObject* AObject);
  int AddPair(const std::string& Name, const std::string& Value);
  virtual void AddStrings(TStrings* Strings);
  void AddStrings(const std::vector<std::string>& Strings);
  virtual void Exchange(int Index1, int Index2);
  virtual void Move(int CurIndex, int NewIndex);

  virtual int IndexOf(const std::string& S) const;
  virtual int IndexOfName(const std::string& Name) const;
  int IndexOfObject(TObject* AObject) const;
  bool Equals(TStrings* Strings) const;

  int Count() const { return GetCount(); }
  std::string Strings(int Index) const { return Get(Index); }
  std::string operator[](int Index) const { return Get(Index); }
  void SetStrings(int Index, const std::string& S) { Put(Index, S); }
  TObject* Objects(int Index) const { return GetObject(Index); }
  void SetObjects(int Index, TObject* AObject) { PutObject(Index, AObject); }

  // Every line followed by LineBreak; setting splits at "\r\n", "\n" or "\r".
  virtual std::string Text() const;
  virtual void SetText(const std::string& Value);
  // Lines joined by Delimiter; a line holding a space, control character,
  // quote or delimiter is quoted with QuoteChar (inner quotes doubled).
  std::string DelimitedText() const;
  void SetDelimitedText(const std::string& Value);
  // DelimitedText with ',' and '"'.
  std::string CommaText() const;
  void SetCommaText(const std::string& Value);

  // Lines of the form name=value (NameValueSeparator). Names are found with
  // CompareStrings, so without regard to case unless a list says otherwise.
  std::string Names(int Index) const;
  std::string Values(const std::string& Name) const;
  // An empty Value deletes the pair.
  void SetValues(const std::string& Name, const std::string& Value);
  std::string ValueFromIndex(int Index) const;

  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return FUpdateCount; }

  void Assign(TPersistent* Source) override;

  // UTF-8 text; a leading byte-order mark is skipped when reading.
  virtual void LoadFromStream(TStream* Stream);
  virtual void SaveToStream(TStream* Stream) const;
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName) const;

  // The comparison of IndexOf, IndexOfName and sorting.
  virtual int CompareStrings(const std::string& S1, const std::string& S2) const;

  std::string LineBreak = "\n";
  char Delimiter = ',';
  char QuoteChar = '"';
  char NameValueSeparator = '=';

protected:
  // Called with True when the first BeginUpdate opens, False when the last
  // EndUpdate closes.
  virtual void SetUpdateState(bool Updating);
  [[noreturn]] void Error(const std::string& Msg, int Data) const;

private:
  std::string JoinDelimited(char Delimiter, char QuoteChar) const;
  void SplitDelimited(const std::string& Value, char Delimiter, char QuoteChar);

  int FUpdateCount = 0;
};

class TStringList;
using TStringListSortCompare = std::function<int(TStringList* List, int Index1, int Index2)>;

class TStringList : public TStrings {
public:
  TStringList() = default;
  explicit TStringList(bool AOwnsObjects) : FOwnsObjects(AOwnsObjects) {}
  ~TStringList() override;

  int GetCount() const override { return static_cast<int>(FList.size()); }
  std::string Get(int Index) const override;
  void Put(int Index, const std::string& S) override;
  TObject* GetObject(int Index) const override;
  void PutObject(int Index, TObject* AObject) override;
  void Insert(int Index, const std::string& S) override;
  void InsertObject(int Index, const std::string& S, TObject* AObject) override;
  void Delete(int Index) override;
  void Clear() override;
  int Add(const std::string& S) override;
  int AddObject(const std::string& S, TObject* AObject) override;
  void Exchange(int Index1, int Index2) override;
  void Move(int CurIndex, int NewIndex) override;

  // Binary search by CompareStrings; Index is where S is or would go.
  // With dupAccept it finds the first of equal lines.
  virtual bool Find(const std::string& S, int& Index) const;
  int IndexOf(const std::string& S) const override;
  virtual void Sort();
  // Sorts by a comparison of two positions of the list as it stands; equal
  // lines keep their order.
  virtual void CustomSort(const TStringListSortCompare& Compare);

  int CompareStrings(const std::string& S1, const std::string& S2) const override;

  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool Value);
  // When set, the list frees the object of every line it deletes.
  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool Value) { FOwnsObjects = Value; }

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

protected:
  // Run around every change of the lines or objects; fire the events only
  // outside BeginUpdate/EndUpdate. Descendants that track edits override them.
  virtual void Changed();
  virtual void Changing();
  void SetUpdateState(bool Updating) override;
  void InsertItem(int Index, const std::string& S, TObject* AObject);

private:
  struct TStringItem {
    std::string S;
    TObject* O = nullptr;
  };
  void CheckIndex(int Index) const;
  void SortBy(const TStringListSortCompare& Compare);

  std::vector<TStringItem> FList;
  TDuplicates FDuplicates = dupIgnore;
  bool FSorted = false;
  bool FCaseSensitive = false;
  bool FOwnsObjects = false;
};
