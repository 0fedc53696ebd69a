/*
 * Writes the cube's rows or a pivot grid as an XML document in one of four formats: a rowset, a
 * dataset with its schema, a data packet or an XML for Analysis response. Start opens the output,
 * Run writes the XML declaration and calls the builder of the chosen format, and Finish ends the
 * output. The flat formats read their rows through TpvxExportCubeRows; the response takes axes and
 * cells from the pivot source. Each builder writes through a TEmitter that tracks the open
 * elements, so Open and Close must balance and attributes must precede content.
 */
#include "export/filters/pvxexportxml.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cube/pvxcube.h"
#include "cube/pvxcubefields.h"
#include "export/filters/pvxexportrows.h"
#include "foundation/pvxres.h"
#include "foundation/pvxxml.h"
#include "rtl/dateutils.h"
#include "rtl/sysutils.h"

// BuildOptionsForm lists these by index and ApplyOptionsForm casts the chosen index to
// TpvxXMLFormat, so the order here must be that of the enum. XML for Analysis has to stay last,
// because it is hidden by listing only the first three.
const char* const XMLFormatStr[4] = {"Rowset", "Dataset", "DataPacket", "XML for Analysis"};

// ------------------------------------------------------------ escaping

namespace {

// U+FFFD in UTF-8. It stands in for each forbidden control character, since a single one left in a
// caption would make a parser reject the whole document.
const char kReplacement[] = "\xEF\xBF\xBD";

// A character XML 1.0 cannot carry at all, not even as a reference.
inline bool IsForbiddenControl(unsigned char C) { return C < 0x20 && C != '\t' && C != '\n' && C != '\r'; }

}  // namespace

namespace {

// Appends S with each character that AEscape names replaced.
template <class F>
void AppendEscaped(std::string& AOut, std::string_view S, F AEscape) {
  // Marks the start of the text not yet copied, so a run without replacements goes out in one
  // append. For a<b the match at i = 1 appends a and the replacement, from becomes 2, and the
  // append after the loop adds b.
  size_t from = 0;
  for (size_t i = 0; i < S.size(); ++i) {
    // Going byte by byte is enough for UTF-8: the characters replaced are all ASCII, and each byte
    // of a longer character is 0x80 or above, so none is mistaken for one of them.
    const unsigned char c = static_cast<unsigned char>(S[i]);
    const char* rep = AEscape(c);
    if (rep == nullptr && IsForbiddenControl(c)) rep = kReplacement;
    if (rep == nullptr) continue;
    AOut.append(S.data() + from, i - from);
    AOut.append(rep);
    from = i + 1;
  }
  AOut.append(S.data() + from, S.size() - from);
}

}  // namespace

// Tab, line feed and carriage return become character references because a parser turns the raw
// characters in an attribute into spaces, and the line breaks of a value would be lost.
void pvAppendXMLAttrText(std::string& AOut, std::string_view S) {
  AppendEscaped(AOut, S, [](unsigned char C) -> const char* {
    switch (C) {
      case '\t': return "&#9;";
      case '\n': return "&#10;";
      case '\r': return "&#13;";
      case '"': return "&#34;";
      case '&': return "&#38;";
      case '<': return "&#60;";
      case '>': return "&#62;";
      default: return nullptr;
    }
  });
}

// Quotes and tabs can stand as they are between tags. The > is replaced as well, because the
// sequence ]]> is not allowed in element text.
void pvAppendXMLElementText(std::string& AOut, std::string_view S) {
  AppendEscaped(AOut, S, [](unsigned char C) -> const char* {
    switch (C) {
      case '&': return "&amp;";
      case '<': return "&lt;";
      case '>': return "&gt;";
      default: return nullptr;
    }
  });
}

// ------------------------------------------------------------ names

