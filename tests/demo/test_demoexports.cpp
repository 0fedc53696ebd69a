// Exports from the demo's main window as a user makes them, offscreen: the
// export drop-downs of the pivot grid, of the sources table and of the
// drill-through window each write XML, OpenDocument, Excel and HTML files
// through the program's own option forms and the platform's save dialog,
// and LibreOffice reads the grid's cells back from the spreadsheets. Every
// format of each grid is then written again and again: twice in a row,
// after a failed export and after a drill-through window that exported was
// closed, and every file is read back whole.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "cube/pvxcubefields.h"
#include "demo/pvdemoform.h"
#include "editors/pvxdetailgrid.h"
#include "foundation/pvxxml.h"
#include "platform/native/pvnative.h"
#include "platform/pvdialogs.h"
#include "platform/pvmenus.h"
#include "platform/pvrecordingcanvas.h"
#include "slice/pvxslice.h"
#include "tests/demo/support_demo.h"
#include "tests/editors/support_modal.h"
#include "tests/export/support_exportcube.h"
#include "tests/export/support_kittools.h"
#include "views/pvxcubegrid.h"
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

// ---------------------------------------------------------------- every format again

// One format a toolbar offers: its drop-down entry, and the schema or
// flavour chosen in its option form.
enum TKind { kXls, kOds, kRowset, kDataset, kDataPacket, kXmla, kHtmlTable, kHtmlSheet };
struct TJob {
  TKind Kind;
  const char* Name;
  const char* Entry;
  const char* Ext;
  const char* Combo;  // nil: the form is taken as it opens
  int Index;
};
const TJob kJobs[] = {
    {kXls, "xls", "Excel 97/2000/XP file...", ".xls", nullptr, -1},
    {kOds, "ods", "Open Document Spreadsheet...", ".ods", nullptr, -1},
    {kRowset, "rowset", "XML Export...", ".xml", "cbXMLFormat", 0},
    {kDataset, "dataset", "XML Export...", ".xml", "cbXMLFormat", 1},
    {kDataPacket, "datapacket", "XML Export...", ".xml", "cbXMLFormat", 2},
    {kXmla, "xmla", "XML Export...", ".xml", "cbXMLFormat", 3},
    {kHtmlTable, "table", "HTML file...", ".html", "cbHTMLFormat", 0},
    {kHtmlSheet, "sheet", "HTML file...", ".html", "cbHTMLFormat", 1},
};

// The formats of a grid's toolbar: the XML for Analysis schema needs a
// pivot table, so only the pivot grid's form offers it.
std::vector<TJob> JobsOf(bool APivot) {
  std::vector<TJob> jobs;
  for (const TJob& j : kJobs)
    if (APivot || j.Kind != kXmla) jobs.push_back(j);
  return jobs;
}

bool IsSheet(const TJob& J) { return J.Kind == kXls || J.Kind == kOds; }
bool IsFlatXml(const TJob& J) { return J.Kind == kRowset || J.Kind == kDataset || J.Kind == kDataPacket; }

// The option form's answer: the schema or flavour of the job, among the
// entries the form offers; then the save dialog's.
void AnswerJob(TModalAnswers& AAnswers, const TJob& J, const std::string& AFile, bool APivot) {
  const int schemas = APivot ? 4 : 3;
  AAnswers
      .Then(Options([J, schemas](QWidget* W) {
        if (J.Combo == nullptr) return;
        auto* box = Child<QComboBox>(W, J.Combo);
        if (box == nullptr) return;
        EXPECT_EQ(box->count(), std::string(J.Combo) == "cbXMLFormat" ? schemas : 2) << J.Combo;
        box->setCurrentIndex(J.Index);
      }))
      .Then(SaveAs(AFile, std::string("*") + J.Ext));
}

// What a flat grid shows: its columns and the text of every cell.
struct TShownRows {
  std::vector<std::string> Labels, Names;
  std::vector<bool> Text;  // a column of texts, whose values the files hold as shown
  std::vector<std::vector<std::string>> Rows;
};

