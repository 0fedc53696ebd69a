// A list of UTF-16 strings with an object per entry (the store of the
// localized texts), and the conversions between the stored 8-bit form
// (UTF-8 here), UTF-16 and the form the widgets take.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtl/classes.h"

class TStream;
class TStrings;

class TWideStrings : public TPersistent {
public:
  TWideStrings() = default;
  ~TWideStrings() override;

  void Clear();
  int Count() const { return static_cast<int>(FWideStringList.size()); }
  int Add(const std::u16string& S);
  int AddObject(const std::u16string& S, TObject* AObject);
  void AddStrings(const TWideStrings* Strings);
  // The empty string outside the list.
  std::u16string Get(int Index) const;
  // The same as Insert: replaces the string at Index (the entry keeps its
  // object), appends at Count, raises "Wide String Out of Bounds" elsewhere.
  void Put(int Index, const std::u16string& S);
  void Insert(int Index, const std::u16string& S);
  TObject* GetObject(int Index) const;
  void PutObject(int Index, TObject* AObject);
  void Delete(int Index);
  int IndexOf(const std::u16string& S) const;

  std::u16string GetTextStr() const;
  void SetTextStr(const std::u16string& Value);
  // UTF-16 little-endian after an FF FE mark, else UTF-8 text.
  void LoadFromStream(TStream* Stream);
  // UTF-16 little-endian without a mark.
  void LoadFromWStream(TStream* Stream);
  void SaveToStream(TStream* Stream) const;
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName) const;

  void Assign(TPersistent* Source) override;

protected:
  void AssignTo(TPersistent* Dest) override;

private:
  struct TEntry {
    std::u16string Text;
    TObject* Object = nullptr;
  };
  std::vector<TEntry> FWideStringList;
};

std::u16string AnsiToUnicode(const std::string& S, uint32_t Charset = 0, int32_t CP = 0);
std::string _UnicodeToAnsi(const std::u16string& S, uint32_t Charset = 0, int32_t CP = 0);
