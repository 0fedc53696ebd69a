// A pivot whose column axis is laid out "Tree like", exported to every
// pivot format and read back by outside readers (LibreOffice for the
// workbook, the spreadsheet and the HTML table, unzip and the XML of the
// OpenDocument files, xmllint for the XML for Analysis answer): each
// column's header on the rows the grid draws it across (a line from the
// row of its indentation down, a measure's caption on the last row) and
// each data cell, the grand totals included, equal to the sum over the
// records of its row and column. Three small slices: tree-like columns,
// tree-like columns over the measures, and both axes tree-like.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "export/filters/pvxexportbiff.h"
#include "export/filters/pvxexportcolheaders.h"
#include "export/filters/pvxexporthtml.h"
#include "export/filters/pvxexportodf.h"
#include "export/filters/pvxexportxml.h"
#include "foundation/pvxres.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "support_exportcube.h"
#include "support_exportpivot.h"
#include "support_kittools.h"
#include "tests/pv_readers.h"
#include "tests/slice/support_slice.h"

using namespace exporttest;

namespace {

struct TRecord {
  const char* Region;
  const char* City;
  const char* Kind;
  const char* Product;
  double Amount;
  int32_t Qty;
};
const TRecord kRecords[] = {
    {"North", "Oslo", "Fruit", "Apples", 10.5, 3}, {"North", "Oslo", "Fruit", "Pears", 2.25, 1},
    {"North", "Bergen", "Fruit", "Apples", 7, 2},  {"North", "Bergen", "Nut", "Walnuts", 3.5, 6},
    {"South", "Rome", "Fruit", "Pears", 4, 5},     {"South", "Rome", "Fruit", "Apples", 1.5, 1},
    {"South", "Milan", "Fruit", "Pears", 8, 2},    {"South", "Milan", "Nut", "Walnuts", 0.75, 4},
};

// The measures' captions: the sum of Amount, the sum of Qty.
const char* const kMeasureCaptions[] = {"Amount", "Quantity"};

struct TLayout {
  const char* Name;
  int32_t Measures;  // 1: the sum of Amount, last on the rows; 2: both sums, last on the columns
  bool RowTree;      // rows Kind > Product laid out as a tree; else Product alone
};
const TLayout kLayouts[] = {
    {"tree columns", 1, false},
    {"tree columns over the measures", 2, false},
    {"both axes tree-like", 2, true},
};

// A member of each field, or every one where the text is empty.
struct TMember {
  std::string Region, City, Kind, Product;
};

bool Holds(const TMember& AMember, const TRecord& ARecord) {
  return (AMember.Region.empty() || AMember.Region == ARecord.Region) &&
         (AMember.City.empty() || AMember.City == ARecord.City) &&
         (AMember.Kind.empty() || AMember.Kind == ARecord.Kind) &&
         (AMember.Product.empty() || AMember.Product == ARecord.Product);
}

std::string GrandTotal() { return pvxResources()->Get("sGrandTotal"); }

// A column as the screen shows it: its tree line (depth and text), the
// members it stands for and its measure.
struct TColumn {
  int32_t Depth = 0;
  std::string Text;
  TMember Member;
  int32_t Measure = 0;
  bool FirstOfLine = true;
};

// The columns from the records, in the tree's order: the grand total
// first, then each region followed by its cities, members in ascending
// order; a line once per measure.
std::vector<TColumn> Columns(int32_t AMeasures) {
  std::map<std::string, std::set<std::string>> regions;
  for (const TRecord& r : kRecords) regions[r.Region].insert(r.City);
  std::vector<TColumn> cols;
  auto line = [&](int32_t ADepth, const std::string& AText, const TMember& AMember) {
    for (int32_t m = 0; m < AMeasures; ++m) cols.push_back(TColumn{ADepth, AText, AMember, m, m == 0});
  };
  line(0, GrandTotal(), {});
  for (const auto& [region, cities] : regions) {
    line(0, region, TMember{region, "", "", ""});
    for (const std::string& city : cities) line(1, city, TMember{region, city, "", ""});
  }
  return cols;
}

// The header rows above a column: the line's text on the row of its
// depth; with the measures on the columns the measure's caption on the
// last row. ABand counts the header rows.
std::vector<std::string> ColumnHeads(const TColumn& AColumn, int32_t ABands, bool AMeasureBand) {
  std::vector<std::string> heads(static_cast<size_t>(ABands));
  for (int32_t b = AColumn.Depth; b < ABands - (AMeasureBand ? 1 : 0); ++b)
    heads[static_cast<size_t>(b)] = AColumn.Text;
  if (AMeasureBand) heads.back() = kMeasureCaptions[AColumn.Measure];
  return heads;
}

bool IsMeasureCaption(const std::string& AText) {
  for (const char* c : kMeasureCaptions)
    if (AText == c) return true;
  return false;
}

// The member a row header's text names: a product, a kind or the grand
// total.
bool RowMember(const std::string& AText, TMember& AMember) {
  for (const TRecord& r : kRecords)
    if (AText == r.Product) {
      AMember = TMember{"", "", r.Kind, r.Product};
      return true;
    }
  for (const TRecord& r : kRecords)
    if (AText == r.Kind) {
      AMember = TMember{"", "", r.Kind, ""};
      return true;
    }
  AMember = TMember{};
  return AText == GrandTotal();
}

// The sum of the column's measure over the records of the row and the
// column; none without records.
std::optional<double> Expected(const TMember& ARow, const TColumn& AColumn) {
  double sum = 0;
  bool any = false;
  for (const TRecord& r : kRecords)
    if (Holds(ARow, r) && Holds(AColumn.Member, r)) {
      sum += AColumn.Measure == 0 ? r.Amount : r.Qty;
      any = true;
    }
  return any ? std::optional<double>(sum) : std::nullopt;
}

// A text without blanks or no-break spaces (an HTML cell's "&nbsp;") at
// its ends.
std::string Trim(const std::string& S) {
  auto nbsp = [&](size_t i) {
    return i + 1 < S.size() && static_cast<unsigned char>(S[i]) == 0xC2 && static_cast<unsigned char>(S[i + 1]) == 0xA0;
  };
  auto blank = [&](size_t i) { return S[i] == ' ' || S[i] == '\t' || S[i] == '\r' || S[i] == '\n'; };
  size_t a = 0, b = S.size();
  for (;;) {
    if (a < b && blank(a))
      ++a;
    else if (a + 2 <= b && nbsp(a))
      a += 2;
    else
      break;
  }
  for (;;) {
    if (b > a && blank(b - 1))
      --b;
    else if (b >= a + 2 && nbsp(b - 2))
      b -= 2;
    else
      break;
  }
  return S.substr(a, b - a);
}

bool SameNumber(const std::string& AText, double AWant) {
  if (AText.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(AText.c_str(), &end);
  return *end == '\0' && std::fabs(v - AWant) <= 1e-9 * std::max(1.0, std::fabs(AWant));
}

using TGrid = std::vector<std::vector<std::string>>;

// The pivot in a sheet as a reader gives it (a merged cell's text at its
// first place only; with ARepeated a header's text on each of its rows):
// "" when every header and data cell is at its place, else the
// differences.
std::string CheckSheet(const TGrid& G, const TLayout& L, bool ARepeated = false) {
  const std::vector<TColumn> cols = Columns(L.Measures);
  const bool measureBand = L.Measures > 1;
  const int32_t bands = 2 + (measureBand ? 1 : 0), heads = (L.RowTree ? 2 : 1) + (measureBand ? 0 : 1);
  auto at = [&](size_t ARow, size_t ACol) {
    return ARow < G.size() && ACol < G[ARow].size() ? Trim(G[ARow][ACol]) : std::string();
  };
  std::string faults;
  int32_t count = 0;
  auto fault = [&](const std::string& S) {
    if (count++ < 20) faults += S + "\n";
  };
  // The row levels' captions stand on the last header row, from column 0.
  const std::string caption = L.RowTree ? "Kind" : "Product";
  size_t last = 0;
  while (last < G.size() && at(last, 0) != caption &&
         !(at(last, 0).size() > caption.size() && at(last, 0).substr(at(last, 0).size() - caption.size()) == caption))
    ++last;
  if (last >= G.size() || last + 1 < static_cast<size_t>(bands)) return "no row holds the row levels' captions";
  const size_t top = last + 1 - static_cast<size_t>(bands), left = static_cast<size_t>(heads);
  for (size_t j = 0; j < cols.size(); ++j) {
    const std::vector<std::string> want = ColumnHeads(cols[j], bands, measureBand);
    for (int32_t b = 0; b < bands; ++b) {
      // A line's text is one cell over its measures, the first holds it;
      // spanned, the first of its rows does, repeated each.
      const bool measure = measureBand && b == bands - 1;
      const bool holds = measure || (cols[j].FirstOfLine && (ARepeated || b == cols[j].Depth));
      const std::string w = holds ? want[static_cast<size_t>(b)] : std::string();
      const std::string got = at(top + static_cast<size_t>(b), left + j);
      if (got != w)
        fault("column " + std::to_string(j) + ", header row " + std::to_string(b) + ": \"" + got +
              "\", the grid shows \"" + w + "\"");
    }
  }
  for (int32_t b = 0; b < bands; ++b)
    if (!at(top + static_cast<size_t>(b), left + cols.size()).empty())
      fault("header row " + std::to_string(b) + " goes on past the columns: \"" +
            at(top + static_cast<size_t>(b), left + cols.size()) + "\"");
  std::set<std::string> rows;
  for (size_t r = last + 1; r < G.size(); ++r) {
    // The deepest row header above the measures; a measure's caption
    // alone stands for the grand total.
    std::string text;
    bool measure = false;
    for (size_t c = 0; c < left; ++c) {
      if (at(r, c).empty()) continue;
      if (IsMeasureCaption(at(r, c)))
        measure = true;
      else
        text = at(r, c);
    }
    if (text.empty() && !measure) break;
    if (text.empty()) text = GrandTotal();
    TMember member;
    if (!RowMember(text, member)) {
      fault("row " + std::to_string(r) + " has the header \"" + text + "\"");
      continue;
    }
    rows.insert(text);
    for (size_t j = 0; j < cols.size(); ++j) {
      const std::optional<double> want = Expected(member, cols[j]);
      const std::string got = at(r, left + j);
      if (want ? !SameNumber(got, *want) : !got.empty())
        fault("row \"" + text + "\", column " + std::to_string(j) + " (" + cols[j].Text + "): \"" + got +
              "\", the records give " + (want ? std::to_string(*want) : std::string("nothing")));
    }
  }
  // The grand total, each product, and on a tree each kind too.
  const size_t wantRows = L.RowTree ? 6 : 4;
  if (rows.size() != wantRows || !rows.count(GrandTotal()))
    fault(std::to_string(rows.size()) + " data rows read, " + std::to_string(wantRows) + " wanted");
  return faults;
}

// The first table of an OpenDocument file as its content.xml holds it: a
// repeated cell at each of its places, a covered place empty, a number as
// its value, any other cell as its text.
TGrid OdfTable(const std::string& AFile) {
  std::string xml;
  kittest::RunTool("unzip -p '" + AFile + "' content.xml", xml, false);
  TGrid grid;
  std::string text;
  std::string value;
  int32_t repeat = 1;
  bool inCell = false, inText = false;
  static const std::regex tag("<(/?)([a-z:-]+)([^>]*?)(/?)>|([^<]+)");
  auto attr = [](const std::string& ATag, const std::string& AName) {
    std::smatch m;
    return std::regex_search(ATag, m, std::regex(AName + "=\"([^\"]*)\"")) ? std::string(m[1]) : std::string();
  };
  auto put = [&]() {
    if (grid.empty()) return;
    for (int32_t k = 0; k < repeat; ++k) grid.back().push_back(value.empty() ? text : value);
  };
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), tag); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    if (m[5].matched) {
      if (inText) text += m[5].str();
      continue;
    }
    const bool end = m[1].length() > 0, empty = m[4].length() > 0;
    const std::string name = m[2];
    if (name == "table:table" && end) break;
    if (name == "table:table-row" && !end) grid.emplace_back();
    if (name == "table:table-cell" || name == "table:covered-table-cell") {
      if (end) {
        put();
        inCell = false;
        continue;
      }
      const std::string r = attr(m[3], "table:number-columns-repeated");
      repeat = r.empty() ? 1 : std::atoi(r.c_str());
      text.clear();
      value = name == "table:table-cell" ? attr(m[3], "office:value") : std::string();
      inCell = !empty && name == "table:table-cell";
      if (empty || name == "table:covered-table-cell") put();
    }
    if (name == "text:p" && inCell) inText = !end && !empty;
  }
  for (auto& row : grid)
    for (std::string& c : row)
      for (const auto& [entity, ch] : {std::pair<std::string, std::string>{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}})
        for (size_t p = c.find(entity); p != std::string::npos; p = c.find(entity, p + 1))
          c.replace(p, entity.size(), ch);
  return grid;
}

