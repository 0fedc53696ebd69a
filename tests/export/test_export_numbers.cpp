// The number texts of every export with a text form, as people write
// them: at most 15 significant digits, in the export's own decimal
// separator. A value single precision would change (12419.77 would read
// 12419.76953125) is written in full, and 3 x 27181.44, which is
// 81544.31999999999 to the last digit of the double, as 81544.32. The
// texts are read with outside readers: xmllint for the XML schemas and
// the HTML tables, unzip for the OpenDocument content, LibreOffice for
// what a spreadsheet makes of the OpenDocument and dBASE files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "export/filters/pvxexportdbf.h"
#include "export/filters/pvxexporthtml.h"
#include "export/filters/pvxexportodf.h"
#include "export/filters/pvxexportxml.h"
#include "foundation/pvxformats.h"
#include "rtl/sysutils.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "support_exportcube.h"
#include "support_kittools.h"
#include "tests/pv_numbers.h"
#include "tests/pv_readers.h"
#include "tests/slice/support_slice.h"

using namespace exporttest;

namespace {

// The records: three amounts of 27181.44 in one region, the double
// 3 x 27181.44 in another, a value single precision changes, and a wide
// number whose double has noise in its 17th digit.
const double kTriple = 3 * 27181.44;
const std::vector<std::vector<Variant>> kRows = {
    {Variant("North"), Variant(27181.44)}, {Variant("North"), Variant(27181.44)},
    {Variant("North"), Variant(27181.44)}, {Variant("South"), Variant(12419.77)},
    {Variant("Triple"), Variant(kTriple)}, {Variant("Wide"), Variant(1234567890.12)},
};
// The amounts of the records, and the sums (the grand total, then North,
// South, Triple and Wide), as people write them.
const std::vector<std::string> kRecordTexts = {"27181.44", "27181.44", "27181.44",
                                               "12419.77", "81544.32", "1234567890.12"};
const std::vector<std::string> kSumTexts = {"1234743398.53", "81544.32", "12419.77", "81544.32", "1234567890.12"};

std::string WithComma(std::string S) {
  std::replace(S.begin(), S.end(), '.', ',');
  return S;
}
std::vector<std::string> WithComma(std::vector<std::string> AList) {
  for (std::string& s : AList) s = WithComma(s);
  return AList;
}

// The strings of the nodes an XPath expression selects, as xmllint reads
// the file.
std::vector<std::string> XPathStrings(const std::string& AFile, const std::string& APath, bool AHtml = false) {
  // The parser's warnings about older HTML stay out of the answers.
  auto query = [&](const std::string& AExpr, std::string& AOut) {
    return Run(std::string("{ xmllint") + (AHtml ? " --html" : "") + " --xpath \"" + AExpr + "\" '" + AFile +
                   "' 2>/dev/null; }",
               AOut);
  };
  std::string out;
  if (query("count(" + APath + ")", out) != 0) return {"xmllint failed: " + out};
  const int n = std::atoi(out.c_str());
  std::vector<std::string> texts;
  for (int i = 1; i <= n; ++i) {
    query("string((" + APath + ")[" + std::to_string(i) + "])", out);
    texts.push_back(std::string(TrimmedView(out)));
  }
  return texts;
}

// No number in the texts has more than 15 significant digits.
void ExpectAtMost15Digits(const std::vector<std::string>& ATexts, char ASeparator) {
  for (const std::string& t : ATexts) EXPECT_LE(pvtest::MostSignificantDigits(t, ASeparator), 15) << t;
}

class ExportNumbers : public ::testing::Test {
protected:
  void SetUp() override {
    FormatSettings() = TFormatSettings::Invariant();
    OpenTestCube(Cube, {{"Region", pvdt_String}, {"Amount", pvdt_Double}}, kRows);
    Slice.SetCube(&Cube);
    Slice.BeginUpdate();
    Slice.YAxisContainer()->AddDimension(Slice.SliceFields()->GetItemByName("Region"));
    auto* m = Slice.MeasuresContainer();
    m->AddMeasure(Slice.SliceFields()->GetItemByName("Amount"), "sum", "Sum", af_Sum);
    // No display format: the plain conversion, as a calculated measure has.
    TpvxFormat plain;
    m->GetMeasure(0)->SetDisplayFormat(&plain);
    m->SetContainer(Slice.XAxisContainer());
    Slice.EndUpdate();
  }
  void TearDown() override { FormatSettings() = Saved; }