TShownRows ShownBy(TpvxCubeDataZone* AZone) {
  TShownRows s;
  const int32_t cols = AZone->GetColCount();
  for (int32_t c = 0; c < cols; ++c) {
    const TpvxCommonField* f = AZone->Columns().GetVisItem(c)->Field;
    s.Labels.push_back(f->CubeFieldDisplayLabel());
    // The XML schemas name a system field "#x" as "sysfield_x".
    const std::string& name = f->CubeFieldName();
    s.Names.push_back(name.rfind('#', 0) == 0 ? "sysfield_" + name.substr(1) : name);
    s.Text.push_back(f->DataType() == pvdt_String || f->DataType() == pvdt_WideString);
  }
  for (int32_t r = 0; r < AZone->GetRowCount(); ++r) {
    std::vector<std::string> row;
    const int32_t record = AZone->GetRowIndex(r);
    for (int32_t c = 0; c < cols; ++c) row.push_back(AZone->GetText(c, record));
    s.Rows.push_back(std::move(row));
  }
  return s;
}

// The grid still shows every column it showed: in its column list and in
// the header it paints.
void ExpectColumnsShown(TpvxCubeGrid* AGrid, const TShownRows& AShown) {
  TpvxCubeDataZone* zone = AGrid->DataZone();
  ASSERT_EQ(zone->GetColCount(), static_cast<int32_t>(AShown.Labels.size()));
  for (int32_t c = 0; c < zone->GetColCount(); ++c)
    EXPECT_EQ(zone->Columns().GetVisItem(c)->Field->CubeFieldDisplayLabel(), AShown.Labels[static_cast<size_t>(c)]);
  TRecordingCanvas canvas(AGrid->Width(), AGrid->Height());
  AGrid->PaintWindow(&canvas);
  bool painted = false;
  for (const TCanvasCall* call : canvas.Find("TextRun")) painted |= call->Text == AShown.Labels.front();
  EXPECT_TRUE(painted) << "the header shows " << AShown.Labels.front();
}

// What the pivot grid shows: its table's size and the text of every cell.
struct TShownPivot {
  int32_t Cols = 0, Rows = 0, ColumnLevels = 0;
  std::vector<std::vector<std::string>> Cells;  // row by row
  std::vector<std::vector<bool>> Empty;
};

TShownPivot ShownBy(TpvxSlice& ASlice) {
  TShownPivot p;
  p.Cols = ASlice.GetColCount();
  p.Rows = ASlice.GetRowCount();
  p.ColumnLevels = ASlice.XAxisContainer()->GetVisibleLevelCount();
  for (int32_t r = 0; r < p.Rows; ++r) {
    std::vector<std::string> texts;
    std::vector<bool> empty;
    for (int32_t c = 0; c < p.Cols; ++c) {
      TpvxMeasureCell cell;
      ASlice.GetMeasureCell(c, r, cell);
      texts.push_back(cell.StrValue);
      empty.push_back(cell.Value.IsEmptyOrNull());
    }
    p.Cells.push_back(std::move(texts));
    p.Empty.push_back(std::move(empty));
  }
  return p;
}

// Every spreadsheet read by LibreOffice in one run (each costs seconds of
// start-up otherwise): the first sheet of each file as CSV rows of raw
// values, by file.
std::map<std::string, std::vector<std::vector<std::string>>> SheetsOf(const std::vector<std::string>& AFiles,
                                                                      const std::string& AWork) {
  std::map<std::string, std::vector<std::vector<std::string>>> sheets;
  if (AFiles.empty()) return sheets;
  const std::string out = AWork + "/csv";
  fs::create_directories(out);
  std::string cmd = "cd '" + AWork + "' && HOME='" + AWork + "' timeout 600 soffice -env:UserInstallation=file://" +
                    AWork +
                    "/profile --headless --convert-to "
                    "'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1'"
                    " --outdir '" +
                    out + "'";
  for (const std::string& f : AFiles) cmd += " '" + f + "'";
  std::string log;
  EXPECT_EQ(kittest::RunTool(cmd, log), 0) << log;
  std::map<std::string, std::string> first;  // the stem's first sheet
  for (auto& e : fs::directory_iterator(out)) {
    const std::string n = e.path().filename().string();
    for (const std::string& f : AFiles) {
      const std::string stem = fs::path(f).stem().string() + "-";
      if (n.rfind(stem, 0) == 0 && (first[f].empty() || n < first[f])) first[f] = n;
    }
  }
  for (const std::string& f : AFiles) {
    EXPECT_FALSE(first[f].empty()) << f << " was not read: " << log;
    if (!first[f].empty()) sheets[f] = exporttest::CsvRows(kittest::ReadFile(out + "/" + first[f]));
  }
  fs::remove_all(out);
  return sheets;
}

