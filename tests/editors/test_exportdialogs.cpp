// The export filters' option forms through the program's own dialog
// service, offscreen: each form as the user sees it (captions, texts,
// defaults, every control inside its page), its controls set and OK
// pressed, the platform's save dialog answered, and the written file read
// back: repeated or merged headers, the XML schema chosen, the Excel
// password and summary fields, "Auto create file" and "Open after export".
// Then the ways out: a cancelled form or save dialog, passwords that
// differ, a folder nothing can be written to and a pivot too tall for a
// sheet.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "editors/pvxexportdialogs.h"
#include "export/filters/pvxexportbiff.h"
#include "export/filters/pvxexportdbf.h"
#include "export/filters/pvxexporthtml.h"
#include "export/filters/pvxexportodf.h"
#include "export/filters/pvxexportxml.h"
#include "foundation/pvxutils.h"
#include "platform/pvdialogs.h"
#include "rtl/unicode.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "support_editors.h"
#include "support_modal.h"
#include "tests/export/biff8_reader.h"
#include "tests/export/support_kittools.h"
#include "tests/slice/support_slice.h"
#include "views/pvxgridexport.h"

namespace fs = std::filesystem;
using namespace modaltest;

namespace {

// Stands in for the program's file opener: it keeps each path handed to it, in order, and reports
// success. A test can then read back what would have been opened, and how often.
class TOpenerStub : public IpvFileOpener {
public:
  bool OpenDocument(const std::string& APath) override {
    Opened.push_back(APath);
    return true;
  }
  std::vector<std::string> Opened;
};

enum TKind { kXls, kOds, kXml, kHtml, kDbf };

// The caller still has to give the new filter its data, with SetSlice for a pivot or SetCube for
// plain rows. The switch names every TKind, so the nullptr below is reached only by a value
// outside the enum.
std::unique_ptr<TpvxCustomExportFilter> MakeFilter(TKind AKind) {
  switch (AKind) {
    case kXls: return std::make_unique<TpvxBIFFExport>(TpvxCustomExportFilter::TNoRegister{});
    case kOds: return std::make_unique<TpvxODSExport>(TpvxCustomExportFilter::TNoRegister{});
    case kXml: return std::make_unique<TpvxXMLExport>(TpvxCustomExportFilter::TNoRegister{});
    case kHtml: return std::make_unique<TpvxHTMLExport>(TpvxCustomExportFilter::TNoRegister{});
    case kDbf: return std::make_unique<TpvxDBFExport>(TpvxCustomExportFilter::TNoRegister{});
  }
  return nullptr;
}

// The tool's exit status is dropped, so a failed run shows up only when the caller compares the
// text.
std::string ToolOutput(const std::string& ACommand) {
  std::string out;
  kittest::RunTool(ACommand, out, false);
  return out;
}

// The search resumes one character after each hit, not after its end, so overlapping matches count
// too: "aa" is found twice in "aaa".
size_t Count(const std::string& AText, const std::string& APart) {
  size_t n = 0;
  for (size_t p = AText.find(APart); p != std::string::npos; p = AText.find(APart, p + 1)) ++n;
  return n;
}

// A folder nothing can be written to, for root too (immutable then).
class TLockedFolder {
public:
  // Mode bits do not stop root, so root needs the immutable attribute, while for other users 0555
  // is enough. chattr fails where the file system has no such attribute, and then FImmutable stays
  // false and the folder stays writable. Locked() tells the caller which case holds. The path goes
  // to the shell in single quotes, so it must not contain one.
  explicit TLockedFolder(const std::string& APath) : FPath(APath) {
    fs::create_directories(FPath);
    if (::geteuid() == 0)
      FImmutable = std::system(("chattr +i '" + FPath + "' 2>/dev/null").c_str()) == 0;
    else
      ::chmod(FPath.c_str(), 0555);
  }
  // The attribute has to go before the chmod, since an immutable folder refuses a change of mode.
  // Both must be undone before the temporary folder around it is deleted. That order holds when
  // the object is local to a test body, because the fixture's Dir outlives it.
  ~TLockedFolder() {
    if (FImmutable) std::system(("chattr -i '" + FPath + "'").c_str());
    ::chmod(FPath.c_str(), 0755);
  }
  // Whether a file really cannot be made there.
  bool Locked() const {
    // Tries a real file instead of looking at the mode or the user, so the answer covers root, a
    // failed chattr and unusual file systems alike. A probe that could be made is removed, leaving
    // the folder empty.
    const std::string probe = FPath + "/probe";
    FILE* f = std::fopen(probe.c_str(), "w");
    if (f == nullptr) return true;
    std::fclose(f);
    fs::remove(probe);
    return false;
  }

private:
  std::string FPath;
  // True only when chattr succeeded, so the destructor does not try to lift an attribute that was
  // not set.
  bool FImmutable = false;
};

class ExportDialogs : public EditorsTest {
protected:
  // Builds the pivot that most tests export: Region and Product on the rows, the sum of Amount on
  // the columns. The layout changes sit between BeginUpdate and EndUpdate so that they are applied
  // together.
  void SetUp() override {
    OpenSalesCube(Cube);
    Slice.SetCube(&Cube);
    auto* m = Slice.MeasuresContainer();
    Slice.BeginUpdate();
    Slice.YAxisContainer()->AddDimension(SliceFieldOf(Slice, "Region"));
    Slice.YAxisContainer()->AddDimension(SliceFieldOf(Slice, "Product"));
    m->AddMeasure(SliceFieldOf(Slice, "Amount"), "sum", "Sum", af_Sum);
    m->SetContainer(Slice.XAxisContainer());
    Slice.EndUpdate();
    // Must be read before the install on the next line replaces it, as TearDown puts this value
    // back.
    OldExportDialogs = pvxGetExportDialogs();
    pvxInstallExportDialogs();
    Scope = std::make_unique<TDialogServiceScope>(&Dialogs);
  }
  void TearDown() override {
    // Undoes SetUp in reverse: first the dialog service, then the export dialogs.
    Scope.reset();
    pvxSetExportDialogs(OldExportDialogs);
  }
  // The files the folder holds.
  std::vector<std::string> Files(const std::string& AFolder = {}) const {
    // With no argument it lists the test's own temporary folder. Subfolders are listed as well,
    // and the order is whatever the file system gives, so the callers only ask whether the result
    // is empty.
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(AFolder.empty() ? Dir.Path() : AFolder))
      r.push_back(e.path().filename().string());
    return r;
  }
  // The Workbook stream of an Excel file, read by olefile and parsed.
  biffread::Book ReadBook(const std::string& AFile) {
    // Callers check that a Python with olefile exists before coming here, since without one the
    // command below cannot run.
    const std::string py = kittest::PythonWith("olefile");
    const std::string dump = Dir.File("workbook.bin");
    std::string out;
    // The stream is binary, so the script writes it to a file and the captured output is left for
    // error text, which is shown when the run fails.
    EXPECT_EQ(kittest::RunTool(py +
                                   " -c \"import olefile,sys; o=olefile.OleFileIO(sys.argv[1]); "
                                   "open(sys.argv[2],'wb').write(o.openstream('Workbook').read())\" '" +
                                   AFile + "' '" + dump + "'",
                               out),
              0)
        << out;
    const std::string data = kittest::ReadFile(dump);
    // Removed at once so that the dump does not stay among the exported files in the same folder.
    fs::remove(dump);
    return biffread::Read(std::vector<uint8_t>(data.begin(), data.end()));
  }