  // Exports the cube's rows, or the slice with ASlice, to a file of the
  // folder; its path.
  template <class F>
  std::string Export(F& AFilter, const std::string& AName, bool ASlice) {
    if (ASlice)
      AFilter.SetSlice(&Slice);
    else
      AFilter.SetCube(&Cube);
    AFilter.SetShowDialog(false);
    AFilter.SetFileName(Dir.File(AName));
    EXPECT_TRUE(AFilter.PerformExport());
    return Dir.File(AName);
  }
  // The sums by region as the slice holds them: the doubles of the texts.
  void ExpectTheSlicesDoubles() {
    ASSERT_EQ(Slice.GetRowCount(), 5);
    TpvxMeasureCell north;
    Slice.GetMeasureCell(0, 1, north);
    EXPECT_EQ(north.Value.AsDouble(), kTriple) << "the sum is the double 81544.31999999999";
    EXPECT_NE(kTriple, 81544.32);
  }

  TFormatSettings Saved = FormatSettings();
  TpvxCube Cube;
  TpvxSlice Slice;
  TTempDir Dir;
};

}  // namespace

TEST_F(ExportNumbers, XmlSchemasWriteAtMost15Digits) {
  PV_SKIP_WITHOUT_READER(HaveTool("xmllint"), "xmllint");
  ExpectTheSlicesDoubles();
  // The decimal comma of the process does not reach the documents.
  FormatSettings().DecimalSeparator = ',';
  const struct {
    TpvxXMLFormat Format;
    bool Slice;
    const char* Path;
    const std::vector<std::string>* Want;
  } cases[] = {
      {xfRowset, false, "//*[local-name()='row']/@Amount", &kRecordTexts},
      {xfDataset, false, "//*[local-name()='FlatDS']/*[local-name()='Amount']", &kRecordTexts},
      {xfDataPacket, false, "//ROW/@Amount", &kRecordTexts},
      {xfXMLA, true, "//*[local-name()='Cell']/*[local-name()='Value']", &kSumTexts},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(XMLFormatStr[c.Format]);
    TpvxXMLExport xml(TpvxCustomExportFilter::TNoRegister{});
    xml.SetXMLFormat(c.Format);
    const std::string file = Export(xml, std::string(XMLFormatStr[c.Format]) + ".xml", c.Slice);
    std::string out;
    EXPECT_EQ(exporttest::Run("xmllint --noout '" + file + "'", out), 0) << out;
    const std::vector<std::string> texts = XPathStrings(file, c.Path);
    EXPECT_EQ(texts, *c.Want);
    ExpectAtMost15Digits(texts, '.');
  }
}

TEST_F(ExportNumbers, SpreadsheetHtmlWritesAtMost15DigitsWithItsComma) {
  PV_SKIP_WITHOUT_READER(HaveTool("xmllint"), "xmllint");
  ExpectTheSlicesDoubles();
  const char* data = "//td[@class='gs5' or @class='gs11']";
  for (bool slice : {false, true}) {
    SCOPED_TRACE(slice ? "slice" : "cube rows");
    TpvxHTMLExport html(TpvxCustomExportFilter::TNoRegister{});
    html.SetHTMLFormat(hfExcel);
    const std::string file = Export(html, slice ? "slice.html" : "rows.html", slice);
    const std::vector<std::string> cells = XPathStrings(file, data, true);
    ExpectAtMost15Digits(cells, ',');
    if (slice) {
      EXPECT_EQ(cells, WithComma(kSumTexts));
    } else {
      // Region and amount of each record.
      ASSERT_EQ(cells.size(), 2 * kRows.size());
      for (size_t r = 0; r < kRows.size(); ++r) EXPECT_EQ(cells[2 * r + 1], WithComma(kRecordTexts[r])) << r;
    }
    EXPECT_EQ(ReadAll(file).find("12419,7695"), std::string::npos);
  }
  // The plain table writes the cells' display texts: the measure has none,
  // so the plain conversion under the process's settings.
  FormatSettings().DecimalSeparator = ',';
  TpvxHTMLExport plain(TpvxCustomExportFilter::TNoRegister{});
  EXPECT_EQ(XPathStrings(Export(plain, "plain.html", true), data, true), WithComma(kSumTexts));
}

