// The walker's reading back of XML and HTML exports in pieces, so that a
// file of gigabytes is read in bounded memory.
#pragma once

#include <QXmlStreamReader>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace walk {

// Hands AEach the bytes of AIn in pieces of at most a few megabytes, so
// that an export of gigabytes is read back in bounded memory. A pipe's
// piece is what it holds, so that the command writing it runs on while a
// piece is scanned.
void ReadPieces(FILE* AIn, const std::function<void(std::string_view)>& AEach);

// The tags and texts of an XML or HTML text fed in pieces; a tag cut by
// the end of a piece waits for the next. In XML each end tag must close
// the element opened last, which shows the file complete to its last tag
// without holding it whole; Qt's reader checks the rest of XML's rules
// over as much of the text as it reads in a few seconds.
class TMarkupScan {
public:
  struct TTag {
    std::string_view Name;  // HTML's in lower case
    std::string_view Text;  // "<" to ">"
    bool End = false;       // "</name>"
    bool Empty = false;     // "<name/>"
  };
  std::function<void(const TTag&)> OnTag;
  // Character data, possibly in parts.
  std::function<void(std::string_view)> OnText;

  explicit TMarkupScan(bool AXml) : FXml(AXml) {}

  void Feed(std::string_view S) {
    if (!FFault.empty()) return;
    if (FXml && FQtRead < kQtReadBytes) {
      FQtRead += S.size();
      FQt.addData(QByteArray(S.data(), static_cast<qsizetype>(S.size())));
      while (!FQt.atEnd()) FQt.readNext();
    }
    FBuffer.append(S);
    const char* b = FBuffer.data();
    const size_t n = FBuffer.size();
    size_t at = 0;
    while (at < n && FFault.empty()) {
      const char* lt = static_cast<const char*>(std::memchr(b + at, '<', n - at));
      const size_t t = lt != nullptr ? static_cast<size_t>(lt - b) : n;
      if (t > at && OnText) OnText({b + at, t - at});
      at = t;
      const size_t end = lt != nullptr ? TagEnd(t) : std::string::npos;
      if (end == std::string::npos) break;
      Tag(t, end);
      at = end;
    }
    FBuffer.erase(0, at);
    if (FBuffer.size() > kLongestTag) FFault = "a tag runs on for more than a megabyte";
  }

  // The fault found, "" when the text is complete.
  std::string Finish() {
    if (!FFault.empty()) return FFault;
    if (FXml && FQt.hasError() &&
        (FQtRead < kQtReadBytes || FQt.error() != QXmlStreamReader::PrematureEndOfDocumentError))
      return FQt.errorString().toStdString();
    if (!FBuffer.empty()) return "it ends inside a tag";
    if (FXml && FDepth > 0) return "it ends inside <" + std::string(LastOpened()) + ">";
    if (FXml && !FRootClosed) return "it holds no element";
    return {};
  }

  // The elements around the tag OnTag is given (an end tag's own closed).
  size_t Depth() const { return FDepth; }

private:
  static constexpr uint64_t kQtReadBytes = uint64_t{64} << 20;
  static constexpr size_t kLongestTag = size_t{1} << 20;

  static bool Space(char C) { return C == ' ' || C == '\n' || C == '\r' || C == '\t'; }

  // Past the ">" of the tag at AAt, npos when the tag is cut. The loops
  // run over raw bytes: this is the walker's hottest code on a large file.
  size_t TagEnd(size_t AAt) const {
    const char *b = FBuffer.data(), *end = b + FBuffer.size(), *p = b + AAt + 1;
    if (p < end && (*p == '!' || *p == '?')) {
      const std::string_view s(FBuffer);
      const char* close = s.compare(AAt, 4, "<!--") == 0        ? "-->"
                          : s.compare(AAt, 9, "<![CDATA[") == 0 ? "]]>"
                          : *p == '?'                           ? "?>"
                                                                : ">";
      const size_t e = s.find(close, AAt + 2);
      return e == std::string::npos ? e : e + std::strlen(close);
    }
    // A ">" inside an attribute's value ends no tag.
    for (; p < end; ++p) {
      if (*p == '>') return static_cast<size_t>(p + 1 - b);
      if (*p == '"' || *p == '\'') {
        p = static_cast<const char*>(std::memchr(p + 1, *p, static_cast<size_t>(end - p - 1)));
        if (p == nullptr) break;
      }
    }
    return std::string::npos;
  }

  void Tag(size_t AAt, size_t AEnd) {
    char* b = FBuffer.data();
    if (b[AAt + 1] == '!' || b[AAt + 1] == '?') {
      // Comments, declarations and instructions hold no element; a
      // character data section is text.
      if (FBuffer.compare(AAt, 9, "<![CDATA[") == 0 && OnText) OnText({b + AAt + 9, AEnd - AAt - 12});
      return;
    }
    TTag g;
    g.Text = {b + AAt, AEnd - AAt};
    g.End = b[AAt + 1] == '/';
    char *name = b + AAt + (g.End ? 2 : 1), *e = name;
    for (; *e != '>' && *e != '/' && !Space(*e); ++e)
      if (!FXml && *e >= 'A' && *e <= 'Z') *e = static_cast<char>(*e - 'A' + 'a');
    g.Name = {name, static_cast<size_t>(e - name)};
    g.Empty = !g.End && b[AEnd - 2] == '/';
    if (FXml && g.End) {
      if (FDepth == 0 || LastOpened() != g.Name) {
        FFault = "<" + std::string(g.Name) + "> closes " +
                 (FDepth == 0 ? "no element" : "<" + std::string(LastOpened()) + ">");
        return;
      }
      FNamesEnd = FOpen[--FDepth];
      FRootClosed = FDepth == 0;
    } else if (FXml && FRootClosed) {
      FFault = "<" + std::string(g.Name) + "> follows the document's end";
      return;
    }
    if (OnTag) OnTag(g);
    if (FXml && !g.End && !g.Empty) Open(g.Name);
    if (FXml && g.Empty && FDepth == 0) FRootClosed = true;
  }

  // The open elements' names are kept in arrays grown by hand, as std::
  // strings cost several calls per element in the walker's build.
  void Open(std::string_view AName) {
    if (FDepth == FOpen.size()) FOpen.resize(FDepth * 2 + 16);
    if (FNamesEnd + AName.size() > FNames.size()) FNames.resize((FNamesEnd + AName.size()) * 2);
    FOpen[FDepth++] = FNamesEnd;
    std::memcpy(FNames.data() + FNamesEnd, AName.data(), AName.size());
    FNamesEnd += AName.size();
  }
  std::string_view LastOpened() const { return {FNames.data() + FOpen[FDepth - 1], FNamesEnd - FOpen[FDepth - 1]}; }

  const bool FXml;
  std::string FBuffer, FFault;
  // The names of the elements open, one after the other, and where each starts.
  std::vector<char> FNames;
  std::vector<size_t> FOpen;
  size_t FNamesEnd = 0, FDepth = 0;
  bool FRootClosed = false;
  QXmlStreamReader FQt;
  uint64_t FQtRead = 0;
};

// The value of an attribute in a tag's text.
std::optional<std::string_view> AttributeValue(std::string_view ATag, std::string_view AName);

// The attributes of a tag's text, namespace declarations left out.
int32_t AttributeCount(std::string_view ATag);

}  // namespace walk