  TpvxCube Cube;
  TpvxSlice Slice;
  kittest::TempDir Dir;
  // Gets the service that pvxDialogs() returns while the fixture is being constructed, which is
  // before SetUp creates Scope.
  TRecordingDialogs Dialogs{pvxDialogs()};
  std::unique_ptr<TDialogServiceScope> Scope;
  IpvxExportDialogs* OldExportDialogs = nullptr;
};

// What one check box must show when the form opens: its caption, its tick and whether it can be
// changed. Name is the widget's object name.
struct TControlText {
  const char* Name;
  std::string Text;
  bool Checked;
  bool Enabled;
};

// One form to open and what it must show. Tabs and Items are compared in full, while Checks and
// Labels list only what has to be there, so further controls do not fail a case. A null Combo
// skips the combo box checks, and Items and ItemIndex are then not read.
struct TFormCase {
  TKind Kind;
  bool Pivot;
  std::string Caption;
  std::vector<std::string> Tabs;  // empty: no page control
  std::vector<TControlText> Checks;
  const char* Combo;
  std::vector<std::string> Items;
  int ItemIndex;
  std::vector<std::string> Labels;  // some of the labels shown
};

// A form without a tab widget gives an empty list, which is what a case with empty Tabs expects.
std::vector<std::string> TabTexts(QWidget* W) {
  std::vector<std::string> r;
  if (auto* tabs = W->findChild<QTabWidget*>())
    for (int i = 0; i < tabs->count(); ++i) r.push_back(tabs->tabText(i).toStdString());
  return r;
}