namespace {

// Decodes one UTF-8 character at S[I]; -1 for a malformed byte (which then
// counts as one character of its own).
int32_t DecodeUtf8(std::string_view S, size_t I, size_t& Len) {
  const unsigned char c = static_cast<unsigned char>(S[I]);
  // The top bits of the lead byte give the length: 110 means two bytes, 1110 three and 11110 four.
  // A continuation byte in lead position, or 0xF8 and above, gives 0 and is refused below.
  int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  // Len stays 1 until the whole character has passed the checks, so after a -1 the caller steps
  // over one byte and tries again at the next.
  Len = 1;
  if (n == 0 || I + static_cast<size_t>(n) > S.size()) return -1;
  if (n == 1) return c;
  // The mask keeps the payload bits of the lead byte. For the bytes C3 A9 n is 2 and the mask
  // 0x1F: the 3 moves up six bits and 0x29 joins it, giving 0xE9.
  int32_t cp = c & (0x7F >> n);
  for (int k = 1; k < n; ++k) {
    const unsigned char b = static_cast<unsigned char>(S[I + static_cast<size_t>(k)]);
    if ((b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The smallest code point each length may carry. A lower one is an overlong form, such as C0 80
  // for 0, and is refused like the surrogates and anything above 0x10FFFF.
  static const int32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  Len = static_cast<size_t>(n);
  return cp;
}

// These are the start characters of an XML name except the colon, which would be read as the end
// of a namespace prefix. FieldNameToXMLName therefore writes a colon as _x003A_.
bool IsNameStart(int32_t C) {
  return (C >= 'A' && C <= 'Z') || C == '_' || (C >= 'a' && C <= 'z') || (C >= 0xC0 && C <= 0xD6) ||
         (C >= 0xD8 && C <= 0xF6) || (C >= 0xF8 && C <= 0x2FF) || (C >= 0x370 && C <= 0x37D) ||
         (C >= 0x37F && C <= 0x1FFF) || (C >= 0x200C && C <= 0x200D) || (C >= 0x2070 && C <= 0x218F) ||
         (C >= 0x2C00 && C <= 0x2FEF) || (C >= 0x3001 && C <= 0xD7FF) || (C >= 0xF900 && C <= 0xFDCF) ||
         (C >= 0xFDF0 && C <= 0xFFFD) || (C >= 0x10000 && C <= 0xEFFFF);
}

// Digits, the hyphen, the point and combining marks may continue a name but not begin it, which is
// why FieldNameToXMLName treats the first character separately.
bool IsNameChar(int32_t C) {
  return IsNameStart(C) || C == '-' || C == '.' || (C >= '0' && C <= '9') || C == 0xB7 || (C >= 0x300 && C <= 0x36F) ||
         (C >= 0x203F && C <= 0x2040);
}

bool IsHex(char C) { return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F'); }

// Codes up to 0xFFFF take four hex digits and higher ones eight, so a space gives _x0020_ and
// U+F0000 gives _x000F0000_. The longest result has 11 characters, which fits buf.
void AppendEscape(std::string& AOut, uint32_t ACode) {
  char buf[16];
  std::snprintf(buf, sizeof buf, ACode > 0xFFFF ? "_x%08X_" : "_x%04X_", ACode);
  AOut += buf;
}

}  // namespace

// A leading # is replaced by sysfield_, so #id gives sysfield_id. Trimming follows and may leave
// an empty string, for which FieldNameToXMLName has its own answer.
std::string TpvxXMLExport::CheckFieldName(std::string_view S) {
  std::string s;
  if (!S.empty() && S[0] == '#')
    s.append("sysfield_").append(S.substr(1));
  else
    s.assign(S);
  return std::string(TrimmedView(s));
}

// Makes a field name usable as an element or attribute name by escaping what XML does not allow
// there: Unit Price gives Unit_x0020_Price, and 2024 gives _x0032_024, as only its first digit is
// out of place. An empty name gives an underscore. Names are not made unique here; the attribute
// formats group equal ones through MakeSlots.
std::string TpvxXMLExport::FieldNameToXMLName(std::string_view S) {
  const std::string name = CheckFieldName(S);
  if (name.empty()) return "_";
  std::string out;
  out.reserve(name.size() + 8);
  size_t i = 0;
  bool first = true;
  while (i < name.size()) {
    size_t len = 1;
    const int32_t cp = DecodeUtf8(name, i, len);
    if (cp < 0) {
      AppendEscape(out, static_cast<unsigned char>(name[i]));
    } else if (cp == '_' && i + 6 < name.size() && name[i + 1] == 'x' && IsHex(name[i + 2]) && IsHex(name[i + 3]) &&
               IsHex(name[i + 4]) && IsHex(name[i + 5]) && name[i + 6] == '_') {
      // Escaping the underscore alone is enough: _x0041_ becomes _x005F_x0041_, which decodes to
      // the original text and not to A.
      AppendEscape(out, '_');  // would read back as an escape
    } else if (first && cp == 'x' && name == "xmlns") {
      AppendEscape(out, 'x');  // an attribute of that name would declare a namespace
    } else if (first ? IsNameStart(cp) : IsNameChar(cp)) {
      out.append(name, i, len);
    } else {
      AppendEscape(out, static_cast<uint32_t>(cp));
    }
    i += len;
    first = false;
  }
  return out;
}

// ------------------------------------------------------------ values

namespace {

// A float as the shortest text that reads back as the same number, "."
// decimals.
std::string FloatText(const Variant& V) {
  const double D = V.AsDouble();
  // pvxExportValueText takes finite values only, so these are answered first, in the spelling of
  // XML Schema.
  if (std::isnan(D)) return "NaN";
  if (std::isinf(D)) return D > 0 ? "INF" : "-INF";
  // The variant is passed rather than D so that a single keeps its own shortest digits: 0.1, not
  // 0.100000001490116.
  return pvxExportValueText(V);
}

// Gives the dateTime layout of XML Schema with seven decimals of a second: three for the
// milliseconds and four constant zeros, so 125 ms after half past nine ends in T09:30:00.1250000.
// No time zone is written.
std::string DateText(TDateTime D) {
  uint16_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  DecodeDateTime(D, y, mo, d, h, mi, s, ms);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02u.%03u0000", static_cast<unsigned>(y),
                static_cast<unsigned>(mo), static_cast<unsigned>(d), static_cast<unsigned>(h),
                static_cast<unsigned>(mi), static_cast<unsigned>(s), static_cast<unsigned>(ms));
  return buf;
}

// The text of an attribute value: as the value's own text, but numbers and
// dates in the locale-independent form, so a document reads the same
// whatever the process's settings.
std::string AttrValueText(const Variant& V) {
  switch (V.VType()) {
    case varSingle:
    case varDouble: return FloatText(V);
    default: return VarToStr(V, pvxExportDotSettings());
  }
}

}  // namespace

// Used for element content, in the dataset and in the response's cells. It differs from
// AttrValueText only for dates, which get the dateTime form that VarTypeToXSD declares for
// varDate.
std::string TpvxXMLExport::VarToValidXml(const Variant& V) {
  switch (V.VType()) {
    case varSingle:
    case varDouble: return FloatText(V);
    case varDate: return DateText(V.AsDateTime());
    default: return AttrValueText(V);
  }
}

// First half of the way from a column's data type to the type named in the dataset's schema;
// VarTypeToXSD is the second. The types that end as varAny or varError come out there as anyType.
TVarType TpvxXMLExport::DataTypeToVarType(TpvxDataType DataType) {
  switch (DataType) {
    case pvdt_Integer: return varInteger;
    case pvdt_Byte: return varByte;
    case pvdt_Word: return varWord;
    case pvdt_DateTime:
    case pvdt_Date:
    case pvdt_Time: return varDate;
    case pvdt_SmallInteger: return varSmallint;
    case pvdt_LargeInteger: return varInt64;
    case pvdt_Double: return varDouble;
    case pvdt_BCD: return varAny;  // no schema type of its own
    case pvdt_String: return varString;
    case pvdt_WideString: return varOleStr;
    case pvdt_Boolean: return varBoolean;
    case pvdt_Currency: return varCurrency;
    default: return varError;
  }
}

std::string TpvxXMLExport::VarTypeToXSD(TVarType VType) {
  // Indexed by the variant type code, 0 to 20: varDate is 7 and finds dateTime, varInt64 is 20 and
  // finds long. The order of the entries is therefore fixed, and the bound tested below must grow
  // with the table.
  static const char* const kMap[21] = {"anyType",       "anyType",     "short",   "int",     "float",   "double",
                                       "decimal",       "dateTime",    "string",  "anyType", "anyType", "boolean",
                                       "anyType",       "anyType",     "decimal", "anyType", "byte",    "unsignedByte",
                                       "unsignedShort", "unsignedInt", "long"};
  if (VType <= 20) return kMap[VType];
  // varString has a code far above the table and needs its own test; varOleStr, code 8, is found
  // in the table.
  if (VType == varString) return "string";
  return "anyType";
}

// ------------------------------------------------------------ emitter

namespace {

// Writes elements in the form of the component set's XML writer: an
// element without children and text closes itself ("<a/>").
class TEmitter {
public:
  explicit TEmitter(TpvxExportWriter* W) : FOut(W) {}
  // Leaves the start tag without its closing bracket, so that Attr can still add to it. The next
  // Open, Raw or Close settles how the tag ends.
  void Open(std::string_view AName) {
    CloseTag();
    FOut->Append('<');
    FOut->Append(AName);
    // The name is copied because the caller's view may no longer be valid when Close writes the
    // end tag.
    FStack.emplace_back(AName);
    FPending = true;
  }
  // Must come after Open and before any child, content or Close, while the start tag is still
  // unfinished; nothing checks this. The value is escaped here, so it has to be passed unescaped.
  void Attr(std::string_view AName, std::string_view AValue) {
    FTmp.clear();
    FTmp.append(" ").append(AName).append("=\"");
    pvAppendXMLAttrText(FTmp, AValue);
    FTmp.append("\"");
    FOut->Append(FTmp);
  }
  // Content written as it stands (already escaped).
  void Raw(std::string_view S) {
    // Even an empty S ends the start tag, and the element would then close as <a></a> instead of
    // <a/>. A caller whose content may be empty tests it first, as Text does.
    CloseTag();
    FOut->Append(S);
  }
  // Ends the innermost open element, and so needs one on the stack. A start tag still pending
  // means nothing was written inside, which gives the short form.
  void Close() {
    if (FPending) {
      FOut->Append("/>");
      FPending = false;
    } else {
      FOut->Append("</");
      FOut->Append(FStack.back());
      FOut->Append('>');
    }
    FStack.pop_back();
  }
  // An element with only text (escaped here).
  void Text(std::string_view AName, std::string_view AText) {
    Open(AName);
    // Without text no Raw call is made, the start tag stays pending and Close writes the short
    // form.
    if (!AText.empty()) {
      FTmp.clear();
      pvAppendXMLElementText(FTmp, AText);
      Raw(FTmp);
    }
    Close();
  }
  // An element with only attributes.
  void Empty(std::string_view AName, std::initializer_list<std::pair<std::string_view, std::string_view>> AAttrs) {
    // The pairs hold views that are used up before the call returns, so temporary strings may be
    // passed in the list.
    Open(AName);
    for (const auto& a : AAttrs) Attr(a.first, a.second);
    Close();
  }

private:
  // Called before anything goes inside an element. It does nothing once the start tag has ended,
  // so a second child or piece of content adds no further bracket.
  void CloseTag() {
    if (!FPending) return;
    FOut->Append('>');
    FPending = false;
  }
  TpvxExportWriter* FOut;
  std::vector<std::string> FStack;
  // True from Open until the start tag gets its closing bracket.
  bool FPending = false;
  std::string FTmp;
};

void WriteHeaderLine(TpvxExportWriter* W) {
  W->Append("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n");
}

// Columns whose names read the same (the attribute names of the XML model
// match without case) share one attribute; the last of them with a value
// gives it.
struct TAttrSlots {
  std::vector<std::string> Names;             // per slot: the attribute name
  std::vector<std::vector<int32_t>> Columns;  // per slot: its columns in order
};

// Only A to Z are folded. The bytes of other UTF-8 characters stay unchanged, so names that differ
// in the case of an accented letter count as different.
std::string LowerAscii(std::string S) {
  for (char& c : S)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return S;
}

// Groups the columns by lower-cased name, in order of first appearance. Price, Qty and PRICE give
// two slots: Price with columns 0 and 2, and Qty with column 1. The spelling of the first column
// becomes the attribute name, because a repeated attribute would make the element malformed.
TAttrSlots MakeSlots(const std::vector<std::string>& ANames) {
  TAttrSlots s;
  std::vector<std::string> keys;
  for (size_t c = 0; c < ANames.size(); ++c) {
    const std::string key = LowerAscii(ANames[c]);
    size_t k = 0;
    while (k < keys.size() && keys[k] != key) ++k;
    if (k == keys.size()) {
      keys.push_back(key);
      s.Names.push_back(ANames[c]);
      s.Columns.emplace_back();
    }
    s.Columns[k].push_back(static_cast<int32_t>(c));
  }
  return s;
}

}  // namespace

// ------------------------------------------------------------ the filter

TpvxXMLExport::TpvxXMLExport(TComponent* AOwner) : TpvxCustomExportFilter(AOwner) { Init(); }

TpvxXMLExport::TpvxXMLExport(TNoRegister) : TpvxCustomExportFilter(TNoRegister{}) { Init(); }

// Shared by both constructors. The default format needs a pivot source: without one,
// BuildOptionsForm changes it to a rowset and Start refuses it.
void TpvxXMLExport::Init() {
  FXMLFormat = xfXMLA;
  FOpenAfterExport = false;
  SetFilterDesc(pvxResources()->Get("sXMLFilter"));
  SetDefaultExt(pvxResources()->Get("sXMLExt"));
}

std::string TpvxXMLExport::GetDescription() const { return pvxResources()->Get("sXMLexport"); }

TModalResult TpvxXMLExport::ShowModal() { return ShowOptionsAndSaveDialog(); }

void TpvxXMLExport::BuildOptionsForm(TpvxExportOptionsForm& AForm) {
  AForm.Caption = pvxResources()->Get("sXMLExport");
  AForm.PageCaption = pvxResources()->Get("sExport");
  TpvxExportOptionsForm::TChoice c;
  c.Name = "cbXMLFormat";
  c.Label = "XML format:";
  const int n = PivotSource() != nullptr ? 4 : 3;
  for (int i = 0; i < n; ++i) c.Items.push_back(XMLFormatStr[i]);
  // The fourth entry is missing from the list without a pivot source, so the format is changed to
  // one the list holds before it becomes the selected index. This changes the filter itself, not
  // just the form.
  if (PivotSource() == nullptr && FXMLFormat == xfXMLA) FXMLFormat = xfRowset;
  c.ItemIndex = FXMLFormat;
  AForm.Choices.push_back(c);
  AddCheck(AForm, "OpenCB", pvxGet(8706), FOpenAfterExport);
}

// A choice whose index lies outside its own list, such as -1 for no selection, leaves the format
// as it was. The index is cast directly to the enum.
void TpvxXMLExport::ApplyOptionsForm(const TpvxExportOptionsForm& AForm) {
  ReadCheck(AForm, "OpenCB", FOpenAfterExport);
  for (const auto& c : AForm.Choices)
    if (c.Name == "cbXMLFormat" && c.ItemIndex >= 0 && c.ItemIndex < static_cast<int32_t>(c.Items.size()))
      FXMLFormat = static_cast<TpvxXMLFormat>(c.ItemIndex);
}

bool TpvxXMLExport::Start() {
  // BuildXMLA uses the pivot source without testing it, so this check has to come before Run.
  if (FXMLFormat == xfXMLA && PivotSource() == nullptr) return false;
  return OpenOutput();
}

void TpvxXMLExport::Run() {
  // An XML declaration is allowed only at the very start of a document, so it goes out before any
  // builder runs.
  WriteHeaderLine(Out());
  switch (FXMLFormat) {
    case xfRowset: BuildRowset(); break;
    case xfDataset: BuildDataset(); break;
    case xfDataPacket: BuildDataPacket(); break;
    case xfXMLA: BuildXMLA(); break;
  }
}

void TpvxXMLExport::Finish() { FinishOutput(); }

namespace {

// The result is indexed by column number, as the builders expect. Columns with equal names each
// keep their entry.
std::vector<std::string> ColumnNames(TpvxExportCubeRows& ARows) {
  std::vector<std::string> names;
  for (int32_t c = 0; c < ARows.ColCount(); ++c)
    names.push_back(TpvxXMLExport::FieldNameToXMLName(ARows.Field(c)->CubeFieldName()));
  return names;
}

// One row element per output row, an attribute per slot with a value.
void WriteAttributeRows(TpvxExportCubeRows& ARows, TEmitter& E, std::string_view ARowTag, const TAttrSlots& ASlots,
                        TpvxCustomExportFilter* AProgress) {
  ARows.SetTextMaker([&ARows](int32_t ACol, int32_t AIndex, std::string& AText) {
    const Variant& v = ARows.Value(ACol, AIndex);
    // Answering false leaves the attribute out, so a missing value differs from an empty string,
    // which is written as an attribute with nothing between its quotes.
    if (v.IsEmptyOrNull()) return false;
    pvAppendXMLAttrText(AText, AttrValueText(v));
    return true;
  });
  // The row is put together as one string and written through Raw because its texts are already
  // escaped. Through Attr they would be escaped twice, and &#60; would become &#38;#60;.
  std::string row;
  for (int32_t r = 0; r < ARows.RowCount(); ++r) {
    row.clear();
    row.append("<").append(ARowTag);
    for (size_t s = 0; s < ASlots.Names.size(); ++s) {
      const std::string* text = nullptr;
      for (int32_t c : ASlots.Columns[s]) {
        const std::string* t = ARows.Text(c, ARows.ValueIndex(ARows.Record(r), c));
        if (t != nullptr) text = t;
      }
      if (text == nullptr) continue;
      row.append(" ").append(ASlots.Names[s]).append("=\"").append(*text).append("\"");
    }
    row.append("/>");
    E.Raw(row);
    if (AProgress != nullptr) AProgress->DoProgress(r);
  }
}

}  // namespace

void TpvxXMLExport::BuildRowset() {
  TpvxExportCubeRows rows(this);
  const std::vector<std::string> names = ColumnNames(rows);
  TEmitter e(Out());
  e.Open("xml");
  e.Attr("xmlns:s", "uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882");
  e.Attr("xmlns:dt", "uuid:C2F41010-65B3-11d1-A29F-00AA00C14882");
  e.Attr("xmlns:rs", "urn:schemas-microsoft-com:rowset");
  // Points at the schema element below by its id, so this value and the id must change together.
  // The rows are written as z:row, which is the ElementType named row in that schema.
  e.Attr("xmlns:z", "#RowsetSchema");
  e.Open("s:Schema");
  e.Attr("id", "RowsetSchema");
  e.Open("s:ElementType");
  e.Attr("name", "row");
  e.Attr("content", "eltOnly");
  e.Attr("rs:updatable", "true");
  // Each column is declared under the name its values use as an attribute, with a number counting
  // from 1.
  for (size_t c = 0; c < names.size(); ++c) {
    e.Open("s:AttributeType");
    e.Attr("name", names[c]);
    e.Attr("rs:number", std::to_string(c + 1));
    e.Attr("rs:nullable", "true");
    e.Attr("rs:maydefer", "true");
    e.Attr("rs:writeunknown", "true");
    e.Attr("rs:basetable", "cube");
    e.Attr("rs:basecolumn", names[c]);
    // Declared as a string whatever the column's data type, since the rows carry each value as
    // text.
    e.Empty("s:datatype", {{"dt:type", "string"}, {"dt:maxLength", "1024"}});
    e.Close();
  }
  e.Close();
  e.Empty("s:extends", {{"type", "rs:rowbase"}});
  e.Close();
  e.Open("rs:data");
  WriteAttributeRows(rows, e, "z:row", MakeSlots(names), this);
  e.Close();
  e.Close();
}

// Writes a schema first and then one FlatDS element per row, with a child element for each value.
// Columns with equal names need no slots here, because child elements may repeat where attributes
// may not.
void TpvxXMLExport::BuildDataset() {
  TpvxExportCubeRows rows(this);
  const std::vector<std::string> names = ColumnNames(rows);
  TEmitter e(Out());
  e.Open("Cube");
  e.Open("xs:schema");
  e.Attr("id", "Cube");
  e.Attr("xmlns:xs", "http://www.w3.org/2001/XMLSchema");
  e.Attr("xmlns:msdata", "urn:schemas-microsoft-com:xml-msdata");
  e.Open("xs:element");
  e.Attr("name", "Cube");
  e.Attr("msdata:IsDataSet", "true");
  e.Open("xs:complexType");
  e.Open("xs:choice");
  e.Attr("minOccurs", "0");
  e.Attr("maxOccurs", "unbounded");
  e.Open("xs:element");
  e.Attr("name", "FlatDS");
  e.Open("xs:complexType");
  e.Open("xs:sequence");
  for (int32_t c = 0; c < rows.ColCount(); ++c) {
    // A currency column, for example, goes from pvdt_Currency to varCurrency and on to xs:decimal.
    const std::string type = "xs:" + VarTypeToXSD(DataTypeToVarType(rows.DataType(c)));
    // The minOccurs of 0 goes with the rows below, which leave out the element of a column that
    // has no value.
    e.Empty("xs:element", {{"name", names[static_cast<size_t>(c)]}, {"type", type}, {"minOccurs", "0"}});
  }
  // Closes, from the inside out, the sequence, the complexType and the element of FlatDS, then the
  // choice, the complexType and the element of Cube. An element opened above must be counted here
  // too.
  for (int i = 0; i < 6; ++i) e.Close();
  e.Close();  // xs:schema
  // Each value is made once as its whole element.
  rows.SetTextMaker([&rows, &names](int32_t ACol, int32_t AIndex, std::string& AText) {
    const Variant& v = rows.Value(ACol, AIndex);
    // A value that is empty or null gets no element at all, while one whose text is empty gets a
    // self-closing element.
    if (v.IsEmptyOrNull()) return false;
    const std::string& name = names[static_cast<size_t>(ACol)];
    std::string text;
    pvAppendXMLElementText(text, VarToValidXml(v));
    if (text.empty())
      AText.append("<").append(name).append("/>");
    else
      AText.append("<").append(name).append(">").append(text).append("</").append(name).append(">");
    return true;
  });
  std::string row;
  for (int32_t r = 0; r < rows.RowCount(); ++r) {
    row.assign("<FlatDS>");
    for (int32_t c = 0; c < rows.ColCount(); ++c)
      if (const std::string* t = rows.Text(c, rows.ValueIndex(rows.Record(r), c))) row.append(*t);
    // 8 is the length of <FlatDS>, so the row is still that size when no column gave a text. The
    // number must follow the tag if it is renamed.
    if (row.size() == 8)
      row.assign("<FlatDS/>");
    else
      row.append("</FlatDS>");
    // The texts are complete, escaped elements, so they go out raw.
    e.Raw(row);
    DoProgress(r);
  }
  e.Close();
}

// Declares the fields in METADATA and then writes one ROW element per output row, with the values
// as attributes named as in attrname.
void TpvxXMLExport::BuildDataPacket() {
  TpvxExportCubeRows rows(this);
  const std::vector<std::string> names = ColumnNames(rows);
  TEmitter e(Out());
  e.Open("DATAPACKET");
  e.Attr("Version", "2");
  e.Open("METADATA");
  e.Open("FIELDS");
  for (int32_t c = 0; c < rows.ColCount(); ++c) {
    e.Open("FIELD");
    e.Attr("attrname", names[static_cast<size_t>(c)]);
    switch (rows.DataType(c)) {
      case pvdt_Integer:
      case pvdt_Word:
      case pvdt_SmallInteger:
      case pvdt_LargeInteger: e.Attr("fieldtype", "i4"); break;
      case pvdt_DateTime: e.Attr("fieldtype", "datetime"); break;
      case pvdt_Date: e.Attr("fieldtype", "date"); break;
      case pvdt_Time: e.Attr("fieldtype", "time"); break;
      case pvdt_Double:
      // BCD columns are declared like doubles, with the same width and precision.
      case pvdt_BCD:
        e.Attr("fieldtype", "r8");
        e.Attr("width", "38");
        e.Attr("prec", "18");
        break;
      case pvdt_String:
      case pvdt_WideString:
        e.Attr("fieldtype", "string");
        e.Attr("width", "1024");
        break;
      case pvdt_Boolean: e.Attr("fieldtype", "boolean"); break;
      // Money is also declared as r8 and told apart from a plain double by its SUBTYPE.
      case pvdt_Currency:
        e.Attr("fieldtype", "r8");
        e.Attr("SUBTYPE", "Money");
        break;
      default: break;
    }
    e.Close();
  }
  e.Close();
  e.Close();
  e.Open("ROWDATA");
  // The data packet reports no progress.
  WriteAttributeRows(rows, e, "ROW", MakeSlots(names), nullptr);
  e.Close();
  e.Close();
}

// ------------------------------------------------------------ XML for Analysis

namespace {

const char kXSDNamespace[] = "http://www.w3.org/2001/XMLSchema";
const char kMDDataSet[] = "urn:schemas-microsoft-com:xml-analysis:mddataset";

// Writes the parts of an XML Schema through the emitter.
struct TSchemaWriter {
  // Borrowed from the caller. The schema goes to the same emitter as the rest of the response, so
  // each function that takes a TSchemaWriter must leave as many elements open as it found.
  TEmitter& E;

  // With an empty AType the type attribute is left out, which lets the element hold content of any
  // type. The Value of a cell needs this, as its type differs from cell to cell.
  void Element(std::string_view AName, std::string_view AType) {
    if (AType.empty())
      E.Empty("xsd:element", {{"name", AName}});
    else
      E.Empty("xsd:element", {{"name", AName}, {"type", AType}});
  }
  void Attribute(std::string_view AName, std::string_view AType) {
    E.Empty("xsd:attribute", {{"name", AName}, {"type", AType}});
  }
  // The matching Close is up to the caller, unlike Element and Attribute, which are complete after
  // the call.
  void Open(std::string_view ATag, std::initializer_list<std::pair<std::string_view, std::string_view>> AAttrs = {}) {
    E.Open(ATag);
    for (const auto& a : AAttrs) E.Attr(a.first, a.second);
  }
  void Close() { E.Close(); }
  // Any further elements, which a reader skips.
  void AnyTail() {
    Open("xsd:sequence", {{"maxOccurs", "unbounded"}, {"minOccurs", "0"}});
    E.Empty("xsd:any", {{"processContents", "lax"}, {"maxOccurs", "unbounded"}});
    Close();
  }
  void NamedType(std::string_view AName) { Open("xsd:complexType", {{"name", AName}}); }
  // An element with a type of its own; closed by CloseAnonymous.
  void Anonymous(std::string_view AName) {
    // Opens two elements, the element and the complexType inside it, which is why CloseAnonymous
    // closes twice. A single Close would leave the element open around all that follows.
    Open("xsd:element", {{"name", AName}});
    Open("xsd:complexType");
  }
  void CloseAnonymous() {
    Close();
    Close();
  }
  // Only maxOccurs is given, so minOccurs keeps its default of 1 and the group must appear at
  // least once.
  void Unbounded(std::string_view ATag) { Open(ATag, {{"maxOccurs", "unbounded"}}); }
};

// The types of the members and tuples the axes are made of.
void WriteMemberTypes(TSchemaWriter& W) {
  // These types are named because they refer to one another and the Axes type refers to them: a
  // tuple holds members, and a cross product holds members or tuples. The LNum and DisplayInfo
  // numbers that BuildXMLA writes for each member are the two declared as unsignedInt.
  W.NamedType("MemberType");
  W.Open("xsd:sequence");
  W.Element("UName", "xsd:string");
  W.Element("Caption", "xsd:string");
  W.Element("LName", "xsd:string");
  W.Element("LNum", "xsd:unsignedInt");
  W.Element("DisplayInfo", "xsd:unsignedInt");
  W.AnyTail();
  W.Close();
  W.Attribute("Hierarchy", "xsd:string");
  W.Close();

  W.NamedType("PropType");
  W.Attribute("name", "xsd:string");
  W.Close();

  W.NamedType("TupleType");
  W.Unbounded("xsd:sequence");
  W.Element("Member", "MemberType");
  W.Close();
  W.Close();

  W.NamedType("MembersType");
  W.Unbounded("xsd:sequence");
  W.Element("Member", "MemberType");
  W.Close();
  W.Attribute("Hierarchy", "xsd:string");
  W.Close();

  W.NamedType("TuplesType");
  W.Unbounded("xsd:sequence");
  W.Element("Tuple", "TupleType");
  W.Close();
  W.Close();

  W.NamedType("CrossProductType");
  W.Open("xsd:choice", {{"minOccurs", "0"}, {"maxOccurs", "unbounded"}});
  W.Element("Members", "MembersType");
  W.Element("Tuples", "TuplesType");
  W.Close();
  W.Close();
}

// The axes' part of OlapInfo: per axis its hierarchies and their
// properties.
void WriteAxesInfo(TSchemaWriter& W) {
  // Describes what BuildXMLA writes in AxesInfo: an AxisInfo per axis, in it a HierarchyInfo per
  // hierarchy, and in that the four property elements. Their order is fixed by the inner sequence,
  // so BuildXMLA has to write UName, Caption, LName and LNum in this order.
  W.Anonymous("AxesInfo");
  W.Unbounded("xsd:sequence");
  W.Anonymous("AxisInfo");
  // An axis that holds neither fields nor measures declares no hierarchy.
  W.Open("xsd:sequence", {{"minOccurs", "0"}, {"maxOccurs", "unbounded"}});
  W.Anonymous("HierarchyInfo");
  W.Open("xsd:sequence");
  W.Unbounded("xsd:sequence");
  for (const char* n : {"UName", "Caption", "LName", "LNum"}) W.Element(n, "PropType");
  // The hierarchies of the response name no display property.
  W.E.Empty("xsd:element", {{"name", "DisplayInfo"}, {"type", "PropType"}, {"minOccurs", "0"}});
  W.Close();
  W.AnyTail();
  W.Close();
  W.Attribute("name", "xsd:string");
  W.CloseAnonymous();  // HierarchyInfo
  W.Close();
  W.Attribute("name", "xsd:string");
  W.CloseAnonymous();  // AxisInfo
  W.Close();
  W.CloseAnonymous();  // AxesInfo
}

// What the response says about itself: the cube, the axes and the cell
// properties.
void WriteOlapInfoType(TSchemaWriter& W) {
  // The parts are declared in the order CubeInfo, AxesInfo, CellInfo, and BuildXMLA must write
  // them in the same order.
  W.NamedType("OlapInfo");
  W.Unbounded("xsd:sequence");
  // The cube's name, which the response carries before its axes.
  W.Anonymous("CubeInfo");
  W.Open("xsd:sequence");
  W.Open("xsd:element", {{"name", "Cube"}, {"maxOccurs", "unbounded"}});
  W.Open("xsd:complexType");
  W.Open("xsd:sequence");
  W.Element("CubeName", "xsd:string");
  W.Close();
  W.Close();
  W.Close();
  W.Close();
  W.CloseAnonymous();  // CubeInfo
  WriteAxesInfo(W);
  W.Anonymous("CellInfo");
  W.Open("xsd:sequence");
  // A choice inside a repeating sequence lets the properties come in any order and number.
  // BuildXMLA relies on it: it writes five of them, with FormatString ahead of the colours.
  W.Unbounded("xsd:sequence");
  W.Open("xsd:choice");
  for (const char* n : {"Value", "FmtValue", "BackColor", "ForeColor", "FontName", "FontSize", "FontFlags",
                        "FormatString", "NonEmptyBehavior", "SolveOrder", "Updateable", "Visible", "Expression"})
    W.Element(n, "PropType");
  W.Close();
  W.Close();
  W.AnyTail();
  W.Close();
  W.CloseAnonymous();  // CellInfo
  W.Close();
  W.Close();
}

void WriteAxesType(TSchemaWriter& W) {
  W.NamedType("Axes");
  W.Unbounded("xsd:sequence");
  W.Anonymous("Axis");
  // With minOccurs at 0 an Axis may be empty, as BuildXMLA leaves it for an axis without shown
  // levels.
  W.Open("xsd:choice", {{"minOccurs", "0"}, {"maxOccurs", "unbounded"}});
  W.Element("CrossProduct", "CrossProductType");
  W.Element("Tuples", "TuplesType");
  W.Element("Members", "MembersType");
  W.Close();
  W.Attribute("name", "xsd:string");
  W.CloseAnonymous();
  W.Close();
  W.Close();
}

void WriteCellDataType(TSchemaWriter& W) {
  W.NamedType("CellData");
  W.Unbounded("xsd:sequence");
  W.Anonymous("Cell");
  W.Unbounded("xsd:sequence");
  W.Open("xsd:choice");
  // The empty type of Value makes Element leave out the type attribute; each cell then states its
  // own through xsi:type.
  const std::pair<const char*, const char*> cellProps[] = {
      {"Value", ""},
      {"FmtValue", "xsd:string"},
      {"BackColor", "xsd:unsignedInt"},
      {"ForeColor", "xsd:unsignedInt"},
      {"FontName", "xsd:string"},
      {"FontSize", "xsd:unsignedShort"},
      {"FontFlags", "xsd:unsignedInt"},
      {"FormatString", "xsd:string"},
      {"NonEmptyBehavior", "xsd:unsignedShort"},
      {"SolveOrder", "xsd:unsignedInt"},
      {"Updateable", "xsd:unsignedInt"},
      {"Visible", "xsd:unsignedInt"},
      {"Expression", "xsd:string"},
  };
  for (const auto& p : cellProps) W.Element(p.first, p.second);
  W.Close();
  W.Close();
  W.Attribute("CellOrdinal", "xsd:unsignedInt");
  W.CloseAnonymous();
  W.Close();
  W.Close();
}

// The schema of the multidimensional data set, in the form the writer
// gives it (every element without content closes itself). A complex type's
// attributes follow its sequence or choice, as XML Schema requires; its
// type names resolve through the default namespace of the enclosing root.
void WriteMDDataSetSchema(TEmitter& E) {
  // The named types come first and the root element that uses them last. XML Schema does not need
  // that order, but the Close calls must balance, or the schema would swallow the response that
  // follows it.
  TSchemaWriter w{E};
  w.Open("xsd:schema", {{"xmlns:xsd", kXSDNamespace},
                        {"targetNamespace", kMDDataSet},
                        {"elementFormDefault", "qualified"},
                        {"xmlns:sql", "urn:schemasmicrosoft-com:xml-sql"}});
  WriteMemberTypes(w);
  WriteOlapInfoType(w);
  WriteAxesType(w);
  WriteCellDataType(w);

  // Its three parts stand in the order in which BuildXMLA writes them: OlapInfo, Axes, CellData.
  w.Anonymous("root");
  w.Unbounded("xsd:sequence");
  w.Element("OlapInfo", "OlapInfo");
  w.Element("Axes", "Axes");
  w.Element("CellData", "CellData");
  w.Close();
  w.CloseAnonymous();
  w.Close();  // xsd:schema
}

// The visible levels of an axis: the name each level's members carry as
// their hierarchy, and whether it is an axis field (not the measures).
struct TXmlaLevel {
  std::string Name;
  std::string Caption;
  bool IsField = true;
};

// Lists the shown levels in real level order. The pivot source's TraverseTuples gives its members
// in that order, so BuildXMLA can pair the two by index.
std::vector<TXmlaLevel> VisibleLevels(IpvxExportPivotSource* ASource, TpvxExportAxis AAxis) {
  std::vector<TXmlaLevel> levels;
  for (int32_t l = 0; l < ASource->RealLevelCount(AAxis); ++l) {
    const TpvxExportLevelInfo info = ASource->LevelInfo(AAxis, l);
    if (!info.IsVisible) continue;
    TXmlaLevel v;
    v.IsField = !info.IsMeasure;
    v.Caption = info.Caption;
    // A field without a name goes by its caption. AxisHierarchies uses the same rule, and the two
    // must agree, or a member would name a hierarchy that was never declared.
    v.Name = info.IsMeasure ? std::string("Measures") : info.Name.empty() ? info.Caption : info.Name;
    levels.push_back(std::move(v));
  }
  return levels;
}

// The hierarchies an axis declares, in level order: each of its fields,
// shown or not, and the measures where the axis' tuples carry them (a
// shown measures level), so every member names a declared hierarchy.
std::vector<TXmlaLevel> AxisHierarchies(IpvxExportPivotSource* ASource, TpvxExportAxis AAxis) {
  std::vector<TXmlaLevel> hierarchies;
  for (int32_t l = 0; l < ASource->RealLevelCount(AAxis); ++l) {
    const TpvxExportLevelInfo info = ASource->LevelInfo(AAxis, l);
    // Only the measures are dropped when hidden; a hidden field is still declared, although no
    // tuple has a member for it.
    if (info.IsMeasure && !info.IsVisible) continue;
    if (info.IsMeasure)
      hierarchies.push_back(TXmlaLevel{"Measures", info.Caption, false});
    else
      hierarchies.push_back(TXmlaLevel{info.Name.empty() ? info.Caption : info.Name, info.Caption, true});
  }
  return hierarchies;
}

// The suffix comes first in the arguments but last in the result: .[LEVEL_NUMBER] with Region
// gives [Region].[LEVEL_NUMBER].
std::string Bracketed(std::string_view AFormat, const std::string& AName) {
  std::string s = "[" + AName + "]";
  return s.append(AFormat);
}

}  // namespace

// Writes the whole response in one pass: the envelope, the schema, OlapInfo, the tuples of both
// axes and the cells. Start has made sure that there is a pivot source.
void TpvxXMLExport::BuildXMLA() {
  IpvxExportPivotSource* src = PivotSource();
  TEmitter e(Out());
  e.Open("SOAP-ENV:Envelope");
  e.Attr("xmlns:SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/");
  e.Attr("SOAP-ENV:encodingStyle", "http://schemas.xmlsoap.org/soap/encoding/");
  e.Open("SOAP-ENV:Body");
  e.Open("ExecuteResponse");
  e.Attr("xmlns", "urn:schemas-microsoft-com:xml-analysis");
  e.Open("return");
  e.Open("root");
  // As the default namespace this covers the unprefixed elements below and the type names inside
  // the schema, and it must equal the schema's targetNamespace.
  e.Attr("xmlns", kMDDataSet);
  WriteMDDataSetSchema(e);

  e.Open("OlapInfo");
  e.Open("CubeInfo");
  e.Open("Cube");
  e.Text("CubeName", src->Cube() != nullptr ? src->Cube()->Caption() : std::string());
  e.Close();
  e.Close();
  e.Open("AxesInfo");
  // Axis0 is the columns and Axis1 the rows, here and under Axes. The cell ordinals depend on that
  // order.
  for (TpvxExportAxis axis : {eaColumns, eaRows}) {
    e.Open("AxisInfo");
    e.Attr("name", axis == eaColumns ? "Axis0" : "Axis1");
    for (const TXmlaLevel& f : AxisHierarchies(src, axis)) {
      e.Open("HierarchyInfo");
      e.Attr("name", f.Name);
      e.Empty("UName", {{"name", Bracketed(".[MEMBER_UNIQUE_NAME]", f.Name)}});
      e.Empty("Caption", {{"name", Bracketed(".[MEMBER_CAPTION]", f.Caption)}});
      e.Empty("LName", {{"name", Bracketed(".[LEVEL_UNIQUE_NAME]", f.Name)}});
      e.Empty("LNum", {{"name", Bracketed(".[LEVEL_NUMBER]", f.Name)}});
      e.Close();
    }
    e.Close();
  }
  e.Close();
  e.Open("CellInfo");
  e.Empty("Value", {{"name", "VALUE"}});
  e.Empty("FmtValue", {{"name", "FORMATTED_VALUE"}});
  e.Empty("FormatString", {{"name", "FORMAT_STRING"}});
  e.Empty("BackColor", {{"name", "BACK_COLOR"}});
  e.Empty("ForeColor", {{"name", "FORE_COLOR"}});
  e.Close();
  e.Close();  // OlapInfo

  // One tuple per column (Axis0) and per row (Axis1), in the order of the
  // cell ordinals' positions; its members are those the position stands
  // for, one per visible level, each written as it comes: nothing of an
  // axis is held, however long.
  e.Open("Axes");
  for (TpvxExportAxis axis : {eaColumns, eaRows}) {
    // Shown levels only, while AxesInfo above also lists the hidden fields.
    const std::vector<TXmlaLevel> levels = VisibleLevels(src, axis);
    const size_t L = levels.size();
    e.Open("Axis");
    e.Attr("name", axis == eaColumns ? "Axis0" : "Axis1");
    // An axis without shown levels has no members to list: its Axis stays
    // empty, as a tuple needs at least one member.
    if (L == 0) {
      e.Close();
      continue;
    }
    e.Open("Tuples");
    src->TraverseTuples(axis, [&](int32_t, const std::vector<const std::string*>& AMembers) {
      e.Open("Tuple");
      for (size_t l = 0; l < L && l < AMembers.size(); ++l) {
        // A level on which the position has no member is skipped, while l keeps counting, so the
        // members that follow keep their level number.
        if (AMembers[l] == nullptr) continue;
        const std::string& text = *AMembers[l];
        e.Open("Member");
        e.Attr("Hierarchy", levels[l].Name);
        // A member North of the hierarchy Region gets the name [Region].[North].
        e.Text("UName", Bracketed(".[" + text + "]", levels[l].Name));
        e.Text("Caption", text);
        e.Text("LName", "[" + levels[l].Name + "]");
        // The number is the position among the shown levels, from 0, not the level's number on the
        // axis.
        e.Text("LNum", std::to_string(l));
        e.Text("DisplayInfo", "0");
        e.Close();
      }
      e.Close();
    });
    e.Close();
    e.Close();
  }
  e.Close();  // Axes
  // A negative count is taken as 0, so the loops and the ordinals start from a sensible size.
  const int32_t cols = std::max(src->ColCount(), 0);
  const int32_t rows = std::max(src->RowCount(), 0);

  // Numbered as XML for Analysis readers number them: the first axis (the
  // columns) varies fastest, so cell (c, r) is c + r x column count. Empty
  // cells are counted but not written.
  e.Open("CellData");
  e.Attr("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
  // The value types below name XML Schema types through this prefix.
  e.Attr("xmlns:xsd", kXSDNamespace);
  // Raised for each cell, empty or not. With 3 columns, cell (2, 1) gets 2 + 1 x 3 = 5 even if all
  // cells before it were empty. It is 64 bits wide because the product of two 32-bit counts may
  // not fit in 32.
  int64_t ordinal = 0;
  TpvxExportMeasureCell cell;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < cols; ++c, ++ordinal) {
      // Starts each cell from its defaults, so nothing of the previous one can remain where the
      // source leaves a field alone.
      cell = TpvxExportMeasureCell();
      src->GetMeasureCell(c, r, cell);
      if (!cell.Value.IsEmptyOrNull()) {
        e.Open("Cell");
        e.Attr("CellOrdinal", std::to_string(ordinal));
        e.Open("Value");
        // The type follows the value's own variant type, so two cells of one measure may state
        // different types. A double gives xsd:double and a date xsd:dateTime.
        e.Attr("xsi:type", "xsd:" + VarTypeToXSD(cell.Value.VType()));
        const std::string value = VarToValidXml(cell.Value);
        // Raw is skipped for an empty text, so that Value closes itself like other elements
        // without content.
        if (!value.empty()) {
          std::string text;
          pvAppendXMLElementText(text, value);
          e.Raw(text);
        }
        e.Close();
        // The text as the grid shows it, next to the locale-independent form in Value; Text
        // escapes it.
        e.Text("FmtValue", cell.StrValue);
        e.Close();
      }
      DoProgress(r);
    }
  }
  e.Close();  // CellData
  e.Close();  // root
  e.Close();  // return
  e.Close();  // ExecuteResponse
  e.Close();  // Body
  e.Close();  // Envelope
}