class TreeColumnsExport : public TypedRowsExport {
protected:
  void SetUp() override {
    std::vector<std::vector<Variant>> rows;
    for (const TRecord& r : kRecords)
      rows.push_back(
          {Variant(r.Region), Variant(r.City), Variant(r.Kind), Variant(r.Product), Variant(r.Amount), Variant(r.Qty)});
    OpenTestCube(Cube,
                 {{"Region", pvdt_String},
                  {"City", pvdt_String},
                  {"Kind", pvdt_String},
                  {"Product", pvdt_String},
                  {"Amount", pvdt_Double},
                  {"Qty", pvdt_Integer}},
                 rows);
  }

  void Lay(TpvxSlice& ASlice, const TLayout& L) {
    ASlice.SetCube(&Cube);
    ASlice.BeginUpdate();
    auto field = [&](const char* AName) { return ASlice.SliceFields()->GetItemByName(AName); };
    ASlice.XAxisContainer()->AddDimension(field("Region"));
    ASlice.XAxisContainer()->AddDimension(field("City"));
    ASlice.XAxisContainer()->SetAxisType(at_Tree);
    if (L.RowTree) ASlice.YAxisContainer()->AddDimension(field("Kind"));
    ASlice.YAxisContainer()->AddDimension(field("Product"));
    if (L.RowTree) ASlice.YAxisContainer()->SetAxisType(at_Tree);
    auto* m = ASlice.MeasuresContainer();
    m->AddMeasure(field("Amount"), "amount", kMeasureCaptions[0], af_Sum);
    if (L.Measures > 1) m->AddMeasure(field("Qty"), "qty", kMeasureCaptions[1], af_Sum);
    m->SetContainer(L.Measures > 1 ? ASlice.XAxisContainer() : ASlice.YAxisContainer());
    m->SetPosition(-1);
    ASlice.EndUpdate();
  }

