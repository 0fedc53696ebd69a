/*
 * Reads back the files a step exported and compares them with the grid they came from. Before the
 * step BeginStep lists the walk folder and clears Expect; NoteExport fills Expect when an export
 * is chosen; CheckFiles then finds the files written and hands each to the check for its
 * extension. For .xls files an outside Python process copies the workbook stream to a scratch
 * file, whose records are counted by row for flat grids or laid out as a sheet for the pivot.
 */
#include "tests/demo/support_walker_exports.h"

#include <QByteArray>
#include <QProcess>

#include <filesystem>
#include <memory>

#include "tests/demo/support_walker_oracle.h"
#include "tests/export/biff8_reader.h"
#include "tests/export/support_kittools.h"
#include "tests/pv_readers.h"

namespace fs = std::filesystem;

namespace walk {

namespace {

// The workbook streams of .xls files, copied out of their compound files
// by olefile in one interpreter kept running for the process: starting
// one per file cost a quarter of a second each.
class TOleReader {
public:
  TOleReader() = default;
  TOleReader(const TOleReader&) = delete;
  TOleReader& operator=(const TOleReader&) = delete;
  // The interpreter ends with its input.
  ~TOleReader() {
    if (FProcess == nullptr) return;
    // End of input ends the script's loop over stdin, so the interpreter normally leaves by
    // itself; kill is for one that has not done so within five seconds.
    FProcess->closeWriteChannel();
    if (!FProcess->waitForFinished(5000)) FProcess->kill();
    FProcess->waitForFinished(1000);
  }
  // "" when the stream of AFile is now in ADump, else what went wrong.
  std::string Dump(const std::string& APython, const std::string& AFile, const std::string& ADump) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!Started(APython)) return "python3 with olefile does not start: " + FProcess->errorString().toStdString();
      // One request is one line, source and target parted by a tab, so neither path may hold a tab
      // or a line break.
      FProcess->write(QByteArray::fromStdString(AFile + "\t" + ADump + "\n"));
      std::string reply;
      while (FProcess->state() == QProcess::Running && !FProcess->canReadLine()) FProcess->waitForReadyRead(1000);
      // Asked again after the loop because an interpreter that has just ended may still have left
      // a full reply to read. A reply other than "ok" is returned as the fault and not tried
      // again; only a missing reply leads to the second attempt.
      if (FProcess->canReadLine()) {
        reply = FProcess->readLine().trimmed().toStdString();
        return reply == "ok" ? std::string() : reply;
      }
      // The interpreter ended (killed, or out of memory): once more with
      // a new one.
      FProcess.reset();
    }
    return "the interpreter reading it ended";
  }

private:
  // A running interpreter is reused, so APython matters only when a new one is started. FProcess
  // is set on return even after a failed start, which lets Dump read its error text.
  bool Started(const std::string& APython) {
    if (FProcess != nullptr && FProcess->state() == QProcess::Running) return true;
    FProcess = std::make_unique<QProcess>();
    // Standard output carries the replies, so the interpreter's error output is passed on to this
    // process's own and cannot be taken for one.
    FProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Each request gets exactly one flushed line back: line breaks inside an error text are
    // replaced, as a second line would be read as the answer to the next file. Errors are caught
    // per file, so a damaged workbook does not end the interpreter.
    const char* script =
        "import olefile, sys\n"
        "for line in sys.stdin:\n"
        "    src, dst = line.rstrip('\\n').split('\\t')\n"
        "    try:\n"
        "        o = olefile.OleFileIO(src)\n"
        "        open(dst, 'wb').write(o.openstream('Workbook').read())\n"
        "        o.close()\n"
        "        print('ok', flush=True)\n"
        "    except Exception as e:\n"
        "        print('not a complete compound file: ' + repr(e).replace('\\n', ' '), flush=True)\n";
    FProcess->start(QString::fromStdString(APython), {"-u", "-c", script});
    return FProcess->waitForStarted(30000);
  }
  std::unique_ptr<QProcess> FProcess;
};

// Made at the first .xls file and shared by every walk in the process.
TOleReader& OleReader() {
  static TOleReader r;
  return r;
}

}  // namespace

