// The HTML table and the XML for Analysis response of a pivot table: the
// header spans and captions, data cell texts and styles, cell ordinals and
// axis tuples, over the test pivot and over a real slice of a generated
// cube, checked with xmllint and tidy and read back with the component
// set's XML reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <regex>

#include "cube/pvxcubestream.h"
#include "export/filters/pvxexporthtml.h"
#include "export/filters/pvxexportxml.h"
#include "foundation/pvxxml.h"
#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "rtl/sysutils.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "support_exportcube.h"
#include "support_exportpivot.h"
#include "tests/pv_readers.h"
#include "tools/samplegen.h"

using namespace exporttest;

namespace {

// Returns an empty string on success and otherwise the tool's output, so tests compare the result
// with "" and a failure prints xmllint's own messages. A failing run that printed nothing still
// gives "xmllint failed", because an empty result would read as success. AArgs goes into the
// command line as it is, so callers quote any paths inside it.
std::string Xmllint(const std::string& AFile, const std::string& AArgs = "") {
  std::string out;
  const int rc = exporttest::Run("xmllint --noout " + AArgs + " '" + AFile + "'", out);
  return rc == 0 ? std::string() : out.empty() ? "xmllint failed" : out;
}

// Runs the filter into memory instead of a file. The success check is an EXPECT because gtest's
// ASSERT macros return without a value and cannot be used in a function that returns a string.
template <class F>
std::string ExportToString(F& AFilter, IpvxExportPivotSource* APivot) {
  AFilter.SetPivotSource(APivot);
  AFilter.SetShowDialog(false);
  TMemoryStream ms;
  AFilter.SetStream(&ms);
  EXPECT_TRUE(AFilter.PerformExport());
  // The stream is a local, so the filter must let go of it before this function returns and the
  // pointer dangles.
  AFilter.SetStream(nullptr);
  // Built from pointer and size, since the stream's bytes are not zero-terminated text. The copy
  // is made while the stream still exists.
  return std::string(reinterpret_cast<const char*>(ms.Memory()), static_cast<size_t>(ms.Size()));
}

// The <TR> blocks of an HTML table, each as the list of its cells' markup.
std::vector<std::vector<std::string>> HtmlRows(const std::string& AText) {
  std::vector<std::vector<std::string>> rows;
  // [\s\S] is used because a dot does not match line breaks in this regex grammar. The lazy *?
  // ends each match at the first closing tag, so rows are not merged; a table nested in a cell
  // would break this.
  static const std::regex tr("<TR>([\\s\\S]*?)</TR>");
  static const std::regex td("<TD[^>]*>[\\s\\S]*?</TD>");
  for (auto it = std::sregex_iterator(AText.begin(), AText.end(), tr); it != std::sregex_iterator(); ++it) {
    // The row's markup needs a named copy: the inner regex iterator keeps iterators into the
    // string, and a temporary would be gone while the loop still runs.
    const std::string body = (*it)[1];
    std::vector<std::string> cells;
    for (auto c = std::sregex_iterator(body.begin(), body.end(), td); c != std::sregex_iterator(); ++c)
      cells.push_back(c->str());
    // A row without cells is kept as an empty list, so indexes into the result stay equal to the
    // row numbers in the table.
    rows.push_back(cells);
  }
  return rows;
}

// ------------------------------------------------------------------ HTML

TEST(HtmlPivotExport, HeadersSpansCaptionsAndDataCells) {
  // The sample pivot has two regions with two measures each, which makes four columns, and three
  // product rows. The expected markup is compared as whole strings, so a change in attribute order
  // or in a style class number fails here too.
  TpvxCube cube;
  auto pivot = SamplePivot(&cube);
  TpvxHTMLExport html(TpvxCustomExportFilter::TNoRegister{});
  const std::string text = ExportToString(html, pivot.get());
  const auto rows = HtmlRows(text);
  // Three header rows (captions, regions, measures) and three data rows.
  ASSERT_EQ(rows.size(), 6u) << text;
  // The blank corner spans two rows, so the next row has no cell for it and starts directly with
  // North.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"<TD ROWSPAN=2 class=\"gs1\" align=center>&nbsp;</TD>",
                                               "<TD class=\"gs8\" align=center>Region</TD>",
                                               "<TD class=\"gs10\" align=center>Measures</TD>"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"<TD COLSPAN=2 class=\"gs2\" align=center>North</TD>",
                                               "<TD COLSPAN=2 class=\"gs2\" align=center>South</TD>"}));
  // One caption for the row field plus four measure captions, Sum and Count under each of the two
  // regions.
  ASSERT_EQ(rows[2].size(), 5u);
  EXPECT_EQ(rows[2][0], "<TD class=\"gs8\" align=center>Product</TD>");
  EXPECT_EQ(rows[2][1], "<TD class=\"gs2\" align=center>Sum</TD>");
  EXPECT_EQ(rows[3],
            (std::vector<std::string>{
                "<TD class=\"gs2\" align=left>Apples</TD>", "<TD class=\"gs5\" NOWRAP align=right>10.50</TD>",
                "<TD class=\"gs5\" NOWRAP align=right>3</TD>", "<TD class=\"gs5\" NOWRAP align=right>20.25</TD>",
                "<TD class=\"gs5\" NOWRAP align=right>4</TD>"}));
  EXPECT_EQ(rows[5][0], "<TD class=\"gs2\" align=left>Total</TD>");
  EXPECT_EQ(rows[5][1], "<TD class=\"gs11\" NOWRAP align=right>1,245.00</TD>") << "a total cell has the totals style";
  EXPECT_EQ(rows[5][4], "<TD class=\"gs11\" NOWRAP align=right>n/a</TD>");
  // Three rows by four columns: the export asks for each cell once. This has to be checked before
  // the second export below, which reads the same pivot and raises the counter again.
  EXPECT_EQ(pivot->CellCalls, 12);

  // The spreadsheet flavour writes plain numbers with its own separator.
  TpvxHTMLExport sheet(TpvxCustomExportFilter::TNoRegister{});
  // The cell shown here as 1234,5 has the display text 1,234.50 in the sample pivot. This format
  // therefore writes the cell's value with a decimal comma and no thousands separator, while a
  // cell holding text such as n/a is written unchanged.
  sheet.SetHTMLFormat(hfExcel);
  const auto srows = HtmlRows(ExportToString(sheet, pivot.get()));
  ASSERT_EQ(srows.size(), 6u);
  EXPECT_EQ(srows[4][1], "<TD class=\"gs5\" NOWRAP align=right>1234,5</TD>");
  EXPECT_EQ(srows[5][4], "<TD class=\"gs11\" NOWRAP align=right>n/a</TD>") << "a text cell keeps its text";
}

