// A count is a number of records, whatever the field it counts: Count and
// Count of unique values show with their measure's format where that is a
// plain number (a number format without a currency conversion), else
// with the cube's integer format; Sum and Min keep the field's format.
// One table of functions by field types, judged by the records on the
// cell texts, the copy, and the workbook and the spreadsheet as
// LibreOffice shows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "export/filters/pvxexportbiff.h"
#include "export/filters/pvxexportodf.h"
#include "rtl/sysutils.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "support_exportcube.h"
#include "support_kittools.h"
#include "tests/pv_readers.h"
#include "tests/slice/support_slice.h"

using namespace exporttest;

namespace {

// The fields, one of each type, and the texts their values show with.
struct TField {
  const char* Name;
  TpvxDataType Type;
};
const TField kFields[] = {{"Day", pvdt_Date},       {"Stamp", pvdt_DateTime}, {"Flag", pvdt_Boolean},
                          {"Price", pvdt_Currency}, {"Ratio", pvdt_Double},   {"Qty", pvdt_Integer}};
constexpr size_t kFieldCount = std::size(kFields);

// Four records; each field holds three distinct values.
std::vector<std::vector<Variant>> Records() {
  const double days[] = {45306, 45306, 45107, 45351};  // 2024-01-15 twice, 2023-06-30, 2024-02-29
  const double stamps[] = {45306.4375, 45306.4375, 45107.3333, 45351.75};
  const bool flags[] = {true, true, false, true};
  const double prices[] = {1.5, 2.25, 1.5, 4.0};
  const double ratios[] = {0.5, 0.25, 0.5, 0.75};
  const int32_t qtys[] = {3, 4, 3, 5};
  std::vector<std::vector<Variant>> rows;
  for (size_t i = 0; i < 4; ++i)
    rows.push_back({VarFromDateTime(days[i]), VarFromDateTime(stamps[i]), Variant(flags[i]), Variant(prices[i]),
                    Variant(ratios[i]), Variant(qtys[i])});
  return rows;
}

struct TFunction {
  TpvxAgrFunc Func;
  const char* Name;
};
const TFunction kFunctions[] = {{af_Count, "Count"}, {af_CountOfUnique, "Unique"}, {af_Sum, "Sum"}, {af_Min, "Min"}};

class ExportCounts : public ::testing::Test {
protected:
  void SetUp() override {
    FormatSettings() = TFormatSettings::Invariant();
    std::vector<TTestColumn> columns;
    for (const TField& f : kFields) columns.push_back({f.Name, f.Type});
    OpenTestCube(Cube, columns, Records());
    Slice.SetCube(&Cube);
    Slice.BeginUpdate();
    // One measure per function and field, on the columns: Count of Day,
    // Count of Stamp, ..., Min of Qty.
    for (const TFunction& fn : kFunctions)
      for (const TField& f : kFields)
        Slice.MeasuresContainer()->AddMeasure(SliceFieldOf(Slice, f.Name), Caption(fn, f), Caption(fn, f), fn.Func);
    Slice.MeasuresContainer()->SetContainer(Slice.XAxisContainer());
    Slice.EndUpdate();
  }
  void TearDown() override { FormatSettings() = Saved; }
  static std::string Caption(const TFunction& AFunc, const TField& AField) {
    return std::string(AFunc.Name) + " of " + AField.Name;
  }
  template <class F>
  std::string Export(F& AFilter, const std::string& AName) {
    AFilter.SetSlice(&Slice);
    // The grid's styles, as the grid hands them: the cells' formats go with
    // their styles.
    AFilter.SetStyles(&Styles);
    AFilter.SetShowDialog(false);
    AFilter.SetFileName(Dir.File(AName));
    EXPECT_TRUE(AFilter.PerformExport());
    return Dir.File(AName);
  }
  // The row of a reader's sheet below the measures' captions: the texts
  // under each caption.
  static std::vector<std::string> ShownUnderCaptions(const std::string& ACsv,
                                                     const std::vector<std::string>& ACaptions) {
    const auto rows = CsvRows(ACsv);
    for (size_t r = 0; r + 1 < rows.size(); ++r) {
      const auto at = std::find(rows[r].begin(), rows[r].end(), ACaptions.front());
      if (at == rows[r].end()) continue;
      const size_t c0 = static_cast<size_t>(at - rows[r].begin());
      std::vector<std::string> shown;
      for (size_t i = 0; i < ACaptions.size(); ++i) {
        const size_t c = c0 + i;
        shown.push_back(c < rows[r + 1].size() ? rows[r + 1][c] : "(none)");
      }
      return shown;
    }
    return {};
  }