// The rows of the tables of an HTML document, each as the texts of its
// cells (entities resolved, a blank cell empty).
std::vector<std::vector<std::string>> HtmlRows(const std::string& AText) {
  auto unescape = [](std::string S) {
    static const std::pair<const char*, const char*> kEntities[] = {
        {"&nbsp;", ""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}};
    for (const auto& [entity, text] : kEntities)
      for (size_t at; (at = S.find(entity)) != std::string::npos;) S.replace(at, std::strlen(entity), text);
    return S;
  };
  std::vector<std::vector<std::string>> rows;
  for (size_t tr = AText.find("<TR>"); tr != std::string::npos; tr = AText.find("<TR>", tr + 4)) {
    const size_t end = AText.find("</TR>", tr);
    if (end == std::string::npos) break;
    std::vector<std::string> cells;
    for (size_t td = AText.find("<TD", tr); td != std::string::npos && td < end; td = AText.find("<TD", td + 3)) {
      const size_t open = AText.find('>', td), close = AText.find("</TD>", td);
      if (open == std::string::npos || close == std::string::npos || close > end) break;
      cells.push_back(unescape(AText.substr(open + 1, close - open - 1)));
    }
    rows.push_back(std::move(cells));
  }
  return rows;
}

// A cell of the spreadsheet flavour of HTML holds a number with its own
// decimal comma.
bool SameHtmlCell(const std::string& ARead, const std::string& AShown, bool ASheet) {
  if (SameCell(ARead, AShown)) return true;
  if (!ASheet) return false;
  std::string dotted = ARead;
  for (char& c : dotted)
    if (c == ',') c = '.';
  return SameCell(dotted, AShown);
}

TpvxXMLItem* ChildOf(TpvxXMLItem* AItem, const std::string& AName) {
  const int i = AItem != nullptr ? AItem->Find(AName) : -1;
  return i >= 0 ? AItem->GetItems(i) : nullptr;
}

// The column names a flat XML schema declares, and its rows (a row's value
// of a column, or nothing where the row leaves the column out).
struct TXmlTable {
  std::vector<std::string> Columns;
  std::vector<std::vector<std::optional<std::string>>> Rows;
};

TXmlTable ReadFlatXml(TpvxXMLDocument& ADoc, TKind AKind) {
  TXmlTable t;
  TpvxXMLItem* root = ADoc.Root();
  std::vector<TpvxXMLItem*> rows;
  const bool attributes = AKind != kDataset;
  if (AKind == kRowset) {
    TpvxXMLItem* type = ChildOf(ChildOf(root, "s:Schema"), "s:ElementType");
    for (int i = 0; type != nullptr && i < type->GetCount(); ++i)
      if (type->GetItems(i)->Name() == "s:AttributeType") t.Columns.push_back(type->GetItems(i)->GetProp("name"));
    if (TpvxXMLItem* data = ChildOf(root, "rs:data"))
      for (int i = 0; i < data->GetCount(); ++i) rows.push_back(data->GetItems(i));
  } else if (AKind == kDataset) {
    TpvxXMLItem* seq = root->GetCount() > 0 ? root->GetItems(0) : nullptr;
    for (const char* step :
         {"xs:element", "xs:complexType", "xs:choice", "xs:element", "xs:complexType", "xs:sequence"})
      seq = ChildOf(seq, step);
    for (int i = 0; seq != nullptr && i < seq->GetCount(); ++i) t.Columns.push_back(seq->GetItems(i)->GetProp("name"));
    for (int i = 1; i < root->GetCount(); ++i) rows.push_back(root->GetItems(i));
  } else {
    TpvxXMLItem* fields = ChildOf(ChildOf(root, "METADATA"), "FIELDS");
    for (int i = 0; fields != nullptr && i < fields->GetCount(); ++i)
      t.Columns.push_back(fields->GetItems(i)->GetProp("attrname"));
    if (TpvxXMLItem* data = ChildOf(root, "ROWDATA"))
      for (int i = 0; i < data->GetCount(); ++i) rows.push_back(data->GetItems(i));
  }
  for (TpvxXMLItem* row : rows) {
    std::vector<std::optional<std::string>> values;
    for (const std::string& name : t.Columns) {
      if (attributes) {
        values.push_back(row->PropExists(name) ? std::optional<std::string>(row->GetProp(name)) : std::nullopt);
      } else {
        TpvxXMLItem* e = ChildOf(row, name);
        values.push_back(e != nullptr ? std::optional<std::string>(pvXMLToStr(e->Value())) : std::nullopt);
      }
    }
    t.Rows.push_back(std::move(values));
  }
  return t;
}