// Exports the same pivot in both modes. Without repeated values a header is written once, with
// COLSPAN and ROWSPAN. With them ROWSPAN disappears and the header is written again in each row it
// covers, while COLSPAN stays.
TEST(HtmlPivotExport, RepeatedValuesRowSpansAndEscapes) {
  TpvxCube cube;
  TFakePivot p;
  p.FCube = &cube;
  // Columns: one header covering two levels and three columns.
  p.X.Visible = 2;
  p.X.Levels = {{true, false, "A", "A"}, {true, false, "B", "B"}};
  // The arguments are first level, number of levels, first cell, number of cells and text: here
  // levels 0 and 1 over columns 0 to 2. The text holds characters that must be escaped in HTML.
  p.X.Headers = {Header(0, 2, 0, 3, "Wide & <deep>", taCenter)};
  // Rows: one header covering two levels and two rows, then a single one.
  p.Y.Visible = 2;
  p.Y.Levels = {{true, false, "R1", "R1"}, {true, false, "R2", "R2"}};
  // Leaf, on level 1, is deliberately listed before Top, on level 0, though both belong to row 2.
  // The last checks of the loop then show that the output follows the levels and not the order of
  // this list.
  p.Y.Headers = {Header(0, 2, 0, 2, "Both"), Header(1, 1, 2, 1, "Leaf"), Header(0, 1, 2, 1, "Top")};
  p.Cols = 3;
  p.Rows = 3;
  for (bool repeat : {false, true}) {
    SCOPED_TRACE(repeat ? "repeated" : "spanned");
    TpvxHTMLExport html(TpvxCustomExportFilter::TNoRegister{});
    html.SetRepeatValues(repeat);
    const auto rows = HtmlRows(ExportToString(html, &p));
    // One caption row, two column header rows and three data rows, in both modes.
    ASSERT_EQ(rows.size(), 6u);
    const std::string wide = "class=\"gs2\" align=center>Wide &amp; &lt;deep&gt;</TD>";
    if (!repeat) {
      EXPECT_EQ(rows[1][0], "<TD COLSPAN=3 ROWSPAN=2 " + wide);
      EXPECT_EQ(rows[2].size(), 2u) << "the captions of the row levels only";
      EXPECT_EQ(rows[3][0], "<TD COLSPAN=2 ROWSPAN=2 class=\"gs2\" align=left>Both</TD>");
      // Both covers the two header columns of this row from the row above, which leaves the three
      // data cells.
      EXPECT_EQ(rows[4].size(), 3u) << "the spanned row has only its data cells";
    } else {
      EXPECT_EQ(rows[1][0], "<TD COLSPAN=3 " + wide);
      // The header comes third here, after the captions R1 and R2 of the row levels. In the
      // spanned mode this row holds those two captions alone.
      EXPECT_EQ(rows[2][2], "<TD COLSPAN=3 " + wide);
      EXPECT_EQ(rows[3][0], "<TD COLSPAN=2 class=\"gs2\" align=left>Both</TD>");
      EXPECT_EQ(rows[4][0], "<TD COLSPAN=2 class=\"gs2\" align=left>Both</TD>");
    }
    // Level order within a row: the node before its deeper level.
    EXPECT_EQ(rows[5][0], "<TD class=\"gs2\" align=left>Top</TD>");
    EXPECT_EQ(rows[5][1], "<TD class=\"gs2\" align=left>Leaf</TD>");
  }
}

