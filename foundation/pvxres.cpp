/*
 * Keeps texts in a wide-string list and finds them through a map from the lower-cased name to a
 * list position. Texts come from XML tables, name=text lines or single calls, and a later text
 * replaces an earlier one of the same name. The shared object is built on first request from the
 * built-in tables. The XML files beside the executable supply the list of languages.
 */
#include "foundation/pvxres.h"

#include <unistd.h>
#include <algorithm>
#include <filesystem>

#include "foundation/pvxxml.h"
#include "resources/texts/builtin_texts.h"
#include "rtl/exceptions.h"
#include "rtl/singleton.h"
#include "rtl/streams.h"
#include "rtl/stringlist.h"
#include "rtl/sysutils.h"
#include "rtl/unicode.h"

namespace {

// Folds ASCII letters only; other bytes, including those of multi-byte UTF-8 characters, stay as
// they are.
std::string FoldName(std::string_view S) {
  std::string out(S);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// Drops one mark at most: "!!x" becomes "!x".
std::string DropBang(std::string S) {
  if (!S.empty() && S[0] == '!') S.erase(0, 1);
  return S;
}

TSingleton<TpvxResources> gResources;

}  // namespace

// The list must exist before BuildLanguagesList, which clears and fills it.
TpvxResources::TpvxResources() : FLanguages(new TStringList()), FHelpFile("PVUser.chm") { BuildLanguagesList(); }

TpvxResources::~TpvxResources() { delete FLanguages; }

int TpvxResources::IndexOfName(std::string_view StrName) const {
  auto it = FNames.find(FoldName(StrName));
  return it == FNames.end() ? -1 : it->second;
}

bool TpvxResources::Exists(std::string_view StrName) const { return IndexOfName(StrName) >= 0; }

std::string TpvxResources::Get(std::string_view StrName) const {
  const int i = IndexOfName(StrName);
  if (i < 0) return DropBang(std::string(StrName));
  return DropBang(UTF16ToUTF8(FValues.Get(i)));
}

std::string TpvxResources::GetAnsi(std::string_view StrName) const {
  const int i = IndexOfName(StrName);
  if (i < 0) return DropBang(std::string(StrName));
  return DropBang(_UnicodeToAnsi(FValues.Get(i)));
}

void TpvxResources::AddW(const std::string& Ref, const std::u16string& Str) {
  std::string key = FoldName(Ref);
  auto it = FNames.find(key);
  if (it == FNames.end()) {
    // The position is the count before the text is appended, so this line has to precede the Add.
    FNames.emplace(std::move(key), FValues.Count());
    FValues.Add(Str);
  } else {
    // Replacing in place keeps the positions stored for other names valid.
    FValues.Put(it->second, Str);
  }
}

void TpvxResources::Add(const std::string& Ref, const std::string& Str) { AddW(Ref, AnsiToUnicode(Str)); }

void TpvxResources::AddStrings(const std::string& Str) {
  TWideStrings lines;
  lines.SetTextStr(AnsiToUnicode(Str));
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string line = UTF16ToUTF8(lines.Get(i));
    const size_t eq = line.find('=');
    // Skips lines with no "=", no name or no text: "a=" has eq 1 and size 2, so it is ignored. The
    // first "=" is the one that splits, so "a=b=c" defines a as "b=c".
    if (eq == std::string::npos || eq == 0 || eq + 1 >= line.size()) continue;
    Add(line.substr(0, eq), line.substr(eq + 1));
  }
}

void TpvxResources::LoadFromStream(TStream* Stream) {
  TpvxXMLDocument doc;
  doc.LoadFromStream(Stream, false);
  TpvxXMLItem* root = doc.Root();
  // A document with another root is ignored without an error, and the texts already loaded stay.
  if (root->Name() != "Resources") return;
  const std::string cp = root->GetProp("CodePage");
  FCP = StrToInt(cp);
  for (int i = 0; i < root->GetCount(); ++i) {
    TpvxXMLItem* item = root->GetItems(i);
    if (item->Name() != "StrRes") continue;
    // Texts are stored escaped twice; the second pass is part of the form.
    const std::string text = pvXMLToStr(item->GetProp("Text"));
    AddW(item->GetProp("Name"), UTF8ToUTF16(text));
  }
}

void TpvxResources::AddXml(std::string_view Str) {
  TReadOnlyMemoryStream stream(Str.data(), static_cast<int64_t>(Str.size()));
  LoadFromStream(&stream);
}

void TpvxResources::LoadFromFile(const std::string& FileName) {
  std::error_code ec;
  // A missing file is passed over silently; the error_code form keeps the check from throwing.
  if (!std::filesystem::is_regular_file(FileName, ec)) return;
  TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&stream);
}

void TpvxResources::Clear() {
  // Both must be emptied together, since the map holds positions in FValues.
  FNames.clear();
  FValues.Clear();
}

void TpvxResources::BuildLanguagesList() {
  FLanguages->Clear();
  std::error_code ec;
  const std::filesystem::path dir(GetAppPath());
  std::vector<std::string> names;
  // With the error_code forms, an unreadable folder ends the loop instead of throwing, leaving the
  // names found so far.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.size() < 4 || FoldName(name.substr(name.size() - 4)) != ".xml") continue;
    // Turns a file name into a display name: "GERMAN.XML" becomes "German".
    name = FoldName(name);
    if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 32);
    const size_t p = name.find(".xml");
    if (p != std::string::npos) name.erase(p, 4);
    names.push_back(name);
  }
  // Directory iteration has no defined order, so the names are sorted here.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return StringListCompareText(a, b) < 0; });
  for (const std::string& n : names) FLanguages->Add(n);
}

TpvxResources* pvxResources() {
  return gResources.Get([] {
    auto res = std::make_unique<TpvxResources>();
    // Tables load in index order, so a later one overrides names it shares with an earlier one.
    for (int i = 0; i < pvxBuiltinTextTableCount; ++i) res->AddXml(pvxBuiltinTextTable(i));
    return res;
  });
}

void pvxFreeResources() { gResources.Free(); }

std::string pvxGet(int32_t ID) { return pvxResources()->Get(std::to_string(ID)); }

// Follows the Linux link to the running executable. On failure the result is empty, and GetAppPath
// then falls back to "./".
std::string GetAppFilename() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string GetAppPath() {
  const std::string exe = GetAppFilename();
  const size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string("./") : exe.substr(0, slash + 1);
}

bool IsUtf8Application() { return true; }

// Stored texts and widget texts are both UTF-8 here: valid text passes as it
// is; an ill-formed sequence becomes U+FFFD on the way to a widget.
std::string StringToControl(const std::string& ASource) {
  return IsValidUTF8(ASource) ? ASource : UTF16ToUTF8(UTF8ToUTF16(ASource));
}

std::string ControlToString(const std::string& ASource) { return ASource; }
