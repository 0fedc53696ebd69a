// Exports from the demo's main window as a user makes them, offscreen: the
// export drop-downs of the pivot grid, of the sources table and of the
// drill-through window each write XML, OpenDocument, Excel and HTML files
// through the program's own option forms and the platform's save dialog,
// and LibreOffice reads the grid's cells back from the spreadsheets.
#include <gtest/gtest.h>

#include <QMenu>
#include <QToolButton>

#include <cmath>
#include <filesystem>
#include <memory>

#include "demo/pvdemoform.h"
#include "platform/native/pvnative.h"
#include "platform/pvdialogs.h"
#include "platform/pvmenus.h"
#include "slice/pvxslice.h"
#include "tests/demo/support_demo.h"
#include "tests/editors/support_modal.h"
#include "tests/export/support_exportcube.h"
#include "tests/export/support_kittools.h"
#include "views/pvxcubegridtoolbar.h"
#include "views/pvxslicegrid.h"
#include "views/pvxslicegridtoolbar.h"
#include "views/pvxsliceitems.h"

namespace fs = std::filesystem;
using namespace modaltest;

namespace {

struct TFormat {
  const char* Entry;
  const char* Ext;
};
const TFormat kFormats[] = {{"XML Export...", ".xml"},
                            {"Open Document Spreadsheet...", ".ods"},
                            {"Excel 97/2000/XP file...", ".xls"},
                            {"HTML file...", ".html"}};

// Opens the drop-down of a tool button as a click on its arrow does (the
// menu fills itself then) and chooses the entry.
void Choose(QToolButton* AButton, const std::string& AEntry) {
  ASSERT_NE(AButton, nullptr);
  QMenu* menu = AButton->menu();
  ASSERT_NE(menu, nullptr);
  emit menu->aboutToShow();
  for (QAction* a : menu->actions())
    if (a->text().toStdString() == AEntry) {
      a->trigger();
      return;
    }
  ADD_FAILURE() << "no entry " << AEntry;
}

// The export button of a window's tool bar: the drop-down that lists the
// export filters.
QToolButton* ExportButtonIn(QWidget* AWindow) {
  for (QToolButton* b : AWindow->findChildren<QToolButton*>()) {
    QMenu* m = b->menu();
    if (m == nullptr) continue;
    emit m->aboutToShow();
    for (QAction* a : m->actions())
      if (a->text() == "XML Export...") return b;
  }
  return nullptr;
}

// The first sheet of a spreadsheet as LibreOffice reads it.
std::vector<std::vector<std::string>> SheetOf(const std::string& AFile, const std::string& AWork) {
  std::string log;
  const auto sheets = kittest::SofficeCsvSheets(AFile, AWork, log);
  EXPECT_FALSE(sheets.empty()) << AFile << ": " << log;
  fs::remove_all(AWork + "/csv");
  return sheets.empty() ? std::vector<std::vector<std::string>>{} : exporttest::CsvRows(sheets.begin()->second);
}

// m/d/y as three numbers; false for other text.
bool DateParts(const std::string& S, int (&AParts)[3]) {
  return std::sscanf(S.c_str(), "%d/%d/%d", &AParts[0], &AParts[1], &AParts[2]) == 3;
}

// A cell LibreOffice read against the text the grid shows. The files hold
// values: a date as a date (LibreOffice writes it with its own digits), a
// month of a date path as its number where the grid shows its name, a
// number unformatted.
bool SameCell(const std::string& ARead, const std::string& AShown) {
  if (ARead == AShown) return true;
  int a[3], b[3];
  if (DateParts(ARead, a) && DateParts(AShown, b)) return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
  static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
  for (int m = 0; m < 12; ++m)
    if (AShown == kMonths[m]) return ARead == std::to_string(m + 1);
  char* end = nullptr;
  const double v = std::strtod(ARead.c_str(), &end);
  if (ARead.empty() || *end != '\0') return false;
  // A number the grid shows formatted: compare the digits it shows.
  std::string digits;
  for (char c : AShown)
    if ((c >= '0' && c <= '9') || c == '.' || c == '-') digits += c;
  return !digits.empty() && std::fabs(v - std::strtod(digits.c_str(), nullptr)) < 0.01;
}

class DemoExports : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    EnsureDemoApp();
    GeneratedDataPath();
  }
  void SetUp() override {
    Scope = std::make_unique<TDialogServiceScope>(&Dialogs);
    Form = std::make_unique<TMainForm>(GeneratedDataPath());
    Form->FormCreate();
    Form->Show();
    Form->FormShow();
    ASSERT_TRUE(Form->MDCube.Active());
  }
  void TearDown() override {
    Form.reset();
    Scope.reset();
  }
  // Chooses each format from the drop-down; every file is written.
  void ExportEach(QToolButton* AButton, const std::string& AStem) {
    for (const TFormat& f : kFormats) {
      SCOPED_TRACE(f.Entry);
      const std::string file = Out.Path() + AStem + f.Ext;
      TModalAnswers answers;
      answers.Then(Options()).Then(SaveAs(file, std::string("*") + f.Ext));
      Choose(AButton, f.Entry);
      EXPECT_TRUE(fs::exists(file));
      EXPECT_GT(fs::exists(file) ? fs::file_size(file) : 0, 200u);
      if (std::string(f.Ext) == ".xml" && pvtest::HaveTool("xmllint")) {
        std::string out;
        EXPECT_EQ(kittest::RunTool("xmllint --noout '" + file + "'", out), 0) << out;
      }
    }
  }
  // The record's cells as the sources table shows them stand in the row.
  void ExpectRecord(const std::vector<std::string>& ARow, int32_t ARecord) {
    TpvxCubeDataZone* zone = Form->CubeGrid->DataZone();
    ASSERT_EQ(static_cast<int32_t>(ARow.size()), zone->GetColCount());
    for (int32_t c = 0; c < zone->GetColCount(); ++c)
      EXPECT_TRUE(SameCell(ARow[static_cast<size_t>(c)], zone->GetText(c, ARecord)))
          << "column " << c << ": " << ARow[static_cast<size_t>(c)] << " / " << zone->GetText(c, ARecord);
  }

  TRecordingDialogs Dialogs{pvxDialogs()};
  std::unique_ptr<TDialogServiceScope> Scope;
  std::unique_ptr<TMainForm> Form;
  TTempFolder Out{"exports"};
};

}  // namespace