// A pivot with one row level, one row and no column fields or data cells. The table still gets its
// caption row and a column header row above the single data row, hence three rows.
TEST(HtmlPivotExport, EmptyAxesAndHeadersOutsideTheTable) {
  TpvxCube cube;
  TFakePivot p;
  p.FCube = &cube;
  p.Y.Visible = 1;
  p.Y.Levels = {{true, false, "Only rows", "Only rows"}};
  // A header beyond the last row is ignored, not written out of bounds.
  p.Y.Headers = {Header(0, 1, 0, 1, "One"), Header(0, 1, 7, 1, "Stray")};
  p.Rows = 1;
  TpvxHTMLExport html(TpvxCustomExportFilter::TNoRegister{});
  const std::string text = ExportToString(html, &p);
  const auto rows = HtmlRows(text);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0], "<TD ROWSPAN=2 class=\"gs1\" align=center>&nbsp;</TD>") << "the corner without column fields";
  EXPECT_EQ(rows[1], std::vector<std::string>{"<TD>&nbsp;</TD>"}) << "an empty row holds one blank cell";
  EXPECT_EQ(rows[2], std::vector<std::string>{"<TD class=\"gs2\" align=left>One</TD>"});
  EXPECT_EQ(text.find("Stray"), std::string::npos);
}

// ------------------------------------------------------------------ XML for Analysis

TpvxXMLItem* Child(TpvxXMLItem* AItem, const std::string& AName) {
  // A null item gives null back, so lookups can be chained through missing elements and the caller
  // needs one check at the end. A negative index from Find means there is no such child.
  const int i = AItem != nullptr ? AItem->Find(AName) : -1;
  return i >= 0 ? AItem->GetItems(i) : nullptr;
}

// The mddataset root of a response.
TpvxXMLItem* DataSetRoot(TpvxXMLDocument& ADoc) {
  return Child(Child(Child(Child(ADoc.Root(), "SOAP-ENV:Body"), "ExecuteResponse"), "return"), "root");
}

// Ordinal -> (value type, value text, formatted text).
std::map<int, std::array<std::string, 3>> CellsOf(TpvxXMLItem* ARoot) {
  std::map<int, std::array<std::string, 3>> cells;
  TpvxXMLItem* data = Child(ARoot, "CellData");
  // Without a CellData element the map stays empty, so the callers' checks on the number of cells
  // fail instead of the reader crashing.
  if (data == nullptr) return cells;
  for (int i = 0; i < data->GetCount(); ++i) {
    TpvxXMLItem* c = data->GetItems(i);
    TpvxXMLItem* v = Child(c, "Value");
    TpvxXMLItem* f = Child(c, "FmtValue");
    // Stored by ordinal, so a repeated ordinal would overwrite the earlier cell and show up as a
    // smaller map. A missing Value or FmtValue element is read as empty text, and a cell whose
    // CellOrdinal is not a number makes std::stoi throw.
    cells[std::stoi(c->GetProp("CellOrdinal"))] = {v ? v->GetProp("xsi:type") : "", v ? pvXMLToStr(v->Value()) : "",
                                                   f ? pvXMLToStr(f->Value()) : ""};
  }
  return cells;
}

// Validates the response's data set against the schema it carries: the
// schema and the data set are written to files of their own.
std::string ValidateAgainstOwnSchema(const std::string& AText, const TTempDir& ADir) {
  // Cuts the text by position, which relies on the schema standing inside the root element and on
  // each of the two occurring once. The blank in the search for the root's opening tag keeps
  // longer element names from matching.
  const size_t s0 = AText.find("<xsd:schema");
  const size_t s1 = AText.find("</xsd:schema>");
  const size_t r0 = AText.find("<root ");
  const size_t r1 = AText.find("</root>");
  if (s0 == std::string::npos || s1 == std::string::npos || r0 == std::string::npos || r1 == std::string::npos)
    return "parts not found";
  // In place the schema's type names take the data set's namespace from
  // the enclosing root; on its own it declares it.
  const std::string schema = "<xsd:schema xmlns=\"urn:schemas-microsoft-com:xml-analysis:mddataset\"" +
                             AText.substr(s0 + 11, s1 + 13 - s0 - 11);
  // Joins the root before the schema with what follows the schema, up to and including the closing
  // root tag, whose length is 7. The instance is then validated without the schema in its content.
  std::string data = AText.substr(r0, s0 - r0) + AText.substr(s1 + 13, r1 + 7 - s1 - 13);
  WriteAll(ADir.File("md.xsd"), "<?xml version=\"1.0\"?>\n" + schema);
  WriteAll(ADir.File("md.xml"), "<?xml version=\"1.0\"?>\n" + data);
  return Xmllint(ADir.File("md.xml"), "--schema '" + ADir.File("md.xsd") + "'");
}

