// "File > Open data file…" in the demo's window, offscreen: a CSV file and
// an SQLite table checked, previewed (types, separator, header) and loaded
// with their display formats; a second file never keeps the first one's
// fields; bad input leaves the example open; a cancelled load reopens it
// and says why. The windows' pictures go to a folder to be looked at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "cube/pvxcubefields.h"
#include "cube/pvxloaders.h"
#include "cube/pvxsourceholder.h"
#include "demo/pvdemoform.h"
#include "demo/pvdemoimportforms.h"
#include "foundation/pvxformats.h"
#include "platform/pvapplication.h"
#include "platform/pvbitmap.h"
#include "platform/pvdialogs.h"
#include "rtl/sqlite_dataset.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslicefields.h"
#include "tests/demo/support_demo.h"

namespace fs = std::filesystem;

namespace {

// The process id in the name keeps test runs that go on at the same time from overwriting or
// removing each other's files.
std::string ImportFile(const std::string& AName) {
  return ::testing::TempDir() + "pv_import_" + std::to_string(::getpid()) + "_" + AName;
}

std::string Lower(std::string S) {
  // The step through unsigned char is required: std::tolower is undefined for negative values,
  // which a plain char above 127 can be.
  for (char& c : S) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return S;
}

void Write(const std::string& AFile, const std::string& AText) {
  // Binary mode keeps the text byte for byte, so the line ends are exactly those the test wrote.
  // The stream closes on return, so the file is complete before anything opens it.
  std::ofstream f(AFile, std::ios::binary | std::ios::trunc);
  f << AText;
}

// Answers the import's windows as they open: the progress windows are
// left to run (or cancelled), the preview and the table choice go to the
// test's handlers. Every window met is logged by title and kind.
class TImportWindows {
public:
  // An unset handler has a default: the preview and the table choice are answered with OK, and a
  // progress window runs on untouched. A handler that is set must close its preview or table
  // window itself, or the modal call behind it never returns.
  std::function<void(QWidget*)> OnPreview, OnTables, OnProgress;
  std::vector<std::string> Seen;

  // The import opens modal windows, so the test's own call blocks until they close. The timer
  // still fires inside their nested event loops, which is how the answers get in. The object
  // therefore has to exist before the import starts.
  TImportWindows() {
    FTimer.setInterval(5);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
    FTimer.start();
  }

  // Polls at every turn of the event loop: a load quick enough to let
  // events through only once or twice still meets the poll.
  void PollAtEveryTurn() { FTimer.setInterval(0); }

