// The pivot grid's export: the filter gets the grid's slice and a copy of
// its styles, reads the table the grid shows and writes it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "export/filters/pvxcustomexport.h"
#include "export/filters/pvxexportodf.h"
#include "foundation/pvxutils.h"
#include "rtl/streams.h"
#include "support_gridexport.h"
#include "tests/pv_readers.h"

namespace {

// A filter that keeps what the grid handed it and reads the pivot table
// through its own pivot source while it runs.
class TRecordingFilter : public TpvxCustomExportFilter {
public:
  TRecordingFilter() : TpvxCustomExportFilter(TNoRegister{}) { SetShowDialog(false); }
  bool Start() override {
    ++Starts;
    return Accept;
  }
  void Run() override {
    ++Runs;
    IpvxExportPivotSource* src = PivotSource();
    if (!src) return;
    Cols = src->ColCount();
    Rows = src->RowCount();
    src->GetMeasureCell(0, 0, FirstCell);
  }
  bool Accept = true;
  int Starts = 0;
  int Runs = 0;
  int32_t Cols = -1;
  int32_t Rows = -1;
  TpvxExportMeasureCell FirstCell;
};

constexpr TColor kFill = 0x00123456;

}  // namespace

TEST(GridExport, HandsTheSliceAndACopyOfTheStylesToTheFilter) {
  TOrdersGridForExport g;
  g.SetStyleFill(gsDataCells, kFill);
  TRecordingFilter f;
  ASSERT_TRUE(g.Export(&f));
  EXPECT_EQ(f.Slice(), g.Slice());
  EXPECT_EQ(f.Cube(), g.Cube());
  EXPECT_EQ(f.Starts, 1);
  EXPECT_EQ(f.Runs, 1);
  // The filter read the same table the grid shows.
  EXPECT_EQ(f.Cols, g.ColCount());
  EXPECT_EQ(f.Rows, g.RowCount());
  EXPECT_EQ(f.FirstCell.StrValue, g.CellText(0, 0));
  // The styles are a copy: later changes of the grid do not reach it.
  ASSERT_NE(f.Styles(), nullptr);
  EXPECT_EQ(f.Styles()->GetStyle(gsDataCells)->FillColor(), kFill);
  g.SetStyleFill(gsDataCells, 0x00654321);
  EXPECT_EQ(f.Styles()->GetStyle(gsDataCells)->FillColor(), kFill);
}

TEST(GridExport, DecliningFilterOrNoFilterReportsNoExport) {
  TOrdersGridForExport g;
  TRecordingFilter declining;
  declining.Accept = false;
  EXPECT_FALSE(g.Export(&declining));
  EXPECT_EQ(declining.Starts, 1);
  EXPECT_EQ(declining.Runs, 0);
  EXPECT_FALSE(g.Export(nullptr));
}

// The spreadsheet filter writes the pivot table: its package is read back
// with unzip and the content checked for the grid's headers, cells and the
// colour of its data cell style.
TEST(GridExport, SpreadsheetFilterWritesTheGridsTableWithItsStyles) {
  PV_SKIP_WITHOUT_READER(pvtest::HaveTool("unzip"), "unzip");
  TOrdersGridForExport g;
  g.SetStyleFill(gsDataCells, kFill);
  TpvxODSExport ods(TpvxCustomExportFilter::TNoRegister{});
  ods.SetShowDialog(false);
  TMemoryStream ms;
  ods.SetStream(&ms);
  ASSERT_TRUE(g.Export(&ods));
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("pv_gridexport_" + std::to_string(::getpid()) + ".ods");
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(ms.Memory()), static_cast<std::streamsize>(ms.Size()));
  }
  std::string content;
  if (FILE* p = ::popen(("unzip -p '" + file.string() + "' content.xml").c_str(), "r")) {
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) content.append(buf, n);
    ::pclose(p);
  }
  std::filesystem::remove(file);
  ASSERT_FALSE(content.empty());
  EXPECT_NE(content.find("fo:background-color=\"" + HTMLRGBColor(kFill) + "\""), std::string::npos);
  const std::string leaf = g.FirstRowLeaf();
  ASSERT_FALSE(leaf.empty());
  EXPECT_NE(content.find(">" + pvxODFCellText(leaf) + "<"), std::string::npos) << leaf;
  // The first data cells, by their numbers.
  int found = 0;
  for (int32_t col = 0; col < 3 && col < g.ColCount(); ++col) {
    const double v = g.CellValue(col, 0);
    if (v == 0) continue;
    EXPECT_NE(content.find("office:value=\"" + pvxODFNumber(v) + "\""), std::string::npos) << v;
    ++found;
  }
  EXPECT_GT(found, 0);
}