TEST(XmlaPivotExport, OrdinalsTuplesAndTheSchema) {
  TpvxCube cube;
  auto pivot = SamplePivot(&cube);
  TpvxXMLExport xml(TpvxCustomExportFilter::TNoRegister{});
  // No format was set, so this pins XML for Analysis as the default of a new filter.
  ASSERT_EQ(xml.XMLFormat(), xfXMLA);
  const std::string text = ExportToString(xml, pivot.get());
  // Searching backwards from position 0 can match only at the very start, so this tests for a
  // prefix without scanning the whole text.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n<SOAP-ENV:Envelope", 0), 0u);
  TpvxXMLDocument doc;
  TStringStream in(text);
  doc.LoadFromStream(&in);
  TpvxXMLItem* root = DataSetRoot(doc);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetProp("xmlns"), "urn:schemas-microsoft-com:xml-analysis:mddataset");
  // The schema, OlapInfo, Axes and CellData. The schema must come first; the others are looked up
  // by name.
  ASSERT_EQ(root->GetCount(), 4);
  EXPECT_EQ(root->GetItems(0)->Name(), "xsd:schema");
  EXPECT_EQ(root->GetItems(0)->GetProp("targetNamespace"), "urn:schemas-microsoft-com:xml-analysis:mddataset");

  // Hierarchies: the axis fields, and the measures where the tuples carry
  // them.
  TpvxXMLItem* axes = Child(Child(root, "OlapInfo"), "AxesInfo");
  ASSERT_NE(axes, nullptr);
  ASSERT_EQ(axes->GetCount(), 2);
  // Region and the measures are both levels of the column axis, so it declares two hierarchies.
  // The row axis declares only Product.
  ASSERT_EQ(axes->GetItems(0)->GetCount(), 2);
  TpvxXMLItem* h = axes->GetItems(0)->GetItems(0);
  EXPECT_EQ(h->GetProp("name"), "Region");
  EXPECT_EQ(Child(h, "UName")->GetProp("name"), "[Region].[MEMBER_UNIQUE_NAME]");
  EXPECT_EQ(Child(h, "LNum")->GetProp("name"), "[Region].[LEVEL_NUMBER]");
  TpvxXMLItem* hm = axes->GetItems(0)->GetItems(1);
  EXPECT_EQ(hm->GetProp("name"), "Measures");
  EXPECT_EQ(Child(hm, "UName")->GetProp("name"), "[Measures].[MEMBER_UNIQUE_NAME]");
  ASSERT_EQ(axes->GetItems(1)->GetCount(), 1);
  EXPECT_EQ(axes->GetItems(1)->GetItems(0)->GetProp("name"), "Product");

  // One tuple per column and per row, a member per visible level.
  TpvxXMLItem* tuples0 = Child(Child(root, "Axes")->GetItems(0), "Tuples");
  // Two regions by two measures. The last tuple is therefore South with Count, the region before
  // the measure as in the axis declaration.
  ASSERT_EQ(tuples0->GetCount(), 4);
  TpvxXMLItem* t3 = tuples0->GetItems(3);
  ASSERT_EQ(t3->GetCount(), 2);
  EXPECT_EQ(pvXMLToStr(Child(t3->GetItems(0), "Caption")->Value()), "South");
  EXPECT_EQ(t3->GetItems(1)->GetProp("Hierarchy"), "Measures");
  EXPECT_EQ(pvXMLToStr(Child(t3->GetItems(1), "Caption")->Value()), "Count");
  EXPECT_EQ(Child(Child(root, "Axes")->GetItems(1), "Tuples")->GetCount(), 3);

  // The columns vary fastest: cell (c, r) at c + r * 4.
  const auto cells = CellsOf(root);
  ASSERT_EQ(cells.size(), 12u);
  // With four columns, ordinal 1 is column 1 of row 0, ordinal 4 is column 0 of row 1, and ordinal
  // 11 = 3 + 2 * 4 is the last cell, whose n/a is text and so typed as a string.
  EXPECT_EQ(cells.at(1)[2], "3") << "cell (1, 0)";
  EXPECT_EQ(cells.at(4)[1], "1234.5") << "cell (0, 1)";
  EXPECT_EQ(cells.at(4)[0], "xsd:double");
  // The value and its display text travel separately: the number stays plain in Value, and the
  // thousands separator appears only here.
  EXPECT_EQ(cells.at(4)[2], "1,234.50");
  EXPECT_EQ(cells.at(11)[0], "xsd:string");

  TTempDir dir;
  WriteAll(dir.File("a.xml"), text);
  // The checks that need no outside program come first, so they run even where xmllint is not
  // installed.
  PV_SKIP_WITHOUT_READER(HaveTool("xmllint"), "xmllint");
  EXPECT_EQ(Xmllint(dir.File("a.xml")), "");
  EXPECT_EQ(ValidateAgainstOwnSchema(text, dir), "");
}

