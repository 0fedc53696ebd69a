/*
 * Writes what the grid shows as a single HTML document, adding it piece by piece to the output
 * between Start and Finish. Run puts out the head with one CSS class per theme style, then the
 * table rows from the pivot source if there is one, else from the cube, then the closing tags.
 * Cells refer to their style by class name alone, "gs" plus the style index, so WriteStyle and the
 * cell builders have to agree on it. Pivot header rows are collected in ATempArray, because
 * corner, captions and column headers add to the same rows at different moments; data rows leave
 * one by one.
 */
#include "export/filters/pvxexporthtml.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "cube/pvxcubefields.h"
#include "export/filters/pvxexportcolheaders.h"
#include "export/filters/pvxexportrowheaders.h"
#include "export/filters/pvxexportrows.h"
#include "foundation/pvxres.h"
#include "foundation/pvxutils.h"
#include "rtl/sysutils.h"

namespace {

// Indexed directly by TAlignment, so the order has to follow the enum and the value has to be 0 to
// 2.
const char* const AlignStr[3] = {"left", "right", "center"};

const char kCRLF[] = "\r\n";

bool IsBlank(std::string_view S) { return TrimmedView(S).empty(); }

// A font family as a quoted CSS string; a "<" is escaped so the name
// cannot end the style element.
std::string CSSString(std::string_view S) {
  std::string out = "\"";
  for (char c : S) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      // The blank belongs to the escape: CSS reads hex digits until one ends it, so in "a<b" the
      // letter b would otherwise become part of the code. The text goes out as a\3C b.
      case '<': out += "\\3C "; break;
      case '\n':
      // A raw line break would end a CSS string early, so it becomes a blank.
      case '\r': out += ' '; break;
      default: out += c; break;
    }
  }
  out += '"';
  return out;
}

}  // namespace

TpvxHTMLExport::TpvxHTMLExport(TComponent* AOwner) : TpvxCustomExportFilter(AOwner) { Init(); }

TpvxHTMLExport::TpvxHTMLExport(TNoRegister) : TpvxCustomExportFilter(TNoRegister{}) { Init(); }

void TpvxHTMLExport::Init() {
  SetFilterDesc(pvxGet(8210));
  SetDefaultExt(pvxGet(8211));
}

std::string TpvxHTMLExport::GetDescription() const { return pvxResources()->Get("HTMLexport"); }

TModalResult TpvxHTMLExport::ShowModal() { return ShowOptionsAndSaveDialog(); }

void TpvxHTMLExport::BuildOptionsForm(TpvxExportOptionsForm& AForm) {
  AForm.Caption = pvxResources()->Get("HTMLExport");
  AForm.PageCaption = pvxResources()->Get("sExport");
  TpvxExportOptionsForm::TChoice c;
  c.Name = "cbHTMLFormat";
  c.Label = pvxResources()->Get("sHTMLFormat") + ":";
  // The positions are the TpvxHTMLFormat values, 0 for hfHTML and 1 for hfExcel; ApplyOptionsForm
  // casts the chosen index straight back to the enum.
  c.Items = {"HTML table", "Excel Worksheet HTML"};
  c.ItemIndex = FExportFormat;
  AForm.Choices.push_back(c);
  AddCheck(AForm, "OpenCB", pvxGet(8706), FOpenAfterExport);
  // FRepeatValues is read by PerformExportSlice and not by the cube export, so the box depends on
  // a slice.
  AddCheck(AForm, "cbRepeatValues", pvxResources()->Get("sRepeatAxesValues"), FRepeatValues, Slice() != nullptr);
}

void TpvxHTMLExport::ApplyOptionsForm(const TpvxExportOptionsForm& AForm) {
  ReadCheck(AForm, "OpenCB", FOpenAfterExport);
  ReadCheck(AForm, "cbRepeatValues", FRepeatValues);
  // An index that is neither of the two formats, such as -1 for no choice, leaves FExportFormat as
  // it was.
  for (const auto& c : AForm.Choices)
    if (c.Name == "cbHTMLFormat" && (c.ItemIndex == hfHTML || c.ItemIndex == hfExcel))
      FExportFormat = static_cast<TpvxHTMLFormat>(c.ItemIndex);
}

bool TpvxHTMLExport::Start() { return OpenOutput(); }

void TpvxHTMLExport::Finish() { FinishOutput(); }