  TFormatSettings Saved = FormatSettings();
  TpvxCube Cube;
  TpvxSlice Slice;
  TpvxSliceGridStyles Styles;
  TTempDir Dir;
};

}  // namespace

TEST_F(ExportCounts, ACountShowsAsANumberInEveryView) {
  const std::vector<std::vector<Variant>> records = Records();
  // What each measure shows, from the records: a count as a number (with
  // two decimals under the double field's number format, plain
  // elsewhere); the sum and the least value as the field's values show.
  std::vector<std::string> captions, want;
  for (const TFunction& fn : kFunctions)
    for (size_t f = 0; f < kFieldCount; ++f) {
      captions.push_back(Caption(fn, kFields[f]));
      std::set<std::string> distinct;
      for (const auto& r : records) distinct.insert(VarToStr(r[f]));
      const size_t n = fn.Func == af_Count ? records.size() : distinct.size();
      const bool decimals = kFields[f].Type == pvdt_Double;
      want.push_back(std::to_string(n) + (decimals ? ".00" : ""));
    }
  const size_t sums = 2 * kFieldCount, mins = 3 * kFieldCount;
  // Sum: 2024-01-15 + 2024-01-15 + 2023-06-30 + 2024-02-29 is day 181070,
  // 2395-10-01; the date-times' times of day add nearly a day more. Three
  // times True is not False.
  const char* const sumTexts[kFieldCount] = {"10/1/2395", "10/2/2395", "True", "$9.25", "2.00", "15"};
  // The least values: the first day, False, the cheapest price.
  const char* const minTexts[kFieldCount] = {"6/30/2023", "6/30/2023", "False", "$1.50", "0.25", "3"};
  for (size_t f = 0; f < kFieldCount; ++f) {
    want[sums + f] = sumTexts[f];
    want[mins + f] = minTexts[f];
  }

  ASSERT_EQ(Slice.GetColCount(), static_cast<int32_t>(captions.size()));
  ASSERT_EQ(Slice.GetRowCount(), 1);
  std::vector<std::string> cells;
  for (int32_t c = 0; c < Slice.GetColCount(); ++c) {
    TpvxMeasureCell cell;
    Slice.GetMeasureCell(c, 0, cell);
    cells.push_back(cell.StrValue);
  }
  EXPECT_EQ(cells, want) << "the cell texts";
  // The copy: the captions' line, then the figures'.
  const std::string copy = Slice.GetAsPlainText(0, 0, 0, Slice.GetColCount() - 1, true);
  std::string copied = copy.substr(copy.rfind('\n', copy.size() - 2) + 1);
  while (!copied.empty() && (copied.back() == '\n' || copied.back() == '\r')) copied.pop_back();
  std::vector<std::string> copiedCells;
  for (size_t from = 0;;) {
    const size_t tab = copied.find('\t', from);
    copiedCells.push_back(copied.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
    if (tab == std::string::npos) break;
    from = tab + 1;
  }
  EXPECT_EQ(copiedCells, want) << "the copy:\n" << copy;

  TpvxBIFFExport xls;
  const std::string book = Export(xls, "counts.xls");
  TpvxODSExport ods;
  const std::string sheet = Export(ods, "counts.ods");
  PV_SKIP_WITHOUT_READER(HaveTool("soffice"), "LibreOffice");
  for (const std::string& file : {book, sheet}) {
    SCOPED_TRACE(file);
    std::string log;
    const auto sheets = kittest::SofficeCsvSheets(file, Dir.File("lo-" + file.substr(file.rfind('.') + 1)), log, true);
    ASSERT_EQ(sheets.size(), 1u) << log;
    // The spreadsheet writes an amount of money as its number.
    std::vector<std::string> shown = want;
    if (file == sheet)
      for (size_t i : {sums + 3, mins + 3}) shown[i].erase(0, 1);
    EXPECT_EQ(ShownUnderCaptions(sheets.begin()->second, captions), shown) << sheets.begin()->second;
  }
}