// A reader that numbers the cells as the XML for Analysis standard does
// (the first axis, the columns, fastest: ordinal = column + row x column
// count) finds every cell of a slice that is not square at its place;
// empty cells are counted but not written.
TEST(XmlaPivotExport, AReaderByTheStandardsOrdinalsFindsEveryCellAtItsPlace) {
  TpvxCube cube;
  TFakePivot p;
  p.FCube = &cube;
  // Unequal counts expose a mix-up of the two: multiplying the row by the row count would put cell
  // (0, 1) at ordinal 4 instead of 3, while on a square slice both give the same number.
  p.Cols = 3;
  p.Rows = 4;
  p.Cells.resize(12);
  for (int32_t r = 0; r < p.Rows; ++r)
    for (int32_t c = 0; c < p.Cols; ++c) {
      TpvxExportMeasureCell& cell = p.Cells[static_cast<size_t>(r * p.Cols + c)];
      // Column and row can be read back from the value, for example 21 for column 2, row 1, so a
      // cell in the wrong place cannot match by accident.
      cell.Value = Variant(10 * c + r);
      cell.StrValue = "c" + std::to_string(c) + "r" + std::to_string(r);
    }
  // The three blanked cells keep the display text set above, so leaving them out has to depend on
  // the value and not on the text. Both an empty and a null variant are covered.
  p.Cells[1].Value = Variant();            // (1, 0)
  p.Cells[6].Value = Variant::MakeNull();  // (0, 2)
  p.Cells[11].Value = Variant();           // (2, 3)
  p.Cells[5].StrValue = "five & <more>";   // (2, 1)
  TpvxXMLExport xml(TpvxCustomExportFilter::TNoRegister{});
  const std::string text = ExportToString(xml, &p);
  TpvxXMLDocument doc;
  TStringStream in(text);
  doc.LoadFromStream(&in);
  const auto cells = CellsOf(DataSetRoot(doc));
  // Twelve cells less the three blank ones.
  EXPECT_EQ(cells.size(), 9u);
  for (int32_t r = 0; r < p.Rows; ++r)
    for (int32_t c = 0; c < p.Cols; ++c) {
      const TpvxExportMeasureCell& want = p.Cells[static_cast<size_t>(r * p.Cols + c)];
      // The ordinals of blank cells stay reserved: cell (2, 0) is still found at 2 although cell
      // (1, 0) before it was not written.
      const auto it = cells.find(c + r * p.Cols);
      if (want.Value.IsEmptyOrNull()) {
        EXPECT_EQ(it, cells.end()) << c << "," << r;
        continue;
      }
      ASSERT_NE(it, cells.end()) << c << "," << r;
      EXPECT_EQ(it->second[0], "xsd:int");
      EXPECT_EQ(it->second[1], std::to_string(10 * c + r)) << c << "," << r;
      // For cell (2, 1) this also shows that the escaped characters come back unchanged from the
      // reader.
      EXPECT_EQ(it->second[2], want.StrValue) << c << "," << r;
    }
}

// ------------------------------------------------------------------ a real slice

class RealSliceExport : public ::testing::Test {
protected:
  // Loads a generated cube of orders through a memory stream and lays out a slice with Region and
  // two measures on the columns and two fields on the rows. A fatal failure here keeps gtest from
  // running the test body.
  void SetUp() override {
    TMemoryStream bytes;
    pvsample::SaveOrders(&bytes, 400, TCompressionLevel::clNone);
    // Writing leaves the position at the end, so the stream is rewound before the cube is loaded
    // from it.
    bytes.SetPosition(0);
    ASSERT_TRUE(Cube.LoadFromStream(&bytes)) << Cube.LastError();
    Slice.SetCube(&Cube);
    Slice.BeginUpdate();
    Slice.XAxisContainer()->AddDimension(Slice.SliceFields()->GetItemByName("Region"));
    Slice.YAxisContainer()->AddDimension(Slice.SliceFields()->GetItemByName("Category"));
    Slice.YAxisContainer()->AddDimension(Slice.SliceFields()->GetItemByName("Product"));
    auto* m = Slice.MeasuresContainer();
    m->AddMeasure(Slice.SliceFields()->GetItemByName("Amount"), "amount", "Amount", af_Sum);
    m->AddMeasure(Slice.SliceFields()->GetItemByName("Quantity"), "qty", "Quantity", af_Sum);
    m->SetContainer(Slice.XAxisContainer());
    Slice.EndUpdate();
    // More than two columns means more than one column position for the two measures, so an export
    // of a single region could not pass.
    ASSERT_GT(Slice.GetColCount(), 2);
    ASSERT_GT(Slice.GetRowCount(), 2);
  }

  // Exports the slice itself to a named file and returns the file's contents. The file stays in
  // Dir, so the test can hand it to outside programs afterwards.
  template <class F>
  std::string Export(F& AFilter, const std::string& AName) {
    AFilter.SetSlice(&Slice);
    AFilter.SetShowDialog(false);
    AFilter.SetFileName(Dir.File(AName));
    EXPECT_TRUE(AFilter.PerformExport());
    return ReadAll(Dir.File(AName));
  }

