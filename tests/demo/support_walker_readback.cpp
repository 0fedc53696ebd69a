// The XML, HTML and OpenDocument exports read back (support_walker_exports.h).
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "tests/demo/support_walker_exports.h"
#include "tests/demo/support_walker_markup.h"

namespace fs = std::filesystem;

namespace walk {

namespace {

using TFile = std::unique_ptr<FILE, int (*)(FILE*)>;

}  // namespace

// Feeds the file piece by piece, so the scanner's OnTag and OnText must be set before the call.
// Finish is left to the caller, since its answer tells whether the markup was complete.
void TWalkExports::Scan(const std::string& AFile, TMarkupScan& AScan) {
  TFile in(std::fopen(AFile.c_str(), "rb"), &std::fclose);
  if (in == nullptr) Fail(AFile + ": cannot be read");
  ReadPieces(in.get(), [&](std::string_view S) { AScan.Feed(S); });
}

// Reads flat rows and an analysis answer in the same pass, because the kind is known once an Axes
// or CellData element has turned up; the collected state is judged after the scan.
void TWalkExports::CheckXml(const std::string& AFile) {
  TMarkupScan x(true);
  int32_t rows = 0;
  bool analysis = false;
  std::vector<int32_t> filled;
  size_t rowDepth = 0;  // of the row read, 0 outside one
  TWalkXmla xmla;
  const TWalkPivot& pivot = Expect.Pivot;
  // The tuples of the axis read and how many the sample needs, whether
  // the tuple read is one of them, the sample's cell read, and the text
  // of the element read that the check keeps.
  std::vector<std::vector<std::string>>* tuples = nullptr;
  int32_t wanted = 0;
  bool inTuple = false;
  TWalkXmla::TCell* cell = nullptr;
  std::string* text = nullptr;
  x.OnTag = [&](const TMarkupScan::TTag& t) {
    // The start and end tag of an element must give the same depth here: a row is closed by the
    // end tag whose depth equals rowDepth, while elements nested in it end deeper.
    const size_t depth = x.Depth() + 1;
    // A tag of any kind stops the collecting. This also drops the pointer before an emplace_back
    // below can move the string it points to.
    text = nullptr;
    const size_t colon = t.Name.find(':');
    const std::string_view n = colon == std::string_view::npos ? t.Name : t.Name.substr(colon + 1);
    if (t.End) {
      if (depth == rowDepth) rowDepth = 0;
      if (n == "Axis") tuples = nullptr;
      if (n == "Tuple") inTuple = false;
      if (n == "Cell") cell = nullptr;
      return;
    }
    if (n == "row" || n == "FlatDS" || n == "ROW") {
      ++rows;
      // A row's fields may be attributes or child elements: the count starts with the attributes,
      // and elements inside the row add to it. Two attributes and three elements make 5.
      filled.push_back(AttributeCount(t.Text));
      rowDepth = t.Empty ? 0 : depth;
    } else if (rowDepth > 0) {
      ++filled.back();
    }
    analysis |= n == "Axes" || n == "CellData";
    if (n == "Axis") {
      const auto name = AttributeValue(t.Text, "name");
      // An axis with another name gives null, so its tuples and captions are skipped.
      tuples = !name ? nullptr : *name == "Axis0" ? &xmla.Columns : *name == "Axis1" ? &xmla.Rows : nullptr;
      wanted = tuples == &xmla.Columns ? pivot.Cols : pivot.Rows;
    } else if (n == "Tuple" && tuples != nullptr) {
      // Tuples past the sample are passed over, and inTuple false keeps their captions out too.
      inTuple = static_cast<int32_t>(tuples->size()) < wanted;
      if (inTuple) tuples->emplace_back();
    } else if (n == "Caption" && inTuple) {
      tuples->back().emplace_back();
      if (!t.Empty) text = &tuples->back().back();
    } else if (n == "Cell") {
      const auto ordinal = AttributeValue(t.Text, "CellOrdinal");
      // A cell without an ordinal becomes -1, which the test below turns away before dividing.
      const int64_t o = ordinal ? std::atoll(std::string(*ordinal).c_str()) : -1;
      // Ordinals run along the whole pivot's columns, not the sample's: with AllCols 10, ordinal
      // 23 is row 2, column 3. The minimum of 1 prevents a division by zero.
      const int64_t width = std::max(pivot.AllCols, 1);
      // The pointer stays valid while further cells are added, as a std::map does not move its
      // elements.
      cell = o >= 0 && o / width < pivot.Rows && o % width < pivot.Cols ? &xmla.Cells[o] : nullptr;
    } else if (cell != nullptr && (n == "Value" || n == "FmtValue")) {
      if (n == "Value") cell->Type = std::string(AttributeValue(t.Text, "xsi:type").value_or(""));
      if (!t.Empty) text = n == "Value" ? &cell->Value : &cell->Formatted;
    }
  };
  x.OnText = [&](std::string_view S) {
    if (text != nullptr) text->append(S);
  };
  Scan(AFile, x);
  const std::string fault = x.Finish();
  if (!fault.empty()) Fail(AFile + ": not complete XML: " + fault);
  if (analysis) {
    // For other sources an analysis answer is checked no further than being complete XML.
    if (Expect.Source != exPivot) return;
    // Entities are decoded after the scan, when each text is whole, because OnText appends pieces
    // and an entity could be split between two of them.
    for (auto* axis : {&xmla.Columns, &xmla.Rows})
      for (auto& tuple : *axis)
        for (std::string& caption : tuple) caption = WalkDecodeEntities(caption);
    for (auto& [ordinal, c] : xmla.Cells) {
      c.Value = WalkDecodeEntities(c.Value);
      c.Formatted = WalkDecodeEntities(c.Formatted);
    }
    // The members of a tree-like axis' positions are those of its
    // standard layout, which a copy of the slice shows.
    std::string why;
    // StandardTuples is handed the same object that pivot refers to, so the size checks in the
    // next branch see the tuples it has filled in.
    if ((pivot.RowTree || pivot.ColTree) && !FLayout.StandardTuples(Expect.Pivot, why))
      LeftOut(".xml analysis tuples of a tree-like axis: " + why);
    else if (static_cast<int32_t>(pivot.ColTuples.size()) < pivot.Cols ||
             static_cast<int32_t>(pivot.RowTuples.size()) < pivot.Rows)
      LeftOut(".xml analysis tuples: levels the walker cannot tell apart");
    int64_t checked = 0;
    const std::string wrong = WalkPivotInXmla(pivot, xmla, checked);
    if (!wrong.empty()) Fail(AFile + ": " + wrong);
    if (checked > 0) Checked(".xml pivot cells at their places" + TreeNote(), checked);
    return;
  }
  if (Expect.Source == exPivot) {
    // The flat schemas of the pivot hold the cube's records.
    Expect.Rows = W.Form->MDCube.RecordCount();
    // ExpectRows runs with the source switched to the records, and the pivot source is put back
    // right after it.
    Expect.Source = exSources;
    ExpectRows(AFile, rows, filled);
    Expect.Source = exPivot;
    return;
  }
  ExpectRows(AFile, rows, filled);
}

// Reads a span attribute from the raw tag text, in any letter case and with or without quotes. A
// missing attribute, zero or an unreadable number gives 1. The space put before the name keeps it
// from matching the tail of a longer one.
int32_t TWalkExports::HtmlNumber(std::string_view ATag, const char* AName) {
  const std::string tag = Lower(std::string(ATag));
  const size_t at = tag.find(std::string(" ") + AName);
  if (at == std::string::npos) return 1;
  size_t i = at + 1 + std::strlen(AName);
  while (i < tag.size() && (tag[i] == ' ' || tag[i] == '=' || tag[i] == '"' || tag[i] == '\'')) ++i;
  return std::max(1, std::atoi(tag.c_str() + i));
}

// True when the whole text is one finite number: "1,5" gives 1.5, but "1.234,5" becomes "1.234.5",
// where strtod stops early, and fails. AValue is written even when the result is false.
bool TWalkExports::CommaNumber(std::string AText, double& AValue) {
  for (char& c : AText)
    if (c == ',') c = '.';
  while (!AText.empty() && AText.back() == ' ') AText.pop_back();
  char* end = nullptr;
  AValue = std::strtod(AText.c_str(), &end);
  return !AText.empty() && end == AText.c_str() + AText.size() && std::isfinite(AValue);
}

void TWalkExports::CheckHtml(const std::string& AFile) {
  TMarkupScan h(false);
  bool ended = false, worksheet = false, inRow = false, inCell = false;
  int32_t rows = 0;
  std::vector<int32_t> filled;
  std::string cell;  // the text of the cell read, its tags left out
  // The pivot's first rows as a sheet: each cell at the first place of
  // its row that no cell above spans into.
  TWalkSheet sheet(Expect.Pivot);
  std::map<int32_t, int32_t> busy;  // a column's first row no span above covers
  int32_t col = 0, cellCol = 0, rowSpan = 1, colSpan = 1;
  h.OnTag = [&](const TMarkupScan::TTag& t) {
    ended |= t.End && t.Name == "html";
    // The worksheet marks are looked for up to the first row's tags. They decide whether cell
    // texts are read as numbers at all.
    if (!t.End && rows <= 1 && !worksheet) {
      const std::string l = Lower(std::string(t.Text));
      worksheet =
          l.find("urn:schemas-microsoft-com:office:excel") != std::string::npos || l.find("x:num") != std::string::npos;
    }
    if (t.Name == "tr") {
      inRow = !t.End;
      inCell = false;
      if (inRow) {
        ++rows;
        filled.push_back(0);
        col = 0;
      }
    } else if (t.Name == "td" && inRow) {
      const int32_t row = rows - 1;
      if (inCell && t.End) {
        // Compared before decoding, so a cell holding just the filler entity counts as blank.
        if (!cell.empty() && cell != "&nbsp;") ++filled.back();
        TWalkSheetCell c;
        c.Text = WalkDecodeEntities(cell);
        c.HasNumber = worksheet && CommaNumber(c.Text, c.Number);
        sheet.Set(row, cellCol, std::move(c));
        sheet.Span(row, cellCol, rowSpan, colSpan);
      }
      // Past the sample's rows no places are worked out, which keeps busy small on a long table.
      if (!t.End && sheet.Holds(row, 0)) {
        while (sheet.Holds(row, col) && busy[col] > row) ++col;
        cellCol = col;
        rowSpan = HtmlNumber(t.Text, "rowspan");
        colSpan = HtmlNumber(t.Text, "colspan");
        // With rowspan 2 at row 0, column 0, busy[0] becomes 2: in row 1 the first cell moves on
        // to column 1, and in row 2 column 0 is free again. A column not seen yet reads as 0, thus
        // free.
        for (int32_t c = col; c < col + colSpan && sheet.Holds(row, c); ++c) busy[c] = row + rowSpan;
        col += colSpan;
      }
      inCell = !t.End;
      cell.clear();
    }
  };
  h.OnText = [&](std::string_view S) {
    if (inCell) cell.append(S);
  };
  Scan(AFile, h);
  if (!ended || !h.Finish().empty()) Fail(AFile + ": the HTML ends early");
  // The header row of a flat grid is a row too.
  ExpectRows(AFile, rows > 0 ? rows - 1 : 0,
             std::vector<int32_t>(filled.begin() + (filled.empty() ? 0 : 1), filled.end()));
  // Spans are spread once all cells are set, and before the comparison, which needs header texts
  // at the covered places.
  sheet.Finish();
  ExpectPivot(AFile, sheet);
}

// Streams content.xml out of the archive through a pipe, with unzip's messages sent to a file that
// is quoted if it fails.
void TWalkExports::CheckOds(const std::string& AFile) {
  if (!FHaveUnzip) return NoReader(AFile, "unzip");
  const std::string errors = W.Private->Path() + "unzip.txt";
  TFile in(::popen(("unzip -p '" + AFile + "' content.xml 2>'" + errors + "'").c_str(), "r"), &::pclose);
  if (in == nullptr) Fail(AFile + ": unzip cannot be run");
  TMarkupScan x(true);
  int32_t rows = 0;
  std::vector<int32_t> filled;
  // The pivot's first rows as a sheet: the place of the cell read, its
  // value and text, and whether its paragraphs are being read.
  TWalkSheet sheet(Expect.Pivot);
  int32_t row = 0, col = 0, cellCol = 0, paragraphs = 0;
  TWalkSheetCell cell;
  bool inCell = false, inText = false;
  // Writes the cell just read at each of its repeated places, stopping at the first column the
  // sheet does not keep, so a huge repeat count costs little.
  auto place = [&](int32_t ARepeat) {
    for (int32_t k = 0; k < ARepeat && sheet.Holds(row, cellCol + k); ++k) {
      TWalkSheetCell c = cell;
      c.Text = WalkDecodeEntities(c.Text);
      sheet.Set(row, cellCol + k, std::move(c));
    }
  };
  int32_t repeat = 1;
  x.OnTag = [&](const TMarkupScan::TTag& t) {
    if (t.Name == "table:table-cell" && t.End) {
      inCell = inText = false;
      return place(repeat);
    }
    if (t.Name == "text:p") inText = !t.End;
    if (t.End) return;
    if (t.Name == "table:table-row") {
      const auto repeated = AttributeValue(t.Text, "table:number-rows-repeated");
      const int32_t n = std::max(1, repeated ? std::atoi(std::string(*repeated).c_str()) : 1);
      row = rows;
      col = 0;
      // The full repeat goes into the row count, while filled gets at most two entries for it: a
      // row repeated 1000 times adds 1000 to rows and 2 to filled.
      rows += n;
      for (int32_t k = 0; k < std::min(n, 2); ++k) filled.push_back(0);
    } else if ((t.Name == "table:table-cell" || t.Name == "table:covered-table-cell") && !filled.empty()) {
      const auto repeated = AttributeValue(t.Text, "table:number-columns-repeated");
      repeat = std::max(1, repeated ? std::atoi(std::string(*repeated).c_str()) : 1);
      cellCol = col;
      // Covered cells have elements of their own here, so the column just advances and no record
      // of spans from above is needed, unlike in CheckHtml.
      col += repeat;
      cell = {};
      paragraphs = 0;
      // A covered place is set blank at its start tag; Finish later gives it the text of the cell
      // spanning it.
      if (t.Name == "table:covered-table-cell") return place(repeat);
      if (AttributeValue(t.Text, "office:value-type")) ++filled.back();
      if (const auto v = AttributeValue(t.Text, "office:value")) {
        cell.Number = std::strtod(std::string(*v).c_str(), nullptr);
        cell.HasNumber = true;
      }
      const auto spanRows = AttributeValue(t.Text, "table:number-rows-spanned");
      const auto spanCols = AttributeValue(t.Text, "table:number-columns-spanned");
      if (spanRows || spanCols)
        sheet.Span(row, cellCol, spanRows ? std::atoi(std::string(*spanRows).c_str()) : 1,
                   spanCols ? std::atoi(std::string(*spanCols).c_str()) : 1);
      inCell = !t.Empty;
      // An empty element brings no end tag to place it, so it is placed at once.
      if (t.Empty) place(repeat);
    } else if (inCell && t.Name == "text:p") {
      // Paragraphs after the first start on a new line: "a" and "b" read as "a\nb".
      if (paragraphs++ > 0) cell.Text += '\n';
    } else if (inText && t.Name == "text:s") {
      // OpenDocument writes a run of spaces as an element with a count; without the count it is
      // one space.
      const auto n = AttributeValue(t.Text, "text:c");
      cell.Text.append(static_cast<size_t>(std::max(1, n ? std::atoi(std::string(*n).c_str()) : 1)), ' ');
    } else if (inText && t.Name == "text:tab") {
      cell.Text += '\t';
    } else if (inText && t.Name == "text:line-break") {
      cell.Text += '\n';
    }
  };
  x.OnText = [&](std::string_view S) {
    if (inText) cell.Text.append(S);
  };
  ReadPieces(in.get(), [&](std::string_view S) { x.Feed(S); });
  // The pipe is released first so that it is not closed a second time by its owner. The exit
  // status is tested before the XML, so a failing unzip is reported as such and not as incomplete
  // content.
  if (::pclose(in.release()) != 0) Fail(AFile + ": unzip fails: " + Shorten(ReadFileText(errors), 200));
  fs::remove(errors);
  const std::string fault = x.Finish();
  if (!fault.empty()) Fail(AFile + ": content.xml is not complete: " + fault);
  // The header row is taken off both the row count and the filled counts, as in CheckHtml; an
  // empty table gives 0 and an empty list.
  ExpectRows(AFile, rows > 0 ? rows - 1 : 0,
             std::vector<int32_t>(filled.begin() + (filled.empty() ? 0 : 1), filled.end()));
  sheet.Finish();
  ExpectPivot(AFile, sheet);
}

}  // namespace walk