// Every control lies inside its page (or window), and no text is cut.
void ExpectEverythingFits(QWidget* W) {
  // Each control is measured against its direct parent, because geometry() is in the parent's
  // coordinates. The window is one such parent and each tab page is another.
  std::vector<QWidget*> containers{W};
  if (auto* tabs = W->findChild<QTabWidget*>())
    for (int i = 0; i < tabs->count(); ++i) containers.push_back(tabs->widget(i));
  for (QWidget* c : containers)
    for (QWidget* child : c->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      // isVisibleTo asks whether the child would show if its page did. Plain isVisible would be
      // false for the controls on each page that is not the current one, and those would go
      // unchecked.
      if (qobject_cast<QTabWidget*>(child) != nullptr || !child->isVisibleTo(c)) continue;
      const QRect g = child->geometry();
      // Touching the edge is allowed: in a page 100 wide, a control at x 0 may be 100 wide, but
      // not 101.
      EXPECT_TRUE(QRect(QPoint(0, 0), c->size()).contains(g))
          << child->objectName().toStdString() << " " << g.x() << "," << g.y() << " " << g.width() << "x" << g.height()
          << " outside " << c->width() << "x" << c->height() << " in " << W->windowTitle().toStdString();
      auto* label = qobject_cast<QLabel*>(child);
      // Text on one line is cut when the control is narrower than its size hint. A wrapping label
      // can be narrower than that and still show everything, so it is judged by height below.
      if (qobject_cast<QCheckBox*>(child) != nullptr || (label != nullptr && !label->wordWrap())) {
        EXPECT_GE(g.width(), child->sizeHint().width()) << "cut: " << child->objectName().toStdString();
      }
      // A wrapped text needs more lines as the label gets narrower, so the height needed is asked
      // for at the width the label really has.
      if (label != nullptr && label->wordWrap()) {
        EXPECT_GE(g.height(), label->heightForWidth(g.width())) << "cut: " << label->text().toStdString();
      }
    }
}

}  // namespace