  // The cube is declared before the slice that points to it, so it is destroyed after it.
  TpvxCube Cube;
  TpvxSlice Slice;
  TTempDir Dir;
};

TEST_F(RealSliceExport, HtmlCellsAreTheSliceCells) {
  TpvxHTMLExport html(TpvxCustomExportFilter::TNoRegister{});
  const std::string text = Export(html, "slice.html");
  // Each data row ends with the slice's cells, in column order.
  static const std::regex data("<TD class=\"gs(5|11)\" NOWRAP align=\\w+>([^<]*)</TD>");
  std::vector<std::pair<std::string, std::string>> got;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), data); it != std::sregex_iterator(); ++it)
    got.emplace_back((*it)[1], (*it)[2]);
  // Fatal on purpose: got is indexed in step with the slice below and would be read past its end
  // if cells were missing.
  ASSERT_EQ(got.size(), static_cast<size_t>(Slice.GetRowCount()) * static_cast<size_t>(Slice.GetColCount()));
  size_t i = 0;
  for (int32_t r = 0; r < Slice.GetRowCount(); ++r)
    for (int32_t c = 0; c < Slice.GetColCount(); ++c, ++i) {
      TpvxMeasureCell cell;
      Slice.GetMeasureCell(c, r, cell);
      // A cell whose text is empty or blank is written as a non-breaking space; other texts are
      // compared in their escaped form.
      const std::string want =
          TrimmedView(cell.StrValue).empty() ? "&nbsp;" : TpvxHTMLExport::EscapeHTML(cell.StrValue);
      EXPECT_EQ(got[i].second, want) << c << "," << r;
      EXPECT_EQ(got[i].first, cell.IsTotal || cell.IsGrandTotal ? "11" : "5") << c << "," << r;
    }
  for (const char* t : {"Region", "Category", "Product", "Amount", "Quantity"})
    EXPECT_NE(text.find(std::string(">") + t + "</TD>"), std::string::npos) << t;
  if (pvtest::ReaderPresent(HaveTool("xmllint"), "xmllint")) {
    EXPECT_EQ(Xmllint(Dir.File("slice.html"), "--html"), "");
  }
  if (pvtest::ReaderPresent(HaveTool("tidy"), "tidy")) {
    std::string out;
    // 0: clean, 1: warnings (the table attributes of older HTML); 2: errors.
    EXPECT_LT(exporttest::Run("tidy -q -e -utf8 '" + Dir.File("slice.html") + "'", out), 2) << out;
  }
  if (!pvtest::ReaderPresent(HaveTool("soffice"), "LibreOffice")) return;
  // Calc reads the same cells: the last rows of its sheet are the data rows,
  // each ending with the slice's cells (numbers compared as numbers, since
  // Calc drops the thousands separators it parsed).
  std::string log;
  const auto rows = CalcRows(Dir.File("slice.html"), "HTML (StarCalc)", &log);
  const size_t nr = static_cast<size_t>(Slice.GetRowCount()), nc = static_cast<size_t>(Slice.GetColCount());
  ASSERT_GE(rows.size(), nr) << log;
  // Takes copies because it edits them. Equal texts match at once; otherwise both must parse as
  // numbers to their last character, so 1,245.00 and 1245 are equal but n/a and 0 are not. The
  // tolerance is relative, with a floor of 1e-9 for values below 1.
  auto same = [](std::string a, std::string b) {
    for (std::string* s : {&a, &b}) {
      s->erase(std::remove(s->begin(), s->end(), ','), s->end());
      *s = std::string(TrimmedView(*s));
    }
    if (a == b) return true;
    char* ea = nullptr;
    char* eb = nullptr;
    const double da = std::strtod(a.c_str(), &ea), db = std::strtod(b.c_str(), &eb);
    return !a.empty() && !b.empty() && *ea == 0 && *eb == 0 && std::abs(da - db) <= 1e-9 * std::max(1.0, std::abs(da));
  };
  for (size_t r = 0; r < nr; ++r) {
    // Counted from the end, since the number of header rows above the data does not matter here:
    // with 10 sheet rows and 7 data rows, row 0 is found at index 3. The columns below are aligned
    // to the right edge in the same way.
    const auto& line = rows[rows.size() - nr + r];
    ASSERT_GE(line.size(), nc) << r << "\n" << log;
    for (size_t c = 0; c < nc; ++c) {
      TpvxMeasureCell cell;
      Slice.GetMeasureCell(static_cast<int32_t>(c), static_cast<int32_t>(r), cell);
      EXPECT_PRED2(same, line[line.size() - nc + c], cell.StrValue) << c << "," << r;
    }
  }
}