// A flat schema holds every row and column the grid shows: each column
// declared under its field's name, each row with a value in every column
// the grid shows one in (a text as the grid shows it).
void ExpectFlatXml(const std::string& AFile, TKind AKind, const TShownRows& AShown) {
  TpvxXMLDocument doc;
  ASSERT_NO_THROW(doc.LoadFromFile(AFile));
  const TXmlTable t = ReadFlatXml(doc, AKind);
  ASSERT_EQ(t.Columns, AShown.Names);
  ASSERT_EQ(t.Rows.size(), AShown.Rows.size());
  int wrong = 0;
  for (size_t r = 0; r < t.Rows.size(); ++r)
    for (size_t c = 0; c < t.Columns.size(); ++c) {
      const std::string& shown = AShown.Rows[r][c];
      const std::optional<std::string>& v = t.Rows[r][c];
      const bool ok = shown.empty() || (v.has_value() && (!AShown.Text[c] || *v == shown));
      if (!ok && ++wrong <= 5) {
        ADD_FAILURE() << "row " << r << ", " << t.Columns[c] << ": " << v.value_or("<none>") << " / " << shown;
      }
    }
  EXPECT_EQ(wrong, 0);
}

// The rows of a flat grid in a spreadsheet or an HTML table: the header of
// labels, then every row with every column.
void ExpectFlatTable(const std::vector<std::vector<std::string>>& ARows, const TShownRows& AShown, bool AHtmlSheet) {
  ASSERT_EQ(ARows.size(), AShown.Rows.size() + 1);
  EXPECT_EQ(ARows[0], AShown.Labels);
  int wrong = 0;
  for (size_t r = 0; r < AShown.Rows.size(); ++r) {
    const std::vector<std::string>& row = ARows[r + 1];
    if (row.size() != AShown.Labels.size()) {
      if (++wrong <= 5) {
        ADD_FAILURE() << "row " << r << " holds " << row.size() << " cells";
      }
      continue;
    }
    for (size_t c = 0; c < row.size(); ++c)
      if (!SameHtmlCell(row[c], AShown.Rows[r][c], AHtmlSheet) && ++wrong <= 5) {
        ADD_FAILURE() << "row " << r << ", column " << c << ": " << row[c] << " / " << AShown.Rows[r][c];
      }
  }
  EXPECT_EQ(wrong, 0);
}