// Opens each form, compares it with its case from inside the modal dialog and then cancels it.
// After the cancel, PerformExport must return false, OnBeginExport must not have fired and no save
// dialog may have come up.
TEST_F(ExportDialogs, EachFormShowsItsCaptionTextsAndDefaultsAndCancelWritesNothing) {
  // The same filter appears with a pivot and with cube rows where its form differs. For rows,
  // "Repeat axes values" is shown but disabled, as there are no axis headers to repeat.
  const std::vector<TFormCase> cases = {
      {kXls,
       true,
       "Export to Excel 97/2000/XP",
       {"General", "Information", "Protection"},
       {{"cbRepeatValues", "Repeat axes values", false, true},
        {"cbGridLines", "Grid Lines", true, true},
        {"OpenCB", "Open after export", false, true},
        {"cbAutoCreateFile", "Auto create file", false, true}},
       nullptr,
       {},
       -1,
       {"Title:", "Author:", "Keywords:", "Revision:", "Application:", "Subject:", "Category:", "Company:", "Manager:",
        "Comment:", "Password:", "Confirmation:",
        "If you set a non empty password string, the generated document will be protected with this password. "
        "The password is always written in Unicode characters and must be shorter than 256 Unicode characters."}},
      {kXls,
       false,
       "Export to Excel 97/2000/XP",
       {"General", "Information", "Protection"},
       {{"cbRepeatValues", "Repeat axes values", false, false}},
       nullptr,
       {},
       -1,
       {}},
      {kOds,
       true,
       "Open Document Spreadsheet",
       {"Export"},
       {{"cbRepeatValues", "Repeat axes values", false, true}, {"OpenCB", "Open after export", false, true}},
       nullptr,
       {},
       -1,
       {}},
      {kXml,
       true,
       "XML Export",
       {"Export"},
       {{"OpenCB", "Open after export", false, true}},
       "cbXMLFormat",
       {"Rowset", "Dataset", "DataPacket", "XML for Analysis"},
       3,
       {"XML format:"}},
      // Cube rows have no XML for Analysis.
      {kXml, false, "XML Export", {"Export"}, {}, "cbXMLFormat", {"Rowset", "Dataset", "DataPacket"}, 0, {}},
      {kHtml,
       true,
       "HTML file",
       {"Export"},
       {{"OpenCB", "Open after export", false, true}, {"cbRepeatValues", "Repeat axes values", false, true}},
       "cbHTMLFormat",
       {"HTML table", "Excel Worksheet HTML"},
       0,
       {"HTML format:"}},
      {kHtml,
       false,
       "HTML file",
       {"Export"},
       {{"cbRepeatValues", "Repeat axes values", false, false}},
       nullptr,
       {},
       -1,
       {}},
      {kDbf, false, "Export to DBF", {}, {{"OpenCB", "Open after export", false, true}}, nullptr, {}, -1, {}},
  };
  for (const TFormCase& c : cases) {
    SCOPED_TRACE(c.Caption + (c.Pivot ? " (pivot)" : " (rows)"));
    auto filter = MakeFilter(c.Kind);
    // The data source decides which variant of the form appears, so it has to be set before
    // PerformExport.
    if (c.Pivot)
      filter->SetSlice(&Slice);
    else
      filter->SetCube(&Cube);
    bool began = false;
    filter->OnBeginExport = [&](TObject*) { began = true; };
    TModalAnswers answers;
    // The widgets exist only while the form is open, so the checks run in this callback, during
    // PerformExport. That is also why capturing the case by reference is enough. The closing false
    // makes the answer cancel the form instead of pressing OK.
    answers.Then(Options(
        [&c](QWidget* W) {
          EXPECT_EQ(W->windowTitle().toStdString(), c.Caption);
          EXPECT_EQ(TabTexts(W), c.Tabs);
          for (const TControlText& t : c.Checks) {
            if (auto* box = Child<QCheckBox>(W, t.Name)) {
              EXPECT_EQ(box->text().toStdString(), t.Text);
              EXPECT_EQ(box->isChecked(), t.Checked) << t.Name;
              EXPECT_EQ(box->isEnabled(), t.Enabled) << t.Name;
            }
          }
          if (c.Combo != nullptr) {
            if (auto* box = Child<QComboBox>(W, c.Combo)) {
              std::vector<std::string> items;
              for (int i = 0; i < box->count(); ++i) items.push_back(box->itemText(i).toStdString());
              EXPECT_EQ(items, c.Items);
              EXPECT_EQ(box->currentIndex(), c.ItemIndex);
            }
            // Skipping two characters drops the "cb" prefix, so "cbXMLFormat" leads to the label
            // "lblXMLFormat".
            const std::string label = std::string("lbl") + (c.Combo + 2);
            EXPECT_NE(W->findChild<QLabel*>(QString::fromStdString(label)), nullptr) << label;
          }
          std::vector<std::string> labels;
          for (QLabel* l : W->findChildren<QLabel*>()) labels.push_back(l->text().toStdString());
          for (const std::string& l : c.Labels)
            EXPECT_NE(std::find(labels.begin(), labels.end(), l), labels.end()) << l;
          EXPECT_EQ(Child<QPushButton>(W, "OkB")->text(), "OK");
          EXPECT_EQ(Child<QPushButton>(W, "CancelB")->text(), "Cancel");
          ExpectEverythingFits(W);
          if (c.Kind == kXls && c.Pivot) {
            EXPECT_EQ(Child<QLineEdit>(W, "edPass1")->echoMode(), QLineEdit::Password);
            EXPECT_EQ(Child<QLineEdit>(W, "edPass2")->echoMode(), QLineEdit::Password);
            EXPECT_EQ(Child<QLineEdit>(W, "edTitle")->echoMode(), QLineEdit::Normal);
            EXPECT_NE(W->findChild<QPlainTextEdit*>("mmComment"), nullptr);
          }
        },
        false));
    EXPECT_FALSE(filter->PerformExport());
    EXPECT_FALSE(began);
    // One dialog means the form alone: a cancelled form must not lead on to the save dialog.
    EXPECT_EQ(answers.Shown().size(), 1u);
  }
  EXPECT_EQ(Dialogs.Saves, 0);
  EXPECT_TRUE(Files().empty());
}