void TpvxHTMLExport::Run() {
  WriteHeader();
  // A pivot source wins over a cube. With neither, the document still comes out complete, with a
  // table that has a caption and no rows.
  if (PivotSource() != nullptr)
    PerformExportSlice();
  else if (Cube() != nullptr)
    PerformExportCube();
  WriteFooter();
}

void TpvxHTMLExport::Writeln(std::string_view S) {
  Out()->Append(S);
  Out()->Append(kCRLF);
}

std::string TpvxHTMLExport::EscapeHTML(std::string_view S) {
  std::string out;
  out.reserve(S.size());
  AppendEscaped(out, S);
  return out;
}

void TpvxHTMLExport::AppendEscaped(std::string& AOut, std::string_view S) {
  // Runs without a special character go in whole.
  size_t from = 0;
  for (size_t i = 0; i < S.size(); ++i) {
    const char* entity = nullptr;
    switch (S[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      default: continue;
    }
    // First the run before the special character, then its entity. For "a<b" this appends "a" and
    // "&lt;" at i = 1 and sets from to 2; the append after the loop adds "b".
    AOut.append(S.substr(from, i - from)).append(entity);
    from = i + 1;
  }
  AOut.append(S.substr(from));
}

std::string TpvxHTMLExport::GetHTMLCell(int32_t RowSpan, int32_t ColSpan, std::string_view Value, int32_t Style,
                                        TAlignment Alignment) {
  std::string s = "  <TD";
  // A span of 1 is what HTML assumes without the attribute, so it is left out.
  if (ColSpan > 1) s += " COLSPAN=" + std::to_string(ColSpan);
  if (RowSpan > 1) s += " ROWSPAN=" + std::to_string(RowSpan);
  if (Style > 0) s += " class=\"gs" + std::to_string(Style) + "\"";
  s.append(" align=").append(AlignStr[Alignment]).append(">");
  // Blank text becomes a no-break space, so the cell has content to draw. The entity must not pass
  // through EscapeHTML, which would turn its & into &amp;.
  s += IsBlank(Value) ? std::string("&nbsp;") : EscapeHTML(Value);
  s += "</TD>";
  return s;
}

std::string TpvxHTMLExport::GetHTMLDataCell(std::string_view Value, int32_t Style, TAlignment Alignment) {
  std::string s;
  AppendHTMLDataCell(s, Value, Style, Alignment);
  s.erase(0, 2);  // the line break
  return s;
}

void TpvxHTMLExport::AppendHTMLDataCell(std::string& AOut, std::string_view Value, int32_t Style,
                                        TAlignment Alignment) {
  // The line break comes before the cell and none follows it, so whoever closes the row has to add
  // one. Appending to the caller's buffer spares a temporary string per cell.
  AOut.append("\r\n  <TD");
  if (Style > 0) {
    char digits[16];
    // An int32_t has at most 11 characters, so 16 bytes suffice and the error code needs no test.
    // to_chars writes no end mark; r.ptr marks where the digits stop.
    const auto r = std::to_chars(digits, digits + sizeof digits, Style);
    AOut.append(" class=\"gs").append(digits, r.ptr).push_back('"');
  }
  AOut.append(" NOWRAP align=").append(AlignStr[Alignment]).push_back('>');
  if (IsBlank(Value))
    AOut.append("&nbsp;");
  else
    AppendEscaped(AOut, Value);
  AOut.append("</TD>");
}

std::string TpvxHTMLExport::GetTR(std::string_view AString) {
  std::string s = "<TR>\r\n";
  // A row without cells gets one placeholder cell. Cell strings made for AString begin with a line
  // break of their own.
  if (!IsBlank(AString))
    s.append(AString).append(kCRLF);
  else
    s.append("  <TD>&nbsp;</TD>\r\n");
  s.append("</TR>\r\n");
  return s;
}

void TpvxHTMLExport::WriteStyle(int32_t AIndex, const TpvxCustomThemeStyle* AStyle) {
  const std::string i = std::to_string(AIndex);
  Writeln(".gs" + i + " {");
  Writeln("  background: " + HTMLRGBColor(AStyle->FillColor()) + ";");
  Writeln("  color: " + HTMLRGBColor(AStyle->TextColor()) + ";");
  Writeln("  vertical-align: top;");
  const TpvxFont& f = AStyle->Font();
  if (!f.IsDefault()) {
    // A style that sets only bold, italic or the like leaves the face and
    // size unset: give them as the workbook writers do, not as the face
    // "default" at 0px, which browsers draw invisibly small.
    const long px = std::lround(pvxExportFontPoints(f) * 96.0 / 72.0);
    // A point is 96/72 pixels: 9 pt gives 12 px, and 10 pt gives 13.33, rounded to 13.
    std::string s =
        " font-family: " + CSSString(pvxExportFontName(f)) + ";\r\n font-size: " + std::to_string(px) + "px;\r\n";
    if (f.HasStyle(fsBold)) s += " font-weight: bold;";
    s += f.HasStyle(fsItalic) ? " font-style: italic;" : " font-style: normal;";
    // Underline and strike-out share one CSS property. Two declarations would override each other,
    // so both have to stand in the same one.
    if (f.HasStyle(fsUnderline))
      s += f.HasStyle(fsStrikeOut) ? " text-decoration: underline line-through;" : " text-decoration: underline;";
    else if (f.HasStyle(fsStrikeOut))
      s += " text-decoration: line-through;";
    Writeln(s);
  }
  // The "@" format keeps header texts as text, so a caption such as 007 isn't read as a number.
  // The data styles go without it, or their numbers would arrive as text.
  if (FExportFormat == hfExcel && AIndex != gsDataArea && AIndex != gsDataCells && AIndex != gsDataCellsSelected &&
      AIndex != gsDataCellsTotals)
    Writeln("  mso-number-format:\"\\@\";");
  Writeln("}");
}

void TpvxHTMLExport::WriteHeader() {
  if (FExportFormat == hfExcel)
    Writeln(
        "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\"\r\n"
        "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"\r\n"
        "xmlns=\"http://www.w3.org/TR/REC-html40\">\r\n");
  else
    Writeln("<HTML>");
  Writeln("<HEAD>");
  Writeln("<TITLE>" + EscapeHTML(GetTitle(rtReportHeader)) + "</TITLE>");
  Writeln("<META content=\"text/html; charset=utf-8\" http-equiv=Content-Type>");
  // A browser takes this block for a comment, while Office reads the XML in it and names the
  // worksheet from it. It needs the x: namespace declared on the html element above.
  if (FExportFormat == hfExcel)
    Writeln(
        "<!--[if gte mso 9]><xml>\r\n <x:ExcelWorkbook>\r\n <x:ExcelWorksheets>\r\n <x:ExcelWorksheet>\r\n <x:Name>" +
        EscapeHTML(GetTitle(rtWorksheet)) +
        "</x:Name>\r\n <x:WorksheetOptions>\r\n <x:Selected/>\r\n </x:WorksheetOptions>\r\n </x:ExcelWorksheet>\r\n"
        " </x:ExcelWorksheets>\r\n </x:ExcelWorkbook>\r\n</xml><![endif]-->\r\n\r\n");
  Writeln("<STYLE type=\"text/css\">");
  // Without theme styles the style sheet stays empty; cells keep their class names, which then
  // match no rule.
  if (const TpvxCustomThemeStyles* styles = Styles())
    for (int32_t i = styles->GetFirstStyleIndex(); i <= styles->GetLastStyleIndex(); ++i)
      if (const TpvxCustomThemeStyle* s = styles->GetStyle(i)) WriteStyle(i, s);
  Writeln("</STYLE>");
  Writeln("</HEAD>");
  Writeln("<BODY class=\"olap0\">");
  // The table and body stay open here; the rows follow, and WriteFooter closes both.
  Writeln("<TABLE border=1 CELLPADDING=2 CELLSPACING=0><CAPTION>" + EscapeHTML(GetTitle(rtDataHeader)) + "</CAPTION>");
}

void TpvxHTMLExport::WriteFooter() {
  Writeln("</TABLE>");
  Writeln("</BODY>");
  Writeln("</HTML>");
}

TFormatSettings TpvxHTMLExport::NumberSettings() const {
  TFormatSettings fs = TFormatSettings::Invariant();
  // Changes a local copy of the invariant settings. With the default comma, 1.5 goes out as 1,5.
  fs.DecimalSeparator = FDecimalSeparator;
  return fs;
}

std::string TpvxHTMLExport::NumberText(const Variant& V, const TFormatSettings& ANumbers) {
  switch (V.VType()) {
    // True is -1, as a Variant converts a Boolean to a number.
    case varBoolean: return V.AsBoolean() ? "-1" : "0";
    case varSingle:
    case varDouble:
    case varCurrency: {
      // Infinities and NaN have no digits to format and go out as VarToStr names them.
      if (!std::isfinite(V.AsDouble())) return VarToStr(V);
      return pvxExportFloatText(V, ANumbers);
    }
    default: return VarToStr(V);
  }
}

void TpvxHTMLExport::PerformExportCube() {
  TpvxExportCubeRows rows(this);
  std::string line;
  for (int32_t c = 0; c < rows.ColCount(); ++c)
    line.append(kCRLF).append(GetHTMLCell(1, 1, rows.Field(c)->CubeFieldDisplayLabel(), gsHeaderCells, taCenter));
  Writeln(GetTR(line));

  // Every cell is made once per distinct value of its column.
  const TFormatSettings numbers = NumberSettings();
  // The text made here is the whole cell with its markup, not just the value. The lambda holds
  // rows and numbers by reference, so both have to live until the last row is written.
  rows.SetTextMaker([this, &rows, &numbers](int32_t ACol, int32_t AIndex, std::string& AText) {
    const TpvxDataType dt = rows.DataType(ACol);
    // Alignment follows the column's type rather than the single value, so a column stays on one
    // side even where values are empty.
    const TAlignment align = dt == pvdt_String || dt == pvdt_WideString ? taLeftJustify : taRightJustify;
    const Variant& v = rows.Value(ACol, AIndex);
    const std::string text = FExportFormat == hfExcel && pvxIsNumericVarType(v.VType()) ? NumberText(v, numbers)
                                                                                        : rows.Caption(ACol, AIndex);
    AppendHTMLDataCell(AText, text, gsDataCells, align);
    return true;
  });
  // GetTR with nothing in it yields the placeholder row; the extra line break matches what Writeln
  // would add.
  const std::string emptyRow = GetTR(std::string()) + kCRLF;
  for (int32_t r = 0; r < rows.RowCount(); ++r) {
    // The bytes of GetTR, without a copy per row.
    if (rows.ColCount() == 0) {
      Out()->Append(emptyRow);
    } else {
      line.assign("<TR>\r\n");
      for (int32_t c = 0; c < rows.ColCount(); ++c) line.append(*rows.Text(c, rows.ValueIndex(rows.Record(r), c)));
      line.append("\r\n</TR>\r\n\r\n");
      Out()->Append(line);
    }
    DoProgress(r);
  }
}

void TpvxHTMLExport::PerformExportSlice() {
  IpvxExportPivotSource* src = PivotSource();
  const int32_t XV = std::max(src->VisibleLevelCount(eaColumns), 0);
  const int32_t YV = std::max(src->VisibleLevelCount(eaRows), 0);
  // There is a row 1 even without column levels. With two levels the header rows are 0 to 2:
  // column captions on row 0, column headers on rows 1 and 2, row captions at the left of row 2.
  const int32_t XL = XV > 0 ? XV : 1;
  const int32_t cols = std::max(src->ColCount(), 0);
  const int32_t rowCount = std::max(src->RowCount(), 0);

  // The header rows 0 to XL.
  ATempArray.assign(static_cast<size_t>(XL) + 1, std::string());
  auto append = [this](int32_t ARow, const std::string& ACell) {
    if (ARow < 0 || ARow >= static_cast<int32_t>(ATempArray.size())) return;  // outside the table the axis claims
    ATempArray[static_cast<size_t>(ARow)].append(kCRLF).append(ACell);
  };
  auto captions = [&](TpvxExportAxis AAxis, int32_t ARow) {
    // RealLevelCount also counts hidden levels, hence the visibility test; YV and XV count the
    // visible ones.
    for (int32_t l = 0; l < src->RealLevelCount(AAxis); ++l) {
      const TpvxExportLevelInfo info = src->LevelInfo(AAxis, l);
      if (!info.IsVisible) continue;
      append(ARow, GetHTMLCell(1, 1, info.Caption, info.IsMeasure ? gsMeasure : gsActiveDimension, taCenter));
    }
  };
  // With column fields the corner is XL rows high, which leaves the last header row for the row
  // captions. Without them it takes all XL + 1 rows.
  const bool xFields = src->RealLevelCount(eaColumns) != 0;
  // No corner without row headers: it would add a column the data rows lack.
  if (YV > 0) append(0, GetHTMLCell(xFields ? XL : XL + 1, YV, std::string(), gsHeaderArea, taCenter));
  // Has to come before the column headers are appended, since the row captions stand to the left
  // of the deepest of them.
  if (xFields) captions(eaRows, XL);
  captions(eaColumns, 0);
  // The column headers in column order on each row; a place no header
  // covers gets an empty cell, so the headers right of it keep their
  // columns.
  const TpvxExportColumnHeaders colHeads(*src, XV);
  for (int32_t b = 0; b < XV; ++b)
    for (const TpvxExportColumnHeaders::TPiece& p : colHeads.Row(b)) {
      if (p.Kind == TpvxExportColumnHeaders::pkGap) {
        const TpvxExportCellRect& g = colHeads.Gaps()[static_cast<size_t>(p.Index)];
        // The cell spans all levels of the gap through ROWSPAN, so later pieces of it must add
        // nothing.
        if (p.First) append(b + 1, GetHTMLCell(g.SizeLevel, g.SizeCell, std::string(), gsHeaderArea, taCenter));
        continue;
      }
      const TpvxExportHeader& h = colHeads.Headers()[static_cast<size_t>(p.Index)];
      // When repeating, a header gets a cell on each level row it covers. Otherwise its first
      // piece carries a ROWSPAN and the later ones are skipped.
      if (FRepeatValues)
        append(b + 1, GetHTMLCell(1, p.Cols, h.Text, gsHeaderCells, h.Alignment));
      else if (p.First)
        append(b + 1, GetHTMLCell(h.TreeRect.SizeLevel, p.Cols, h.Text, gsHeaderCells, h.Alignment));
    }
  for (const std::string& row : ATempArray) Writeln(GetTR(row));

  // The row headers are walked once and each data row takes its own as it
  // is written; the walk reports a node's deeper levels first, so each
  // header goes in front of those after it.
  TpvxExportRowHeaders heads(*src, YV, true);
  std::string headers;
  // The row axis' header callback, called row by row with the headers
  // that cover the row.
  const auto YAxisDrawProc = [&](int32_t ARow) {
    headers.clear();
    const std::vector<const TpvxExportRowHeaders::THeader*>& hs = heads.At(ARow);
    for (auto it = hs.rbegin(); it != hs.rend(); ++it) {
      const TpvxExportRowHeaders::THeader& h = **it;
      const TpvxExportCellRect& t = h.Rect;
      // For a header at Cell 3 with SizeCell 2: without repeating it is written on row 3 alone
      // with ROWSPAN=2; with repeating it is written on rows 3 and 4, one row high.
      if (!FRepeatValues ? ARow != t.Cell : ARow >= t.Cell + t.SizeCell) continue;
      headers.append(kCRLF).append(
          GetHTMLCell(FRepeatValues ? 1 : t.SizeCell, t.SizeLevel, h.Text, gsHeaderCells, h.Alignment));
    }
  };

  // The bytes of GetTR, each row made in one buffer kept from row to row:
  // a pivot may have thousands of columns, and growing and copying a new
  // string per row cost more than its cells.
  TpvxExportMeasureCell cell;
  std::string line, number;
  const TFormatSettings numbers = NumberSettings();
  for (int32_t r = 0; r < rowCount; ++r) {
    YAxisDrawProc(r);
    // Nothing to show on this row, so GetTR supplies its placeholder cell.
    if (cols == 0 && IsBlank(headers)) {
      Writeln(GetTR(headers));
      DoProgress(r);
      continue;
    }
    line.assign("<TR>\r\n").append(headers);
    for (int32_t c = 0; c < cols; ++c) {
      // The same object serves all cells; clearing it keeps a previous cell's value or total flags
      // from showing through.
      cell = TpvxExportMeasureCell();
      src->GetMeasureCell(c, r, cell);
      const bool asNumber = FExportFormat == hfExcel && pvxIsNumericVarType(cell.Value.VType());
      if (asNumber) number = NumberText(cell.Value, numbers);
      const int32_t style = cell.IsTotal || cell.IsGrandTotal ? gsDataCellsTotals : gsDataCells;
      AppendHTMLDataCell(line, asNumber ? number : cell.StrValue, style, cell.Alignment);
    }
    line.append("\r\n</TR>\r\n\r\n");
    Out()->Append(line);
    DoProgress(r);
  }
  ATempArray.clear();
}