TEST_F(ExportNumbers, OpenDocumentValuesHaveAtMost15Digits) {
  PV_SKIP_WITHOUT_READER(HaveTool("unzip"), "unzip");
  ExpectTheSlicesDoubles();
  static const std::regex value("office:value=\"([^\"]*)\"");
  for (bool text : {false, true})
    for (bool slice : {false, true}) {
      SCOPED_TRACE(std::string(text ? "text document, " : "spreadsheet, ") + (slice ? "slice" : "cube rows"));
      std::string file;
      if (text) {
        TpvxODTExport odt(TpvxCustomExportFilter::TNoRegister{});
        file = Export(odt, slice ? "slice.odt" : "rows.odt", slice);
      } else {
        TpvxODSExport ods(TpvxCustomExportFilter::TNoRegister{});
        file = Export(ods, slice ? "slice.ods" : "rows.ods", slice);
      }
      std::string content;
      ASSERT_EQ(kittest::RunTool("unzip -p '" + file + "' content.xml", content, false), 0);
      std::vector<std::string> values;
      for (auto it = std::sregex_iterator(content.begin(), content.end(), value); it != std::sregex_iterator(); ++it)
        values.push_back((*it)[1]);
      ExpectAtMost15Digits(values, '.');
      EXPECT_EQ(values, slice ? kSumTexts : kRecordTexts);
    }

  // LibreOffice reads the values as those decimals: its own workbook of
  // the spreadsheet holds 81544.32, not the double one digit below it.
  PV_SKIP_WITHOUT_READER(HaveTool("soffice"), "LibreOffice");
  const TXlsx x = ToXlsx(Dir.File("rows.ods"), Dir.Path() + "/lo");
  ASSERT_FALSE(x.Sheet.empty());
  static const std::regex v("<c r=\"B([0-9]+)\"[^>]*><v>([^<]*)</v>");
  std::vector<double> read;
  for (auto it = std::sregex_iterator(x.Sheet.begin(), x.Sheet.end(), v); it != std::sregex_iterator(); ++it)
    if ((*it)[1] != "1") read.push_back(std::stod((*it)[2]));  // row 1: the column's caption
  const std::vector<double> want = {27181.44, 27181.44, 27181.44, 12419.77, 81544.32, 1234567890.12};
  EXPECT_EQ(read, want);
}

TEST_F(ExportNumbers, DbaseNumbersHaveAtMost15Digits) {
  ExpectTheSlicesDoubles();
  TpvxDBFExport dbf(TpvxCustomExportFilter::TNoRegister{});
  const std::string file = Export(dbf, "rows.dbf", false);
  const std::string b = ReadAll(file);
  const size_t first = 32 * 3 + 1, size = 1 + 254 + 18;
  ASSERT_EQ(b.size(), first + size * kRows.size() + 1);
  // 18 places with 8 decimals, fewer when the number is wider: every digit
  // of the double would write 1234567890.1199999.
  const std::vector<std::string> want = {"    27181.44000000", "    27181.44000000", "    27181.44000000",
                                         "    12419.77000000", "    81544.32000000", "1234567890.1200000"};
  for (size_t r = 0; r < kRows.size(); ++r) EXPECT_EQ(b.substr(first + r * size + 1 + 254, 18), want[r]) << r;

  PV_SKIP_WITHOUT_READER(HaveTool("soffice"), "LibreOffice");
  std::string log;
  const auto rows = CalcRows(file, "dBase:UTF8", &log);
  ASSERT_EQ(rows.size(), kRows.size() + 1) << log;
  const std::vector<double> values = {27181.44, 27181.44, 27181.44, 12419.77, 81544.32, 1234567890.12};
  for (size_t r = 0; r < kRows.size(); ++r) {
    ASSERT_GE(rows[r + 1].size(), 2u);
    EXPECT_EQ(std::stod(rows[r + 1][1]), values[r]) << rows[r + 1][1];
  }
}