// Exports the same pivot twice for each format, with the box off and on, and counts in the file
// both the "North" headers and the cells that span several rows. Looking at both tells a real
// merge from a header that is merely missing.
TEST_F(ExportDialogs, RepeatAxesValuesRepeatsEachRowHeaderInsteadOfMergingIt) {
  // North heads its total and two product rows: merged once, or written in
  // each of the three rows; East and South have one row each.
  for (TKind kind : {kXls, kOds, kHtml})
    for (bool repeat : {false, true}) {
      const std::string ext = kind == kXls ? ".xls" : kind == kOds ? ".ods" : ".html";
      SCOPED_TRACE(ext + (repeat ? " repeated" : " merged"));
      auto filter = MakeFilter(kind);
      filter->SetSlice(&Slice);
      const std::string file = Dir.File(std::string(repeat ? "repeat" : "merge") + ext);
      TModalAnswers answers;
      answers.Then(Options([repeat](QWidget* W) { Check(W, "cbRepeatValues", repeat); })).Then(SaveAs(file, "*" + ext));
      ASSERT_TRUE(filter->PerformExport());
      ASSERT_TRUE(fs::exists(file));
      EXPECT_EQ(filter->FileName(), file);
      if (kind == kXls) {
        PV_SKIP_WITHOUT_READER(!kittest::PythonWith("olefile").empty(), "python3-olefile");
        const biffread::Book book = ReadBook(file);
        // A cell's key is row then column, so only the first column is searched, and a text cell
        // holds an index into the shared string table. Each merge adds 1 if it starts in that
        // column and covers more than one row, so merges running sideways do not count.
        int north = 0, tallMerges = 0;
        for (const auto& [at, cell] : book.sheets.at(0).cells)
          if (at.second == 0 && cell.kind == biffread::Cell::Text && book.sst.at(cell.sst) == u"North") ++north;
        for (const auto& m : book.sheets.at(0).merges) tallMerges += m.firstCol == 0 && m.lastRow > m.firstRow;
        EXPECT_EQ(north, repeat ? 3 : 1);
        EXPECT_EQ(tallMerges, repeat ? 0 : 1);
      } else {
        // An ODS file is a zip archive whose cells are in content.xml, so that part is unpacked to
        // text. HTML can be read as it is.
        const std::string text =
            kind == kOds ? ToolOutput("unzip -p '" + file + "' content.xml") : kittest::ReadFile(file);
        const std::string span = kind == kOds ? "table:number-rows-spanned=\"" : "ROWSPAN=";
        EXPECT_EQ(Count(text, ">North<"), repeat ? 3u : 1u);
        // The searched text is table:number-rows-spanned="3" for ODS and ROWSPAN=3 for HTML. The 3
        // stands for North's total row and its two products.
        EXPECT_EQ(Count(text, span + (kind == kOds ? "3\"" : "3")), repeat ? 0u : 1u);
      }
    }
}

