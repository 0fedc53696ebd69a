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

// The XML for Analysis answer: each column's tuple holds the headers the
// grid shows above it, from its line's row down, and each cell ordinal
// the records' sum.
TEST_F(TreeColumnsExport, XmlForAnalysisTuplesAndCells) {
  for (const TLayout& L : kLayouts) {
    SCOPED_TRACE(L.Name);
    TpvxSlice slice;
    Lay(slice, L);
    TpvxXMLExport xml(TpvxCustomExportFilter::TNoRegister{});
    xml.SetXMLFormat(xfXMLA);
    const std::string file = Export(xml, slice, "xmla.xml");
    if (pvtest::ReaderPresent(HaveTool("xmllint"), "xmllint")) {
      std::string out;
      EXPECT_EQ(exporttest::Run("xmllint --noout '" + file + "'", out), 0) << out;
    }
    const std::string text = ReadAll(file);
    auto tuples = [&](const std::string& AAxis) {
      std::vector<std::vector<std::string>> r;
      std::smatch axis;
      if (!std::regex_search(text, axis, std::regex("<Axis name=\"" + AAxis + "\">([\\s\\S]*?)</Axis>"))) return r;
      const std::string body = axis[1];
      static const std::regex tuple("<Tuple>([\\s\\S]*?)</Tuple>"), caption("<Caption>([^<]*)</Caption>");
      for (auto t = std::sregex_iterator(body.begin(), body.end(), tuple); t != std::sregex_iterator(); ++t) {
        const std::string members = (*t)[1];
        r.emplace_back();
        for (auto c = std::sregex_iterator(members.begin(), members.end(), caption); c != std::sregex_iterator(); ++c)
          r.back().push_back((*c)[1]);
      }
      return r;
    };
    const std::vector<TColumn> cols = Columns(L.Measures);
    const int32_t bands = 2 + (L.Measures > 1 ? 1 : 0);
    const auto columns = tuples("Axis0");
    ASSERT_EQ(columns.size(), cols.size());
    for (size_t j = 0; j < cols.size(); ++j) {
      std::vector<std::string> want;
      for (const std::string& h : ColumnHeads(cols[j], bands, L.Measures > 1))
        if (!h.empty()) want.push_back(h);
      EXPECT_EQ(columns[j], want) << "column " << j;
    }
    std::map<int64_t, std::string> cells;
    static const std::regex cell("<Cell CellOrdinal=\"(\\d+)\">\\s*<Value[^>]*>([^<]*)</Value>");
    for (auto c = std::sregex_iterator(text.begin(), text.end(), cell); c != std::sregex_iterator(); ++c)
      cells[std::atoll((*c)[1].str().c_str())] = (*c)[2];
    const auto rows = tuples("Axis1");
    ASSERT_EQ(rows.size(), L.RowTree ? 6u : 4u);
    for (size_t i = 0; i < rows.size(); ++i) {
      // The deepest member above the measures names the row; a measure
      // alone, the grand total.
      std::string rowText = GrandTotal();
      for (const std::string& m : rows[i])
        if (!IsMeasureCaption(m)) rowText = m;
      TMember member;
      ASSERT_TRUE(RowMember(rowText, member)) << rowText;
      for (size_t j = 0; j < cols.size(); ++j) {
        const std::optional<double> want = Expected(member, cols[j]);
        const auto it = cells.find(static_cast<int64_t>(j + i * cols.size()));
        if (!want) {
          EXPECT_EQ(it, cells.end()) << rowText << ", column " << j;
          continue;
        }
        ASSERT_NE(it, cells.end()) << rowText << ", column " << j;
        EXPECT_TRUE(SameNumber(it->second, *want)) << rowText << ", column " << j << ": " << it->second;
      }
    }
  }
}

}  // namespace