  static void Ok(QWidget* W) {
    if (auto* box = W->findChild<QDialogButtonBox*>()) box->button(QDialogButtonBox::Ok)->click();
  }
  // A button named "CancelB" is tried first because the progress windows carry one; a window
  // without it is cancelled through its button box.
  static void Cancel(QWidget* W) {
    if (auto* b = W->findChild<QPushButton*>("CancelB")) return b->click();
    if (auto* box = W->findChild<QDialogButtonBox*>()) box->button(QDialogButtonBox::Cancel)->click();
  }

private:
  void Poll() {
    QWidget* w = QApplication::activeModalWidget();
    // Each window is answered once. The timer keeps firing while a handler runs or the window is
    // closing, and without the comparison with FLast the same window would be logged and clicked
    // again.
    if (w == nullptr || !w->isVisible() || w == FLast) return;
    FLast = w;
    // The windows are told apart by the names of their child widgets, not by title, so renaming
    // "Rows", "Tables" or "CancelB" in the forms sends a window to the wrong branch.
    if (w->findChild<QPlainTextEdit*>("Rows")) {
      Seen.push_back("preview");
      return OnPreview ? OnPreview(w) : Ok(w);
    }
    if (w->findChild<QWidget*>("Tables")) {
      Seen.push_back("tables");
      return OnTables ? OnTables(w) : Ok(w);
    }
    if (w->findChild<QPushButton*>("CancelB")) {
      // Not logged: a quick check or load may end before a poll sees it.
      if (OnProgress) OnProgress(w);
      return;
    }
    // An unexpected window is closed so that it cannot block the run, and its log entry then
    // breaks a test's comparison with Seen.
    Seen.push_back("other: " + w->windowTitle().toStdString());
    w->close();
  }
  QTimer FTimer;
  // A QPointer turns null when its window is destroyed, so a later window that gets the same
  // address is not mistaken for one already answered.
  QPointer<QWidget> FLast;
};

class DemoImport : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    EnsureDemoApp();
    GeneratedDataPath();
  }
  void SetUp() override {
    // The scripted dialogs are installed before the form exists, so questions asked while it
    // starts up are recorded too.
    Scope = std::make_unique<TDialogServiceScope>(&Dialogs);
    Form = std::make_unique<TMainForm>(GeneratedDataPath());
    Form->FormCreate();
    Form->Show();
    Form->FormShow();
    // Work that the form queued during start-up is run here, so that it cannot fall into the
    // middle of a test.
    pvxProcessQueuedCalls();
  }
  void TearDown() override {
    // The reverse of SetUp: the form goes while the scripted dialogs are still installed, and the
    // files are removed once no form can be using them.
    Form.reset();
    Scope.reset();
    for (const std::string& f : Files) fs::remove(f);
  }
  std::string Csv(const std::string& AName, const std::string& AText) {
    // The name is noted before the file is written, so TearDown removes the file even when the
    // test stops early.
    Files.push_back(ImportFile(AName));
    Write(Files.back(), AText);
    return Files.back();
  }
  // Picks the error boxes out of everything the dialogs recorded since the test began. The record
  // is not cleared between loads, so the expected counts are totals for the whole test.
  std::vector<std::string> Errors() const {
    std::vector<std::string> r;
    for (const auto& q : Dialogs.Questions())
      if (q.Kind == "MessageDlg" && q.Type == mtError) r.push_back(q.Text);
    return r;
  }
  // The callers use the result without a null check, so AName has to be a field of the cube that
  // is open at that moment.
  TpvxCommonField* CubeField(const std::string& AName) const {
    return Form->MDCube.GetCubeFields()->GetItemAtName(AName);
  }
  std::vector<std::string> SliceFieldNames() const {
    std::vector<std::string> r;
    TpvxSliceFields* f = Form->MDSlice.SliceFields();
    for (int32_t i = 0; i < f->Count(); ++i) r.push_back(f->GetItem(i)->GetFieldName());
    return r;
  }

  // Members are destroyed in reverse order, so Dialogs, declared first, outlives both the scope
  // that points to it and the form.
  TScriptedDialogService Dialogs;
  std::unique_ptr<TDialogServiceScope> Scope;
  std::unique_ptr<TMainForm> Form;
  std::vector<std::string> Files;
};

// The last row leaves "n" empty, to show that a missing value does not turn a whole-number column
// into text. The latitudes have four decimals at most, which decides the display format expected
// below.
const char* const kTrips =
    "when,lat,city,n\n"
    "2024-01-01 10:15,18.0234,Paris,3\n"
    "2024-01-01 10:16,18.0251,Lyon,4\n"
    "2024-01-02 08:00,-3.5,Paris,\n";