  // The slice exported to a file of the folder, without dialogs.
  template <class F>
  std::string Export(F& AFilter, TpvxSlice& ASlice, const std::string& AName) {
    AFilter.SetSlice(&ASlice);
    return TypedRowsExport::Export(AFilter, AName);
  }
};

// The header rows of a column axis as the writers lay them out: the
// walk's headers cut to the rows, each row's pieces in column order (a
// caption reported after the measure lines below it comes first) and the
// places no header covers as gaps, one per run of columns.
TEST(ExportColumnHeaders, RowsInColumnOrderWithTheGaps) {
  TFakePivot p;
  p.X.Visible = 3;
  // A tree over measures: each line's measure cells on the last row, then
  // its caption above them; the second line indented by one row. A header
  // reaching past the rows is cut.
  p.X.Headers = {Header(2, 1, 0, 1, "Sum"),   Header(2, 1, 1, 1, "Count"), Header(0, 2, 0, 2, "All"),
                 Header(2, 1, 2, 1, "Sum"),   Header(2, 1, 3, 1, "Count"), Header(1, 1, 2, 2, "North"),
                 Header(1, 5, 4, 1, "Other"), Header(7, 1, 5, 1, "Gone")};
  TpvxExportColumnHeaders h(p, 3);
  ASSERT_EQ(h.Headers().size(), 7u);
  EXPECT_EQ(h.Headers()[6].TreeRect.SizeLevel, 2);
  ASSERT_EQ(h.Gaps().size(), 1u);
  EXPECT_EQ(h.Gaps()[0].Level, 0);
  EXPECT_EQ(h.Gaps()[0].SizeLevel, 1);
  EXPECT_EQ(h.Gaps()[0].Cell, 2);
  EXPECT_EQ(h.Gaps()[0].SizeCell, 3);
  auto describe = [&](int32_t ARow) {
    std::string s;
    for (const TpvxExportColumnHeaders::TPiece& piece : h.Row(ARow)) {
      s += std::to_string(piece.Col) + ":";
      if (piece.Kind == TpvxExportColumnHeaders::pkGap)
        s += "gap";
      else
        s += h.Headers()[static_cast<size_t>(piece.Index)].Text + (piece.First ? "" : "^");
      s += "x" + std::to_string(piece.Cols) + " ";
    }
    return s;
  };
  EXPECT_EQ(describe(0), "0:Allx2 2:gapx3 ");
  EXPECT_EQ(describe(1), "0:All^x2 2:Northx2 4:Otherx1 ");
  EXPECT_EQ(describe(2), "0:Sumx1 1:Countx1 2:Sumx1 3:Countx1 4:Other^x1 ");
}

// The slices show what the checks take from the records: the columns in
// the tree's order, one per line and measure, under the header rows.
TEST_F(TreeColumnsExport, TheSlicesShowTheRecordsColumns) {
  for (const TLayout& L : kLayouts) {
    SCOPED_TRACE(L.Name);
    TpvxSlice slice;
    Lay(slice, L);
    const std::vector<TColumn> cols = Columns(L.Measures);
    ASSERT_EQ(slice.GetColCount(), static_cast<int32_t>(cols.size()));
    EXPECT_EQ(slice.XAxisContainer()->GetVisibleLevelCount(), L.Measures > 1 ? 3 : 2);
    for (size_t j = 0; j < cols.size(); ++j) {
      TpvxMeasureCell cell;
      slice.GetMeasureCell(static_cast<int32_t>(j), 0, cell);
      const std::optional<double> want = Expected(TMember{}, cols[j]);
      ASSERT_TRUE(want.has_value());
      EXPECT_NEAR(cell.Value.AsDouble(), *want, 1e-9) << "the grand total row, column " << j << " " << cols[j].Text;
    }
  }
}