TEST_F(DemoExports, ThePivotGridWritesEachFormatAndLibreOfficeReadsItsCells) {
  TToolButton* button = Form->pvSliceGridToolbar1->ButtonOf(pvxToolbarItemClass<TpvxExportToSliceToolbarItem>());
  ASSERT_NE(button, nullptr);
  ExportEach(pvxQt<QToolButton>(button->Native()), "pivot");

  // The first row header and the first data cell, as the grid shows them.
  TpvxSliceYAxisZone* rows = Form->MDGrid->YAxisZone();
  rows->EnsureLayout();
  ASSERT_GT(rows->Cells().Count(), 0);
  const std::string header = rows->Cells().Items(0)->Data.Text;
  TpvxMeasureCell cell;
  Form->MDSlice.GetMeasureCell(0, 0, cell);
  ASSERT_FALSE(cell.Value.IsEmpty());
  const double value = cell.Value.AsDouble();
  PV_SKIP_WITHOUT_READER(pvtest::HaveTool("soffice"), "LibreOffice");
  for (const char* ext : {".xls", ".ods"}) {
    SCOPED_TRACE(ext);
    const auto sheet = SheetOf(Out.Path() + "pivot" + ext, Out.Path());
    bool headerSeen = false, valueSeen = false;
    for (const auto& row : sheet)
      for (const std::string& f : row) {
        headerSeen |= f == header;
        char* end = nullptr;
        const double v = std::strtod(f.c_str(), &end);
        valueSeen |= !f.empty() && *end == '\0' && std::fabs(v - value) <= 1e-6 * std::max(1.0, std::fabs(value));
      }
    EXPECT_TRUE(headerSeen) << header;
    EXPECT_TRUE(valueSeen) << value;
    EXPECT_EQ(static_cast<int32_t>(sheet.size()),
              Form->MDSlice.GetRowCount() + Form->MDSlice.XAxisContainer()->GetVisibleLevelCount() + 1);
  }
}