TEST_F(DemoImport, CsvThroughTheMenuWithFormats) {
  const std::string file = Csv("trips.csv", kTrips);
  TImportWindows windows;
  // The answer is queued before the click, because the click returns only after the file dialog,
  // the preview and the load are over.
  Dialogs.AnswerFile(file, 1);
  Form->OpenDataFile1->Click();
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  EXPECT_EQ(windows.Seen, (std::vector<std::string>{"preview"}));
  ASSERT_TRUE(Form->MDCube.Active());
  EXPECT_EQ(Form->MDCube.RecordCount(), 3);
  EXPECT_EQ(Form->MDCube.Caption(), fs::path(file).filename().string());
  EXPECT_EQ(SliceFieldNames(), (std::vector<std::string>{"when", "lat", "city", "n"}));
  EXPECT_EQ(CubeField("when")->DataType(), pvdt_DateTime);
  EXPECT_EQ(CubeField("lat")->DataType(), pvdt_Double);
  EXPECT_EQ(CubeField("city")->DataType(), pvdt_String);
  EXPECT_EQ(CubeField("n")->DataType(), pvdt_LargeInteger);
  // Members told apart: the time of day, and the decimals the values need.
  const TFormatSettings& fs = FormatSettings();
  EXPECT_EQ(CubeField("when")->GetDisplayFormat()->TypeFormat()->FormatStr(),
            fs.ShortDateFormat + " " + fs.ShortTimeFormat);
  // 18.0234 needs four decimals and -3.5 only one; the longest wins, which gives "%2.4n".
  EXPECT_EQ(CubeField("lat")->GetDisplayFormat()->TypeFormat()->FormatStr(), "%2.4n");
  // The cube's defaults stay as they were.
  EXPECT_EQ(Form->MDCube.Formats()->FloatFormat()->TypeFormat()->FormatStr(), "%2.2n");
  // Twice: the same menu entry opens the next file.
  Dialogs.AnswerFile(file, 1);
  Form->OpenDataFile1->Click();
  EXPECT_EQ(Form->MDCube.RecordCount(), 3);
}

TEST_F(DemoImport, SecondFileHasOnlyItsOwnFieldsAndAnEmptyLayout) {
  TImportWindows windows;
  ASSERT_TRUE(Form->OpenDataFile(Csv("first.csv", kTrips)));
  TpvxSliceFields* f = Form->MDSlice.SliceFields();
  // The first file's fields are put to use in the layout, so the second load has to clear an axis
  // and a measure as well as the field list.
  Form->MDSlice.YAxisContainer()->AddDimension(f->GetItemByName("city"));
  Form->MDSlice.MeasuresContainer()->AddMeasure(f->GetItemByName("n"), "n", "n", af_Sum);
  // No separator is given, so the semicolon has to be detected from the text.
  ASSERT_TRUE(Form->OpenDataFile(Csv("second.csv", "code;amount\nA;1.5\nB;2\n")));
  EXPECT_EQ(SliceFieldNames(), (std::vector<std::string>{"code", "amount"}));
  EXPECT_EQ(Form->MDSlice.YAxisContainer()->Fields()->Count(), 0);
  EXPECT_EQ(Form->MDSlice.MeasuresContainer()->MeasureFields()->Count(), 0);
  EXPECT_EQ(Form->MDCube.RecordCount(), 2);
}

TEST_F(DemoImport, BadFileLeavesTheExampleOpen) {
  ASSERT_TRUE(Form->MDCube.Active());
  const std::string caption = Form->MDCube.Caption();
  const int32_t records = Form->MDCube.RecordCount();
  TImportWindows windows;
  // The third line holds only "3", one field where the first line set two.
  EXPECT_FALSE(Form->OpenDataFile(Csv("ragged.csv", "a,b\n1,2\n3\n")));
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("Line 3, column 2: the row has 1 fields where the first row has 2"), std::string::npos)
      << Errors()[0];
  EXPECT_TRUE(Form->MDCube.Active());
  EXPECT_EQ(Form->MDCube.Caption(), caption);
  EXPECT_EQ(Form->MDCube.RecordCount(), records);
  // The refusal comes from the check, before a preview opens. Progress windows are not logged, so
  // an empty list does not say that none was shown.
  EXPECT_TRUE(windows.Seen.empty());
}