// The workbook, the spreadsheet and both kinds of HTML as LibreOffice
// reads them.
TEST_F(TreeColumnsExport, SheetsHoldEveryCellAtItsPlace) {
  PV_SKIP_WITHOUT_READER(HaveTool("soffice"), "LibreOffice");
  for (const TLayout& L : kLayouts)
    for (const char* kind : {"xls", "ods", "html"}) {
      SCOPED_TRACE(std::string(L.Name) + ", " + kind);
      TpvxSlice slice;
      Lay(slice, L);
      const std::string name = std::string("t") + std::to_string(&L - kLayouts) + "." + kind;
      std::string file;
      if (std::string(kind) == "xls") {
        TpvxBIFFExport f(TpvxCustomExportFilter::TNoRegister{});
        file = Export(f, slice, name);
      } else if (std::string(kind) == "ods") {
        TpvxODSExport f(TpvxCustomExportFilter::TNoRegister{});
        file = Export(f, slice, name);
      } else {
        TpvxHTMLExport f(TpvxCustomExportFilter::TNoRegister{});
        file = Export(f, slice, name);
      }
      std::string log;
      TGrid grid;
      if (std::string(kind) == "html") {
        grid = CalcRows(file, "HTML (StarCalc)", &log);
      } else {
        const auto sheets = kittest::SofficeCsvSheets(file, Dir.File("lo-" + name), log);
        ASSERT_EQ(sheets.size(), 1u) << log;
        grid = CsvRows(sheets.begin()->second);
      }
      ASSERT_FALSE(grid.empty()) << log;
      EXPECT_EQ(CheckSheet(grid, L), "");
    }
}

// The spreadsheet and the text document, whose tables place each cell
// after the one before it: their content.xml read place by place.
TEST_F(TreeColumnsExport, OpenDocumentTablesHoldEveryCellAtItsPlace) {
  PV_SKIP_WITHOUT_READER(HaveTool("unzip"), "unzip");
  for (const TLayout& L : kLayouts)
    for (const bool text : {false, true})
      for (const bool repeat : {false, true}) {
        SCOPED_TRACE(std::string(L.Name) + (text ? ", odt" : ", ods") + (repeat ? ", repeated values" : ""));
        TpvxSlice slice;
        Lay(slice, L);
        std::unique_ptr<TpvxODFExport> f;
        if (text)
          f = std::make_unique<TpvxODTExport>(TpvxCustomExportFilter::TNoRegister{});
        else
          f = std::make_unique<TpvxODSExport>(TpvxCustomExportFilter::TNoRegister{});
        f->SetRepeatValues(repeat);
        const std::string file =
            Export(*f, slice, "o" + std::to_string(&L - kLayouts) + (repeat ? "r" : "") + (text ? ".odt" : ".ods"));
        EXPECT_EQ(CheckSheet(OdfTable(file), L, repeat), "");
      }
}

}  // namespace

// ---------------------------------------------------------------- tree-like axes with the measures anywhere
//
// Both axes carry two fields (Region > City across, Kind > Product down)
// and the two measures stand first, between the fields or last, on either
// axis, with either axis or both laid out as a tree, and on a tree-like
// axis also with the levels below the band folded. Every pivot format is
// read back by LibreOffice (the text document by way of its own HTML) and
// rewritten as a spreadsheet, whose merged cells give their text to each
// place they cover. Each column's headers are then the texts the grid
// draws over it and each row's those it draws beside it (the traversal the
// grid paints with), each figure under and beside them is the records' sum
// for the members those texts name, and nothing stands past the table.