// The searches for the tools sit in statics and run once per process; later objects copy the
// results.
TWalkExports::TWalkExports(TWalkState& AState, TWalkLayoutCheck& ALayout) : TWalkPart(AState), FLayout(ALayout) {
  // The readers are found as the other tests find theirs: the system's
  // interpreter first, as the one on the PATH may lack the module.
  static const std::string olePython = kittest::PythonWith("olefile");
  static const bool haveUnzip = HaveCommand("unzip");
  FOlePython = olePython;
  FHaveUnzip = haveUnzip;
}

void TWalkExports::BeginStep() {
  FFilesBefore = Listing(W.Out, false);
  Expect = {};
}

// The grid is measured here and not in CheckFiles, since the rest of the step may change what it
// shows.
void TWalkExports::NoteExport(TExportSource ASource) {
  Expect.Source = ASource;
  if (ASource == exSources) {
    Expect.Rows = W.Form->MDCube.RecordCount();
    Expect.Cols = W.Form->CubeGrid->DataZone()->GetColCount();
  } else if (ASource == exDetail) {
    Expect.Rows = W.DetailRecords;
  } else if (ASource == exPivot) {
    Expect.Pivot = WalkPivotOf(W.Form->MDSlice, kSampleRows, kSampleCols);
  }
}

// A file counts as written when its path is new or its size differs from the listing BeginStep
// took.
std::vector<std::string> TWalkExports::NewFiles() {
  std::vector<std::string> r;
  for (const auto& [path, size] : Listing(W.Out, false)) {
    auto it = FFilesBefore.find(path);
    if (it == FFilesBefore.end() || it->second != size) r.push_back(path);
  }
  return r;
}

// Matches files named "export" exactly one folder below W.Tmp, such as W.Tmp/abc/export.xls. There
// is no listing from before the step to compare with, so files of earlier steps must be gone by
// now.
std::vector<std::string> TWalkExports::AutoCreated() {
  std::vector<std::string> r;
  for (const auto& [path, size] : Listing(W.Tmp, true))
    if (fs::path(path).stem() == "export" && fs::path(path).parent_path().parent_path() == fs::path(W.Tmp))
      r.push_back(path);
  return r;
}

void TWalkExports::CheckFiles() {
  std::vector<std::string> files = NewFiles();
  const std::vector<std::string> autoCreated = AutoCreated();
  files.insert(files.end(), autoCreated.begin(), autoCreated.end());
  // Queued for TWalkFilesCheck::CheckPrivate, which removes the file and its folder before it
  // looks for temporary files left behind; this method must therefore run first.
  for (const std::string& f : autoCreated) W.RemoveAfterCheck.push_back(f);
  for (const std::string& f : files) {
    const std::string ext = Lower(fs::path(f).extension().string());
    if (Expect.Source == exNone) continue;  // layouts, cubes, templates: read back when opened
    if (ext == ".xml")
      CheckXml(f);
    else if (ext == ".html" || ext == ".htm")
      CheckHtml(f);
    else if (ext == ".ods")
      CheckOds(f);
    else if (ext == ".xls")
      CheckXls(f);
    if (ext == ".xml" || ext == ".html" || ext == ".htm" || (ext == ".ods" && FHaveUnzip) ||
        (ext == ".xls" && !FOlePython.empty()))
      Checked(ext + " exports read back");
    // A huge export is not read again: it goes, so a long sweep keeps
    // its disk.
    std::error_code ec;
    // The error code has to be tested too: a failed file_size returns the largest possible number,
    // which would pass for a huge file.
    if (fs::file_size(f, ec) > kKeptExportBytes && !ec) fs::remove(f, ec);
  }
}

void TWalkExports::NoReader(const std::string& AFile, const std::string& AReader) {
  if (pvtest::ReadersRequired())
    Fail(AFile + ": cannot be read back: " + AReader + " is not installed, and CI needs it");
  LeftOut(fs::path(AFile).extension().string() + " read-back: no " + AReader);
}

