/*
 * Turns the cube's rows or a pivot table into an OpenDocument package, a spreadsheet or a text
 * document around the same table markup. Run builds the package completely before it touches the
 * target. WriteContent makes the table first, because cells request their styles from the style
 * cache while they are written, and makes the document head afterwards from the styles collected.
 * Finished rows leave through Spill in pieces and are deflated into a temporary store, so a large
 * table isn't held in memory; BuildPackage then joins head, table and tail into one entry. The
 * size limit is checked before the rows are read and again as they grow.
 */
#include "export/filters/pvxexportodf.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>

#include "cube/pvxcubefields.h"
#include "export/filters/pvxexportcolheaders.h"
#include "export/filters/pvxexportrowheaders.h"
#include "export/filters/pvxexportrows.h"
#include "export/storage/pvxspill.h"
#include "export/zip/pvxgzip.h"
#include "export/zip/pvxzip.h"
#include "foundation/pvxres.h"
#include "foundation/pvxutils.h"
#include "rtl/dateutils.h"
#include "rtl/locale_compare.h"
#include "rtl/sysutils.h"
#include "rtl/unicode.h"

// ---------------------------------------------------------------- texts

namespace {

// ACount has to be 1 or more; text:s without a count stands for one blank.
void AppendSpaces(std::string& AOut, size_t ACount) {
  if (ACount == 1)
    AOut += "<text:s/>";
  else
    AOut.append("<text:s text:c=\"").append(std::to_string(ACount)).append("\"/>");
}

// Text that an XML reader accepts: ill-formed UTF-8 becomes U+FFFD.
std::string ValidUtf8(std::string_view S) {
  if (IsValidUTF8(S)) return std::string(S);
  return UTF16ToUTF8(UTF8ToUTF16(S));
}

}  // namespace

std::string pvxODFCellText(std::string_view AText) {
  const std::string valid = ValidUtf8(AText);
  std::string_view S = valid;
  // Dropping the final line break first lets a blank before it count as the end of the text.
  // Otherwise "a " plus a line break would end in a plain blank, which a reader may strip.
  if (S.size() >= 2 && S.substr(S.size() - 2) == "\r\n") S.remove_suffix(2);
  std::string out;
  out.reserve(S.size() + 8);
  size_t i = 0;
  while (i < S.size()) {
    const char c = S[i];
    if (c == ' ') {
      size_t n = 0;
      while (i + n < S.size() && S[i + n] == ' ') ++n;
      const bool atStart = i == 0, atEnd = i + n == S.size();
      // OpenDocument readers collapse runs of white space and drop them at a paragraph's start and
      // end, so those blanks need text:s elements. "a   b" becomes a, one plain blank, a text:s
      // for 2, then b; two leading blanks become a text:s for 2.
      if (atStart) {
        AppendSpaces(out, n);
      } else if (n == 1) {
        if (atEnd)
          AppendSpaces(out, 1);
        else
          out += ' ';
      } else {
        out += ' ';
        AppendSpaces(out, n - 1);
      }
      i += n;
      continue;
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\t': out += "<text:tab/>"; break;
      default:
        // The cast matters: bytes of multi-byte UTF-8 characters are negative in a signed char and
        // would be dropped as controls.
        if (static_cast<unsigned char>(c) >= 32) out += c;  // line breaks and other controls go
        break;
    }
    ++i;
  }
  return out;
}

std::string pvxODFAttr(std::string_view AText) {
  const std::string valid = ValidUtf8(AText);
  std::string out;
  out.reserve(valid.size());
  for (char c : valid) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default:
        // Blanks stay as they are in an attribute, unlike in pvxODFCellText. Tabs and line breaks
        // are dropped, not replaced.
        if (static_cast<unsigned char>(c) >= 32) out += c;
        break;
    }
  }
  return out;
}

std::string pvxODFNumber(double AValue) { return pvxExportValueText(AValue); }

std::string pvxODFDateTime(TDateTime AValue) {
  uint16_t y, m, d, h, n, s, ms;
  DecodeDateTime(AValue, y, m, d, h, n, s, ms);
  char buf[64];
  // The remainders bound the digits of each part and change nothing in a properly decoded date.
  // Milliseconds are decoded but not written.
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02u", unsigned(y % 10000), unsigned(m % 100),
                unsigned(d % 100), unsigned(h % 100), unsigned(n % 100), unsigned(s % 100));
  return buf;
}

std::string pvxODFTableName(const std::string& ATitle) {
  std::string s = pvxSheetName(ATitle);
  // Blanks left by pvxSheetName become underscores: "Sales North" gives "Sales_North".
  std::replace(s.begin(), s.end(), ' ', '_');
  return s;
}

// ---------------------------------------------------------------- data styles

namespace {

// Indexed by TAlignment: left, right, center.
const char* const kAlign[3] = {"start", "end", "center"};

// Decimal places and thousands grouping of a numeric display format; False
// when the format shows numbers in the general way (no data style).
bool NumberShape(const std::string& F, int& APlaces, bool& AGrouping) {
  // An empty format string keeps these: two places and no grouping.
  APlaces = 2;
  AGrouping = false;
  if (F.empty()) return true;
  const size_t dot = F.find('.');
  if (F[0] == '%') {
    // In a "%" format the last character is the type letter: g means general, so no data style; n
    // and m group thousands.
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(F.back())));
    if (letter == 'g') return false;
    AGrouping = letter == 'n' || letter == 'm';
    // The digits between the dot and the type letter are the places: "%.2n" gives 2 with grouping,
    // "%n" gives 0. Capping at 30 in each step also keeps a long digit string from overflowing the
    // int.
    APlaces = 0;
    if (dot != std::string::npos)
      for (size_t i = dot + 1; i + 1 < F.size() && F[i] >= '0' && F[i] <= '9'; ++i)
        APlaces = std::min(APlaces * 10 + (F[i] - '0'), 30);
    return true;
  }
  // A picture format: "#,##0.00" gives grouping and 2 places. Counting stops at the first
  // character after the dot that is neither 0 nor #.
  AGrouping = F.find(',') != std::string::npos;
  APlaces = 0;
  if (dot != std::string::npos)
    for (size_t i = dot + 1; i < F.size() && (F[i] == '0' || F[i] == '#'); ++i) ++APlaces;
  return true;
}

void NumberStyle(std::string& AOut, const std::string& AName, int APlaces, bool AGrouping) {
  AOut.append("<number:number-style style:name=\"").append(AName).append("\"><number:number number:decimal-places=\"");
  // At least one integer digit, so that 0.5 shows its leading zero.
  AOut.append(std::to_string(APlaces)).append("\" number:min-integer-digits=\"1\"");
  if (AGrouping) AOut.append(" number:grouping=\"true\"");
  AOut.append("/></number:number-style>");
}