TEST_F(ExportDialogs, TheXmlFormatChosenIsTheSchemaWritten) {
  // The root element expected for each combo box index, in the order of the items: Rowset,
  // Dataset, DataPacket, XML for Analysis. All four can be chosen because the filter is given a
  // pivot.
  const char* roots[] = {"xml", "Cube", "DATAPACKET", "SOAP-ENV:Envelope"};
  for (int format = 0; format < 4; ++format) {
    SCOPED_TRACE(roots[format]);
    TpvxXMLExport xml(TpvxCustomExportFilter::TNoRegister{});
    xml.SetSlice(&Slice);
    const std::string file = Dir.File("format" + std::to_string(format) + ".xml");
    TModalAnswers answers;
    answers.Then(Options([format](QWidget* W) { Choose(W, "cbXMLFormat", format); })).Then(SaveAs(file, "*.xml"));
    ASSERT_TRUE(xml.PerformExport());
    EXPECT_EQ(xml.XMLFormat(), format);
    PV_SKIP_WITHOUT_READER(pvtest::HaveTool("xmllint"), "xmllint");
    // name() keeps the namespace prefix, so the SOAP envelope is compared as "SOAP-ENV:Envelope".
    // xmllint ends its answer with a newline, hence the one added here.
    EXPECT_EQ(ToolOutput("xmllint --xpath 'name(/*)' '" + file + "'"), std::string(roots[format]) + "\n");
  }
}

TEST_F(ExportDialogs, TheExcelPasswordOpensTheWorkbookAndTheSummaryIsInTheFile) {
  TpvxBIFFExport xls(TpvxCustomExportFilter::TNoRegister{});
  xls.SetSlice(&Slice);
  const std::string file = Dir.File("secret.xls");
  TModalAnswers answers;
  answers
      .Then(Options([](QWidget* W) {
        Type(W, "edTitle", "Quarterly sales");
        Type(W, "edAuthor", "Ada");
        Type(W, "edSubject", "Regions");
        Type(W, "edKeywords", "tea coffee");
        Type(W, "edCategory", "Reports");
        Type(W, "edCompany", "Pivora Ltd");
        Type(W, "edManager", "Grace");
        Type(W, "mmComment", "Two lines\nof comment");
        // The password holds one character outside ASCII, written as its two UTF-8 bytes, so a
        // conversion that loses it would make the workbook refuse the password later on.
        Type(W, "edPass1", "Geheim-W\xC3\xB6rt");
        Type(W, "edPass2", "Geheim-W\xC3\xB6rt");
      }))
      .Then(SaveAs(file, "*.xls"));
  ASSERT_TRUE(xls.PerformExport());
  // The summary texts stay on the filter after the export, but the password does not.
  EXPECT_EQ(xls.Title, "Quarterly sales");
  EXPECT_EQ(xls.Comment, "Two lines\nof comment");
  EXPECT_FALSE(xls.HasPassword()) << "the password serves one export";
  ASSERT_TRUE(fs::exists(file));

  PV_SKIP_WITHOUT_READER(pvtest::HaveTool("msoffcrypto-tool"), "msoffcrypto-tool");
  std::string out;
  EXPECT_EQ(
      kittest::RunTool("msoffcrypto-tool -p 'Geheim-W\xC3\xB6rt' '" + file + "' '" + Dir.File("open.xls") + "'", out),
      0)
      << out;
  // The wrong password has to fail as well. Without this, a tool that accepts anything would pass
  // the check above.
  EXPECT_NE(kittest::RunTool("msoffcrypto-tool -p 'geheim' '" + file + "' '" + Dir.File("wrong.xls") + "'", out), 0);
  PV_SKIP_WITHOUT_READER(!kittest::PythonWith("olefile").empty(), "python3-olefile");
  // The grand total row comes first, then East.
  EXPECT_EQ(ReadBook(Dir.File("open.xls")).Text(0, 3, 0), u"East");
  const std::string py = kittest::PythonWith("olefile");
  // Reads the summary from the protected file itself, not from the decrypted copy, so these fields
  // must be readable without the password.
  kittest::RunTool(py +
                       " -c \"import olefile,sys; m=olefile.OleFileIO(sys.argv[1]).get_metadata(); "
                       "print('|'.join(x.decode() for x in (m.title, m.author, m.subject, m.keywords, m.category, "
                       "m.company, m.manager, m.comments)))\" '" +
                       file + "'",
                   out, false);
  EXPECT_EQ(out, "Quarterly sales|Ada|Regions|tea coffee|Reports|Pivora Ltd|Grace|Two lines\nof comment\n");
}