// More rows than records are accepted, fewer are not. Rows without a value may make up half of the
// sheet at most: of 10 rows 5 may be empty, 6 fail.
void TWalkExports::ExpectRows(const std::string& AFile, int32_t ARows, const std::vector<int32_t>& AFilled) {
  if (Expect.Source != exSources && Expect.Source != exDetail) return;
  // With every column of the table hidden the sheet is empty: no rows,
  // and none with values.
  if (Expect.Source == exSources && Expect.Cols == 0) return;
  if (ARows < Expect.Rows)
    Fail(AFile + ": " + std::to_string(ARows) + " rows, the grid has " + std::to_string(Expect.Rows));
  int32_t empty = 0;
  for (int32_t n : AFilled) empty += n == 0;
  if (!AFilled.empty() && empty * 2 > static_cast<int32_t>(AFilled.size()))
    Fail(AFile + ": " + std::to_string(empty) + " of " + std::to_string(AFilled.size()) + " rows have no value");
}

std::string TWalkExports::TreeNote() const {
  const TWalkPivot& p = Expect.Pivot;
  return p.ColTree && p.RowTree ? " (both axes tree-like)"
         : p.ColTree            ? " (tree-like columns)"
         : p.RowTree            ? " (tree-like rows)"
                                : "";
}

void TWalkExports::ExpectPivot(const std::string& AFile, const TWalkSheet& ASheet) {
  if (Expect.Source != exPivot) return;
  int64_t checked = 0;
  const std::string fault = WalkPivotInSheet(Expect.Pivot, ASheet, checked);
  if (!fault.empty()) Fail(AFile + ": " + fault);
  // A sheet in which no cell could be compared adds nothing to the coverage count.
  if (checked > 0) Checked(fs::path(AFile).extension().string() + " pivot cells at their places" + TreeNote(), checked);
}

void TWalkExports::CheckXls(const std::string& AFile) {
  if (FOlePython.empty()) return NoReader(AFile, "python3 with olefile");
  const std::string dump = W.Private->Path() + "workbook.bin";
  const std::string fault = OleReader().Dump(FOlePython, AFile, dump);
  if (!fault.empty()) Fail(AFile + ": " + Shorten(fault, 300));
  const std::string data = ReadFileText(dump);
  // The scratch file has one fixed name for all workbooks, so it goes as soon as its bytes are in
  // memory.
  fs::remove(dump);
  std::vector<biffread::Rec> recs;
  try {
    recs = biffread::Records(std::vector<uint8_t>(data.begin(), data.end()));
  } catch (const std::exception& e) {
    Fail(AFile + ": the workbook stream is damaged: " + e.what());
  }
  bool encrypted = false;
  std::map<int, int32_t> perRow;
  for (const auto& r : recs) {
    if (r.id == 0x002F) encrypted = true;
    const bool cell = r.id == 0x0203 || r.id == 0x00FD || r.id == 0x027E || r.id == 0x0204 || r.id == 0x0006;
    // Once the encryption record is seen, the later records are not counted. The size test keeps
    // the row number read below inside the record's body.
    if (!cell || encrypted || r.body.size() < 6) continue;
    ++perRow[biffread::U16(r.body.data())];
  }
  // The password typed in the export's form is not the walker's to know.
  if (encrypted) return LeftOut(".xls read-back: a workbook encrypted with a password");
  std::vector<int32_t> filled;
  int32_t rows = 0;
  for (const auto& [row, n] : perRow) {
    // Row 0 is not counted as a record: cells in rows 0 to 40 give 40 rows.
    if (row == 0) continue;
    ++rows;
    filled.push_back(n);
  }
  ExpectRows(AFile, rows, filled);
  // ExpectRows does nothing for a pivot and ExpectPivot nothing for a flat grid, so the sheet is
  // built only where it is used.
  if (Expect.Source != exPivot) return;
  TWalkSheet sheet(Expect.Pivot);
  try {
    WalkXlsSheet(recs, sheet);
  } catch (const std::exception& e) {
    Fail(AFile + ": the workbook stream is damaged: " + e.what());
  }
  ExpectPivot(AFile, sheet);
}

}  // namespace walk
