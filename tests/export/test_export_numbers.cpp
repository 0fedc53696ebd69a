// The number texts of every export with a text form. Where a reader
// parses the text back as a number (the XML schemas' values, OpenDocument
// office:value, dBASE number fields) it is the shortest text that reads
// back as the same double: 3 x 27181.44, which is 81544.31999999999 to the
// last digit of the double, is written so, and 1234567890123456 in full.
// Texts meant for people (the HTML tables, with the spreadsheet HTML's
// decimal comma) keep at most 15 significant digits: 81544.32. Nothing
// goes through single precision (12419.77 would read 12419.76953125). The
// texts are judged by outside readers: Python's float over what xmllint
// and unzip take from the files, LibreOffice's reading of the OpenDocument
// and dBASE files saved again as a workbook whose doubles olefile and the
// BIFF reader take out, and the same for the workbooks the program writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "biff8_reader.h"
#include "export/filters/pvxexportbiff.h"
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
// The same as a reader takes them back: the doubles themselves.
const std::vector<std::string> kRecordValues = {"27181.44", "27181.44",          "27181.44",
                                                "12419.77", "81544.31999999999", "1234567890.12"};
const std::vector<std::string> kSumValues = {"1234743398.53", "81544.31999999999", "12419.77", "81544.31999999999",
                                             "1234567890.12"};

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

// The doubles Python's float makes of the texts; empty when Python fails.
std::vector<double> PythonFloats(const std::vector<std::string>& ATexts) {
  TTempDir dir;
  std::string list;
  for (const std::string& t : ATexts) list += t + "\n";
  WriteAll(dir.File("texts.txt"), list);
  // The bits of each double, so nothing is parsed twice on the way back.
  WriteAll(dir.File("bits.py"),
           "import struct, sys\n"
           "for line in open(sys.argv[1]).read().splitlines():\n"
           "    print(struct.unpack('<Q', struct.pack('<d', float(line)))[0])\n");
  std::string out;
  if (kittest::RunTool("/usr/bin/python3 '" + dir.File("bits.py") + "' '" + dir.File("texts.txt") + "'", out, false) !=
      0)
    return {};
  std::vector<double> values;
  std::istringstream in(out);
  uint64_t bits = 0;
  while (in >> bits) values.push_back(std::bit_cast<double>(bits));
  return values;
}

// The number cells of a workbook file in sheet, row and column order, as
// olefile takes out its workbook stream and the BIFF reader its cells.
std::vector<double> XlsNumbers(const std::string& AFile) {
  TTempDir dir;
  std::string out;
  if (kittest::RunTool(
          "/usr/bin/python3 -c \"import olefile,sys; "
          "open(sys.argv[2],'wb').write(olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read())\" '" +
              AFile + "' '" + dir.File("wb.bin") + "'",
          out) != 0)
    return {};
  const std::string wb = ReadAll(dir.File("wb.bin"));
  const biffread::Book book = biffread::Read(std::vector<uint8_t>(wb.begin(), wb.end()));
  std::vector<double> values;
  for (const biffread::Sheet& s : book.sheets)
    for (const auto& [at, cell] : s.cells)
      if (cell.kind == biffread::Cell::Number) values.push_back(cell.number);
  return values;
}

// LibreOffice Calc's reading of files (with the import filter AFilter, ""
// to let it choose), saved again as Excel 97 workbooks into AOut.
bool CalcToXls(const std::vector<std::string>& AFiles, const std::string& AFilter, const std::string& AOut,
               std::string& ALog) {
  TTempDir work;
  std::string cmd = "cd '" + work.Path() + "' && HOME='" + work.Path() +
                    "' timeout 300 soffice -env:UserInstallation=file://" + work.File("profile") + " --headless";
  if (!AFilter.empty()) cmd += " --infilter='" + AFilter + "'";
  cmd += " --convert-to xls --outdir '" + AOut + "'";
  for (const std::string& f : AFiles) cmd += " '" + f + "'";
  return kittest::RunTool(cmd, ALog) == 0;
}