TEST_F(DemoImport, CancelledLoadReopensTheExampleAndSaysWhy) {
  std::string text = "k,v\n";
  // The file is this long so that the load passes through the event loop at least once, where the
  // poll can cancel it.
  for (int i = 0; i < 300000; ++i) text += std::to_string(i) + "," + std::to_string(i % 101) + "\n";
  const std::string file = Csv("long.csv", text);
  TTreeNode* shown = Form->Tree->Selected();
  const std::string caption = Form->MDCube.Caption();
  const int32_t records = Form->MDCube.RecordCount();
  TImportWindows windows;
  windows.PollAtEveryTurn();
  windows.OnProgress = [&](QWidget* W) {
    // The check runs to its end; the load is cancelled.
    for (QLabel* l : W->findChildren<QLabel*>())
      if (l->text().startsWith("Loading")) TImportWindows::Cancel(W);
  };
  EXPECT_FALSE(Form->OpenDataFile(file));
  ASSERT_EQ(Errors().size(), 1u);
  // Cancelled at the start of the rows or among them: the same words.
  EXPECT_NE(Errors()[0].find("could not be loaded: "), std::string::npos) << Errors()[0];
  // Compared in lower case because the sentence can start with a capital or follow other words,
  // depending on where the load was stopped.
  EXPECT_NE(Lower(Errors()[0]).find("the load was cancelled. the example shown before is open again."),
            std::string::npos)
      << Errors()[0];
  // Said once: the cube's own word on the failed open goes into that message.
  for (const auto& q : Dialogs.Questions()) EXPECT_NE(q.Kind, "ShowMessage") << q.Text;
  EXPECT_TRUE(Form->MDCube.Active());
  EXPECT_EQ(Form->Tree->Selected(), shown);
  EXPECT_EQ(Form->MDCube.Caption(), caption);
  EXPECT_EQ(Form->MDCube.RecordCount(), records);
  // After the failure the same file loads.
  windows.OnProgress = nullptr;
  EXPECT_TRUE(Form->OpenDataFile(file));
  EXPECT_EQ(Form->MDCube.RecordCount(), 300000);
}

TEST_F(DemoImport, PreviewChangesTypesHeaderAndSeparator) {
  const std::string file = Csv("codes.csv", "code,amount\n00501,1.5\n12,2\n");
  TImportWindows windows;
  std::string refused, table;
  windows.OnPreview = [&](QWidget* W) {
    auto* type = W->findChild<QComboBox*>("Type");
    auto* column = W->findChild<QComboBox*>("Column");
    ASSERT_NE(type, nullptr);
    // Selecting an index acts on the preview at once, so the column has to be chosen before the
    // type that is meant for it.
    column->setCurrentIndex(0);
    type->setCurrentIndex(2);  // Large integer: "00501" is a code
    // Starts as an empty text, or "no labels" when the window has none, so a failed comparison
    // shows which of the two went wrong.
    refused = W->findChildren<QLabel*>().size() > 0 ? "" : "no labels";
    for (QLabel* l : W->findChildren<QLabel*>())
      if (l->text().startsWith("Line")) refused = l->text().toStdString();
    // The refused choice has already been undone here: the box is back on "Text" and the reason
    // stands in a label.
    EXPECT_EQ(type->currentText().toStdString(), "Text");
    column->setCurrentIndex(1);
    type->setCurrentIndex(3);  // Double, as detected
    // No header: the names become "Column 1", "Column 2", the first row data.
    W->findChild<QCheckBox*>("Header")->click();
    // Read before OK is clicked, while the window and its text still exist.
    table = W->findChild<QPlainTextEdit*>("Rows")->toPlainText().toStdString();
    TImportWindows::Ok(W);
  };
  ASSERT_TRUE(Form->OpenDataFile(file));
  EXPECT_EQ(refused, "Line 2, column 1 (\"code\"): \"00501\" is not a whole number in 64 bits");
  // Searching backwards from position 0 can match only at the very start, so this tests a prefix.
  // Both columns are text now, since the word "amount" has become a value of the second one.
  EXPECT_EQ(table.rfind("Column 1  Column 2\n[Text]    [Text]\n", 0), 0u) << table;
  EXPECT_EQ(SliceFieldNames(), (std::vector<std::string>{"Column 1", "Column 2"}));
  // Two data rows plus the former header row.
  EXPECT_EQ(Form->MDCube.RecordCount(), 3);
  EXPECT_EQ(windows.Seen, (std::vector<std::string>{"preview"}));
}