// A date style from a display pattern of the component set: d, dd, ddd,
// dddd, m (minutes after an hour), mm, mmm, mmmm, yy, yyyy, h, hh, n, nn,
// s, ss, am/pm and ampm; quoted and other characters are literal text.
void DateStyle(std::string& AOut, const std::string& AName, const std::string& APattern) {
  std::string body;
  // Collects neighbouring literal characters, so that flush writes them as one number:text just
  // before the next element or at the end. "dd/mm" yields the day, the text "/" and the month.
  std::string literal;
  auto flush = [&] {
    if (!literal.empty()) body.append("<number:text>").append(pvxODFAttr(literal)).append("</number:text>");
    literal.clear();
  };
  auto element = [&](const std::string& AElement) {
    flush();
    body.append(AElement);
  };
  // Tells minutes from months: in "hh:mm" the m run follows an hour and means minutes, in "dd/mm"
  // it means the month. Literals leave the flag alone, or the colon would already clear it.
  bool afterHour = false;
  const std::string& p = APattern;
  size_t i = 0;
  auto run = [&](char c) {
    size_t n = 0;
    while (i + n < p.size() && std::tolower(static_cast<unsigned char>(p[i + n])) == c) ++n;
    return n;
  };
  while (i < p.size()) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(p[i])));
    if (c == '"' || c == '\'') {
      const size_t end = p.find(p[i], i + 1);
      // The text runs to the next quote of the same kind; without one, the rest of the pattern is
      // literal.
      literal.append(p, i + 1, (end == std::string::npos ? p.size() : end) - i - 1);
      i = end == std::string::npos ? p.size() : end + 1;
      continue;
    }
    // Tested before the letter runs, since the m in "am/pm" would otherwise be read as a month.
    if (c == 'a' && (p.compare(i, 5, "am/pm") == 0 || p.compare(i, 5, "AM/PM") == 0)) {
      element("<number:am-pm/>");
      i += 5;
      continue;
    }
    if (c == 'a' && (p.compare(i, 4, "ampm") == 0 || p.compare(i, 4, "AMPM") == 0)) {
      element("<number:am-pm/>");
      i += 4;
      continue;
    }
    const size_t n = (c == 'd' || c == 'm' || c == 'y' || c == 'h' || c == 'n' || c == 's') ? run(c) : 0;
    const std::string lng = " number:style=\"long\"";
    // For a character that is no pattern letter n is 0, and the default branch takes it as
    // literal. That branch advances by itself and skips the i += n below.
    switch (n == 0 ? '\0' : c) {
      case 'd':
        if (n >= 3)
          element(std::string("<number:day-of-week") + (n >= 4 ? lng : "") + "/>");
        else
          element(std::string("<number:day") + (n == 2 ? lng : "") + "/>");
        afterHour = false;
        break;
      case 'y': element(std::string("<number:year") + (n >= 3 ? lng : "") + "/>"); break;
      case 'm':
        // One or two m after an hour are minutes; three or more are a month name even there.
        if (afterHour && n <= 2)
          element(std::string("<number:minutes") + (n == 2 ? lng : "") + "/>");
        else if (n >= 3)
          element(std::string("<number:month number:textual=\"true\"") + (n >= 4 ? lng : "") + "/>");
        else
          element(std::string("<number:month") + (n == 2 ? lng : "") + "/>");
        afterHour = false;
        break;
      case 'h':
        element(std::string("<number:hours") + (n >= 2 ? lng : "") + "/>");
        afterHour = true;
        break;
      case 'n':
        element(std::string("<number:minutes") + (n >= 2 ? lng : "") + "/>");
        afterHour = false;
        break;
      case 's':
        element(std::string("<number:seconds") + (n >= 2 ? lng : "") + "/>");
        afterHour = false;
        break;
      default:
        literal += p[i];
        i += 1;
        continue;
    }
    i += n;
  }
  flush();
  AOut.append("<number:date-style style:name=\"")
      .append(AName)
      .append("\">")
      .append(body)
      .append("</number:date-style>");
}

// An unset text color goes out as black.
std::string Color(TColor C) { return C == pvclNone || C == pvclDefault ? std::string("#000000") : HTMLRGBColor(C); }

void TextProperties(std::string& AOut, const TpvxCustomThemeStyle* AStyle) {
  const TpvxFont font = AStyle != nullptr ? AStyle->Font() : TpvxFont();
  // The name has to match a style:font-face in the document head. WriteContent declares the fonts
  // of the grid's styles and that of a default TpvxFont, which covers a null AStyle.
  AOut.append("<style:text-properties style:font-name=\"").append(pvxODFAttr(pvxExportFontName(font)));
  AOut.append("\" fo:font-size=\"").append(std::to_string(pvxExportFontPoints(font))).append("pt\"");
  if (font.HasStyle(fsUnderline))
    AOut.append(
        " style:text-underline-style=\"solid\" style:text-underline-width=\"auto\" "
        "style:text-underline-color=\"font-color\"");
  if (font.HasStyle(fsStrikeOut)) AOut.append(" style:text-line-through-style=\"solid\"");
  if (font.HasStyle(fsItalic)) AOut.append(" fo:font-style=\"italic\"");
  if (font.HasStyle(fsBold)) AOut.append(" fo:font-weight=\"bold\"");
  AOut.append(" fo:color=\"").append(Color(pvxExportTextColor(AStyle))).append("\"/>");
}

}  // namespace

// ---------------------------------------------------------------- style cache

void TpvxODFStyleCache::Reset(const std::string& AExportType) {
  // Numbers restart at 1 and the collected XML is emptied together with the lookup lists; a number
  // from before the reset has no definition in the new document.
  FStyles.clear();
  FLastStyleIndex = 0;
  FExportType = AExportType;
  FXml.clear();
}

int32_t TpvxODFStyleCache::GetStyleId(const TpvxCustomThemeStyle* AStyle, TAlignment AAlignment,
                                      const TpvxFormat* AFormat, bool ADate, bool ATimeOfDay) {
  // Without a date the time flag means nothing; clearing it keeps two equal styles from being
  // made.
  ATimeOfDay = ADate && ATimeOfDay;
  // Slot 0 serves cells without a theme style, and theme style i uses slot i + 1, so a request
  // searches just the entries of its own theme style.
  const size_t k = AStyle != nullptr && AStyle->Index() >= 0 ? static_cast<size_t>(AStyle->Index()) + 1 : 0;
  if (FStyles.size() < k + 1) FStyles.resize(k + 1);
  // Formats match as the same object or by equal content. The entry keeps the format's pointer, so
  // the object has to outlive the use of this cache.
  for (const TRec& r : FStyles[k])
    if (r.Alignment == AAlignment && r.Date == ADate && r.TimeOfDay == ATimeOfDay &&
        (r.Format == AFormat || (r.Format != nullptr && AFormat != nullptr && r.Format->Equal(AFormat))))
      return r.Id;
  const int32_t id = CreateStyle(AStyle, AAlignment, AFormat, ADate, ATimeOfDay);
  FStyles[k].push_back(TRec{id, AAlignment, AFormat, ADate, ATimeOfDay});
  return id;
}