TEST_F(RealSliceExport, XmlaCellsAreTheSliceCells) {
  TpvxXMLExport xml(TpvxCustomExportFilter::TNoRegister{});
  xml.SetXMLFormat(xfXMLA);
  const std::string text = Export(xml, "slice.xml");
  TpvxXMLDocument doc;
  TStringStream in(text);
  doc.LoadFromStream(&in);
  TpvxXMLItem* root = DataSetRoot(doc);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(pvXMLToStr(Child(Child(Child(root, "OlapInfo"), "CubeInfo"), "Cube")->GetItems(0)->Value()),
            Cube.Caption());
  const auto cells = CellsOf(root);
  const int32_t rows = Slice.GetRowCount();
  // Counts the slice's cells that hold a value. Comparing it with the size of the map after the
  // loop shows that the document has no cells beyond those found by the loop.
  size_t filled = 0;
  const int32_t cols = Slice.GetColCount();
  for (int32_t c = 0; c < cols; ++c)
    for (int32_t r = 0; r < rows; ++r) {
      TpvxMeasureCell cell;
      Slice.GetMeasureCell(c, r, cell);
      const auto it = cells.find(c + r * cols);
      if (cell.Value.IsEmptyOrNull()) {
        EXPECT_EQ(it, cells.end()) << c << "," << r;
        continue;
      }
      ++filled;
      ASSERT_NE(it, cells.end()) << c << "," << r;
      EXPECT_EQ(it->second[2], cell.StrValue) << c << "," << r;
      // The untyped text in Value must be what the filter's own conversion gives, while the
      // formatted text is compared with the slice's display text.
      EXPECT_EQ(it->second[1], TpvxXMLExport::VarToValidXml(cell.Value)) << c << "," << r;
    }
  EXPECT_EQ(filled, cells.size());
  EXPECT_GT(filled, 0u);
  // The row tuples carry both row levels with the slice's field names.
  TpvxXMLItem* t0 = Child(Child(root, "Axes")->GetItems(1), "Tuples")->GetItems(0);
  ASSERT_EQ(t0->GetCount(), 2);
  EXPECT_EQ(t0->GetItems(0)->GetProp("Hierarchy"), "Category");
  EXPECT_EQ(t0->GetItems(1)->GetProp("Hierarchy"), "Product");
  PV_SKIP_WITHOUT_READER(HaveTool("xmllint"), "xmllint");
  EXPECT_EQ(Xmllint(Dir.File("slice.xml")), "");
  EXPECT_EQ(ValidateAgainstOwnSchema(text, Dir), "");
}