TEST_F(DemoExports, TheSourcesTableWritesEachFormatAndLibreOfficeReadsItsRows) {
  TToolButton* button = Form->pvxCubeGridToolbar1->ButtonOf(pvxToolbarItemClass<TpvxExportToCubeToolbarItem>());
  ASSERT_NE(button, nullptr);
  ExportEach(pvxQt<QToolButton>(button->Native()), "rows");
  PV_SKIP_WITHOUT_READER(pvtest::HaveTool("soffice"), "LibreOffice");
  for (const char* ext : {".xls", ".ods"}) {
    SCOPED_TRACE(ext);
    const auto sheet = SheetOf(Out.Path() + "rows" + ext, Out.Path());
    ASSERT_EQ(static_cast<int32_t>(sheet.size()), Form->MDCube.RecordCount() + 1);
    ExpectRecord(sheet[1], 0);
    ExpectRecord(sheet.back(), Form->MDCube.RecordCount() - 1);
  }
}

TEST_F(DemoExports, TheDrillThroughWindowWritesEachFormatOfItsRecords) {
  // A double click on the first data cell opens the window of its records.
  TpvxSliceDataZone* d = Form->MDGrid->DataZone();
  Form->MDGrid->YAxisZone()->EnsureLayout();
  const TRect r = d->DataPointToRect(DataPoint(0, 0)), cb = d->GetClientBounds();
  const TPoint p{cb.Left - d->Left() + (r.Left + r.Right) / 2, cb.Top - d->Top() + (r.Top + r.Bottom) / 2};
  d->SelectCell(0, 0, false);
  TModalAnswers answers;
  answers.Then([this](QWidget* W) {
    EXPECT_EQ(W->windowTitle().toStdString(), "Cell details");
    // The exports run from the window's own event loop, as a click there.
    QMetaObject::invokeMethod(
        qApp,
        [this, W] {
          // The window closes whatever happened, so the test never waits.
          QToolButton* b = ExportButtonIn(W);
          EXPECT_NE(b, nullptr);
          if (b != nullptr)
            for (const TFormat& f : kFormats) Choose(b, f.Entry);
          W->close();
        },
        Qt::QueuedConnection);
  });
  for (const TFormat& f : kFormats)
    answers.Then(Options()).Then(SaveAs(Out.Path() + "details" + f.Ext, std::string("*") + f.Ext));
  d->DblClick(p.X, p.Y);
  for (const TFormat& f : kFormats) EXPECT_TRUE(fs::exists(Out.Path() + "details" + f.Ext)) << f.Ext;

  // The window lists the cell's records in the sources table's columns.
  const int32_t count = Form->MDSlice.GetDetailRecordsCount(0, 0);
  ASSERT_GT(count, 0);
  PV_SKIP_WITHOUT_READER(pvtest::HaveTool("soffice"), "LibreOffice");
  for (const char* ext : {".xls", ".ods"}) {
    SCOPED_TRACE(ext);
    const auto sheet = SheetOf(Out.Path() + "details" + ext, Out.Path());
    ASSERT_EQ(static_cast<int32_t>(sheet.size()), count + 1);
    ExpectRecord(sheet[1], Form->MDSlice.GetDetailRecords(0, 0, 0));
    ExpectRecord(sheet.back(), Form->MDSlice.GetDetailRecords(0, 0, count - 1));
  }
}