// The form is changed in several places before OK, and none of it may reach the filter when the
// passwords differ. Title is given a value first, so that an overwrite would show.
TEST_F(ExportDialogs, PasswordsThatDifferAreRefusedAndChangeNothing) {
  TpvxBIFFExport xls(TpvxCustomExportFilter::TNoRegister{});
  xls.SetSlice(&Slice);
  xls.Title = "Kept";
  TModalAnswers answers;
  answers.Then(Options([](QWidget* W) {
    Type(W, "edTitle", "Changed");
    Check(W, "OpenCB", true);
    Check(W, "cbGridLines", false);
    Type(W, "edPass1", "one");
    Type(W, "edPass2", "two");
  }));
  EXPECT_FALSE(xls.PerformExport());
  // Compares the whole list, so a second message would fail the test too.
  EXPECT_EQ(Dialogs.Errors(),
            std::vector<std::string>{"Password confirmation does not match the password. Type the password again."});
  EXPECT_EQ(Dialogs.Saves, 0);
  EXPECT_EQ(xls.Title, "Kept");
  EXPECT_FALSE(xls.OpenAfterExport());
  EXPECT_TRUE(xls.GridLines());
  EXPECT_FALSE(xls.HasPassword());
  EXPECT_TRUE(Files().empty());
}

TEST_F(ExportDialogs, ACancelledSaveDialogExportsNothing) {
  for (TKind kind : {kXls, kOds, kXml, kHtml, kDbf}) {
    SCOPED_TRACE(kind);
    auto filter = MakeFilter(kind);
    if (kind == kDbf)
      filter->SetCube(&Cube);
    else
      filter->SetSlice(&Slice);
    bool began = false;
    filter->OnBeginExport = [&](TObject*) { began = true; };
    // The default path is where the save dialog starts.
    filter->SetDefaultPath(Dir.Path());
    TModalAnswers answers;
    // The first answer accepts the form as it stands, and this one rejects the save dialog. If
    // some other window comes up, it is closed after the failure is recorded, so that the modal
    // loop can end.
    answers.Then(Options()).Then([this](QWidget* W) {
      auto* d = qobject_cast<QFileDialog*>(W);
      if (d == nullptr) {
        ADD_FAILURE() << "no save dialog";
        W->close();
        return;
      }
      // canonical() resolves any links in the temporary folder's path before the two are compared.
      EXPECT_EQ(d->directory().absolutePath().toStdString(), fs::canonical(Dir.Path()).string());
      d->reject();
    });
    EXPECT_FALSE(filter->PerformExport());
    EXPECT_FALSE(began);
  }
  // The counter runs on over the loop: five filters, one save dialog each.
  EXPECT_EQ(Dialogs.Saves, 5);
  EXPECT_TRUE(Files().empty());
}

TEST_F(ExportDialogs, AutoCreateFileAndOpenAfterExport) {
  TOpenerStub opener;
  // The opener is global, so the old one is kept and put back on the last line. The checks in this
  // body are EXPECTs, which let a failed run get that far. An ASSERT would return early and leave
  // the global pointing at a stub that no longer exists.
  IpvFileOpener* old = pvxGetFileOpener();
  pvxSetFileOpener(&opener);
  // "Auto create file": no save dialog; a new file of its own.
  TpvxBIFFExport xls(TpvxCustomExportFilter::TNoRegister{});
  xls.SetSlice(&Slice);
  {
    TModalAnswers answers;
    // Only the form is answered, because with "Auto create file" ticked no save dialog may follow.
    answers.Then(Options([](QWidget* W) {
      Check(W, "cbAutoCreateFile", true);
      Check(W, "OpenCB", true);
    }));
    EXPECT_TRUE(xls.PerformExport());
  }
  EXPECT_EQ(Dialogs.Saves, 0);
  const std::string made = xls.FileName();
  EXPECT_EQ(fs::path(made).extension(), ".xls");
  EXPECT_TRUE(fs::exists(made));
  // The opener must receive exactly the path that the filter reports, and receive it once.
  EXPECT_EQ(opener.Opened, std::vector<std::string>{made});
  fs::remove_all(fs::path(made).parent_path());

  // Every other form: the file chosen is handed over only when asked for.
  for (TKind kind : {kOds, kXml, kHtml, kDbf})
    for (bool open : {false, true}) {
      SCOPED_TRACE(std::to_string(kind) + (open ? " open" : ""));
      // The stub is shared by all passes, so paths from the previous pass have to go first.
      opener.Opened.clear();
      auto filter = MakeFilter(kind);
      if (kind == kDbf)
        filter->SetCube(&Cube);
      else
        filter->SetSlice(&Slice);
      // Kind and flag are both part of the name, as in "opened1a" for ODS with opening and
      // "opened1b" without, so no pass finds a file left by another.
      const std::string file = Dir.File("opened" + std::to_string(kind) + (open ? "a" : "b") + filter->DefaultExt());
      TModalAnswers answers;
      answers.Then(Options([open](QWidget* W) { Check(W, "OpenCB", open); })).Then(SaveAs(file));
      EXPECT_TRUE(filter->PerformExport());
      EXPECT_TRUE(fs::exists(file));
      EXPECT_EQ(opener.Opened, open ? std::vector<std::string>{file} : std::vector<std::string>{});
    }
  pvxSetFileOpener(old);
}