// Layouts whose hierarchies the plain two-field case does not show: every
// document validates against the schema it carries, and every member of a
// tuple names a hierarchy its axis declares.
TEST_F(RealSliceExport, XmlaOfEveryLayoutValidatesAgainstItsOwnSchema) {
  // One arrangement to export: the fields of each axis in order, the axis that carries the two
  // measures, and the measures' level among that axis's fields.
  struct TLayout {
    const char* Name;
    std::vector<const char*> X, Y;
    bool MeasuresOnX;
    int16_t MeasuresPosition;  // -1: after the fields
  };
  const TLayout layouts[] = {
      {"measures alone on the columns", {}, {"Category"}, true, -1},
      {"measures alone on the rows", {"Region"}, {}, false, -1},
      {"measures between two column fields", {"Region", "Country"}, {"Category"}, true, 1},
      {"measures first on the rows", {"Region"}, {"Category", "Product"}, false, 0},
      {"rows with neither fields nor measures", {"Region"}, {}, true, -1},
      {"columns with neither fields nor measures", {}, {"Category", "Product"}, false, 1},
      {"only the measures", {}, {}, true, -1},
  };
  // Stands before the loop because each layout is validated with xmllint; without it the whole
  // test is skipped.
  PV_SKIP_WITHOUT_READER(HaveTool("xmllint"), "xmllint");
  for (const TLayout& lay : layouts) {
    SCOPED_TRACE(lay.Name);
    // A fresh slice for each layout, so no fields or measure settings carry over, while the cube
    // loaded by the fixture is shared.
    TpvxSlice slice;
    slice.SetCube(&Cube);
    slice.BeginUpdate();
    for (const char* f : lay.X) slice.XAxisContainer()->AddDimension(slice.SliceFields()->GetItemByName(f));
    for (const char* f : lay.Y) slice.YAxisContainer()->AddDimension(slice.SliceFields()->GetItemByName(f));
    auto* m = slice.MeasuresContainer();
    m->AddMeasure(slice.SliceFields()->GetItemByName("Amount"), "amount", "Amount", af_Sum);
    m->AddMeasure(slice.SliceFields()->GetItemByName("Quantity"), "qty", "Quantity", af_Sum);
    m->SetContainer(lay.MeasuresOnX ? slice.XAxisContainer() : slice.YAxisContainer());
    m->SetPosition(lay.MeasuresPosition);
    slice.EndUpdate();

    TpvxXMLExport xml(TpvxCustomExportFilter::TNoRegister{});
    xml.SetXMLFormat(xfXMLA);
    xml.SetSlice(&slice);
    xml.SetShowDialog(false);
    xml.SetFileName(Dir.File("layout.xml"));
    ASSERT_TRUE(xml.PerformExport());
    const std::string text = ReadAll(Dir.File("layout.xml"));
    EXPECT_EQ(Xmllint(Dir.File("layout.xml")), "");
    EXPECT_EQ(ValidateAgainstOwnSchema(text, Dir), "");

    TpvxXMLDocument doc;
    TStringStream in(text);
    doc.LoadFromStream(&in);
    TpvxXMLItem* root = DataSetRoot(doc);
    ASSERT_NE(root, nullptr);
    TpvxXMLItem* axesInfo = Child(Child(root, "OlapInfo"), "AxesInfo");
    TpvxXMLItem* axes = Child(root, "Axes");
    ASSERT_EQ(axesInfo->GetCount(), 2);
    ASSERT_EQ(axes->GetCount(), 2);
    for (int a = 0; a < 2; ++a) {
      SCOPED_TRACE(a == 0 ? "columns" : "rows");
      // True for the columns when the measures are on X and for the rows when they are not, so
      // exactly one of the two passes expects them.
      const bool measuresHere = lay.MeasuresOnX == (a == 0);
      const std::vector<const char*>& fields = a == 0 ? lay.X : lay.Y;
      std::vector<std::string> declared;
      TpvxXMLItem* info = axesInfo->GetItems(a);
      for (int i = 0; i < info->GetCount(); ++i) declared.push_back(info->GetItems(i)->GetProp("name"));
      // The fields in order, the measures at their level.
      std::vector<std::string> want(fields.begin(), fields.end());
      if (measuresHere) {
        // For Region and Country with position 1 this gives Region, Measures, Country; -1 puts the
        // measures last. The clamp keeps the insertion point inside the list.
        const size_t at = lay.MeasuresPosition < 0 ? want.size() : static_cast<size_t>(lay.MeasuresPosition);
        want.insert(want.begin() + static_cast<std::ptrdiff_t>(std::min(at, want.size())), "Measures");
      }
      EXPECT_EQ(declared, want);
      TpvxXMLItem* tuples = Child(axes->GetItems(a), "Tuples");
      if (want.empty()) {
        EXPECT_EQ(tuples, nullptr) << "an axis without levels lists no tuples";
        continue;
      }
      ASSERT_NE(tuples, nullptr);
      EXPECT_EQ(tuples->GetCount(), a == 0 ? slice.GetColCount() : slice.GetRowCount());
      for (int t = 0; t < tuples->GetCount(); ++t) {
        TpvxXMLItem* tuple = tuples->GetItems(t);
        ASSERT_GT(tuple->GetCount(), 0) << t;
        for (int k = 0; k < tuple->GetCount(); ++k) {
          // Checks membership only. The number of members in a tuple is not compared with the
          // number of declared hierarchies, just required to be above zero.
          const std::string h = tuple->GetItems(k)->GetProp("Hierarchy");
          EXPECT_NE(std::find(declared.begin(), declared.end(), h), declared.end()) << h << " in tuple " << t;
        }
      }
    }
    EXPECT_FALSE(CellsOf(root).empty());
  }
}

// ------------------------------------------------------------------ failures

// A pivot whose cells fail part-way, as a slice can when its data goes.
class TFailingPivot : public TFakePivot {
public:
  void GetMeasureCell(int32_t ACol, int32_t ARow, TpvxExportMeasureCell& ACell) override {
    // Row 0 is still answered, so the error can strike after cells have already been delivered and
    // not only at the start of the export.
    if (ARow == 1) throw Exception("the cells are gone");
    TFakePivot::GetMeasureCell(ACol, ARow, ACell);
  }
};

TEST(PivotTextExportFailure, AFailedExportKeepsTheOldFile) {
  TpvxCube cube;
  auto sample = SamplePivot(&cube);
  TFailingPivot p;
  // The cast selects the base class's assignment, which fills in the sample's data while the
  // failing override stays in place. The sample is moved from and not used again.
  static_cast<TFakePivot&>(p) = std::move(*sample);
  TTempDir dir;
  for (int kind = 0; kind < 2; ++kind) {
    SCOPED_TRACE(kind == 0 ? "HTML" : "XML for Analysis");
    const std::string file = dir.File(kind == 0 ? "old.html" : "old.xml");
    WriteAll(file, "previous contents");
    TpvxHTMLExport html(TpvxCustomExportFilter::TNoRegister{});
    TpvxXMLExport xml(TpvxCustomExportFilter::TNoRegister{});
    // The two filters are different types, so one branch is cast to the common base to let the
    // conditional yield a base reference. The rest of the loop is then the same for both.
    TpvxCustomExportFilter& f = kind == 0 ? static_cast<TpvxCustomExportFilter&>(html) : xml;
    f.SetPivotSource(&p);
    f.SetShowDialog(false);
    f.SetFileName(file);
    // The pivot's exception must reach the caller and not be turned into a false result.
    EXPECT_THROW(f.PerformExport(), Exception);
    EXPECT_EQ(ReadAll(file), "previous contents");
  }
  // Just old.html and old.xml, one from each pass.
  EXPECT_EQ(dir.List().size(), 2u) << "no temporary file is left behind";
}

}  // namespace