namespace {

struct TAxisLayout {
  std::string Name;
  bool ColTree = false, RowTree = false;
  bool MeasuresOnRows = false;
  int16_t MeasuresAt = -1;  // 0 first, 1 between the fields, -1 last
  bool FoldBand = false;    // the levels below the measures band collapsed
};

std::vector<TAxisLayout> AxisLayouts() {
  std::vector<TAxisLayout> r;
  // Every place of the measures with either axis or both tree-like; then,
  // on a tree-like axis that holds the band, the levels below the band
  // folded from its menu: with the measures first one header row or
  // column, where a node's caption over or beside its measure lines has no
  // place; last, nothing below the band to fold.
  for (const bool fold : {false, true})
    for (const int trees : {1, 2, 3})
      for (const bool onRows : {false, true})
        for (const int16_t at : {int16_t(0), int16_t(1), int16_t(-1)}) {
          if (fold && !(trees == 1 ? !onRows : trees == 2 ? onRows : onRows && at == 0)) continue;
          TAxisLayout L;
          L.ColTree = (trees & 1) != 0;
          L.RowTree = (trees & 2) != 0;
          L.MeasuresOnRows = onRows;
          L.MeasuresAt = at;
          L.FoldBand = fold;
          L.Name = std::string(trees == 3   ? "both axes"
                               : trees == 1 ? "columns"
                                            : "rows") +
                   " tree-like, measures " +
                   (at == 0   ? "first"
                    : at == 1 ? "inner"
                              : "last") +
                   " on the " + (onRows ? "rows" : "columns") + (fold ? ", band folded" : "");
          r.push_back(L);
        }
  return r;
}

// A place of a sheet as LibreOffice wrote it: its text (a merged cell's
// at every place it covers) and, for a number, its value.
struct TPlace {
  std::string Text, Value;
};
using TPlaces = std::vector<std::vector<TPlace>>;

// The first table of a document LibreOffice wrote, its merged cells
// spread over the places they cover.
TPlaces LoTable(const std::string& AFile) {
  std::string xml;
  kittest::RunTool("unzip -p '" + AFile + "' content.xml", xml, false);
  TPlaces grid;
  static const std::regex tag("<(/?)([a-z:-]+)([^>]*?)(/?)>|([^<]+)");
  auto attr = [](const std::string& ATag, const std::string& AName) {
    std::smatch m;
    return std::regex_search(ATag, m, std::regex(AName + "=\"([^\"]*)\"")) ? std::string(m[1]) : std::string();
  };
  auto count = [&](const std::string& ATag, const std::string& AName) {
    const std::string v = attr(ATag, AName);
    return v.empty() ? 1 : std::clamp(std::atoi(v.c_str()), 1, 1 << 20);
  };
  auto at = [&](size_t ARow, size_t ACol) -> TPlace& {
    if (grid.size() <= ARow) grid.resize(ARow + 1);
    if (grid[ARow].size() <= ACol) grid[ARow].resize(ACol + 1);
    return grid[ARow][ACol];
  };
  size_t row = 0, col = 0;
  int32_t rowsRepeated = 1, repeated = 1, cols = 1, rows = 1;
  TPlace cell;
  bool inCell = false;
  // An owner cell's text goes to every place it spans; a covered place
  // only moves on.
  auto put = [&]() {
    for (int32_t k = 0; k < repeated; ++k, ++col)
      for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c) at(row + static_cast<size_t>(r), col + static_cast<size_t>(c)) = cell;
  };
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), tag); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    if (m[5].matched) {
      if (inCell) cell.Text += m[5].str();
      continue;
    }
    const bool end = m[1].length() > 0, empty = m[4].length() > 0;
    const std::string name = m[2];
    if (name == "table:table" && end) break;
    if (name == "table:table-row" && !end) {
      rowsRepeated = count(m[3], "table:number-rows-repeated");
      col = 0;
      at(row, 0);
    }
    if (name == "table:table-row" && (end || empty)) {
      // A repeated row with content is written again; empty ones are not.
      bool any = false;
      for (const TPlace& p : grid[row]) any |= !p.Text.empty();
      for (int32_t k = 1; any && k < rowsRepeated; ++k) {
        at(row + static_cast<size_t>(k), 0);
        grid[row + static_cast<size_t>(k)] = grid[row];
      }
      row += any ? static_cast<size_t>(rowsRepeated) : 1;
    }
    if (name == "table:covered-table-cell" && !end) {
      col += static_cast<size_t>(count(m[3], "table:number-columns-repeated"));
      continue;
    }
    if (name != "table:table-cell") {
      if (name == "text:s" && inCell) cell.Text.append(static_cast<size_t>(count(m[3], "text:c")), ' ');
      if (name == "text:p" && end && inCell) cell.Text += '\n';
      continue;
    }
    if (end) {
      inCell = false;
      while (!cell.Text.empty() && cell.Text.back() == '\n') cell.Text.pop_back();
      put();
      continue;
    }
    cell = TPlace{};
    cell.Value = attr(m[3], "office:value");
    repeated = count(m[3], "table:number-columns-repeated");
    cols = count(m[3], "table:number-columns-spanned");
    rows = count(m[3], "table:number-rows-spanned");
    inCell = !empty;
    // Long runs of empty places at a row's end carry nothing.
    if (empty && cell.Value.empty() && repeated > 64) {
      col += static_cast<size_t>(repeated);
      continue;
    }
    if (empty) put();
  }
  for (auto& r : grid)
    for (TPlace& p : r)
      for (const auto& [entity, ch] : {std::pair<std::string, std::string>{"&amp;", "&"},
                                       {"&lt;", "<"},
                                       {"&gt;", ">"},
                                       {"&quot;", "\""},
                                       {"&apos;", "'"}})
        for (size_t q = p.Text.find(entity); q != std::string::npos; q = p.Text.find(entity, q + 1))
          p.Text.replace(q, entity.size(), ch);
  return grid;
}

// Runs LibreOffice once over several files: each converted to AFilter in
// AOut (named after its stem), opened with AInFilter when one is given.
std::string LoConvert(const std::vector<std::string>& AFiles, const std::string& AFilter, const std::string& AInFilter,
                      const std::string& AWork, const std::string& AOut) {
  std::filesystem::create_directories(AOut);
  std::string cmd = "cd '" + AWork + "' && HOME='" + AWork + "' timeout 600 soffice -env:UserInstallation=file://" +
                    AWork + "/profile --headless";
  if (!AInFilter.empty()) cmd += " --infilter='" + AInFilter + "'";
  cmd += " --convert-to '" + AFilter + "' --outdir '" + AOut + "'";
  for (const std::string& f : AFiles) cmd += " '" + f + "'";
  std::string log;
  kittest::RunTool(cmd, log);
  return log;
}

}  // namespace