TEST_F(ExportDialogs, AFolderThatTakesNoFileGivesOneMessageAndWritesNothing) {
  const std::string locked = Dir.File("locked");
  TLockedFolder folder(locked);
  // Where neither the attribute nor the mode keeps files out, the export would simply succeed, so
  // the test is skipped.
  if (!folder.Locked()) GTEST_SKIP() << "no folder here refuses a new file";
  for (TKind kind : {kXls, kOds, kXml, kHtml}) {
    SCOPED_TRACE(kind);
    auto filter = MakeFilter(kind);
    filter->SetSlice(&Slice);
    // Dialogs keeps its messages over all passes, so each pass is measured against the count
    // before it.
    const size_t before = Dialogs.Errors().size();
    TModalAnswers answers;
    answers.Then(Options()).Then(SaveAs(locked + "/out" + filter->DefaultExt()));
    // The export runs inside the guard, and the failed write has to come out as a single recorded
    // message.
    pvxRunExportGuarded([&] { filter->PerformExport(); });
    const auto errors = Dialogs.Errors();
    // Has to be an ASSERT, since back() on an empty list would be undefined.
    ASSERT_EQ(errors.size(), before + 1);
    EXPECT_FALSE(errors.back().empty());
  }
  EXPECT_TRUE(Files(locked).empty());
}

TEST_F(ExportDialogs, APivotTooTallForASheetGivesOneMessageAndWritesNothing) {
  std::vector<std::vector<Variant>> rows;
  // Every Id is different, so each record becomes a pivot row of its own: 70000 rows, more than
  // the 65536 that an Excel 97 sheet can hold.
  for (int i = 0; i < 70000; ++i) rows.push_back({Variant("id" + std::to_string(i)), Variant(1.0)});
  TpvxCube tall;
  OpenTestCube(tall, {{"Id", pvdt_String}, {"Amount", pvdt_Double}}, rows);
  TpvxSlice slice;
  slice.SetCube(&tall);
  slice.BeginUpdate();
  slice.YAxisContainer()->AddDimension(SliceFieldOf(slice, "Id"));
  slice.MeasuresContainer()->AddMeasure(SliceFieldOf(slice, "Amount"), "sum", "Sum", af_Sum);
  slice.EndUpdate();
  // Confirms that the pivot really is over the limit. Otherwise a missing message below would say
  // nothing about the check being tested.
  ASSERT_GT(slice.GetRowCount(), 65536);
  TpvxBIFFExport xls(TpvxCustomExportFilter::TNoRegister{});
  xls.SetSlice(&slice);
  TModalAnswers answers;
  // The save dialog is answered with a real path in a writable folder, so the row limit is what
  // stops the export, and the empty folder at the end shows that no partial file is left.
  answers.Then(Options()).Then(SaveAs(Dir.File("tall.xls")));
  pvxRunExportGuarded([&] { xls.PerformExport(); });
  const auto errors = Dialogs.Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("65536 rows"), std::string::npos) << errors[0];
  EXPECT_TRUE(Files().empty());
}