// Every kind of double in a dBASE number field is the decimal people
// write: the value at 15 significant digits, rounded half up to 8
// decimals, or fewer when the field is too narrow; as Python's decimal
// arithmetic writes the same value.
TEST(ExportNumbersDbase, FieldsAreTheDecimalRoundingOfEachValue) {
  const std::string python = kittest::PythonWith("decimal");
  PV_SKIP_WITHOUT_READER(!python.empty(), "python3");
  std::vector<double> values = {0.000000005,
                                -0.000000005,
                                0.1 + 0.2,
                                999999999.999999999,
                                99999999.999999999,
                                123456789012.125,
                                1234567890123456.7,
                                987654321098765432.0,
                                1e18,
                                -1e-10,
                                2.675,
                                1.0 / 3.0,
                                -2.0 / 3.0,
                                1e15 - 0.1,
                                5e-324};
  uint64_t seed = 7;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 11;
  };
  double sum = 0;
  for (int i = 0; i < 600; ++i) {
    const double amount = static_cast<double>(next() % 1000000000000ULL) / 100.0;
    sum += amount / 1000;
    values.push_back(amount);
    values.push_back(-amount / 7);
    values.push_back(sum);
    // Any magnitude from 1e-12 to 1e19.
    const double mantissa = static_cast<double>(next()) / 9007199254740992.0;
    values.push_back(mantissa * std::pow(10.0, static_cast<int>(next() % 32) - 12));
  }
  std::vector<std::vector<Variant>> rows;
  for (double v : values) rows.push_back({Variant(v)});
  TpvxCube cube;
  FillCube(cube, {{"V", pvdt_Double, ""}}, rows);
  TpvxDBFExport dbf(TpvxCustomExportFilter::TNoRegister{});
  const std::string b = ExportCubeBytes(dbf, &cube);
  const size_t first = 32 * 2 + 1, size = 1 + 18;
  ASSERT_EQ(b.size(), first + size * values.size() + 1);

  TTempDir dir;
  std::string list;
  for (double v : values) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g\n", v);
    list += buf;
  }
  WriteAll(dir.File("values.txt"), list);
  WriteAll(dir.File("fixed.py"),
           "import sys\n"
           "from decimal import Decimal, ROUND_HALF_UP\n"
           "for line in open(sys.argv[1]):\n"
           "    d = Decimal('%.15g' % float(line))\n"
           "    out = '*' * 18\n"
           "    for places in range(8, -1, -1):\n"
           "        q = d.quantize(Decimal(1).scaleb(-places), rounding=ROUND_HALF_UP)\n"
           "        t = format(abs(q) if q == 0 else q, 'f')\n"
           "        if len(t) <= 18:\n"
           "            out = t.rjust(18)\n"
           "            break\n"
           "    print(out)\n");
  std::string want;
  ASSERT_EQ(kittest::RunTool(python + " '" + dir.File("fixed.py") + "' '" + dir.File("values.txt") + "'", want, false),
            0)
      << want;
  std::istringstream lines(want);
  std::string line;
  size_t r = 0;
  for (; r < values.size() && std::getline(lines, line); ++r) {
    const std::string got = b.substr(first + r * size + 1, 18);
    EXPECT_EQ(got, line) << r;
    EXPECT_LE(pvtest::MostSignificantDigits(got), 15) << got;
    if (HasFailure()) return;
  }
  EXPECT_EQ(r, values.size()) << "Python wrote a line per value";
}