namespace {

// The texts the grid draws over (or beside) each of an axis' first ACount
// positions: every header of its traversal that covers the position and
// spans a band (a node's caption over or beside its measure lines, with the
// levels below the measures band folded, spans none and has no place).
std::vector<std::set<std::string>> DrawnHeads(TpvxAxisContainer* AAxis, int32_t ACount) {
  std::vector<std::set<std::string>> r(static_cast<size_t>(std::max(ACount, 0)));
  const int32_t levels = AAxis->GetVisibleLevelCount();
  if (levels <= 0) return r;
  AAxis->TraverseAxis(0, static_cast<int16_t>(levels - 1), 0, [&](TpvxAxisContainer*, const TpvxSliceDrawHeader& H) {
    if (H.TreeRect.SizeLevel <= 0) return false;
    for (int32_t c = std::max(H.TreeRect.Cell, 0); c < H.TreeRect.Cell + H.TreeRect.SizeCell && c < ACount; ++c)
      r[static_cast<size_t>(c)].insert(H.Text);
    return false;
  });
  return r;
}

// What a set of header texts names: members of the four fields, a measure,
// totals (which name nothing); false for a text the records do not know.
bool Names(const std::set<std::string>& ATexts, TMember& AMember, int32_t& AMeasure, std::string& AFault) {
  for (const std::string& t : ATexts) {
    bool known = t == GrandTotal() || t == pvxResources()->Get("STotal");
    for (int32_t m = 0; m < 2; ++m)
      if (t == kMeasureCaptions[m]) {
        if (AMeasure >= 0) AFault = "two measures";
        AMeasure = m;
        known = true;
      }
    for (const TRecord& r : kRecords) {
      if (t == r.Region) AMember.Region = t, known = true;
      if (t == r.City) AMember.City = t, known = true;
      if (t == r.Kind) AMember.Kind = t, known = true;
      if (t == r.Product) AMember.Product = t, known = true;
    }
    if (!known) AFault = "the header \"" + t + "\" names nothing";
  }
  return AFault.empty();
}

std::optional<double> RecordsSum(const TMember& ARow, const TMember& ACol, int32_t AMeasure) {
  TColumn c;
  c.Member = TMember{ACol.Region, ACol.City, ARow.Kind, ARow.Product};
  c.Measure = AMeasure;
  return Expected(TMember{}, c);
}

std::string Joined(const std::set<std::string>& S) {
  std::string r;
  for (const std::string& t : S) r += (r.empty() ? "" : " | ") + t;
  return "{" + r + "}";
}

// A pivot as LibreOffice gives it back, against the grid and the records:
// "" when every header and figure is at its place, else the differences.
std::string CheckPlaces(const TPlaces& G, TpvxSlice& ASlice) {
  auto text = [&](size_t R, size_t C) { return R < G.size() && C < G[R].size() ? Trim(G[R][C].Text) : std::string(); };
  auto value = [&](size_t R, size_t C) {
    return R < G.size() && C < G[R].size() && !G[R][C].Value.empty() ? G[R][C].Value : text(R, C);
  };
  TpvxAxisContainer* x = ASlice.XAxisContainer();
  TpvxAxisContainer* y = ASlice.YAxisContainer();
  const int32_t C = x->GetVisibleLevelCount(), R = y->GetVisibleLevelCount();
  const int32_t cols = ASlice.GetColCount(), rows = ASlice.GetRowCount();
  std::string faults;
  int32_t n = 0;
  auto fault = [&](const std::string& S) {
    if (n++ < 12) faults += S + "\n";
  };
  // The last header row holds the first row level's caption in column 0.
  const TpvxAxisLevelInfo first = y->GetLevelInfo(0);
  const std::string caption = first.IsMeasure ? ASlice.MeasuresContainer()->GetCaption() : "Kind";
  size_t last = 0;
  while (last < G.size() && text(last, 0) != caption) ++last;
  if (last >= G.size() || last + 1 < static_cast<size_t>(C)) return "no row holds the caption \"" + caption + "\"";
  const size_t top = last + 1 - static_cast<size_t>(C), data = last + 1, left = static_cast<size_t>(R);
  const auto colHeads = DrawnHeads(x, cols), rowHeads = DrawnHeads(y, rows);
  std::vector<TMember> colMember(static_cast<size_t>(cols)), rowMember(static_cast<size_t>(rows));
  std::vector<int32_t> colMeasure(static_cast<size_t>(cols), -1), rowMeasure(static_cast<size_t>(rows), -1);
  // A tree with the measures first names a measure once, at the grand
  // total that opens its block: a reader carries it on to the block's
  // other positions.
  for (int32_t j = 0; j < cols; ++j) {
    std::set<std::string> got;
    for (size_t b = top; b <= last; ++b)
      if (!text(b, left + static_cast<size_t>(j)).empty()) got.insert(text(b, left + static_cast<size_t>(j)));
    if (got != colHeads[static_cast<size_t>(j)])
      fault("column " + std::to_string(j) + " stands under " + Joined(got) + ", the grid draws " +
            Joined(colHeads[static_cast<size_t>(j)]));
    std::string why;
    if (!Names(got, colMember[static_cast<size_t>(j)], colMeasure[static_cast<size_t>(j)], why))
      fault("column " + std::to_string(j) + ": " + why);
    if (j > 0 && colMeasure[static_cast<size_t>(j)] < 0) colMeasure[static_cast<size_t>(j)] = colMeasure[j - 1u];
  }
  for (int32_t i = 0; i < rows; ++i) {
    std::set<std::string> got;
    for (size_t c = 0; c < left; ++c)
      if (!text(data + static_cast<size_t>(i), c).empty()) got.insert(text(data + static_cast<size_t>(i), c));
    if (got != rowHeads[static_cast<size_t>(i)])
      fault("row " + std::to_string(i) + " stands beside " + Joined(got) + ", the grid draws " +
            Joined(rowHeads[static_cast<size_t>(i)]));
    std::string why;
    if (!Names(got, rowMember[static_cast<size_t>(i)], rowMeasure[static_cast<size_t>(i)], why))
      fault("row " + std::to_string(i) + ": " + why);
    if (i > 0 && rowMeasure[static_cast<size_t>(i)] < 0) rowMeasure[static_cast<size_t>(i)] = rowMeasure[i - 1u];
  }
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < cols; ++j) {
      const int32_t measure = std::max(rowMeasure[static_cast<size_t>(i)], colMeasure[static_cast<size_t>(j)]);
      const std::optional<double> want =
          RecordsSum(rowMember[static_cast<size_t>(i)], colMember[static_cast<size_t>(j)], std::max(measure, 0));
      const std::string got = value(data + static_cast<size_t>(i), left + static_cast<size_t>(j));
      if (want ? !SameNumber(got, *want) : !got.empty())
        fault("the figure of row " + std::to_string(i) + ", column " + std::to_string(j) + " is \"" + got +
              "\", the records give " + (want ? std::to_string(*want) : std::string("nothing")));
    }
  // Nothing past the table.
  for (size_t r = top; r < G.size(); ++r)
    for (size_t c = left + static_cast<size_t>(cols); c < G[r].size(); ++c)
      if (!text(r, c).empty()) fault("\"" + text(r, c) + "\" stands right of the table");
  for (size_t r = data + static_cast<size_t>(rows); r < G.size(); ++r)
    for (size_t c = 0; c < G[r].size(); ++c)
      if (!text(r, c).empty()) fault("\"" + text(r, c) + "\" stands below the table");
  return faults;
}