TEST_F(DemoImport, SQLiteTableWithTextNumbersAndDates) {
  Files.push_back(ImportFile("shop.sqlite"));
  {
    // The inner block closes the database before the import opens the same file.
    TSQLiteDatabase db;
    db.Open(Files.back());
    // Every column is declared TEXT, so the types expected below can only come from the values.
    // Table "a" stays empty for the refusal at the end.
    db.ExecuteScript(
        "CREATE TABLE a (x TEXT); CREATE TABLE sales (day TEXT, qty TEXT, price TEXT, shop TEXT);"
        "INSERT INTO sales VALUES ('2024-05-01', '3', '2.25', 'North'), ('2024-05-02', '4', '1.5', 'South');");
  }
  TImportWindows windows;
  windows.OnTables = [](QWidget* W) {
    auto* list = W->findChild<QListWidget*>("Tables");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    // The second entry: "sales".
    list->setCurrentRow(1);
    TImportWindows::Ok(W);
  };
  ASSERT_TRUE(Form->OpenDataFile(Files.back()));
  EXPECT_EQ(windows.Seen, (std::vector<std::string>{"tables", "preview"}));
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  EXPECT_EQ(Form->MDCube.RecordCount(), 2);
  EXPECT_EQ(CubeField("day")->DataType(), pvdt_Date);
  EXPECT_EQ(CubeField("qty")->DataType(), pvdt_LargeInteger);
  EXPECT_EQ(CubeField("price")->DataType(), pvdt_Double);
  EXPECT_EQ(CubeField("shop")->DataType(), pvdt_String);
  EXPECT_EQ(CubeField("price")->GetDisplayFormat()->TypeFormat()->FormatStr(),
            "%2.2n");  // The empty table is refused before anything closes.
  // With no handler the table choice is accepted as it opens, with "a" selected, as the message
  // checked below shows.
  windows.OnTables = nullptr;
  // The dialogs' record also holds earlier questions, so the refusal is counted as one more than
  // before.
  const size_t before = Dialogs.Questions().size();
  EXPECT_FALSE(Form->OpenDataFile(Files.back()));
  ASSERT_EQ(Dialogs.Questions().size(), before + 1);
  EXPECT_NE(Dialogs.Questions().back().Text.find("The table \"a\" holds no rows"), std::string::npos);
  // The caption still names "sales", so the refused table did not replace the open cube.
  EXPECT_EQ(Form->MDCube.Caption(), fs::path(Files.back()).filename().string() + ": sales");
}

// The program's output and exit status.
struct TRun {
  // Stays -1 when the program could not be started or did not exit normally, which no expected
  // status matches.
  int Status = -1;
  std::string Output;
};