// Compares doubles bit for bit (EXPECT_EQ would let -0 pass for 0).
void ExpectSameDoubles(const std::vector<double>& AGot, const std::vector<double>& AWant, const std::string& AWhat) {
  ASSERT_EQ(AGot.size(), AWant.size()) << AWhat;
  for (size_t i = 0; i < AGot.size(); ++i)
    EXPECT_EQ(std::bit_cast<uint64_t>(AGot[i]), std::bit_cast<uint64_t>(AWant[i]))
        << AWhat << " #" << i << ": read " << std::hexfloat << AGot[i] << ", the value is " << AWant[i]
        << std::defaultfloat;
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

TEST_F(ExportNumbers, XmlSchemasWriteTheDoubles) {
  PV_SKIP_WITHOUT_READER(HaveTool("xmllint"), "xmllint");
  PV_SKIP_WITHOUT_READER(!kittest::PythonWith("struct").empty(), "python3");
  ExpectTheSlicesDoubles();
  // The decimal comma of the process does not reach the documents.
  FormatSettings().DecimalSeparator = ',';
  std::vector<double> records, sums;
  for (const auto& row : kRows) records.push_back(row[1].AsDouble());
  for (int32_t r = 0; r < Slice.GetRowCount(); ++r) {
    TpvxMeasureCell cell;
    Slice.GetMeasureCell(0, r, cell);
    sums.push_back(cell.Value.AsDouble());
  }
  const struct {
    TpvxXMLFormat Format;
    bool Slice;
    const char* Path;
  } cases[] = {
      {xfRowset, false, "//*[local-name()='row']/@Amount"},
      {xfDataset, false, "//*[local-name()='FlatDS']/*[local-name()='Amount']"},
      {xfDataPacket, false, "//ROW/@Amount"},
      {xfXMLA, true, "//*[local-name()='Cell']/*[local-name()='Value']"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(XMLFormatStr[c.Format]);
    TpvxXMLExport xml(TpvxCustomExportFilter::TNoRegister{});
    xml.SetXMLFormat(c.Format);
    const std::string file = Export(xml, std::string(XMLFormatStr[c.Format]) + ".xml", c.Slice);
    std::string out;
    EXPECT_EQ(exporttest::Run("xmllint --noout '" + file + "'", out), 0) << out;
    const std::vector<std::string> texts = XPathStrings(file, c.Path);
    EXPECT_EQ(texts, c.Slice ? kSumValues : kRecordValues);
    ExpectSameDoubles(PythonFloats(texts), c.Slice ? sums : records, "Python's float");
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

TEST_F(ExportNumbers, OpenDocumentValuesAreTheDoubles) {
  PV_SKIP_WITHOUT_READER(HaveTool("unzip"), "unzip");
  PV_SKIP_WITHOUT_READER(!kittest::PythonWith("struct").empty(), "python3");
  ExpectTheSlicesDoubles();
  std::vector<double> records;
  for (const auto& row : kRows) records.push_back(row[1].AsDouble());
  static const std::regex value("office:value=\"([^\"]*)\"");
  static const std::regex shown("<text:p[^>]*>([^<]*)</text:p></table:table-cell>");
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
      EXPECT_EQ(values, slice ? kSumValues : kRecordValues);
      if (!slice) ExpectSameDoubles(PythonFloats(values), records, "Python's float");
      // The text shown in the cell stays as people write it.
      std::vector<std::string> texts;
      for (auto it = std::sregex_iterator(content.begin(), content.end(), shown); it != std::sregex_iterator(); ++it)
        if (std::regex_match((*it)[1].str(), std::regex("[0-9.]+"))) texts.push_back((*it)[1]);
      EXPECT_EQ(texts, slice ? kSumTexts : kRecordTexts);
    }

  // LibreOffice reads the values as the doubles: its own workbook of the
  // spreadsheet holds 81544.31999999999, not 81544.32.
  PV_SKIP_WITHOUT_READER(HaveTool("soffice"), "LibreOffice");
  PV_SKIP_WITHOUT_READER(!kittest::PythonWith("olefile").empty(), "python3-olefile");
  std::string log;
  ASSERT_TRUE(CalcToXls({Dir.File("rows.ods")}, "", Dir.File("lo"), log)) << log;
  ExpectSameDoubles(XlsNumbers(Dir.File("lo/rows.xls")), records, "LibreOffice");
}

TEST_F(ExportNumbers, DbaseNumbersAreTheDoubles) {
  ExpectTheSlicesDoubles();
  TpvxDBFExport dbf(TpvxCustomExportFilter::TNoRegister{});
  const std::string file = Export(dbf, "rows.dbf", false);
  const std::string b = ReadAll(file);
  // 81544.31999999999 needs 11 decimals and 1234567890.12 ten places: the
  // field is 22 wide instead of 18, every value with 11 decimals.
  EXPECT_EQ(static_cast<uint8_t>(b[64 + 16]), 22);
  EXPECT_EQ(static_cast<uint8_t>(b[64 + 17]), 11);
  const size_t first = 32 * 3 + 1, size = 1 + 254 + 22;
  ASSERT_EQ(b.size(), first + size * kRows.size() + 1);
  const std::vector<std::string> want = {"     27181.44000000000", "     27181.44000000000", "     27181.44000000000",
                                         "     12419.77000000000", "     81544.31999999999", "1234567890.12000000000"};
  for (size_t r = 0; r < kRows.size(); ++r) EXPECT_EQ(b.substr(first + r * size + 1 + 254, 22), want[r]) << r;

  PV_SKIP_WITHOUT_READER(HaveTool("soffice"), "LibreOffice");
  PV_SKIP_WITHOUT_READER(!kittest::PythonWith("olefile").empty(), "python3-olefile");
  std::string log;
  ASSERT_TRUE(CalcToXls({file}, "dBase:UTF8", Dir.File("lo"), log)) << log;
  std::vector<double> records;
  for (const auto& row : kRows) records.push_back(row[1].AsDouble());
  ExpectSameDoubles(XlsNumbers(Dir.File("lo/rows.xls")), records, "LibreOffice");
}

// Values whose 15-digit texts are other numbers, and small and negative
// ones, through every export of cube rows and of a pivot table, each read
// back by an outside reader as the very double the records hold.
TEST(ExportNumbersTable, EveryExportReadsBackTheSameDoubles) {
  PV_SKIP_WITHOUT_READER(HaveTool("xmllint"), "xmllint");
  PV_SKIP_WITHOUT_READER(HaveTool("unzip"), "unzip");
  PV_SKIP_WITHOUT_READER(HaveTool("soffice"), "LibreOffice");
  PV_SKIP_WITHOUT_READER(!kittest::PythonWith("olefile").empty(), "python3-olefile");
  const std::vector<double> values = {
      12419.77, 1234567890123456.0, 9007199254740992.0, 12345678901234.56, 99999999999999.98, 1e-7,
      -0.1,     0.30000000000000004};
  std::vector<std::vector<Variant>> rows;
  for (size_t i = 0; i < values.size(); ++i) rows.push_back({Variant("R" + std::to_string(i + 1)), Variant(values[i])});
  TpvxCube cube;
  OpenTestCube(cube, {{"Region", pvdt_String}, {"Amount", pvdt_Double}}, rows);
  TpvxSlice slice;
  slice.SetCube(&cube);
  slice.BeginUpdate();
  slice.YAxisContainer()->AddDimension(slice.SliceFields()->GetItemByName("Region"));
  slice.MeasuresContainer()->AddMeasure(slice.SliceFields()->GetItemByName("Amount"), "sum", "Sum", af_Sum);
  slice.MeasuresContainer()->SetContainer(slice.XAxisContainer());
  slice.EndUpdate();
  // The pivot's cells: the grand total, then each region's one record.
  ASSERT_EQ(slice.GetRowCount(), static_cast<int32_t>(values.size()) + 1);
  std::vector<double> cells;
  for (int32_t r = 0; r < slice.GetRowCount(); ++r) {
    TpvxMeasureCell cell;
    slice.GetMeasureCell(0, r, cell);
    cells.push_back(cell.Value.AsDouble());
  }
  ExpectSameDoubles(std::vector<double>(cells.begin() + 1, cells.end()), values, "the slice's cells");

  TTempDir dir;
  auto save = [&](TpvxCustomExportFilter& AFilter, const std::string& AName, bool APivot) {
    if (APivot)
      AFilter.SetSlice(&slice);
    else
      AFilter.SetCube(&cube);
    AFilter.SetShowDialog(false);
    AFilter.SetFileName(dir.File(AName));
    EXPECT_TRUE(AFilter.PerformExport()) << AName;
    return dir.File(AName);
  };
  auto odfValues = [](const std::string& AFile) {
    std::string content;
    kittest::RunTool("unzip -p '" + AFile + "' content.xml", content, false);
    static const std::regex value("office:value=\"([^\"]*)\"");
    std::vector<std::string> texts;
    for (auto it = std::sregex_iterator(content.begin(), content.end(), value); it != std::sregex_iterator(); ++it)
      texts.push_back((*it)[1]);
    return texts;
  };
  for (bool pivot : {false, true}) {
    SCOPED_TRACE(pivot ? "pivot" : "cube rows");
    const std::vector<double>& want = pivot ? cells : values;
    const std::string tag = pivot ? "pivot" : "rows";
    TpvxBIFFExport xls(TpvxCustomExportFilter::TNoRegister{});
    ExpectSameDoubles(XlsNumbers(save(xls, tag + ".xls", pivot)), want, "the xls, olefile and the BIFF reader");
    TpvxODSExport ods(TpvxCustomExportFilter::TNoRegister{});
    ExpectSameDoubles(PythonFloats(odfValues(save(ods, tag + ".ods", pivot))), want, "the ods, Python's float");
    TpvxODTExport odt(TpvxCustomExportFilter::TNoRegister{});
    ExpectSameDoubles(PythonFloats(odfValues(save(odt, tag + ".odt", pivot))), want, "the odt, Python's float");
    const struct {
      TpvxXMLFormat Format;
      const char* Path;
    } schemas[] = {
        {xfRowset, "//*[local-name()='row']/@Amount"},
        {xfDataset, "//*[local-name()='FlatDS']/*[local-name()='Amount']"},
        {xfDataPacket, "//ROW/@Amount"},
        {xfXMLA, "//*[local-name()='Cell']/*[local-name()='Value']"},
    };
    for (const auto& c : schemas) {
      if ((c.Format == xfXMLA) != pivot) continue;  // the flat schemas hold rows, the analysis one a pivot
      TpvxXMLExport xml(TpvxCustomExportFilter::TNoRegister{});
      xml.SetXMLFormat(c.Format);
      const std::string file = save(xml, tag + XMLFormatStr[c.Format] + ".xml", pivot);
      ExpectSameDoubles(PythonFloats(XPathStrings(file, c.Path)), want,
                        std::string(XMLFormatStr[c.Format]) + ", xmllint and Python's float");
    }
  }
  TpvxDBFExport dbf(TpvxCustomExportFilter::TNoRegister{});
  const std::string dbfFile = save(dbf, "rows.dbf", false);
  const std::string bytes = ReadAll(dbfFile);
  EXPECT_EQ(bytes.find('*', 32 * 3 + 1), std::string::npos) << "an overflow mark";

  std::string log;
  ASSERT_TRUE(CalcToXls({dir.File("rows.ods"), dir.File("pivot.ods")}, "", dir.File("lo"), log)) << log;
  ExpectSameDoubles(XlsNumbers(dir.File("lo/rows.xls")), values, "the ods, LibreOffice");
  ExpectSameDoubles(XlsNumbers(dir.File("lo/pivot.xls")), cells, "the pivot's ods, LibreOffice");
  ASSERT_TRUE(CalcToXls({dbfFile}, "dBase:UTF8", dir.File("lodbf"), log)) << log;
  ExpectSameDoubles(XlsNumbers(dir.File("lodbf/rows.xls")), values, "the dBASE file, LibreOffice");
}

// A value no number field can hold stops the export with a message that
// names the field and the value, before a byte is written: the old file
// stays as it was and nothing else is left beside it.
TEST(ExportNumbersDbase, AValueNoFieldHoldsIsRefused) {
  const struct {
    double Value;
    const char* Text;
  } cases[] = {
      {1e300, "1E300"},
      {-1e253, "-1E253"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {std::nan(""), "Nan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TpvxCube cube;
    FillCube(cube, {{"Label", pvdt_String, ""}, {"Amount", pvdt_Double, ""}},
             {{Variant("a"), Variant(1.5)}, {Variant("b"), Variant(c.Value)}});
    TTempDir dir;
    WriteAll(dir.File("old.dbf"), "the old file");
    TpvxDBFExport dbf(TpvxCustomExportFilter::TNoRegister{});
    dbf.SetCube(&cube);
    dbf.SetShowDialog(false);
    dbf.SetFileName(dir.File("old.dbf"));
    std::string message;
    try {
      dbf.PerformExport();
    } catch (const Exception& e) {
      message = e.Message();
    }
    EXPECT_NE(message.find("Amount"), std::string::npos) << message;
    EXPECT_NE(message.find(c.Text), std::string::npos) << message;
    EXPECT_EQ(ReadAll(dir.File("old.dbf")), "the old file");
    EXPECT_EQ(dir.List(), std::vector<std::string>{"old.dbf"});
  }
  // The widest values that fit: 254 characters, the digits before the
  // type's 8 decimals; the decimals that do not fit are rounded.
  const struct {
    double Value;
    std::string Field;
  } widest[] = {
      {-1e252, "-1" + std::string(252, '0')},
      {1e-252, "0." + std::string(251, '0') + "1"},
      {1e244, "1" + std::string(244, '0') + ".00000000"},
      {-1e246, "-1" + std::string(246, '0') + ".00000"},
      {5e-324, "0." + std::string(252, '0')},
      {-1e-252, " 0." + std::string(251, '0')},
      {-6e-252, "-0." + std::string(250, '0') + "1"},
  };
  for (const auto& w : widest) {
    TpvxCube cube;
    FillCube(cube, {{"Amount", pvdt_Double, ""}}, {{Variant(w.Value)}});
    TpvxDBFExport dbf(TpvxCustomExportFilter::TNoRegister{});
    const std::string b = ExportCubeBytes(dbf, &cube);
    ASSERT_EQ(b.size(), 32u * 2 + 1 + 1 + 254 + 1) << w.Value;
    EXPECT_EQ(b.substr(32 * 2 + 2, 254), w.Field) << w.Value;
  }
}

// A value below its field's resolution is written rounded to the field's
// decimals, which stop where the widest field has no more room (5e-324
// needs 324 of them); only a value whose whole part fits no field, or no
// finite number, stops the export, and the refusal names that value, not a
// smaller one of the column that would have fitted beside another.
// LibreOffice reads the numbers of every file written.
TEST(ExportNumbersDbase, ATinyValueIsRoundedAndOnlyAHugeOneRefused) {
  const std::string zeros252(252, '0');
  const struct {
    std::vector<double> Values;
    const char* Refused;             // the value the refusal names; nil when written
    int Decimals;                    // the field's
    std::vector<std::string> Texts;  // each record's field without the blanks before it
    std::vector<double> Read;        // what a reader reads back
  } cases[] = {
      {{1.5, 5e-324}, nullptr, 252, {"1.5" + zeros252.substr(1), "0." + zeros252}, {1.5, 0}},
      {{1.5, 1e-9}, nullptr, 9, {"1.500000000", "0.000000001"}, {1.5, 1e-9}},
      {{1.5, 1e300}, "1E300", 0, {}, {}},
      {{1e250, -1e-10, 0.125}, nullptr, 2, {"1" + std::string(250, '0') + ".00", "0.00", "0.13"}, {1e250, 0, 0.13}},
      {{-1e-60, 1e300}, "1E300", 0, {}, {}},
      {{2.5, -std::numeric_limits<double>::infinity()}, "-Inf", 0, {}, {}},
  };
  TTempDir dir;
  std::vector<std::string> written;
  std::vector<double> read;
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("case " + std::to_string(k));
    std::vector<std::vector<Variant>> rows;
    for (double v : c.Values) rows.push_back({Variant(v)});
    TpvxCube cube;
    FillCube(cube, {{"Amount", pvdt_Double, ""}}, rows);
    const std::string file = dir.File("t" + std::to_string(k++) + ".dbf");
    TpvxDBFExport dbf(TpvxCustomExportFilter::TNoRegister{});
    dbf.SetCube(&cube);
    dbf.SetShowDialog(false);
    dbf.SetFileName(file);
    std::string message;
    try {
      dbf.PerformExport();
    } catch (const Exception& e) {
      message = e.Message();
    }
    if (c.Refused) {
      EXPECT_NE(message.find(std::string("The value ") + c.Refused + " of the field Amount"), std::string::npos)
          << message;
      EXPECT_EQ(message.find("E-60"), std::string::npos) << message;
      const std::vector<std::string> listed = dir.List();
      EXPECT_EQ(std::count(listed.begin(), listed.end(), file.substr(file.rfind('/') + 1)), 0) << "nothing written";
      continue;
    }
    ASSERT_EQ(message, "");
    const std::string b = ReadAll(file);
    const size_t width = static_cast<uint8_t>(b[32 + 16]);
    EXPECT_EQ(static_cast<int>(static_cast<uint8_t>(b[32 + 17])), c.Decimals);
    ASSERT_EQ(b.size(), 32u * 2 + 1 + (1 + width) * c.Values.size() + 1);
    for (size_t r = 0; r < c.Values.size(); ++r) {
      const std::string field = b.substr(32 * 2 + 1 + r * (1 + width) + 1, width);
      EXPECT_EQ(field.substr(field.find_first_not_of(' ')), c.Texts[r]) << r;
    }
    written.push_back(file);
    read.insert(read.end(), c.Read.begin(), c.Read.end());
  }
  PV_SKIP_WITHOUT_READER(HaveTool("soffice"), "LibreOffice");
  PV_SKIP_WITHOUT_READER(!kittest::PythonWith("olefile").empty(), "python3-olefile");
  std::string log;
  ASSERT_TRUE(CalcToXls(written, "dBase:UTF8", dir.File("lo"), log)) << log;
  std::vector<double> got;
  for (const std::string& f : written) {
    const std::string name = f.substr(f.rfind('/') + 1);
    const std::vector<double> n = XlsNumbers(dir.File("lo/" + name.substr(0, name.size() - 4) + ".xls"));
    got.insert(got.end(), n.begin(), n.end());
  }
  ExpectSameDoubles(got, read, "LibreOffice");
}

// Every kind of double in a dBASE number field is the shortest decimal
// that reads back as that double, as Python's repr gives it, with as many
// decimals as the field's widest value needs (at least 8) and the field
// as wide as its widest value (at least 18); as Python's decimal
// arithmetic lays out the same values.
TEST(ExportNumbersDbase, FieldsHoldTheShortestDecimalOfEachValue) {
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
                                -0.0};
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
  ASSERT_GT(b.size(), 64u);
  const size_t width = static_cast<uint8_t>(b[32 + 16]), decimals = static_cast<uint8_t>(b[32 + 17]);
  const size_t first = 32 * 2 + 1, size = 1 + width;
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
           "from decimal import Decimal\n"
           "texts = []\n"
           "for line in open(sys.argv[1]):\n"
           "    t = format(abs(Decimal(repr(float(line)))) if float(line) == 0 else Decimal(repr(float(line))), 'f')\n"
           "    texts.append(t)\n"
           "places = max(len(t.partition('.')[0]) for t in texts)\n"
           "decimals = max([8] + [len(t.partition('.')[2]) for t in texts])\n"
           "width = max(18, places + 1 + decimals)\n"
           "print(width, decimals)\n"
           "for t in texts:\n"
           "    i, _, f = t.partition('.')\n"
           "    print((i + '.' + f.ljust(decimals, '0')).rjust(width))\n");
  std::string want;
  ASSERT_EQ(kittest::RunTool(python + " '" + dir.File("fixed.py") + "' '" + dir.File("values.txt") + "'", want, false),
            0)
      << want;
  std::istringstream lines(want);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, std::to_string(width) + " " + std::to_string(decimals));
  size_t r = 0;
  for (; r < values.size() && std::getline(lines, line); ++r) {
    const std::string got = b.substr(first + r * size + 1, width);
    EXPECT_EQ(got, line) << r;
    if (HasFailure()) return;
  }
  EXPECT_EQ(r, values.size()) << "Python wrote a line per value";
}