class TreeAxesExport : public TreeColumnsExport {
protected:
  void LayAxes(TpvxSlice& ASlice, const TAxisLayout& L, bool AStandard = false) {
    ASlice.SetCube(&Cube);
    ASlice.BeginUpdate();
    auto field = [&](const char* AName) { return ASlice.SliceFields()->GetItemByName(AName); };
    ASlice.XAxisContainer()->AddDimension(field("Region"));
    ASlice.XAxisContainer()->AddDimension(field("City"));
    ASlice.YAxisContainer()->AddDimension(field("Kind"));
    ASlice.YAxisContainer()->AddDimension(field("Product"));
    if (L.ColTree && !AStandard) ASlice.XAxisContainer()->SetAxisType(at_Tree);
    if (L.RowTree && !AStandard) ASlice.YAxisContainer()->SetAxisType(at_Tree);
    auto* m = ASlice.MeasuresContainer();
    m->AddMeasure(field("Amount"), "amount", kMeasureCaptions[0], af_Sum);
    m->AddMeasure(field("Qty"), "qty", kMeasureCaptions[1], af_Sum);
    m->SetContainer(L.MeasuresOnRows ? ASlice.YAxisContainer() : ASlice.XAxisContainer());
    m->SetPosition(L.MeasuresAt);
    ASlice.EndUpdate();
    TpvxAxisContainer* band = L.MeasuresOnRows ? ASlice.YAxisContainer() : ASlice.XAxisContainer();
    if (L.FoldBand) band->SetExpandedLevel(band->GetMeasuresLevel(), false);
  }
};

// Every layout in the workbook, the spreadsheet, the text document and
// both kinds of HTML, the odd layouts with repeated header texts; the text
// document comes back as LibreOffice's own text document.
TEST_F(TreeAxesExport, EveryFormatReadBackByLibreOffice) {
  PV_SKIP_WITHOUT_READER(HaveTool("soffice"), "LibreOffice");
  PV_SKIP_WITHOUT_READER(HaveTool("unzip"), "unzip");
  const std::vector<TAxisLayout> layouts = AxisLayouts();
  const char* const kinds[] = {"xls", "ods", "odt", "html", "xhtml"};
  std::vector<std::string> sheets, texts, pages;
  for (size_t i = 0; i < layouts.size(); ++i) {
    const bool repeat = i % 2 == 1;
    for (const std::string kind : kinds) {
      TpvxSlice slice;
      LayAxes(slice, layouts[i]);
      const std::string stem = "a" + std::to_string(i) + "-" + kind;
      if (kind == "xls") {
        TpvxBIFFExport f(TpvxCustomExportFilter::TNoRegister{});
        f.SetRepeatValues(repeat);
        sheets.push_back(Export(f, slice, stem + ".xls"));
      } else if (kind == "ods") {
        TpvxODSExport f(TpvxCustomExportFilter::TNoRegister{});
        f.SetRepeatValues(repeat);
        sheets.push_back(Export(f, slice, stem + ".ods"));
      } else if (kind == "odt") {
        TpvxODTExport f(TpvxCustomExportFilter::TNoRegister{});
        f.SetRepeatValues(repeat);
        texts.push_back(Export(f, slice, stem + ".odt"));
      } else {
        TpvxHTMLExport f(TpvxCustomExportFilter::TNoRegister{});
        f.SetRepeatValues(repeat);
        f.SetHTMLFormat(kind == "html" ? hfHTML : hfExcel);
        // The number texts in the reader's own form.
        f.SetDecimalSeparator('.');
        pages.push_back(Export(f, slice, stem + ".html"));
      }
    }
  }
  const std::string out = Dir.File("lo");
  std::string log = LoConvert(sheets, "ods", "", Dir.Path(), out);
  log += LoConvert(texts, "odt", "", Dir.Path(), out);
  log += LoConvert(pages, "ods", "HTML (StarCalc)", Dir.Path(), out);
  for (size_t i = 0; i < layouts.size(); ++i)
    for (const std::string kind : kinds) {
      SCOPED_TRACE(layouts[i].Name + ", " + kind + (i % 2 == 1 ? ", repeated values" : ""));
      TpvxSlice slice;
      LayAxes(slice, layouts[i]);
      const std::string file = out + "/a" + std::to_string(i) + "-" + kind + (kind == "odt" ? ".odt" : ".ods");
      ASSERT_TRUE(std::filesystem::exists(file)) << log;
      const TPlaces places = LoTable(file);
      const std::string faults = CheckPlaces(places, slice);
      EXPECT_EQ(faults, "");
      if (!faults.empty() && std::getenv("PV_DUMP") != nullptr) {
        std::string xml;
        kittest::RunTool("unzip -p '" + file + "' content.xml", xml, false);
        std::printf("%s\n", xml.c_str());
        for (const auto& r : places) {
          for (const TPlace& p : r) std::printf("[%s]", p.Text.c_str());
          std::printf("\n");
        }
      }
    }
}

// An XML for Analysis answer as its reader takes it: per axis the tuples,
// each a list of hierarchy and caption; the cells by ordinal.
struct TAnswer {
  std::vector<std::vector<std::pair<std::string, std::string>>> Tuples[2];
  std::map<int64_t, std::string> Cells;
};

TAnswer ReadAnswer(const std::string& AText) {
  TAnswer a;
  for (int axis = 0; axis < 2; ++axis) {
    std::smatch m;
    if (!std::regex_search(AText, m, std::regex("<Axis name=\"Axis" + std::to_string(axis) + "\">([\\s\\S]*?)</Axis>")))
      continue;
    const std::string body = m[1];
    static const std::regex tuple("<Tuple>([\\s\\S]*?)</Tuple>"),
        member("<Member Hierarchy=\"([^\"]*)\">[\\s\\S]*?<Caption>([^<]*)</Caption>");
    for (auto t = std::sregex_iterator(body.begin(), body.end(), tuple); t != std::sregex_iterator(); ++t) {
      const std::string members = (*t)[1];
      a.Tuples[axis].emplace_back();
      for (auto c = std::sregex_iterator(members.begin(), members.end(), member); c != std::sregex_iterator(); ++c)
        a.Tuples[axis].back().emplace_back((*c)[1], (*c)[2]);
    }
  }
  static const std::regex cell("<Cell CellOrdinal=\"(\\d+)\">\\s*<Value[^>]*>([^<]*)</Value>");
  for (auto c = std::sregex_iterator(AText.begin(), AText.end(), cell); c != std::sregex_iterator(); ++c)
    a.Cells[std::atoll((*c)[1].str().c_str())] = (*c)[2];
  return a;
}