// The pivot table in a spreadsheet or an HTML table: its data cells fill
// the last rows and columns, below the column headers.
void ExpectPivotTable(const std::vector<std::vector<std::string>>& ARows, const TShownPivot& AShown, bool AHtmlSheet) {
  ASSERT_EQ(ARows.size(), static_cast<size_t>(AShown.Rows + AShown.ColumnLevels + 1));
  int wrong = 0;
  for (int32_t r = 0; r < AShown.Rows; ++r) {
    const std::vector<std::string>& line = ARows[ARows.size() - static_cast<size_t>(AShown.Rows - r)];
    if (line.size() < static_cast<size_t>(AShown.Cols)) {
      if (++wrong <= 5) {
        ADD_FAILURE() << "row " << r << " holds " << line.size() << " cells";
      }
      continue;
    }
    for (int32_t c = 0; c < AShown.Cols; ++c) {
      const std::string& read = line[line.size() - static_cast<size_t>(AShown.Cols - c)];
      const std::string& shown = AShown.Cells[static_cast<size_t>(r)][static_cast<size_t>(c)];
      if (!SameHtmlCell(read, shown, AHtmlSheet) && ++wrong <= 5) {
        ADD_FAILURE() << "cell " << c << "," << r << ": " << read << " / " << shown;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// An XML for Analysis reader places cell (c, r) at ordinal c + r x column
// count; every cell with a value is there, and only those.
void ExpectXmla(const std::string& AFile, const TShownPivot& AShown) {
  TpvxXMLDocument doc;
  ASSERT_NO_THROW(doc.LoadFromFile(AFile));
  TpvxXMLItem* root =
      ChildOf(ChildOf(ChildOf(ChildOf(doc.Root(), "SOAP-ENV:Body"), "ExecuteResponse"), "return"), "root");
  ASSERT_NE(root, nullptr);
  TpvxXMLItem* axes = ChildOf(root, "Axes");
  ASSERT_NE(axes, nullptr);
  ASSERT_EQ(axes->GetCount(), 2);
  if (AShown.ColumnLevels > 0) {
    TpvxXMLItem* tuples = ChildOf(axes->GetItems(0), "Tuples");
    EXPECT_EQ(tuples != nullptr ? tuples->GetCount() : -1, AShown.Cols) << "a tuple per column";
  }
  std::map<int64_t, std::string> cells;
  TpvxXMLItem* data = ChildOf(root, "CellData");
  ASSERT_NE(data, nullptr);
  for (int i = 0; i < data->GetCount(); ++i) {
    TpvxXMLItem* f = ChildOf(data->GetItems(i), "FmtValue");
    cells[std::stoll(data->GetItems(i)->GetProp("CellOrdinal"))] = f != nullptr ? pvXMLToStr(f->Value()) : "";
  }
  size_t filled = 0;
  int wrong = 0;
  for (int32_t r = 0; r < AShown.Rows; ++r)
    for (int32_t c = 0; c < AShown.Cols; ++c) {
      if (AShown.Empty[static_cast<size_t>(r)][static_cast<size_t>(c)]) continue;
      ++filled;
      const auto it = cells.find(c + static_cast<int64_t>(r) * AShown.Cols);
      const std::string& shown = AShown.Cells[static_cast<size_t>(r)][static_cast<size_t>(c)];
      if ((it == cells.end() || it->second != shown) && ++wrong <= 5) {
        ADD_FAILURE() << "cell " << c << "," << r << ": " << (it == cells.end() ? "<none>" : it->second) << " / "
                      << shown;
      }
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(cells.size(), filled);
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

  // ---- every format again

  std::string Target(const std::string& AStem, const std::string& ARound, const TJob& J, bool AFail = false) const {
    // A folder that is not there: the export fails when it writes.
    return Out.Path() + (AFail ? "missing/" : "") + AStem + "_" + ARound + "_" + J.Name + J.Ext;
  }
  // Chooses every format from a drop-down, answering its forms; a failing
  // round targets a folder that is not there, and each of its exports
  // reports its error once.
  void ExportRound(QToolButton* AButton, const std::vector<TJob>& AJobs, bool APivot, const std::string& AStem,
                   const std::string& ARound, bool AFail = false) {
    SCOPED_TRACE(AStem + " " + ARound);
    TModalAnswers answers;
    for (const TJob& j : AJobs) AnswerJob(answers, j, Target(AStem, ARound, j, AFail), APivot);
    ChooseEach(AButton, AJobs, AFail);
  }
  void ChooseEach(QToolButton* AButton, const std::vector<TJob>& AJobs, bool AFail) {
    ASSERT_NE(AButton, nullptr);
    for (const TJob& j : AJobs) {
      const size_t errors = Dialogs.Errors().size();
      Choose(AButton, j.Entry);
      EXPECT_EQ(Dialogs.Errors().size(), errors + (AFail ? 1 : 0)) << j.Name;
    }
  }
  // Double-clicks the first data cell; in the drill-through window that
  // opens, ABody runs from the window's own event loop (as a click there)
  // with the window's grid and export button, then the window closes.
  // AAnswers answer what the body opens.
  void InDetails(const std::function<void(TpvxDetailGrid*, QToolButton*)>& ABody,
                 const std::function<void(TModalAnswers&)>& AAnswers) {
    TpvxSliceDataZone* d = Form->MDGrid->DataZone();
    Form->MDGrid->YAxisZone()->EnsureLayout();
    const TRect r = d->DataPointToRect(DataPoint(0, 0)), cb = d->GetClientBounds();
    const TPoint p{cb.Left - d->Left() + (r.Left + r.Right) / 2, cb.Top - d->Top() + (r.Top + r.Bottom) / 2};
    d->SelectCell(0, 0, false);
    TpvxSlice* slice = &Form->MDSlice;
    TModalAnswers answers;
    answers.Then([ABody, slice](QWidget* W) {
      EXPECT_EQ(W->windowTitle().toStdString(), "Cell details");
      QPointer<QWidget> window(W);
      QMetaObject::invokeMethod(
          qApp,
          [ABody, slice, window] {
            // The window closes whatever happened, so the test never waits.
            if (window == nullptr) return;
            auto* grid = slice->ListnersManager()->GetListnerByClass<TpvxDetailGrid>(0);
            EXPECT_NE(grid, nullptr);
            if (grid != nullptr) ABody(grid, ExportButtonIn(window));
            if (window != nullptr) window->close();
          },
          Qt::QueuedConnection);
    });
    if (AAnswers) AAnswers(answers);
    d->DblClick(p.X, p.Y);
    EXPECT_EQ(Form->MDSlice.ListnersManager()->GetListnerByClass<TpvxDetailGrid>(0), nullptr) << "the window closed";
  }
  // A drill-through window exports its records as XML (a flat schema, so
  // through the row callbacks) and is closed.
  void ExportFromAClosedDetailsWindow() {
    const TJob rowset = kJobs[2];
    InDetails([this, rowset](TpvxDetailGrid*, QToolButton* B) { ChooseEach(B, {rowset}, false); },
              [this, rowset](TModalAnswers& A) { AnswerJob(A, rowset, Target("closed", "x", rowset), false); });
    EXPECT_TRUE(fs::exists(Target("closed", "x", rowset)));
  }
  // Every file of the rounds, each read back: the spreadsheets by
  // LibreOffice (all in one run), the XML and HTML parsed.
  void ExpectFiles(const std::string& AStem, const std::vector<std::string>& ARounds, bool APivot,
                   const std::function<void(const TJob&, const std::string&)>& AParsed,
                   const std::function<void(const std::vector<std::vector<std::string>>&)>& ASheet) {
    std::vector<std::string> sheets;
    for (const std::string& round : ARounds)
      for (const TJob& j : JobsOf(APivot)) {
        const std::string file = Target(AStem, round, j);
        SCOPED_TRACE(file);
        EXPECT_TRUE(fs::exists(file));
        if (!fs::exists(file)) continue;
        if (IsSheet(j))
          sheets.push_back(file);
        else
          AParsed(j, file);
      }
    PV_SKIP_WITHOUT_READER(pvtest::HaveTool("soffice"), "LibreOffice");
    for (const auto& [file, rows] : SheetsOf(sheets, Out.Path() + "lo")) {
      SCOPED_TRACE(file);
      ASheet(rows);
    }
  }
  // A flat grid's files hold its rows and columns.
  void ExpectFlatFiles(const std::string& AStem, const std::vector<std::string>& ARounds, const TShownRows& AShown) {
    ExpectFiles(
        AStem, ARounds, false,
        [&AShown](const TJob& J, const std::string& AFile) {
          if (IsFlatXml(J))
            ExpectFlatXml(AFile, J.Kind, AShown);
          else
            ExpectFlatTable(HtmlRows(kittest::ReadFile(AFile)), AShown, J.Kind == kHtmlSheet);
        },
        [&AShown](const std::vector<std::vector<std::string>>& ARows) { ExpectFlatTable(ARows, AShown, false); });
  }
  // The pivot grid's files hold its table; the flat schemas hold the
  // cube's rows, as the sources table shows them.
  void ExpectPivotFiles(const std::vector<std::string>& ARounds, const TShownPivot& AShown,
                        const TShownRows& ACubeRows) {
    ExpectFiles(
        "pivot", ARounds, true,
        [&](const TJob& J, const std::string& AFile) {
          if (IsFlatXml(J))
            ExpectFlatXml(AFile, J.Kind, ACubeRows);
          else if (J.Kind == kXmla)
            ExpectXmla(AFile, AShown);
          else
            ExpectPivotTable(HtmlRows(kittest::ReadFile(AFile)), AShown, J.Kind == kHtmlSheet);
        },
        [&AShown](const std::vector<std::vector<std::string>>& ARows) { ExpectPivotTable(ARows, AShown, false); });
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
  InDetails(
      [](TpvxDetailGrid*, QToolButton* B) {
        EXPECT_NE(B, nullptr);
        if (B != nullptr)
          for (const TFormat& f : kFormats) Choose(B, f.Entry);
      },
      [this](TModalAnswers& A) {
        for (const TFormat& f : kFormats)
          A.Then(Options()).Then(SaveAs(Out.Path() + "details" + f.Ext, std::string("*") + f.Ext));
      });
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

// The pivot grid writes every format its toolbar offers twice in a row,
// again after a failed export, and again after a drill-through window that
// exported was closed (its row callbacks must not outlive it).
TEST_F(DemoExports, ThePivotGridWritesEveryFormatAgainAndAgain) {
  TToolButton* button = Form->pvSliceGridToolbar1->ButtonOf(pvxToolbarItemClass<TpvxExportToSliceToolbarItem>());
  ASSERT_NE(button, nullptr);
  QToolButton* b = pvxQt<QToolButton>(button->Native());
  const std::vector<TJob> jobs = JobsOf(true);
  const TShownPivot shown = ShownBy(Form->MDSlice);
  ASSERT_GT(shown.Cols, 1);
  ASSERT_NE(shown.Cols, shown.Rows) << "a table that is not square tells the cell order";
  ExportRound(b, jobs, true, "pivot", "a");
  ExportRound(b, jobs, true, "pivot", "b");
  ExportRound(b, jobs, true, "pivot", "fail", true);
  ExportRound(b, jobs, true, "pivot", "c");
  ExportFromAClosedDetailsWindow();
  ExportRound(b, jobs, true, "pivot", "d");
  const TShownPivot after = ShownBy(Form->MDSlice);
  EXPECT_EQ(after.Cells, shown.Cells);
  ExpectPivotFiles({"a", "b", "c", "d"}, shown, ShownBy(Form->CubeGrid->DataZone()));
}

// The sources table likewise: every file holds every row and column, and
// the table still shows its columns after each round.
TEST_F(DemoExports, TheSourcesTableWritesEveryFormatAgainAndAgain) {
  TToolButton* button = Form->pvxCubeGridToolbar1->ButtonOf(pvxToolbarItemClass<TpvxExportToCubeToolbarItem>());
  ASSERT_NE(button, nullptr);
  QToolButton* b = pvxQt<QToolButton>(button->Native());
  const std::vector<TJob> jobs = JobsOf(false);
  const TShownRows shown = ShownBy(Form->CubeGrid->DataZone());
  ASSERT_GT(shown.Labels.size(), 1u);
  ASSERT_EQ(static_cast<int32_t>(shown.Rows.size()), Form->MDCube.RecordCount());
  for (const char* round : {"a", "b"}) {
    ExportRound(b, jobs, false, "rows", round);
    ExpectColumnsShown(Form->CubeGrid.get(), shown);
  }
  ExportRound(b, jobs, false, "rows", "fail", true);
  ExpectColumnsShown(Form->CubeGrid.get(), shown);
  ExportRound(b, jobs, false, "rows", "c");
  ExportFromAClosedDetailsWindow();
  ExportRound(b, jobs, false, "rows", "d");
  ExpectColumnsShown(Form->CubeGrid.get(), shown);
  ExpectFlatFiles("rows", {"a", "b", "c", "d"}, shown);
}

// A drill-through window writes every format twice in a row and after a
// failed export; a second window does again after the first, which
// exported, was closed.
TEST_F(DemoExports, TheDrillThroughWindowWritesEveryFormatAgainAndAgain) {
  const std::vector<TJob> jobs = JobsOf(false);
  TShownRows shown;
  const std::vector<std::pair<std::string, bool>> rounds = {{"a", false}, {"b", false}, {"fail", true}, {"c", false}};
  InDetails(
      [&](TpvxDetailGrid* G, QToolButton* B) {
        shown = ShownBy(G->DataZone());
        for (const auto& [round, fail] : rounds) {
          SCOPED_TRACE(round);
          ChooseEach(B, jobs, fail);
          ExpectColumnsShown(G, shown);
        }
      },
      [&](TModalAnswers& A) {
        for (const auto& [round, fail] : rounds)
          for (const TJob& j : jobs) AnswerJob(A, j, Target("details", round, j, fail), false);
      });
  ASSERT_GT(shown.Rows.size(), 0u);
  EXPECT_EQ(static_cast<int32_t>(shown.Rows.size()), Form->MDSlice.GetDetailRecordsCount(0, 0));
  InDetails(
      [&](TpvxDetailGrid* G, QToolButton* B) {
        ExpectColumnsShown(G, shown);
        ChooseEach(B, jobs, false);
        ExpectColumnsShown(G, shown);
      },
      [&](TModalAnswers& A) {
        for (const TJob& j : jobs) AnswerJob(A, j, Target("details", "d", j), false);
      });
  ExpectFlatFiles("details", {"a", "b", "c", "d"}, shown);
}