// The arguments go through a shell as they stand, so callers put paths and values with spaces in
// single quotes. Error output is merged into Output, where the tests look for the messages.
TRun RunCubeProgram(const std::string& AArguments) {
  TRun r;
  const std::string cmd = std::string("'") + PV_CUBE_PROGRAM + "' " + AArguments + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.Output.append(buf, n);
  // Called only after the output has been read to its end, since a program blocked on a full pipe
  // would never finish.
  const int status = ::pclose(p);
  // pclose returns a wait status, not the exit code: for a program that exits with 2, WEXITSTATUS
  // extracts the 2.
  r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Every record of a cube, field by field, as text.
std::vector<std::string> RecordTexts(TpvxCube& ACube) {
  std::vector<std::string> out;
  const int32_t fields = ACube.GetCubeFields()->Count();
  // One record object serves all rows; setting RecNo moves it to the next one.
  TpvxSourceRecord rec(&ACube, ACube.SourceHolder(), fields);
  for (int32_t i = 0; i < ACube.RecordCount(); ++i) {
    rec.RecNo = i;
    std::string line;
    for (int32_t f = 0; f < fields; ++f) {
      const Variant v = rec.GetValueAt(f);
      // Nulls get a text of their own, so a null on one side and an empty string on the other
      // count as a difference.
      line += (f ? "|" : "") + (v.IsEmptyOrNull() ? std::string("<null>") : v.AsString());
    }
    out.push_back(line);
  }
  return out;
}

TEST_F(DemoImport, CommandLineCubeEqualsTheDirectLoad) {
  // The rows mix the hard cases. Row 1 is 2024-02-11 11:11, 18.001000, "Paris, 1", -3, 001: a
  // separator inside quotes, a negative number and leading zeros. Every fifth row has no city and
  // every eleventh no number.
  std::string text = "when,lat,city,n,code\n";
  for (int i = 0; i < 2000; ++i)
    text += "2024-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) + " 1" + std::to_string(i % 10) + ":" +
            std::to_string(10 + i % 50) + "," + std::to_string(18.0 + (i % 97) / 1000.0) + "," +
            (i % 5 ? "\"Paris, " + std::to_string(i % 7) + "\"" : std::string()) + "," +
            (i % 11 ? std::to_string(i % 23 - 4) : std::string()) + ",00" + std::to_string(i % 13) + "\n";
  const std::string file = Csv("cli.csv", text);
  const std::string cube = ImportFile("cli.mdc"), layout = ImportFile("cli.mds");
  Files.push_back(cube);
  // The program is given only the cube's path; the layout next to it has the same stem, and both
  // files are noted for removal.
  Files.push_back(layout);
  const TRun run = RunCubeProgram("'" + file + "' '" + cube + "'");
  ASSERT_EQ(run.Status, 0) << run.Output;
  // Without handlers the preview is accepted unchanged, so both sides use the detected types.
  TImportWindows windows;
  ASSERT_TRUE(Form->OpenDataFile(file));
  TpvxCube fromFile;
  ASSERT_TRUE(fromFile.LoadFromFile(cube)) << fromFile.LastError();
  EXPECT_EQ(fromFile.Caption(), fs::path(file).filename().string());
  EXPECT_EQ(RecordTexts(fromFile), RecordTexts(Form->MDCube));
  // The cube file alone opens with the default formats; its layout,
  // loaded as the toolbar's layout load does, brings the import's.
  TpvxSlice slice;
  slice.SetCube(&fromFile);
  // The format is looked up anew at each call, so the same question can be asked before and after
  // the layout is loaded.
  auto formatOf = [&](const char* AName) {
    return fromFile.GetCubeFields()->GetItemAtName(AName)->GetDisplayFormat()->TypeFormat()->FormatStr();
  };
  EXPECT_EQ(formatOf("lat"), "%2.2n");
  ASSERT_TRUE(slice.LoadFromFile(layout));
  // Latitudes run in steps of 0.001 and are written as 18.001000; the trailing zeros do not count,
  // which leaves three decimals.
  EXPECT_EQ(formatOf("lat"), "%2.3n");
  EXPECT_EQ(formatOf("when"), CubeField("when")->GetDisplayFormat()->TypeFormat()->FormatStr());
  // The slice lets go of the cube while both still exist.
  slice.SetCube(nullptr);
}

TEST_F(DemoImport, CommandLineHelpOptionsAndRefusals) {
  const TRun help = RunCubeProgram("--help");
  EXPECT_EQ(help.Status, 0);
  for (const char* word : {"CSV", "--sep", "--header", "--no-header", "--type COLUMN=TYPE", "--table NAME"})
    EXPECT_NE(help.Output.find(word), std::string::npos) << word;
  const std::string out = ImportFile("refused.mdc");
  const TRun ragged = RunCubeProgram("'" + Csv("r.csv", "a,b\n1,2\n3\n") + "' '" + out + "'");
  // Status 1 stands for input that was refused, 2 further down for a wrong command line.
  EXPECT_EQ(ragged.Status, 1);
  EXPECT_NE(ragged.Output.find("Line 3, column 2: the row has 1 fields"), std::string::npos) << ragged.Output;
  EXPECT_FALSE(fs::exists(out));
  // "integer" is the 32-bit type, hence the other wording than in the preview's 64-bit refusal.
  // The leading zeros are what is refused, not the size of the number.
  const TRun type = RunCubeProgram("--type code=integer '" + Csv("t.csv", "code;x\n00501;1\n") + "' '" + out + "'");
  EXPECT_EQ(type.Status, 1);
  EXPECT_NE(type.Output.find("Line 2, column 1 (\"code\"): \"00501\" is not a whole number in 32 bits"),
            std::string::npos)
      << type.Output;
  const TRun usage = RunCubeProgram("--sep colon a.csv b.mdc");
  EXPECT_EQ(usage.Status, 2);
  // The options given: no header, a separator, a type.
  const TRun given = RunCubeProgram("--no-header --sep semicolon --type 'Column 2=double' '" +
                                    Csv("g.csv", "1;2\n3;4\n") + "' '" + out + "'");
  // Without a header both lines are data, so the result is two rows, and the second column can be
  // named "Column 2" in the option.
  EXPECT_EQ(given.Status, 0) << given.Output;
  EXPECT_NE(given.Output.find("2 rows, 2 columns"), std::string::npos) << given.Output;
  EXPECT_NE(given.Output.find("Column 2: Double"), std::string::npos) << given.Output;
  Files.push_back(out);
  // The successful run wrote to the path the refused ones had used, so its layout has the same
  // stem.
  Files.push_back(ImportFile("refused.mds"));
}

// Pictures of the preview and of the progress bar, to look at.
TEST_F(DemoImport, PicturesOfThePreviewAndTheProgressBar) {
  // The name has no process id and the folder is not removed, so the pictures remain after the run
  // and the next run replaces them.
  const std::string folder = ::testing::TempDir() + "pv_import_pictures";
  fs::create_directories(folder);
  std::string text = "departure,product,station,quantity,delay\n";
  for (int i = 0; i < 120; ++i)
    text += "2024-03-" + std::to_string(10 + i % 20) + " 0" + std::to_string(i % 10) + ":" +
            std::to_string(10 + i % 50) + ",P" + std::to_string(10000 + i * 37 % 500) + ",AMS" + std::to_string(i % 7) +
            "," + std::to_string(1 + i % 9) + "," + std::to_string(i % 13 - 3) + "\n";
  std::unique_ptr<TDemoImport> import = TDemoImport::ScanCSV(Csv("flights.csv", text), {});
  TDemoImportPreview preview(import, [](const TCSVOptions&, std::string&) { return nullptr; });
  preview.Show();
  // A few turns of the event loop let the layout and painting settle before the picture is taken.
  for (int i = 0; i < 3; ++i) pvxProcessEvents();
  auto save = [&folder](TForm& AForm, const std::string& AName) {
    for (int i = 0; i < 3; ++i) pvxProcessEvents();
    TBitmap b;
    AForm.PaintTo(&b);
    EXPECT_TRUE(b.SaveToFile(folder + "/" + AName));
  };
  save(preview, "import_preview.png");
  // A type the values refuse, its message above the rows.
  preview.Column.SetItemIndex(1);
  preview.ChooseColumn(1);
  preview.Type.SetItemIndex(4);
  preview.ChooseType(4);
  EXPECT_FALSE(preview.Message().empty());
  save(preview, "import_preview_refused_type.png");
  // A separator the file cannot be read with: the longest message.
  const std::string quoted = Csv("quoted.csv", "a,b\n\"x\",1\n\"y\",2\n");
  std::unique_ptr<TDemoImport> second = TDemoImport::ScanCSV(quoted, {',', 1});
  // A failed scan throws; the callback turns that into a reason in AWhy and a null result, from
  // which the preview gets its message. The null is a typed pointer because both returns of the
  // lambda need the same type.
  TDemoImportPreview refused(second, [&quoted](const TCSVOptions& AOptions, std::string& AWhy) {
    try {
      return TDemoImport::ScanCSV(quoted, AOptions);
    } catch (const std::exception& e) {
      AWhy = e.what();
      return std::unique_ptr<TDemoImport>();
    }
  });
  refused.Show();
  refused.ChooseSeparator(1);
  EXPECT_FALSE(refused.Message().empty());
  save(refused, "import_preview_refused_separator.png");
  TDemoProgressForm progress("Open data file", "Loading flights.csv\u2026");
  // A fixed fraction shows the bar partly filled without a load running.
  progress.SetFraction(0.42);
  progress.Show();
  for (int i = 0; i < 3; ++i) pvxProcessEvents();
  TBitmap p;
  progress.PaintTo(&p);
  EXPECT_TRUE(p.SaveToFile(folder + "/import_progress.png"));
  std::printf("pictures in %s\n", folder.c_str());
}

}  // namespace