// A tuple against the records: one member per level the axis shows, in
// the axis' order, each naming a member of its hierarchy's field (a city
// of the region named beside it), a total on a level and the levels below
// it, or a measure; "" when so, else why not. AMember and AMeasure take
// what it names.
std::string CheckTuple(const std::vector<std::pair<std::string, std::string>>& ATuple,
                       const std::vector<std::string>& AHierarchies, TMember& AMember, int32_t& AMeasure) {
  std::vector<std::string> got;
  for (const auto& m : ATuple) got.push_back(m.first);
  if (got != AHierarchies) return "hierarchies out of order";
  const std::string total = pvxResources()->Get("STotal");
  bool inTotal = false;
  for (const auto& [h, caption] : ATuple) {
    if (h == "Measures") {
      AMeasure = -1;
      for (int32_t m = 0; m < 2; ++m)
        if (caption == kMeasureCaptions[m]) AMeasure = m;
      if (AMeasure < 0) return "[Measures].[" + caption + "] is no measure";
      continue;
    }
    if (caption == total || caption == GrandTotal()) {
      inTotal = true;
      continue;
    }
    if (inTotal) return "[" + h + "].[" + caption + "] below a total";
    bool found = false;
    for (const TRecord& r : kRecords) {
      const std::string value = h == "Region" ? r.Region : h == "City" ? r.City : h == "Kind" ? r.Kind : r.Product;
      if (value != caption) continue;
      if (h == "City" && !AMember.Region.empty() && AMember.Region != r.Region) continue;
      if (h == "Product" && !AMember.Kind.empty() && AMember.Kind != r.Kind) continue;
      found = true;
    }
    if (!found) return "[" + h + "].[" + caption + "] is no member of its field there";
    (h == "Region" ? AMember.Region
     : h == "City" ? AMember.City
     : h == "Kind" ? AMember.Kind
                   : AMember.Product) = caption;
  }
  return "";
}

// The answer of a slice against the records: "" when every tuple names
// its position's members and every cell holds their records' sum.
std::string CheckAnswer(const TAnswer& A, TpvxSlice& ASlice, const TAxisLayout& L) {
  std::string faults;
  const int32_t counts[2] = {ASlice.GetColCount(), ASlice.GetRowCount()};
  std::vector<TMember> members[2];
  std::vector<int32_t> measures[2];
  for (int axis = 0; axis < 2; ++axis) {
    std::vector<std::string> hierarchies =
        axis == 0 ? std::vector<std::string>{"Region", "City"} : std::vector<std::string>{"Kind", "Product"};
    if (L.MeasuresOnRows == (axis == 1)) {
      const size_t at = L.MeasuresAt < 0 ? hierarchies.size() : static_cast<size_t>(L.MeasuresAt);
      hierarchies.insert(hierarchies.begin() + static_cast<std::ptrdiff_t>(at), "Measures");
      // A folded band leaves the levels below it off the axis.
      if (L.FoldBand) hierarchies.resize(at + 1);
    }
    if (static_cast<int32_t>(A.Tuples[axis].size()) != counts[axis])
      return "axis " + std::to_string(axis) + " lists " + std::to_string(A.Tuples[axis].size()) + " tuples for " +
             std::to_string(counts[axis]) + " positions";
    for (size_t p = 0; p < A.Tuples[axis].size(); ++p) {
      members[axis].emplace_back();
      measures[axis].push_back(-1);
      const std::string why = CheckTuple(A.Tuples[axis][p], hierarchies, members[axis].back(), measures[axis].back());
      if (!why.empty()) faults += "axis " + std::to_string(axis) + ", tuple " + std::to_string(p) + ": " + why + "\n";
    }
  }
  if (!faults.empty()) return faults;
  for (int32_t r = 0; r < counts[1]; ++r)
    for (int32_t c = 0; c < counts[0]; ++c) {
      const int32_t measure = std::max(measures[0][static_cast<size_t>(c)], measures[1][static_cast<size_t>(r)]);
      const std::optional<double> want =
          RecordsSum(members[1][static_cast<size_t>(r)], members[0][static_cast<size_t>(c)], measure);
      const auto it = A.Cells.find(int64_t(r) * counts[0] + c);
      if (want ? it == A.Cells.end() || !SameNumber(it->second, *want) : it != A.Cells.end())
        faults += "cell (" + std::to_string(c) + ", " + std::to_string(r) + ") holds " +
                  (it == A.Cells.end() ? std::string("nothing") : it->second) + ", the records give " +
                  (want ? std::to_string(*want) : std::string("nothing")) + "\n";
    }
  return faults;
}

// The XML for Analysis answer of every layout: each tuple names its
// position's node, measure and totals as the standard layout of the same
// slice does (every tuple of that layout's answer is one of the tree's),
// and each cell holds the records' sum of its two tuples.
TEST_F(TreeAxesExport, XmlForAnalysisTuplesNameTheirMembers) {
  for (const TAxisLayout& L : AxisLayouts()) {
    SCOPED_TRACE(L.Name);
    std::set<std::vector<std::pair<std::string, std::string>>> tree[2];
    for (const bool standard : {false, true}) {
      TpvxSlice slice;
      LayAxes(slice, L, standard);
      TpvxXMLExport xml(TpvxCustomExportFilter::TNoRegister{});
      xml.SetXMLFormat(xfXMLA);
      const std::string file = Export(xml, slice, "xmla.xml");
      if (pvtest::ReaderPresent(HaveTool("xmllint"), "xmllint")) {
        std::string out;
        EXPECT_EQ(exporttest::Run("xmllint --noout '" + file + "'", out), 0) << out;
      }
      const TAnswer a = ReadAnswer(ReadAll(file));
      EXPECT_EQ(CheckAnswer(a, slice, L), "") << (standard ? "the standard layout" : "the tree-like layout");
      for (int axis = 0; axis < 2; ++axis)
        for (const auto& t : a.Tuples[axis]) {
          if (!standard)
            tree[axis].insert(t);
          else
            EXPECT_EQ(tree[axis].count(t), 1u) << "a tuple of the standard layout the tree lacks, axis " << axis;
        }
    }
  }
}

}  // namespace
