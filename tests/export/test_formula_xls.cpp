// Workbooks with formula cells, recalculated by LibreOffice: every formula
// must come out of the CSV conversion with the value a spreadsheet gives it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "export/biff8/biff_file.h"
#include "export/biff8/biff_formula.h"
#include "support_kittools.h"
#include "tests/pv_readers.h"

namespace {

// The first field of every CSV line (the formulas sit in column A; no
// expected value holds a comma or a quote).
std::vector<std::string> FirstColumn(const std::string& Csv) {
  std::vector<std::string> r;
  std::istringstream in(Csv);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string f = line.substr(0, line.find(','));
    if (f.size() >= 2 && f.front() == '"' && f.back() == '"') f = f.substr(1, f.size() - 2);
    r.push_back(f);
  }
  return r;
}

}  // namespace

TEST(FormulaXls, LibreOfficeRecalculatesFormulaCells) {
  PV_SKIP_WITHOUT_READER(kittest::HaveTool("soffice"), "LibreOffice");
  TBiffWorkbook wb;
  TBiffSheet* calc = wb.NewSheet("Calc");
  TBiffSheet* data = wb.NewSheet("Data");
  TBiffSheet* spaced = wb.NewSheet("My Sheet");
  const char* names[] = {"one", "two", "three", "four", "f\xC3\xBCnf"};
  for (int i = 0; i < 5; ++i) {
    data->AddNumber(i, 0, 15, i + 1);
    data->AddText(i, 1, 15, names[i]);
  }
  spaced->AddNumber(0, 0, 15, 40);
  spaced->AddNumber(1, 0, 15, 2);

  // Column B of the formula sheet holds numbers that same-sheet references read.
  calc->AddNumber(0, 1, 15, 10);
  calc->AddNumber(1, 1, 15, 20);
  calc->AddNumber(2, 1, 15, 30);

  const std::pair<const char*, const char*> cases[] = {
      {"1+2*3", "7"},
      {"(1+2)*3", "9"},
      {"B1*2+B2", "40"},
      {"$B$1+B$2+$B3", "60"},
      {"SUM(B1:B3)", "60"},
      {"SUM(B1:B3,7,B1)", "77"},
      {"Data!A1+Data!A2", "3"},
      {"SUM(Data!A1:A5)", "15"},
      {"'My Sheet'!A1/'My Sheet'!A2", "20"},
      {"IF(Data!A3>2,\"big\",\"small\")", "big"},
      {"IF(Data!A1>2,\"big\",\"small\")", "small"},
      {"VLOOKUP(3,Data!A1:B5,2,FALSE)", "three"},
      {"VLOOKUP(5,Data!A1:B5,2)", "f\xC3\xBCnf"},
      {"HLOOKUP(20,B1:B3,1,FALSE)", "#N/A"},
      {"INDEX(Data!A1:A5,4)", "4"},
      {"MATCH(4,Data!A1:A5,0)", "4"},
      {"\"\xC3\x9C"
       "ber \xE2\x82\xAC \"&\"\xE6\x97\xA5\xE6\x9C\xAC\"",
       "\xC3\x9C"
       "ber \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC"},
      {"LEN(\"Gr\xC3\xBC\xC3\x9F"
       "e\")",
       "5"},
      {"UPPER(\"abc\")&LOWER(\"DEF\")", "ABCdef"},
      {"MID(\"hello\",2,3)", "ell"},
      {"CONCATENATE(\"a\",\"b\",\"c\")", "abc"},
      {"-2^2", "4"},
      {"50%", "0.5"},
      {"10-4-3", "3"},
      {"2.5*4", "10"},
      {"70000+1", "70001"},
      {"ROUND(2.5,0)", "3"},
      {"ABS(-7)", "7"},
      {"AVERAGE(Data!A1:A5)", "3"},
      {"MAX(Data!A1:A5)-MIN(Data!A1:A5)", "4"},
      {"COUNTIF(Data!A1:A5,\">2\")", "3"},
      {"SUMIF(Data!A1:A5,\">2\")", "12"},
      {"COUNT(Data!A1:B5)", "5"},
      {"SUM(Data!A1:A5 Data!A3:B3)", "3"},
      // Logical results in a General cell come out of the CSV filter as 1 and 0.
      {"1<2", "1"},
      {"AND(TRUE,FALSE)", "0"},
      {"NOT(1=2)", "1"},
      {"\"a\"<>\"b\"", "1"},
      // Groupings that readers would re-read differently without parentheses.
      {"2^3^2", "512"},
      {"\"x\"&1=1", "x1"},
      {"1=1&\"\"", "1"},
      {"1&2=12", "10"},
      {"MOD(17,5)", "2"},
      {"IF(Data!A1=1,,5)", "0"},
      {"CHOOSE(2,\"x\",\"y\",\"z\")", "y"},
      {"ROWS(Data!A1:B5)*COLUMNS(Data!A1:B5)", "10"},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    ASSERT_NO_THROW(BiffAddFormula(calc, row, 0, 15, c.first));
    ++row;
  }

  kittest::TempDir tmp;
  const std::string xls = tmp.File("formulas.xls");
  BiffSaveWorkbookToFile(wb, xls, TBiffSummaryInfo{});
  std::string log;
  auto sheets = kittest::SofficeCsvSheets(xls, tmp.Path(), log);
  ASSERT_EQ(sheets.count("Calc"), 1u) << log;
  std::vector<std::string> got = FirstColumn(sheets["Calc"]);
  ASSERT_GE(got.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got[i], cases[i].second) << cases[i].first;
}