int32_t TpvxODFStyleCache::CreateStyle(const TpvxCustomThemeStyle* AStyle, TAlignment AAlignment,
                                       const TpvxFormat* AFormat, bool ADate, bool ATimeOfDay) {
  // One number names up to three things: the data style N, the cell style ce and, in a text
  // document, the paragraph style p. Numbers follow the order of first requests, so reordering
  // StyleId calls renumbers the document.
  const int32_t n = ++FLastStyleIndex;
  const std::string num = std::to_string(n);
  const TpvxTypeFormat* tf = AFormat != nullptr ? AFormat->TypeFormat() : nullptr;
  bool dataStyle = false;
  if (ADate) {
    // A date shows as its field's date-time pattern, else as the grid shows
    // it: the short date, and the long time after it for a time of day.
    std::string pattern = tf != nullptr && tf->Kind() == fkDateTime ? tf->FormatStr() : std::string();
    // A pattern that starts with "%" is a number format and can't be read by DateStyle, so it is
    // treated like a missing one.
    if (pattern.empty() || pattern[0] == '%') {
      pattern = FormatSettings().ShortDateFormat;
      if (ATimeOfDay) pattern.append(" ").append(FormatSettings().LongTimeFormat);
    }
    DateStyle(FXml, "N" + num, pattern);
    dataStyle = true;
  } else if (tf != nullptr && tf->Kind() == fkNumeric) {
    int places;
    bool grouping;
    // False means the general format: the cell style then names no data style.
    if (NumberShape(tf->FormatStr(), places, grouping)) {
      NumberStyle(FXml, "N" + num, places, grouping);
      dataStyle = true;
    }
  }
  FXml.append("<style:style style:name=\"ce")
      .append(num)
      .append("\" style:family=\"table-cell\" style:parent-style-name=\"Default\"");
  if (dataStyle) FXml.append(" style:data-style-name=\"N").append(num).append("\"");
  FXml.append(">");
  // A spreadsheet keeps font and alignment in the cell style. In a text document they belong to
  // the paragraph style, and the cell style holds just the box.
  const bool text = FExportType == "text";
  // An alignment beyond the table's three entries falls back to left.
  const char* align = kAlign[AAlignment <= taCenter ? AAlignment : taLeftJustify];
  if (!text) {
    TextProperties(FXml, AStyle);
    FXml.append("<style:paragraph-properties fo:margin-left=\"0cm\" fo:margin-right=\"0cm\" fo:text-align=\"")
        .append(align)
        .append("\"/>");
  }
  const TColor fill = AStyle != nullptr ? AStyle->FillColor() : pvclNone;
  FXml.append("<style:table-cell-properties fo:background-color=\"")
      .append(fill == pvclNone || fill == pvclDefault ? std::string("transparent") : HTMLRGBColor(fill))
      .append(
          "\" style:repeat-content=\"false\" style:vertical-align=\"middle\" fo:border=\"thin solid #000000\" "
          "fo:wrap-option=\"wrap\"/></style:style>");
  // The p style shares the cell style's number, so ParagraphHead can derive its name from the
  // style id.
  if (text) {
    FXml.append("<style:style style:name=\"p")
        .append(num)
        .append("\" style:family=\"paragraph\" style:parent-style-name=\"Default\">");
    TextProperties(FXml, AStyle);
    FXml.append("<style:paragraph-properties fo:text-align=\"").append(align).append("\"/></style:style>");
  }
  return n;
}

// ---------------------------------------------------------------- package parts

