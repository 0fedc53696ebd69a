// The process-wide table of localized texts: every caption and message is
// looked up by name ("sOkBtn", "8000"); a missing name stands for itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/pvxunicodeutils.h"
#include "rtl/classes.h"

class TStream;
class TStringList;

class TpvxResources : public TObject {
public:
  TpvxResources();
  ~TpvxResources() override;

  // The text of a name for display; the name itself when it is not defined.
  // A leading "!" is dropped from the result.
  std::string Get(std::string_view StrName) const;
  std::string GetAnsi(std::string_view StrName) const;
  // Adds or replaces a text; names match without regard to case.
  void Add(const std::string& Ref, const std::string& Str);
  void AddW(const std::string& Ref, const std::u16string& Str);
  // Lines of the form name=text.
  void AddStrings(const std::string& Str);
  // Text tables: a "Resources" document with one "StrRes" per text.
  void AddXml(std::string_view Str);
  void LoadFromStream(TStream* Stream);
  void LoadFromFile(const std::string& FileName);
  void Clear();
  bool Exists(std::string_view StrName) const;
  int Count() const { return FValues.Count(); }
  void BuildLanguagesList();
  void Help(TObject* /*Sender*/) {}

  TStringList* Languages() const { return FLanguages; }
  const std::string& HelpFile() const { return FHelpFile; }
  void SetHelpFile(std::string Value) { FHelpFile = std::move(Value); }
  int32_t CodePage() const { return FCP; }

private:
  int IndexOfName(std::string_view StrName) const;

  std::unordered_map<std::string, int> FNames;  // folded name -> index in FValues
  TWideStrings FValues;
  TStringList* FLanguages = nullptr;
  std::string FHelpFile;
  int32_t FCP = 0;
};

// The process-wide object, created on first use with the three built-in
// text tables loaded.
TpvxResources* pvxResources();
// Frees the process-wide object; a later pvxResources() makes a new one.
void pvxFreeResources();
std::string pvxGet(int32_t ID);
// The text of a resource name in the current language.
inline std::string pvxResText(std::string_view AName) { return pvxResources()->Get(AName); }

std::string GetAppFilename();
// The executable's folder with a trailing separator.
std::string GetAppPath();
bool IsUtf8Application();
std::string StringToControl(const std::string& ASource);
std::string ControlToString(const std::string& ASource);