namespace {

const char* const kNamespaces[21][2] = {
    {"xmlns:office", "urn:oasis:names:tc:opendocument:xmlns:office:1.0"},
    {"xmlns:style", "urn:oasis:names:tc:opendocument:xmlns:style:1.0"},
    {"xmlns:text", "urn:oasis:names:tc:opendocument:xmlns:text:1.0"},
    {"xmlns:table", "urn:oasis:names:tc:opendocument:xmlns:table:1.0"},
    {"xmlns:draw", "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"},
    {"xmlns:fo", "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"},
    {"xmlns:xlink", "http://www.w3.org/1999/xlink"},
    {"xmlns:dc", "http://purl.org/dc/elements/1.1/"},
    {"xmlns:meta", "urn:oasis:names:tc:opendocument:xmlns:meta:1.0"},
    {"xmlns:number", "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"},
    {"xmlns:svg", "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"},
    {"xmlns:chart", "urn:oasis:names:tc:opendocument:xmlns:chart:1.0"},
    {"xmlns:dr3d", "urn:oasis:names:tc:opendocument:xmlns:dr3d:1.0"},
    {"xmlns:math", "http://www.w3.org/1998/Math/MathML"},
    {"xmlns:form", "urn:oasis:names:tc:opendocument:xmlns:form:1.0"},
    {"xmlns:script", "urn:oasis:names:tc:opendocument:xmlns:script:1.0"},
    {"xmlns:dom", "http://www.w3.org/2001/xml-events"},
    {"xmlns:xforms", "http://www.w3.org/2002/xforms"},
    {"xmlns:xsd", "http://www.w3.org/2001/XMLSchema"},
    {"xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance"},
    {"xmlns:msoxl", "http://schemas.microsoft.com/office/excel/formula"},
};

const char kXmlHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

std::string Root(const char* AName) {
  std::string s = std::string("<") + AName;
  // Declares the whole namespace list whatever the part uses, and leaves the element open: the
  // caller writes the matching end tag.
  for (const auto& ns : kNamespaces) s.append(" ").append(ns[0]).append("=\"").append(ns[1]).append("\"");
  s.append(" office:version=\"1.1\">");
  return s;
}

// Language and region of a tag such as "en", "de-CH" or "pt_BR"; the
// region stays empty when the tag names none (or not in a known form).
void SplitLanguage(const std::string& ATag, std::string& ALanguage, std::string& ACountry) {
  ALanguage.clear();
  ACountry.clear();
  const size_t sep = ATag.find_first_of("-_");
  const std::string lang = ATag.substr(0, sep);
  const std::string region = sep == std::string::npos ? std::string() : ATag.substr(sep + 1);
  auto letters = [](const std::string& S) {
    return std::all_of(S.begin(), S.end(), [](unsigned char c) { return std::isalpha(c) != 0; });
  };
  // Both results stay empty for a language that isn't two or three letters, such as "english";
  // StylesXml then writes no language attributes.
  if (lang.size() < 2 || lang.size() > 3 || !letters(lang)) return;
  for (char c : lang) ALanguage += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // "pt_BR" gives pt and BR. For "zh-Hant-TW" the region text is "Hant-TW", not two letters, so
  // the country stays empty.
  if (region.size() == 2 && letters(region))
    for (char c : region) ACountry += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

}  // namespace

std::string TpvxODFExport::MimeType(const std::string& AExportType) {
  return "application/vnd.oasis.opendocument." + AExportType;
}

std::string TpvxODFExport::ManifestXml(const std::string& AExportType) {
  std::string s = kXmlHeader;
  s.append("<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">");
  // Has to list the parts BuildPackage adds. The empty type of the "/" entry is replaced by the
  // document's own MIME type, which also has to equal the content of the mimetype entry.
  const char* const entries[][2] = {{"", "/"},
                                    {"text/xml", "content.xml"},
                                    {"text/xml", "styles.xml"},
                                    {"text/xml", "meta.xml"},
                                    {"text/xml", "META-INF/manifest.xml"}};
  for (const auto& e : entries) {
    const std::string type = *e[0] != '\0' ? e[0] : MimeType(AExportType);
    s.append("<manifest:file-entry manifest:media-type=\"").append(pvxODFAttr(type));
    s.append("\" manifest:full-path=\"").append(e[1]).append("\"/>");
  }
  s.append("</manifest:manifest>");
  return s;
}

std::string TpvxODFExport::MetaXml() const {
  std::string s = kXmlHeader;
  s.append(
      "<office:document-meta office:version=\"1.1\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\" "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"><office:meta>");
  s.append("<meta:generator>Pivora/build:2.0.0</meta:generator>");
  s.append("<meta:initial-creator>").append(pvxODFAttr(FCreator)).append("</meta:initial-creator>");
  s.append("<meta:creation-date>").append(pvxODFDateTime(CreationTime())).append("</meta:creation-date>");
  s.append("</office:meta></office:document-meta>");
  return s;
}

std::string TpvxODFExport::StylesXml() const {
  std::string lang, country;
  SplitLanguage(FLanguage, lang, country);
  // Yields nothing, or attributes with a leading blank, so the result can be placed directly after
  // another attribute. A country is written just along with a language.
  auto language = [&](const char* ALangAttr, const char* ACountryAttr) {
    std::string a;
    if (lang.empty()) return a;
    a.append(" ").append(ALangAttr).append("=\"").append(lang).append("\"");
    if (!country.empty()) a.append(" ").append(ACountryAttr).append("=\"").append(country).append("\"");
    return a;
  };
  std::string s = kXmlHeader;
  s.append(Root("office:document-styles"));
  s.append(
      "<office:styles><style:default-style style:family=\"paragraph\"><style:paragraph-properties "
      "style:text-autospace=\"ideograph-alpha\" style:punctuation-wrap=\"hanging\" style:line-break=\"strict\" "
      "style:writing-mode=\"page\"/><style:text-properties fo:color=\"#000000\" style:font-name=\"Times New Roman\" "
      "fo:font-size=\"12pt\"");
  s.append(language("fo:language", "fo:country"));
  s.append(" style:font-name-asian=\"Arial Unicode MS\" style:font-size-asian=\"12pt\"");
  s.append(language("style:language-asian", "style:country-asian"));
  s.append(" style:font-name-complex=\"Tahoma1\" style:font-size-complex=\"12pt\"");
  s.append(language("style:language-complex", "style:country-complex"));
  // The master page name PageDef is what the table style ta1 in WriteContent refers to, so the two
  // have to change together.
  s.append(
      "/></style:default-style></office:styles><office:automatic-styles><style:page-layout style:name=\"pm1\">"
      "<style:page-layout-properties style:print=\"objects charts drawings\" style:table-centering=\"none\" "
      "fo:margin-top=\"0.3in\" fo:margin-bottom=\"0.3in\" fo:margin-left=\"0.7in\" fo:margin-right=\"0.7in\"/>"
      "</style:page-layout></office:automatic-styles><office:master-styles><style:master-page "
      "style:name=\"PageDef\" style:page-layout-name=\"pm1\"><style:header/><style:header-left "
      "style:display=\"false\"/><style:footer/><style:footer-left style:display=\"false\"/></style:master-page>"
      "</office:master-styles></office:document-styles>");
  return s;
}

// ---------------------------------------------------------------- filter

TpvxODFExport::TpvxODFExport(TComponent* AOwner) : TpvxCustomExportFilter(AOwner) { Init(); }

TpvxODFExport::TpvxODFExport(TNoRegister) : TpvxCustomExportFilter(TNoRegister{}) { Init(); }

void TpvxODFExport::Init() {
  FExportStyles = true;
  FEmptyLines = true;
  FCreator = "Tabulor";
  FLanguage = "en";
  FRepeatValues = false;
}

void TpvxODFExport::SetKind(const std::string& AExportType, const std::string& ATitle) {
  // The type is used as the end of the MIME type, and the value "text" switches the style cache to
  // paragraph styles.
  FExportType = AExportType;
  FExportTitle = ATitle;
}

TModalResult TpvxODFExport::ShowModal() { return ShowOptionsAndSaveDialog(); }

void TpvxODFExport::BuildOptionsForm(TpvxExportOptionsForm& AForm) {
  AForm.Caption = FExportTitle;
  AForm.PageCaption = pvxResources()->Get("sExport");
  AddCheck(AForm, "cbRepeatValues", pvxResources()->Get("sRepeatAxesValues"), FRepeatValues, PivotSource() != nullptr);
  AddCheck(AForm, "OpenCB", pvxGet(8706), FOpenAfterExport);
}

void TpvxODFExport::ApplyOptionsForm(const TpvxExportOptionsForm& AForm) {
  ReadCheck(AForm, "cbRepeatValues", FRepeatValues);
  ReadCheck(AForm, "OpenCB", FOpenAfterExport);
}

bool TpvxODFExport::Start() {
  // With neither a file name nor a stream there is no target. Nothing is opened here; Run is the
  // first to write.
  if (FileName().empty() && Stream() == nullptr) return false;
  ResolveFileName();
  return true;
}

void TpvxODFExport::Run() {
  // The whole document is made (its table deflated into a temporary
  // store) before the target is written, so a failure keeps the old file.
  TpvxZipArchive zip;
  BuildPackage(zip);
  // A stream wins over a file name. It receives the bytes directly, without the replacement step
  // that protects an existing file.
  if (Stream() != nullptr)
    zip.SaveToStream(Stream());
  else
    SaveFileAtomically(FileName(), [&zip](TStream* Out) { zip.SaveToStream(Out); });
}

void TpvxODFExport::Finish() {
  // Only a file written whole goes to the desktop.
  if (RunSucceeded() && FOpenAfterExport && Stream() == nullptr) OpenDocument(FileName());
}

void TpvxODFExport::BuildPackage(TpvxZipArchive& AZip) {
  // The table is deflated as it is made, straight into a staged entry (a
  // temporary store); the part before it (its styles) and the end are
  // deflated apart, and the three are joined behind the entry's header
  // when the archive is written, its sizes known by then.
  struct TStaged {
    TpvxSpillStore Body{"pvodfbody"};
    std::string Front, Back;
  };
  // Shared, because the writer given to AddDeflatedWriter runs when Run saves the archive, after
  // this method has returned.
  auto staged = std::make_shared<TStaged>();
  TpvxRawDeflater body;
  std::string head, tail;
  WriteContent(
      [&body, &staged](std::string_view S) {
        body.Write(S);
        // Moving the packed bytes to the store at each mebibyte keeps the deflater's output small
        // in memory.
        if (body.Output().size() >= (1u << 20)) staged->Body.Append(body.TakeOutput());
      },
      head, tail);
  // The head goes before this part and the tail after it. Just the tail is finished with true,
  // because a deflate stream carries its final mark in its last block.
  body.Finish(false);
  staged->Body.Append(body.TakeOutput());
  TpvxRawDeflater front, back;
  front.Write(head);
  front.Finish(false);
  back.Write(tail);
  back.Finish(true);
  // The checksum of the joined text is computed from those of the parts. They have to be combined
  // in file order, each step with the length of the part being added.
  const uint32_t crc =
      pvxCombineCRC32(pvxCombineCRC32(front.CRC32(), body.CRC32(), body.Size()), back.CRC32(), back.Size());
  const int64_t size = front.Size() + body.Size() + back.Size();
  staged->Front = front.TakeOutput();
  staged->Back = back.TakeOutput();
  const int64_t packed = static_cast<int64_t>(staged->Front.size() + staged->Body.Size() + staged->Back.size());
  // Without a type set by SetKind the package is a spreadsheet.
  const std::string type = FExportType.empty() ? std::string("spreadsheet") : FExportType;
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // The mimetype first and stored, where readers look for it.
  AZip.AddData("mimetype", MimeType(type), now);
  AZip.AddData("META-INF/manifest.xml", ManifestXml(type), now);
  AZip.AddData("meta.xml", MetaXml(), now);
  AZip.AddData("styles.xml", StylesXml(), now);
  // The writer has to put out exactly as many bytes as packed says, in the order the checksum was
  // combined: front, body, back.
  AZip.AddDeflatedWriter(
      "content.xml",
      [staged](TStream* AOut) {
        AOut->WriteBuffer(staged->Front.data(), static_cast<int64_t>(staged->Front.size()));
        TpvxSpillStore::TReader in(staged->Body, 0, 1 << 20);
        const uint8_t* piece;
        while (const size_t n = in.Next(piece, 1 << 20)) AOut->WriteBuffer(piece, static_cast<int64_t>(n));
        AOut->WriteBuffer(staged->Back.data(), static_cast<int64_t>(staged->Back.size()));
      },
      packed, crc, size, now);
}

const TpvxCustomThemeStyle* TpvxODFExport::Style(int32_t AIndex) const {
  return Styles() != nullptr ? Styles()->GetStyle(AIndex) : nullptr;
}

namespace {

// A date value with a time of day gets a number style that shows it.
bool HasTimeOfDay(const Variant& ADate) {
  // A time of exactly midnight counts as none, so such a value shows its date alone.
  uint16_t h = 0, m = 0, sec = 0, ms = 0;
  DecodeTime(ADate.AsDateTime(), h, m, sec, ms);
  return h != 0 || m != 0 || sec != 0 || ms != 0;
}

}  // namespace

int32_t TpvxODFExport::StyleId(int32_t AStyle, TAlignment AAlignment, const TpvxFormat* AFormat,
                               const Variant* AValue) {
  // Callers that pass no value, such as those for headers, get a style without a date format.
  const bool date = AValue != nullptr && AValue->VType() == varDate;
  return FStyleCache.GetStyleId(Style(AStyle), AAlignment, AFormat, date, date && HasTimeOfDay(*AValue));
}

namespace {

// A text that the content holds as it is: printable ASCII without blanks
// and markup characters (most cell texts, every number).
bool PlainText(std::string_view S) {
  for (char c : S) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Blanks are excluded because their markup depends on where they stand, and bytes from 127 up
    // because they still need the UTF-8 check. An empty text counts as plain.
    if (u <= 32 || u >= 127 || c == '&' || c == '"' || c == '<' || c == '>') return false;
  }
  return true;
}

// The text of a text:p, as pvxODFCellText makes it.
void AppendCellText(std::string& AOut, std::string_view S) {
  if (PlainText(S))
    AOut.append(S);
  else
    AOut.append(pvxODFCellText(S));
}

}  // namespace

const std::string& TpvxODFExport::CellHead(int32_t AStyleId) {
  // Style numbers start at 1; anything else is made each time.
  const size_t k = AStyleId > 0 ? static_cast<size_t>(AStyleId) : 0;
  // The vector may be resized here, so a reference returned earlier must be used up before the
  // next call.
  if (FCellHeads.size() <= k) FCellHeads.resize(k + 1);
  std::string& h = FCellHeads[k];
  if (k == 0) h.clear();
  // The tag stays open, so spans and value attributes can be added behind it. It is built once per
  // style number, since a table repeats the same few heads in a great many cells.
  if (h.empty()) h.append("<table:table-cell table:style-name=\"ce").append(std::to_string(AStyleId)).append("\"");
  return h;
}

const std::string& TpvxODFExport::ParagraphHead(int32_t AStyleId) {
  const size_t k = AStyleId > 0 ? static_cast<size_t>(AStyleId) : 0;
  if (FParagraphHeads.size() <= k) FParagraphHeads.resize(k + 1);
  std::string& h = FParagraphHeads[k];
  if (k == 0) h.clear();
  // Only a text document has p styles; in a spreadsheet the cell style already holds font and
  // alignment.
  if (h.empty()) h = IsText() ? "<text:p text:style-name=\"p" + std::to_string(AStyleId) + "\">" : "<text:p>";
  return h;
}

void TpvxODFExport::CellStart(std::string& AOut, int32_t AStyleId, int32_t ARowsSpanned, int32_t AColsSpanned) {
  AOut.append(CellHead(AStyleId));
  // Both attributes are written as soon as one span exceeds 1. The tag remains open for the
  // caller, who also has to add the covered cells for the places the span takes.
  if (ARowsSpanned > 1 || AColsSpanned > 1) {
    AOut.append(" table:number-columns-spanned=\"").append(std::to_string(AColsSpanned));
    AOut.append("\" table:number-rows-spanned=\"").append(std::to_string(ARowsSpanned)).append("\"");
  }
}

void TpvxODFExport::TextCell(std::string& AOut, std::string_view AText, int32_t AStyleId, int32_t ARowsSpanned,
                             int32_t AColsSpanned) {
  CellStart(AOut, AStyleId, ARowsSpanned, AColsSpanned);
  AOut.append(" office:value-type=\"string\"");
  // Declared outside the test because the view below may point into it; it has to live until the
  // text is appended.
  std::string prepared;
  const bool plain = PlainText(AText);
  if (!plain) prepared = pvxODFCellText(AText);
  const std::string_view text = plain ? AText : std::string_view(prepared);
  // Also true for a text of nothing but control characters, which the preparation removes. The
  // cell then has no paragraph.
  if (text.empty()) {
    AOut.append("/>");
    return;
  }
  AOut.append(">").append(ParagraphHead(AStyleId)).append(text).append("</text:p></table:table-cell>");
}

void TpvxODFExport::DataCell(std::string& AOut, const Variant& AValue, int32_t AStyleId, int32_t ARowsSpanned,
                             int32_t AColsSpanned, const std::string* ACaption) {
  const TVarType t = AValue.VType();
  if (t == varEmpty || t == varNull) {
    // No value: an empty cell that keeps its style.
    CellStart(AOut, AStyleId, ARowsSpanned, AColsSpanned);
    AOut.append("/>");
    return;
  }
  // Booleans count as numeric Variants but go out as text.
  const bool number = pvxIsNumericVarType(t) && t != varBoolean;
  const double d = number ? AValue.AsDouble() : t == varDate ? AValue.AsDateTime() : 0;
  // Infinities and NaN can't be written as an office:value, so they fall through to the text cell
  // at the end, as strings and Booleans do.
  if ((number || t == varDate) && std::isfinite(d)) {
    CellStart(AOut, AStyleId, ARowsSpanned, AColsSpanned);
    // The text shown; an integer's is also its value.
    const std::string shown = ACaption != nullptr ? std::string() : VarToStr(AValue);
    const std::string& caption = ACaption != nullptr ? *ACaption : shown;
    if (number) {
      // Integers keep every digit; other numbers the shortest text that
      // reads back as the same double.
      const bool whole = t == varInt64 || t == varLongWord || t == varInteger || t == varSmallint || t == varShortInt ||
                         t == varByte || t == varWord;
      AOut.append(" office:value-type=\"float\" office:value=\"");
      // Without a caption the shown text is already the integer's full text and is used again
      // instead of being made twice.
      if (whole)
        AOut.append(ACaption != nullptr ? VarToStr(AValue) : shown);
      else
        AOut.append(pvxExportValueText(AValue));
      AOut.append("\">");
    } else {
      AOut.append(" office:value-type=\"date\" office:date-value=\"").append(pvxODFDateTime(d)).append("\">");
    }
    AOut.append(ParagraphHead(AStyleId));
    AppendCellText(AOut, caption);
    AOut.append("</text:p></table:table-cell>");
    return;
  }
  // The fallback for strings, Booleans and non-finite numbers: the caption if there is one, else
  // the value's own text.
  TextCell(AOut, ACaption != nullptr ? *ACaption : VarToStr(AValue), AStyleId, ARowsSpanned, AColsSpanned);
}

void TpvxODFExport::CoveredCells(std::string& AOut, int32_t AColumns) {
  // A cell spanning n columns is followed by n - 1 covered cells, so callers pass the span minus
  // one and a single column writes nothing.
  if (AColumns <= 0) return;
  AOut.append("<table:covered-table-cell");
  if (AColumns > 1) AOut.append(" table:number-columns-repeated=\"").append(std::to_string(AColumns)).append("\"");
  AOut.append("/>");
}

namespace {

void TableColumns(std::string& AOut, int32_t ACount) {
  AOut.append("<table:table-column table:style-name=\"co1\"");
  // With a count of 0 one column is still declared, which fits the single placeholder cell that
  // rows without columns receive.
  if (ACount > 1) AOut.append(" table:number-columns-repeated=\"").append(std::to_string(ACount)).append("\"");
  AOut.append("/>");
}

const char kRowStart[] = "<table:table-row table:style-name=\"ro1\">";
const char kRowEnd[] = "</table:table-row>";

// The shortest data cell this writer makes: an empty cell with its style.
constexpr int64_t kMinCellSize = sizeof("<table:table-cell table:style-name=\"ce1\"/>") - 1;
// Each - 1 takes off the string's end mark: the row tags are 40 and 18 bytes, 58 together, and the
// empty cell above is 42.
constexpr int64_t kRowSize = sizeof(kRowStart) - 1 + sizeof(kRowEnd) - 1;

// A byte count for a message: "4 GiB", "27.3 GiB", "1200 bytes".
std::string SizeText(double ABytes) {
  if (ABytes < double(int64_t(1) << 30)) return std::to_string(static_cast<int64_t>(ABytes)) + " bytes";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", ABytes / double(int64_t(1) << 30));
  std::string s = buf;
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s + " GiB";
}

}  // namespace

void TpvxODFExport::CheckTableSize(bool APivot, int64_t ARows, int64_t ACols, int64_t ADataRows, int64_t ADataCols) {
  // Kept for RefuseGrown, which may need the table's shape for its message long after this check.
  FPivotTable = APivot;
  FTableRows = ARows;
  FTableCols = ACols;
  // In floating point: a table of absurd shape must not wrap around.
  const double least = double(ADataRows) * (double(kRowSize) + double(ADataCols) * double(kMinCellSize));
  // A lower bound over the data rows alone: 1000 rows of 10 columns need at least 1000 * (58 + 10
  // * 42) = 478000 bytes. Passing doesn't mean the table fits; Spill checks the real size.
  if (least <= double(FMaxTableContent)) return;
  throw EpvxODFError(std::string(APivot ? "The pivot table" : "The export") + " needs " + std::to_string(ARows) +
                     " rows and " + std::to_string(ACols) + " columns, at least " + SizeText(least) +
                     " of content; an OpenDocument file holds at most " + SizeText(double(FMaxTableContent)) +
                     " of table content.");
}

// ARow counts from 0 and the message from 1.
void TpvxODFExport::RefuseGrown(int64_t ARow) const {
  throw EpvxODFError(std::string(FPivotTable ? "The pivot table" : "The export") + " needs " +
                     std::to_string(FTableRows) + " rows and " + std::to_string(FTableCols) +
                     " columns; its content passed the " + SizeText(double(FMaxTableContent)) +
                     " an OpenDocument file holds at row " + std::to_string(ARow + 1) + ".");
}

void TpvxODFExport::Spill(std::string& ABody, int64_t ARow) {
  // FContentSize counts what has left already, so the unsent body has to be added. This runs
  // before anything is sent on, whatever the body's size.
  if (FContentSize + static_cast<int64_t>(ABody.size()) > FMaxTableContent) RefuseGrown(ARow);
  // Large tables leave in pieces, so the whole text is never held at once.
  if (ABody.size() >= (1u << 18) && FSink) {
    FContentSize += static_cast<int64_t>(ABody.size());
    FSink(ABody);
    // Emptied so that its text is neither sent nor counted again.
    ABody.clear();
  }
}

void TpvxODFExport::WriteContent(const std::function<void(std::string_view)>& ASink, std::string& AHead,
                                 std::string& ATail) {
  // Has to come before the first cell. The cached cell and paragraph heads contain style numbers,
  // so they are dropped along with the styles.
  FStyleCache.Reset(FExportType);
  FSink = ASink;
  FContentSize = 0;
  FCellHeads.clear();
  FParagraphHeads.clear();
  FPivotTable = false;
  FTableRows = FTableCols = 0;
  struct TDrop {
    TpvxODFExport* F;
    // Clears the sink on every way out, exceptions included: it refers to the caller's local
    // objects and must not outlive this call.
    ~TDrop() { F->FSink = nullptr; }
  } drop{this};
  std::string body;
  // Twice the size at which Spill sends the body on, so ordinary rows seldom make it grow.
  body.reserve(1u << 19);
  body.append("<table:table table:name=\"")
      .append(pvxODFAttr(pvxODFTableName(GetTitle(rtWorksheet))))
      .append("\" table:style-name=\"ta1\">");
  if (PivotSource() != nullptr)
    ExportSliceRows(body);
  else
    ExportCubeRows(body);
  body.append("</table:table>");
  // Checks the last unsent rows together with the table's end tag, which no Spill call has seen.
  if (FContentSize + static_cast<int64_t>(body.size()) > FMaxTableContent) RefuseGrown(FTableRows - 1);
  ASink(body);

  // What stands before the table, now that its styles are known.
  std::string& s = AHead;
  s = kXmlHeader;
  s.append(Root("office:document-content"));
  s.append("<office:scripts/><office:font-face-decls>");
  std::vector<std::string> fonts;
  if (const TpvxCustomThemeStyles* styles = Styles())
    for (int32_t i = styles->GetFirstStyleIndex(); i <= styles->GetLastStyleIndex(); ++i)
      if (const TpvxCustomThemeStyle* st = styles->GetStyle(i)) fonts.push_back(pvxExportFontName(st->Font()));
  fonts.push_back(pvxExportFontName(TpvxFont()));  // the font of cells without a grid style
  // The sort and the removal of doubles have to use the same comparison, since std::unique looks
  // at neighbours only. It ignores case, so "Arial" and "arial" give one declaration.
  std::sort(fonts.begin(), fonts.end(),
            [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  fonts.erase(std::unique(fonts.begin(), fonts.end(),
                          [](const std::string& a, const std::string& b) { return CompareText(a, b) == 0; }),
              fonts.end());
  for (const std::string& f : fonts) {
    const std::string n = pvxODFAttr(f);
    s.append("<style:font-face style:name=\"")
        .append(n)
        .append("\" svg:font-family=\"&quot;")
        .append(n)
        .append("&quot;\" style:font-pitch=\"variable\"/>");
  }
  s.append("</office:font-face-decls><office:automatic-styles>");
  // Defines co1, ta1 and ro1, the names that the table, its columns and its rows are written with.
  s.append(
      "<style:style style:name=\"co1\" style:family=\"table-column\"><style:table-column-properties "
      "fo:break-before=\"auto\" style:column-width=\"2.6cm\"/></style:style>"
      "<style:style style:name=\"ta1\" style:family=\"table\" style:master-page-name=\"PageDef\">"
      "<style:table-properties table:display=\"true\" style:writing-mode=\"lr-tb\"/></style:style>"
      "<style:style style:name=\"ro1\" style:family=\"table-row\"><style:table-row-properties "
      "fo:break-before=\"auto\" style:use-optimal-row-height=\"false\" style:row-height=\"15pt\"/></style:style>");
  // Complete only now, after the last cell has asked for its style.
  s.append(FStyleCache.Xml());
  s.append("</office:automatic-styles><office:body>");
  s.append(IsText() ? "<office:text text:use-soft-page-breaks=\"true\">" : "<office:spreadsheet>");
  // Has to close what the head opened, in reverse order and for the same document type.
  ATail = IsText() ? "</office:text>" : "</office:spreadsheet>";
  ATail.append("</office:body></office:document-content>");
}

std::string TpvxODFExport::ContentXml() {
  std::string body, head, tail;
  // The table arrives through the sink before the head exists, so the parts are gathered apart and
  // put in order afterwards.
  WriteContent([&body](std::string_view S) { body.append(S); }, head, tail);
  return head + body + tail;
}

void TpvxODFExport::ExportCubeRows(std::string& ABody) {
  TpvxExportCubeRows rows(this);
  const int32_t cols = rows.ColCount();
  // One more row than the data for the field labels; the size estimate counts the data rows alone.
  CheckTableSize(false, int64_t(rows.RowCount()) + 1, cols, rows.RowCount(), cols);
  TableColumns(ABody, cols);
  ABody.append(kRowStart);
  const int32_t headerStyle = StyleId(gsHeaderCells, taCenter, nullptr);
  for (int32_t c = 0; c < cols; ++c) TextCell(ABody, rows.Field(c)->CubeFieldDisplayLabel(), headerStyle);
  // A table row has to contain a cell, even in a table without columns.
  if (cols == 0) ABody.append("<table:table-cell/>");
  ABody.append(kRowEnd);

  // Every cell is made once per distinct value of its column.
  std::vector<const TpvxFormat*> formats(static_cast<size_t>(cols));
  // Fetched once per column, as the text maker below needs them again for each distinct value.
  for (int32_t c = 0; c < cols; ++c) formats[static_cast<size_t>(c)] = rows.Field(c)->GetDisplayFormat();
  rows.SetTextMaker([&](int32_t ACol, int32_t AIndex, std::string& AText) {
    const Variant& v = rows.Value(ACol, AIndex);
    const TVarType t = v.VType();
    const TAlignment align = pvxIsNumericVarType(t) ? taRightJustify : taLeftJustify;
    const TpvxFormat* fmt = formats[static_cast<size_t>(ACol)];
    // A date of a cube row is its caption as text, not a date value.
    const int32_t style = StyleId(gsDataCells, align, fmt);
    // A negative index gets no caption; DataCell decides from the value alone.
    if (AIndex < 0) {
      DataCell(AText, v, style, 1, 1);
      return true;
    }
    // The grid's text of Booleans and dates; the value's own text otherwise.
    const std::string caption = t == varBoolean || t == varDate ? rows.Caption(ACol, AIndex) : VarToStr(v);
    // Wrapping the caption in a Variant makes it a string, so DataCell writes Booleans and dates
    // as text cells with the grid's wording.
    DataCell(AText, t == varBoolean || t == varDate ? Variant(caption) : v, style, 1, 1, &caption);
    return true;
  });
  for (int32_t r = 0; r < rows.RowCount(); ++r) {
    ABody.append(kRowStart);
    const int32_t rec = rows.Record(r);
    for (int32_t c = 0; c < cols; ++c) ABody.append(*rows.Text(c, rows.ValueIndex(rec, c)));
    if (cols == 0) ABody.append("<table:table-cell/>");
    ABody.append(kRowEnd);
    // Row 0 of the sheet is the label row, hence r + 1.
    Spill(ABody, r + 1);
    DoProgress(r);
  }
}

void TpvxODFExport::ExportSliceData(std::string& ABody, const THeaderCells& AHeaders, int32_t RA, int32_t ARowCount,
                                    int32_t ACols) {
  IpvxExportPivotSource* src = PivotSource();
  // A data cell's style follows from its measure, total flag, alignment
  // and, for a date, whether it has a time of day: asked of the cache once
  // per combination, at its first cell, so the numbering stays the same.
  struct TKind {
    int32_t Measure;
    const TpvxFormat* Format;  // the cell's own, when the source gave one
    int32_t Alignment;
    bool Total;
    uint8_t Date;  // 0 none, 1 a date, 2 a date with a time of day
    int32_t Style;
  };
  std::vector<TKind> kinds;
  size_t lastKind = 0;
  auto dataStyle = [&](const TpvxExportMeasureCell& ACell) {
    uint8_t date = 0;
    if (ACell.Value.VType() == varDate) date = HasTimeOfDay(ACell.Value) ? 2 : 1;
    const TKind k{ACell.MeasureIndex,
                  ACell.Format,
                  static_cast<int32_t>(ACell.Alignment),
                  ACell.IsTotal || ACell.IsGrandTotal,
                  date,
                  0};
    auto same = [&k](const TKind& A) {
      return A.Measure == k.Measure && A.Format == k.Format && A.Alignment == k.Alignment && A.Total == k.Total &&
             A.Date == k.Date;
    };
    // Neighbouring cells often share a kind, so the last match is tried before the list. The size
    // test covers the first cell, when the list is still empty.
    if (lastKind < kinds.size() && same(kinds[lastKind])) return kinds[lastKind].Style;
    for (size_t i = 0; i < kinds.size(); ++i)
      if (same(kinds[i])) {
        lastKind = i;
        return kinds[i].Style;
      }
    // The cell's own format wins over its measure's. Totals take their own theme style, so they
    // never share a kind with plain cells.
    const int32_t st =
        FStyleCache.GetStyleId(Style(k.Total ? gsDataCellsTotals : gsDataCells), ACell.Alignment,
                               k.Format != nullptr ? k.Format : src->MeasureFormat(k.Measure), date != 0, date == 2);
    lastKind = kinds.size();
    kinds.push_back(k);
    kinds.back().Style = st;
    return st;
  };
  TpvxExportMeasureCell cell;
  for (int32_t r = 0; r < ARowCount; ++r) {
    // The row headers, then the data cells straight behind them.
    ABody.append(kRowStart);
    // AHeaders stands first because it writes the row headers and must run even when there are
    // data columns. It returns false when it wrote nothing.
    if (!AHeaders(ABody, r + RA) && ACols == 0) ABody.append("<table:table-cell/>");
    for (int32_t c = 0; c < ACols; ++c) {
      cell.Value.Clear();
      cell.StrValue.clear();
      cell.MeasureIndex = 0;
      cell.Alignment = taRightJustify;
      cell.IsTotal = cell.IsGrandTotal = false;
      src->GetMeasureCell(c, r, cell);
      // The value goes out without a caption: how it looks in the spreadsheet is left to the data
      // style chosen for it.
      DataCell(ABody, cell.Value, dataStyle(cell), 1, 1);
    }
    ABody.append(kRowEnd);
    Spill(ABody, r + RA);
    DoProgress(r);
  }
}

void TpvxODFExport::ExportSliceRows(std::string& ABody) {
  IpvxExportPivotSource* src = PivotSource();
  const int32_t XV = std::max(src->VisibleLevelCount(eaColumns), 0);
  const int32_t YV = std::max(src->VisibleLevelCount(eaRows), 0);
  const int32_t cols = std::max(src->ColCount(), 0);
  const int32_t rowCount = std::max(src->RowCount(), 0);
  // Refused before any header or cell is read when it cannot fit.
  CheckTableSize(true, int64_t(XV) + 1 + rowCount, int64_t(cols) + YV, rowCount, cols);
  // The row headers take YV columns to the left of the data.
  TableColumns(ABody, cols + YV);

  // The header rows are built cell by cell: row headers go in front of
  // what a row already holds.
  std::vector<std::vector<std::string>> rows;
  auto row = [&](int32_t AIndex) -> std::vector<std::string>& {
    // Growing the list may move its rows, so a reference from an earlier call must not be kept
    // across a call with a higher index.
    if (static_cast<int32_t>(rows.size()) <= AIndex) rows.resize(static_cast<size_t>(AIndex) + 1);
    return rows[static_cast<size_t>(AIndex)];
  };
  auto covered = [](int32_t AColumns) {
    std::string s;
    CoveredCells(s, AColumns);
    return s;
  };
  auto text = [&](const std::string& AText, int32_t AStyle, int32_t ARows, int32_t ACols) {
    std::string s;
    TextCell(s, AText, AStyle, ARows, ACols);
    return s;
  };
  const int32_t cornerStyle = StyleId(gsHeaderArea, taCenter, nullptr);
  const int32_t dimStyle = StyleId(gsActiveDimension, taLeftJustify, nullptr);
  auto captions = [&](TpvxExportAxis AAxis, std::vector<std::string>& ARow) {
    for (int32_t l = 0; l < src->RealLevelCount(AAxis); ++l) {
      const TpvxExportLevelInfo info = src->LevelInfo(AAxis, l);
      if (!info.IsVisible) continue;
      const int32_t st = info.IsMeasure ? StyleId(gsMeasure, taLeftJustify, nullptr) : dimStyle;
      ARow.push_back(text(info.Caption, st, 1, 1));
    }
  };

  row(0);
  const bool xFields = src->RealLevelCount(eaColumns) != 0;
  const int32_t MC = YV - 1;
  // MC and MR are the corner's last column and row, counted from 0. With YV = 2, XV = 3 and column
  // fields they are 1 and 2: the corner covers rows 0 to 2, and row 3 is left for the row
  // captions.
  const int32_t MR = xFields ? XV - 1 : XV;
  // The corner over the row headers; none when the rows have no levels.
  if (YV > 0 && MR >= 0) {
    std::string corner;
    CellStart(corner, cornerStyle, MR + 1, MC + 1);
    corner.append("/>");
    row(0).push_back(corner);
    // The places under the corner's span: MC covered cells beside it on row 0, and the full width
    // of MC + 1 on each row below.
    if (MC > 0) row(0).push_back(covered(MC));
    for (int32_t r = 1; r <= MR; ++r) row(r).push_back(covered(MC + 1));
  }
  // Runs before the column headers are placed, because row MR + 1 also takes the deepest of them,
  // to the right of these captions.
  if (xFields) captions(eaRows, row(MR + 1));
  captions(eaColumns, row(0));

  // The column headers go on their rows in column order, each header row
  // after what the row holds already; a place no header covers gets an
  // empty cell, so the headers right of it stay in their columns.
  const TpvxExportColumnHeaders colHeads(*src, XV);
  // Styles are asked for once per header, in header order, since a header may appear as several
  // pieces further down.
  std::vector<int32_t> headStyles;
  for (const TpvxExportHeader& h : colHeads.Headers())
    headStyles.push_back(StyleId(gsHeaderCells, h.Alignment, nullptr));
  for (int32_t b = 0; b < XV; ++b)
    for (const TpvxExportColumnHeaders::TPiece& p : colHeads.Row(b)) {
      // Row 0 holds the captions of the column fields, so level b goes on row b + 1.
      std::vector<std::string>& cells = row(b + 1);
      if (p.Kind == TpvxExportColumnHeaders::pkGap) {
        std::string gap;
        CellStart(gap, cornerStyle, 1, 1);
        // A gap is written row by row as repeated empty cells, not as a span, so it needs no
        // covered cells.
        if (p.Cols > 1) gap.append(" table:number-columns-repeated=\"").append(std::to_string(p.Cols)).append("\"");
        cells.push_back(gap.append("/>"));
        continue;
      }
      const TpvxExportHeader& h = colHeads.Headers()[static_cast<size_t>(p.Index)];
      const int32_t st = headStyles[static_cast<size_t>(p.Index)];
      // On the lower rows of a header that spans several levels its place is filled with covered
      // cells. When repeating, each of those rows gets the text again instead.
      if (!FRepeatValues && !p.First) {
        cells.push_back(covered(p.Cols));
        continue;
      }
      cells.push_back(text(h.Text, st, FRepeatValues ? 1 : h.TreeRect.SizeLevel, p.Cols));
      if (p.Cols > 1) cells.push_back(covered(p.Cols - 1));
    }
  // The first data row of the sheet: one caption row and XV rows of column headers come before it.
  const int32_t RA = XV + 1;
  // The row headers are walked once (their styles numbered in the walk's
  // order) and each sheet row takes its header cells from them as it is
  // written: in front of what the row holds, the deeper levels last, as
  // if each header had been put in front of its row in the walk's order.
  int64_t sheetRows = static_cast<int64_t>(rows.size());
  // The row axis' header callback: notes each header's style and how far
  // down the sheet it reaches.
  const auto YAxisDrawProc = [&](const TpvxExportHeader& h, int32_t ATag[2]) {
    // The style number travels with the header in its tag; headerCells reads it from there when
    // the row is written.
    ATag[0] = StyleId(gsHeaderCells, h.Alignment, nullptr);
    const TpvxExportCellRect& t = h.TreeRect;
    // With Cell 4, SizeCell 2 and RA 3 the header ends on sheet row 8, so the sheet needs 9 rows.
    // Without repeating, a header of no size still takes one row; with repeating it takes none,
    // hence -1.
    const int64_t last = !FRepeatValues ? int64_t(t.Cell) + RA + std::max(t.SizeCell, 1) - 1
                                        : (t.SizeCell > 0 ? int64_t(t.Cell) + RA + t.SizeCell - 1 : -1);
    sheetRows = std::max(sheetRows, last + 1);
  };
  TpvxExportRowHeaders heads(*src, YV, true, YAxisDrawProc);
  std::vector<std::string> units;
  auto headerCells = [&](std::string& AOut, int32_t AAt) {
    units.clear();
    const int32_t r = AAt - RA;
    for (const TpvxExportRowHeaders::THeader* h : heads.At(r)) {
      const TpvxExportCellRect& t = h->Rect;
      std::string u;
      // For a header at Cell 3, two rows and two levels large and not repeated: row 3 gets the
      // text cell and one covered cell, row 4 gets two covered cells.
      if (!FRepeatValues ? r == t.Cell : r < t.Cell + t.SizeCell) {
        TextCell(u, h->Text, h->Tag[0], FRepeatValues ? 1 : t.SizeCell, t.SizeLevel);
        CoveredCells(u, t.SizeLevel - 1);
      } else if (!FRepeatValues && r < t.Cell + t.SizeCell) {
        CoveredCells(u, t.SizeLevel);
      } else {
        continue;
      }
      units.push_back(std::move(u));
    }
    for (auto it = units.rbegin(); it != units.rend(); ++it) AOut.append(*it);
    // Tells the caller whether the row has a cell so far, so that an empty one can get a
    // placeholder.
    bool any = !units.empty();
    if (AAt < static_cast<int32_t>(rows.size()))
      for (const std::string& c : rows[static_cast<size_t>(AAt)]) {
        AOut.append(c);
        any = true;
      }
    return any;
  };

  // The header rows, then each data row after its row headers, then the
  // header rows past the data (an axis longer than the data still appears).
  auto emit = [&](int32_t AAt) {
    ABody.append(kRowStart);
    if (!headerCells(ABody, AAt)) ABody.append("<table:table-cell/>");
    ABody.append(kRowEnd);
  };
  // The rows above the data. They have to go out before ExportSliceData, which adds its rows to
  // the same body.
  for (int32_t at = 0; at < RA && at < sheetRows; ++at) emit(at);
  ExportSliceData(ABody, headerCells, RA, rowCount, cols);
  // Rows below the data exist when a row header reaches further down than the source's row count.
  for (int64_t at = int64_t(RA) + rowCount; at < sheetRows; ++at) {
    emit(static_cast<int32_t>(at));
    Spill(ABody, at);
  }
}

// ---------------------------------------------------------------- the two documents

namespace {

// The texts of a document type: its default extension and the save
// dialog's filter.
void SetUpKind(TpvxODFExport* AFilter, bool AText) {
  AFilter->SetDefaultExt(pvxGet(AText ? 8961 : 8960));
  AFilter->SetFilterDesc(pvxResources()->Get(AText ? "ODTExportFilter" : "ODSExportFilter"));
}

}  // namespace

TpvxODSExport::TpvxODSExport(TComponent* AOwner) : TpvxODFExport(AOwner) { Init(); }

TpvxODSExport::TpvxODSExport(TNoRegister) : TpvxODFExport(TNoRegister{}) { Init(); }

void TpvxODSExport::Init() {
  // Called while the object is being constructed; GetDescription still resolves to this class's
  // own version here, because the base part is already built.
  SetKind("spreadsheet", GetDescription());
  SetUpKind(this, false);
}

std::string TpvxODSExport::GetDescription() const { return pvxResources()->Get("ODSExport"); }

TpvxODTExport::TpvxODTExport(TComponent* AOwner) : TpvxODFExport(AOwner) { Init(); }

TpvxODTExport::TpvxODTExport(TNoRegister) : TpvxODFExport(TNoRegister{}) { Init(); }

void TpvxODTExport::Init() {
  // This value makes the style cache write paragraph styles and ends the document's MIME type.
  SetKind("text", GetDescription());
  SetUpKind(this, true);
}

std::string TpvxODTExport::GetDescription() const { return pvxResources()->Get("ODTExport"); }
