#include "tests/demo/support_walker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QXmlStreamReader>

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string_view>
#include <thread>

#include "demo/pvdemoform.h"
#include "editors/pvxcontinuoushighlightframe.h"
#include "editors/pvxdetailgrid.h"
#include "editors/pvxfieldlist.h"
#include "editors/qs_synmemo.h"
#include "foundation/pvxres.h"
#include "platform/native/pvinputwidget.h"
#include "platform/native/pvnative.h"
#include "platform/pvapplication.h"
#include "platform/pvcontrols.h"
#include "platform/pvdialogs.h"
#include "platform/pvimagelist.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "slice/pvxtopn.h"
#include "tests/demo/support_demo.h"
#include "tests/demo/support_walker_oracle.h"
#include "tests/demo/support_walker_pivot.h"
#include "tests/demo/support_walker_texts.h"
#include "tests/editors/support_iconrows.h"
#include "tests/export/biff8_reader.h"
#include "tests/export/support_kittools.h"
#include "views/pvxcubegrid.h"
#include "views/pvxfieldspopup.h"
#include "views/pvxfilterpopup.h"
#include "views/pvxgriddialogs.h"
#include "views/pvxgridexport.h"
#include "views/pvximagespopup.h"
#include "views/pvxpopupwindow.h"
#include "views/pvxsliceitems.h"
#include "views/pvxslicestatus.h"

// Under the sanitizers their report is followed by the walk's steps.
#if defined(__SANITIZE_ADDRESS__)
#define PV_WALK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PV_WALK_SANITIZED 1
#endif
#endif
#ifdef PV_WALK_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace fs = std::filesystem;

// ------------------------------------------------------------ known faults

const std::vector<TWalkKnownFault>& WalkKnownFaults() {
  // A fault found while another's work mends it: its enumerator, name,
  // what it does and false, and the walker's steering around it.
  static const std::vector<TWalkKnownFault> faults = {
      // Found by the walker (seed 73003: 1025,1034,1064).
      {TWalkFault::TreeRowsMeasuresExport, "tree-rows-measures-export",
       "an exported pivot with tree-like rows over the measures holds its row headers elsewhere than the screen",
       false},
  };
  return faults;
}

bool WalkFaultByName(const std::string& AName, TWalkFault& AFault) {
  for (const TWalkKnownFault& f : WalkKnownFaults())
    if (AName == f.Name) {
      AFault = f.Fault;
      return true;
    }
  return false;
}

TWalkCoverage& WalkCoverage() {
  static TWalkCoverage c;
  return c;
}

const std::vector<std::string>& WalkDialogNames() {
  // Window titles with the part in brackets dropped, and the drop-downs
  // by the names the walker gives them.
  static const std::vector<std::string> names = {
      "About Pivora demo",
      "Cell details",
      "Change cube caption",
      "Change field caption",
      "Chart properties",
      "Create a new group",
      "Cube information",
      "Data Management",
      "Dimension Editor",
      "Measure Editor",
      "Highlight rule editor",
      "Formula Editor",
      "Styles Editor",
      "Show Top N...",
      "Scale",
      "Export to Excel 97/2000/XP",
      "HTML file",
      "XML Export",
      "Open Document Spreadsheet",
      "Open",
      "Save As",
      "Select directory",
      "Message",
      "popup: filter",
      "popup: measures",
      "popup: fields",
      "popup: cube fields",
      "popup: Top-N",
      "popup: images",
      "window: field list",
  };
  return names;
}

namespace {

// ------------------------------------------------ the log at a crash

// The steps so far as one text, kept ready for a signal handler.
std::string gCrashLog;
std::atomic<bool> gCrashLogReady{false};

void WriteCrashLog() {
  if (!gCrashLogReady.load()) return;
  const char head[] = "\n==== random walk: the steps before the crash ====\n";
  (void)!::write(2, head, sizeof head - 1);
  (void)!::write(2, gCrashLog.data(), gCrashLog.size());
}

void OnFatalSignal(int ASignal) {
  WriteCrashLog();
  ::signal(ASignal, SIG_DFL);
  ::raise(ASignal);
}

// The watchdog: a step that runs past the limit is a hang; its walk is
// printed and the program ends, so a walk keeps its time. A step that
// handles gigabytes is working, not hung, and earns time by its work: a
// second more for each kWritingFloor bytes the walk's folder grew by
// during the step (an export of a huge pivot), and half a second for each
// second of processor time the process used in it (an export built in
// memory before it is written, or the walker's read-back of it). A step
// that waits on something that never comes earns nothing, and one that
// spins is still a hang at twice the limit.
std::atomic<int64_t> gStepStartedMs{-1};
std::atomic<int32_t> gStepNo{0};

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::map<std::string, uintmax_t> Listing(const std::string& AFolder, bool ARecursive);

class TWatchdog {
public:
  TWatchdog(double ALimit, std::string AFolder)
      : FLimitMs(static_cast<int64_t>(ALimit * 1000)), FFolder(std::move(AFolder)) {
    if (FLimitMs > 0) FThread = std::thread([this] { Watch(); });
  }
  ~TWatchdog() {
    FStop = true;
    if (FThread.joinable()) FThread.join();
  }
  TWatchdog(const TWatchdog&) = delete;
  TWatchdog& operator=(const TWatchdog&) = delete;

private:
  // Slow enough for the sanitizer build's export and read-back together.
  static constexpr int64_t kWritingFloor = int64_t{10} << 20;

  int64_t FolderBytes() const {
    int64_t n = 0;
    for (const auto& [path, size] : Listing(FFolder, true)) n += static_cast<int64_t>(size);
    return n;
  }

  static int64_t ProcessorMs() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
  }

  void Watch() {
    int64_t seenStart = -1, baseline = 0, grown = 0, sampledMs = 0, cpuStart = 0, cpuMs = 0;
    while (!FStop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const int64_t start = gStepStartedMs.load();
      if (start < 0) continue;
      const int64_t now = NowMs();
      if (start != seenStart) {
        seenStart = start;
        baseline = FolderBytes();
        grown = 0;
        sampledMs = now;
        cpuStart = ProcessorMs();
        cpuMs = 0;
      } else if (now - sampledMs >= 1000) {
        sampledMs = now;
        grown = std::max(grown, FolderBytes() - baseline);
        cpuMs = ProcessorMs() - cpuStart;
      }
      // Worker threads add up more processor time than the wall's: a
      // second of the wall earns half a second at most.
      if (now - start < FLimitMs + grown / kWritingFloor * 1000 + std::min(cpuMs, now - start) / 2) continue;
      char head[240];
      const int n = std::snprintf(
          head, sizeof head,
          "\n==== random walk: step %d has run for %.0f s (writing %lld MB, %.0f s of processor time): a hang ====\n",
          gStepNo.load(), (now - start) / 1000.0, static_cast<long long>(grown >> 20), cpuMs / 1000.0);
      (void)!::write(2, head, static_cast<size_t>(n));
      WriteCrashLog();
      std::_Exit(3);
    }
  }
  int64_t FLimitMs;
  std::string FFolder;
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

void InstallCrashLog() {
  static bool done = false;
  if (done) return;
  done = true;
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::signal(s, OnFatalSignal);
#ifdef PV_WALK_SANITIZED
  __sanitizer_set_death_callback(WriteCrashLog);
#endif
}

// ------------------------------------------------------------ helpers

std::string Lower(std::string S) {
  for (char& c : S) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return S;
}

// The program's text of a name of its text table: what the walker looks
// for in a menu or a form is the entry the program made from that name.
std::string Res(const char* AName) { return pvxResources()->Get(AName); }

std::string Shorten(const std::string& S, size_t N = 60) { return S.size() <= N ? S : S.substr(0, N) + "..."; }

// A window title without its bracketed part ("Measure Editor [Sum]").
std::string DialogName(const std::string& ATitle) {
  std::string t = ATitle;
  const size_t b = t.find(" [");
  if (b != std::string::npos) t = t.substr(0, b);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// A form of the program by the text its title is made from (the part in
// brackets left out).
bool IsForm(const std::string& ATitle, const char* AName) { return DialogName(ATitle) == Res(AName); }

std::string ReadFileText(const std::string& APath) {
  std::ifstream f(APath, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

int RunCommand(const std::string& ACommand, std::string& AOutput) {
  AOutput.clear();
  FILE* p = ::popen((ACommand + " 2>&1").c_str(), "r");
  if (p == nullptr) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) AOutput.append(buf, n);
  return ::pclose(p);
}

bool HaveCommand(const std::string& AName) {
  std::string out;
  return RunCommand("command -v " + AName, out) == 0;
}

// Files of a folder, recursively, with their sizes.
std::map<std::string, uintmax_t> Listing(const std::string& AFolder, bool ARecursive) {
  std::map<std::string, uintmax_t> r;
  std::error_code ec;
  if (!fs::exists(AFolder, ec)) return r;
  auto add = [&](const fs::directory_entry& e) {
    std::error_code ec2;
    r[e.path().string()] = e.is_regular_file(ec2) ? e.file_size(ec2) : 0;
  };
  if (ARecursive) {
    for (auto it = fs::recursive_directory_iterator(AFolder, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
      add(*it);
  } else {
    for (const auto& e : fs::directory_iterator(AFolder, ec)) add(e);
  }
  return r;
}

// ------------------------------------------------------------ reading back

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
    FProcess->closeWriteChannel();
    if (!FProcess->waitForFinished(5000)) FProcess->kill();
    FProcess->waitForFinished(1000);
  }
  // "" when the stream of AFile is now in ADump, else what went wrong.
  std::string Dump(const std::string& APython, const std::string& AFile, const std::string& ADump) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!Started(APython)) return "python3 with olefile does not start: " + FProcess->errorString().toStdString();
      FProcess->write(QByteArray::fromStdString(AFile + "\t" + ADump + "\n"));
      std::string reply;
      while (FProcess->state() == QProcess::Running && !FProcess->canReadLine()) FProcess->waitForReadyRead(1000);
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
  bool Started(const std::string& APython) {
    if (FProcess != nullptr && FProcess->state() == QProcess::Running) return true;
    FProcess = std::make_unique<QProcess>();
    FProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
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

TOleReader& OleReader() {
  static TOleReader r;
  return r;
}

// Hands AEach the bytes of AIn in pieces of at most a few megabytes, so
// that an export of gigabytes is read back in bounded memory. A pipe's
// piece is what it holds, so that the command writing it runs on while a
// piece is scanned.
void ReadPieces(FILE* AIn, const std::function<void(std::string_view)>& AEach) {
  std::string piece(size_t{4} << 20, '\0');
  for (;;) {
    const ssize_t n = ::read(::fileno(AIn), piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    AEach({piece.data(), static_cast<size_t>(n)});
  }
}

// The tags and texts of an XML or HTML text fed in pieces; a tag cut by
// the end of a piece waits for the next. In XML each end tag must close
// the element opened last, which shows the file complete to its last tag
// without holding it whole; Qt's reader checks the rest of XML's rules
// over as much of the text as it reads in a few seconds.
class TMarkupScan {
public:
  struct TTag {
    std::string_view Name;  // HTML's in lower case
    std::string_view Text;  // "<" to ">"
    bool End = false;       // "</name>"
    bool Empty = false;     // "<name/>"
  };
  std::function<void(const TTag&)> OnTag;
  // Character data, possibly in parts.
  std::function<void(std::string_view)> OnText;

  explicit TMarkupScan(bool AXml) : FXml(AXml) {}

  void Feed(std::string_view S) {
    if (!FFault.empty()) return;
    if (FXml && FQtRead < kQtReadBytes) {
      FQtRead += S.size();
      FQt.addData(QByteArray(S.data(), static_cast<qsizetype>(S.size())));
      while (!FQt.atEnd()) FQt.readNext();
    }
    FBuffer.append(S);
    const char* b = FBuffer.data();
    const size_t n = FBuffer.size();
    size_t at = 0;
    while (at < n && FFault.empty()) {
      const char* lt = static_cast<const char*>(std::memchr(b + at, '<', n - at));
      const size_t t = lt != nullptr ? static_cast<size_t>(lt - b) : n;
      if (t > at && OnText) OnText({b + at, t - at});
      at = t;
      const size_t end = lt != nullptr ? TagEnd(t) : std::string::npos;
      if (end == std::string::npos) break;
      Tag(t, end);
      at = end;
    }
    FBuffer.erase(0, at);
    if (FBuffer.size() > kLongestTag) FFault = "a tag runs on for more than a megabyte";
  }

  // The fault found, "" when the text is complete.
  std::string Finish() {
    if (!FFault.empty()) return FFault;
    if (FXml && FQt.hasError() &&
        (FQtRead < kQtReadBytes || FQt.error() != QXmlStreamReader::PrematureEndOfDocumentError))
      return FQt.errorString().toStdString();
    if (!FBuffer.empty()) return "it ends inside a tag";
    if (FXml && FDepth > 0) return "it ends inside <" + std::string(LastOpened()) + ">";
    if (FXml && !FRootClosed) return "it holds no element";
    return {};
  }

  // The elements around the tag OnTag is given (an end tag's own closed).
  size_t Depth() const { return FDepth; }

private:
  static constexpr uint64_t kQtReadBytes = uint64_t{64} << 20;
  static constexpr size_t kLongestTag = size_t{1} << 20;

  static bool Space(char C) { return C == ' ' || C == '\n' || C == '\r' || C == '\t'; }

  // Past the ">" of the tag at AAt, npos when the tag is cut. The loops
  // run over raw bytes: this is the walker's hottest code on a large file.
  size_t TagEnd(size_t AAt) const {
    const char *b = FBuffer.data(), *end = b + FBuffer.size(), *p = b + AAt + 1;
    if (p < end && (*p == '!' || *p == '?')) {
      const std::string_view s(FBuffer);
      const char* close = s.compare(AAt, 4, "<!--") == 0        ? "-->"
                          : s.compare(AAt, 9, "<![CDATA[") == 0 ? "]]>"
                          : *p == '?'                           ? "?>"
                                                                : ">";
      const size_t e = s.find(close, AAt + 2);
      return e == std::string::npos ? e : e + std::strlen(close);
    }
    // A ">" inside an attribute's value ends no tag.
    for (; p < end; ++p) {
      if (*p == '>') return static_cast<size_t>(p + 1 - b);
      if (*p == '"' || *p == '\'') {
        p = static_cast<const char*>(std::memchr(p + 1, *p, static_cast<size_t>(end - p - 1)));
        if (p == nullptr) break;
      }
    }
    return std::string::npos;
  }

  void Tag(size_t AAt, size_t AEnd) {
    char* b = FBuffer.data();
    if (b[AAt + 1] == '!' || b[AAt + 1] == '?') {
      // Comments, declarations and instructions hold no element; a
      // character data section is text.
      if (FBuffer.compare(AAt, 9, "<![CDATA[") == 0 && OnText) OnText({b + AAt + 9, AEnd - AAt - 12});
      return;
    }
    TTag g;
    g.Text = {b + AAt, AEnd - AAt};
    g.End = b[AAt + 1] == '/';
    char *name = b + AAt + (g.End ? 2 : 1), *e = name;
    for (; *e != '>' && *e != '/' && !Space(*e); ++e)
      if (!FXml && *e >= 'A' && *e <= 'Z') *e = static_cast<char>(*e - 'A' + 'a');
    g.Name = {name, static_cast<size_t>(e - name)};
    g.Empty = !g.End && b[AEnd - 2] == '/';
    if (FXml && g.End) {
      if (FDepth == 0 || LastOpened() != g.Name) {
        FFault = "<" + std::string(g.Name) + "> closes " +
                 (FDepth == 0 ? "no element" : "<" + std::string(LastOpened()) + ">");
        return;
      }
      FNamesEnd = FOpen[--FDepth];
      FRootClosed = FDepth == 0;
    } else if (FXml && FRootClosed) {
      FFault = "<" + std::string(g.Name) + "> follows the document's end";
      return;
    }
    if (OnTag) OnTag(g);
    if (FXml && !g.End && !g.Empty) Open(g.Name);
    if (FXml && g.Empty && FDepth == 0) FRootClosed = true;
  }

  // The open elements' names are kept in arrays grown by hand, as std::
  // strings cost several calls per element in the walker's build.
  void Open(std::string_view AName) {
    if (FDepth == FOpen.size()) FOpen.resize(FDepth * 2 + 16);
    if (FNamesEnd + AName.size() > FNames.size()) FNames.resize((FNamesEnd + AName.size()) * 2);
    FOpen[FDepth++] = FNamesEnd;
    std::memcpy(FNames.data() + FNamesEnd, AName.data(), AName.size());
    FNamesEnd += AName.size();
  }
  std::string_view LastOpened() const { return {FNames.data() + FOpen[FDepth - 1], FNamesEnd - FOpen[FDepth - 1]}; }

  const bool FXml;
  std::string FBuffer, FFault;
  // The names of the elements open, one after the other, and where each starts.
  std::vector<char> FNames;
  std::vector<size_t> FOpen;
  size_t FNamesEnd = 0, FDepth = 0;
  bool FRootClosed = false;
  QXmlStreamReader FQt;
  uint64_t FQtRead = 0;
};

// The value of an attribute in a tag's text.
std::optional<std::string_view> AttributeValue(std::string_view ATag, std::string_view AName) {
  for (size_t at = ATag.find(AName); at != std::string_view::npos; at = ATag.find(AName, at + 1)) {
    const size_t q = at + AName.size() + 1;
    if (at > 0 && std::isspace(static_cast<unsigned char>(ATag[at - 1])) && q < ATag.size() && ATag[q - 1] == '=' &&
        (ATag[q] == '"' || ATag[q] == '\'')) {
      const size_t e = ATag.find(ATag[q], q + 1);
      return ATag.substr(q + 1, e == std::string_view::npos ? 0 : e - q - 1);
    }
  }
  return std::nullopt;
}

// The attributes of a tag's text, namespace declarations left out.
int32_t AttributeCount(std::string_view ATag) {
  int32_t n = 0;
  for (size_t i = 0; i < ATag.size(); ++i) {
    if (ATag[i] == '"' || ATag[i] == '\'') {
      i = ATag.find(ATag[i], i + 1);
      if (i == std::string_view::npos) break;
    } else if (ATag[i] == '=') {
      size_t s = i;
      while (s > 0 && !std::isspace(static_cast<unsigned char>(ATag[s - 1]))) --s;
      const std::string_view name = ATag.substr(s, i - s);
      n += name != "xmlns" && name.substr(0, 6) != "xmlns:";
    }
  }
  return n;
}

// What a step expects an export to hold: the grid it came from.
enum TExportSource : uint8_t { exNone, exPivot, exSources, exDetail };

// The pivot's cells a file must hold at their places are the grid's first
// rows and columns.
constexpr int32_t kSampleRows = 40, kSampleCols = 10;
// Exports larger than this are removed once read back.
constexpr uintmax_t kKeptExportBytes = uintmax_t{64} << 20;

struct TExportExpect {
  TExportSource Source = exNone;
  int32_t Rows = 0;  // records of a flat grid
  int32_t Cols = 0;  // its columns
  // The pivot's first cells with their headers, as the screen shows them.
  TWalkPivot Pivot;
};

class TWalker;
TWalker* gWalker = nullptr;

}  // namespace

// ---------------------------------------------------------------- walker

namespace {

enum TStepKind : uint8_t {
  skExample,
  skAppend,
  skContext,
  skToolbar,
  skMainMenu,
  skSelect,
  skDrag,
  skPopup,
  skZoom,
  skDetails,
  skExport,
  skPage,
  skFieldList,
  skEdit,
  skCount
};
// How often each kind is drawn.
const int kWeights[skCount] = {4, 2, 30, 14, 3, 10, 8, 10, 2, 4, 6, 2, 3, 0};

// The scripted mouse state of a drag, installed for one step; gone again
// however the step ends.
struct TInputScope {
  TInputScope() {
    State.Threshold = 4;
    pvxSetInputState(&State);
  }
  ~TInputScope() { pvxSetInputState(nullptr); }
  TInputScope(const TInputScope&) = delete;
  TInputScope& operator=(const TInputScope&) = delete;
  TScriptedInputState State;
};

class TWalkFailure : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TWalker {
public:
  explicit TWalker(const TWalkOptions& AOptions) : FOptions(AOptions) {
    FPrivate = std::make_unique<TTempFolder>("walker");
    const std::string p = FPrivate->Path();
    for (const char* d : {"out", "tmp", "home", "cwd", "listing", "listing/sub"}) fs::create_directories(p + d);
    std::ofstream(p + "listing/a.txt") << "walker";
    std::ofstream(p + "listing/sub/b.txt") << "walker walker";
    FOut = p + "out/";
    FTmp = p + "tmp";
    setenv("TMPDIR", FTmp.c_str(), 1);
    setenv("HOME", (p + "home").c_str(), 1);
    FOldCwd = fs::current_path();
    fs::current_path(p + "cwd");
    FWatched = {GeneratedDataPath(), p + "home", p + "cwd", p + "listing"};
    for (const std::string& w : FWatched) FWatchedBefore[w] = Listing(w, true);
    for (const auto& f : WalkKnownFaults())
      FFaultOn[static_cast<size_t>(f.Fault)] = f.Mended || FOptions.CheckFaults.count(f.Fault) > 0;
    // The readers are found as the other tests find theirs: the system's
    // interpreter first, as the one on the PATH may lack the module.
    static const std::string olePython = kittest::PythonWith("olefile");
    static const bool haveUnzip = HaveCommand("unzip");
    FOlePython = olePython;
    FHaveUnzip = haveUnzip;

    pvxSetDialogService(nullptr);  // the platform's own dialogs
    // A timer does not tick while its own handler runs: a form that an
    // answer opens (a question after a changed setting) is answered by
    // the next timer.
    for (QTimer& t : FTimers) {
      t.setInterval(4);
      QObject::connect(&t, &QTimer::timeout, [this] { Tick(); });
      t.start();
    }
    Form = std::make_unique<TMainForm>(GeneratedDataPath());
    Form->FormCreate();
    Form->SetClientSize(1100, 700);
    Form->Show();
    Form->FormShow();
    pvxProcessEvents();
    pvxSetMenuChooser([this](TPopupMenu* M) { return ChooseFromMenu(M); });
    gWalker = this;
  }
  ~TWalker() {
    gWalker = nullptr;
    for (QTimer& t : FTimers) t.stop();
    pvxSetMenuChooser(nullptr);
    CloseDropDowns();
    if (DragManager()->Item()) DragManager()->Cancel();
    pvxSetInputState(nullptr);
    Form.reset();
    pvxProcessEvents();
    std::error_code ec;
    fs::current_path(FOldCwd, ec);
    unsetenv("TMPDIR");
    // PV_WALK_KEEP=folder keeps the walk's files there for a look.
    if (const char* keep = std::getenv("PV_WALK_KEEP")) {
      fs::remove_all(keep, ec);
      fs::rename(FPrivate->Path(), keep, ec);
    }
  }

  TWalkResult Run() {
    TWalkResult r;
    InstallCrashLog();
    TWatchdog watchdog(FOptions.StepLimit, FPrivate->Path());
    const auto start = std::chrono::steady_clock::now();
    std::vector<int32_t> steps = FOptions.Only;
    if (steps.empty())
      for (int32_t i = 0; i < FOptions.Steps; ++i) steps.push_back(i);
    for (int32_t n : steps) {
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (FOptions.Seconds > 0 && elapsed > FOptions.Seconds) break;
      FRng.seed(FOptions.Seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(n) * 0xBF58476D1CE4E5B9ull + 1);
      FRngLater.seed(FOptions.Seed * 0xD1B54A32D192ED03ull + static_cast<uint64_t>(n) * 0x94D049BB133111EBull + 7);
      FCur = &FRng;
      FStep = n;
      FWhat.str("");
      FFilesBefore = Listing(FOut, false);
      FExpect = {};
      Heartbeat();
      const int64_t stepStart = NowMs();
      gStepNo = n;
      gStepStartedMs = stepStart;
      try {
        // The step runs from the event loop, as a user's action does: an
        // error it raises meets the loop's handler, which reports it.
        bool ran = false;
        QMetaObject::invokeMethod(
            qApp,
            [this, &ran] {
              ran = true;
              DoStep();
            },
            Qt::QueuedConnection);
        for (int i = 0; i < 100 && !ran; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!ran) Fail("the step never ran");
        pvxProcessEvents();
        Log(r, n);
        Check(n);
        r.Slowest.emplace_back((NowMs() - stepStart) / 1000.0, r.Log.back());
        // Only the few slowest are kept.
        if (r.Slowest.size() > 16) {
          std::sort(r.Slowest.begin(), r.Slowest.end(), std::greater<>());
          r.Slowest.resize(3);
        }
      } catch (const TWalkFailure& e) {
        if (r.Log.empty() || r.Log.back().rfind(std::to_string(n) + ":", 0) != 0) Log(r, n);
        r.Failed = true;
        r.Message = e.what();
        r.FailedStep = n;
        break;
      } catch (const std::exception& e) {
        // In the program it would reach the event loop and end it.
        if (r.Log.empty() || r.Log.back().rfind(std::to_string(n) + ":", 0) != 0) Log(r, n);
        r.Failed = true;
        r.Message = std::string("an exception escaped the step: ") + e.what();
        r.FailedStep = n;
        break;
      }
      ++r.StepsRun;
    }
    gStepStartedMs = -1;
    r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::sort(r.Slowest.begin(), r.Slowest.end(), std::greater<>());
    if (r.Slowest.size() > 3) r.Slowest.resize(3);
    r.EntriesChosen = FChosen;
    r.EntriesOffered = FOffered;
    r.Dialogs = FDialogs;
    TWalkCoverage& c = WalkCoverage();
    if (FOptions.Coverage) {
      for (const auto& [why, n] : FLeftOut) c.LeftOut[why] += n;
      for (const auto& [what, n] : FChecked) c.Checked[what] += n;
    }
    c.EntriesChosen.insert(FChosen.begin(), FChosen.end());
    c.EntriesOffered.insert(FOffered.begin(), FOffered.end());
    c.Dialogs.insert(FDialogs.begin(), FDialogs.end());
    gCrashLogReady = false;
    return r;
  }

  std::unique_ptr<TMainForm> Form;

private:
  // ------------------------------------------------------------ random
  int32_t Below(int32_t N) {
    if (N <= 0) return 0;
    return static_cast<int32_t>((*FCur)() % static_cast<uint64_t>(N));
  }
  bool Chance(double P) { return std::uniform_real_distribution<double>(0, 1)(*FCur) < P; }
  // The choices of the later kinds of work draw from a stream of their
  // own, so the walks of a seed found before keep their steps.
  struct TLaterStream {
    explicit TLaterStream(TWalker* W) : Walker(W), Old(W->FCur) { W->FCur = &W->FRngLater; }
    ~TLaterStream() { Walker->FCur = Old; }
    TLaterStream(const TLaterStream&) = delete;
    TLaterStream& operator=(const TLaterStream&) = delete;
    TWalker* Walker;
    std::mt19937_64* Old;
  };
  template <class T>
  const T& Pick(const std::vector<T>& V) {
    return V[static_cast<size_t>(Below(static_cast<int32_t>(V.size())))];
  }
  void Say(const std::string& S) {
    if (FWhat.tellp() > 0) FWhat << "; ";
    FWhat << S;
    if (FOptions.Trace) std::fprintf(stderr, "    %s\n", S.c_str());
  }
  void Log(TWalkResult& R, int32_t N) {
    const std::string line = std::to_string(N) + ": " + FWhat.str();
    R.Log.push_back(line);
    if (FOptions.Trace) std::fprintf(stderr, "%s\n", line.c_str());
    gCrashLogReady = false;
    gCrashLog += line + "\n";
    gCrashLogReady = true;
  }
  void Heartbeat() {
    if (FOptions.Trace) std::fprintf(stderr, "step %d\n", FStep);
    gCrashLogReady = false;
    gCrashLog += "(step " + std::to_string(FStep) + " starts)\n";
    gCrashLogReady = true;
  }
  [[noreturn]] void Fail(const std::string& AWhat) { throw TWalkFailure(AWhat); }
  // A check not made, and why: counted for the coverage line.
  void LeftOut(const std::string& AWhy) { ++FLeftOut[AWhy]; }
  // A check made against an outside truth, counted for the coverage line.
  void Checked(const std::string& AWhat, int64_t AHowMany = 1) { FChecked[AWhat] += AHowMany; }
  // A failure found inside a step, where the event loop would report an
  // exception as a message: raised by the checks after the step.
  void Defer(const std::string& AWhat) {
    if (FDeferred.empty()) FDeferred = AWhat;
  }

  // ------------------------------------------------------------ steps
  void DoStep() {
    {
      TLaterStream later(this);
      if (Chance(0.1)) return StepEdit();
    }
    int total = 0;
    for (int w : kWeights) total += w;
    int roll = Below(total);
    int kind = 0;
    while (roll >= kWeights[kind]) roll -= kWeights[kind++];
    switch (static_cast<TStepKind>(kind)) {
      case skExample: StepExample(); break;
      case skAppend: StepAppend(); break;
      case skContext: StepContext(); break;
      case skToolbar: StepToolbar(false); break;
      case skMainMenu: StepMainMenu(); break;
      case skSelect: StepSelect(); break;
      case skDrag: StepDrag(); break;
      case skPopup: StepPopup(); break;
      case skZoom: StepZoom(); break;
      case skDetails:
        StepDetails();
        DetailsShown();
        break;
      case skExport: StepToolbar(true); break;
      case skPage: StepPage(); break;
      case skFieldList: StepFieldList(); break;
      case skEdit: StepEdit(); break;
      case skCount: break;
    }
  }

  void CollectNodes(TTreeNode* ANode, std::vector<TTreeNode*>& AOut) {
    AOut.push_back(ANode);
    for (int32_t i = 0; i < TTreeView::ChildCount(ANode); ++i) CollectNodes(TTreeView::Child(ANode, i), AOut);
  }

  void StepExample() {
    std::vector<TTreeNode*> nodes;
    for (int32_t i = 0; i < Form->Tree->TopCount(); ++i) CollectNodes(Form->Tree->TopNode(i), nodes);
    if (nodes.empty()) return Say("no example");
    // The click on the tree takes the activation from an open drop-down,
    // which closes first.
    CloseDropDowns();
    FHidByHand = false;
    FNodeStatesByHand = false;
    TTreeNode* n = Pick(nodes);
    Say("open example \"" + TTreeView::NodeText(n) + "\"");
    Form->SelectNode(n);
    pvxProcessEvents();
  }

  void StepAppend() {
    std::vector<TButton*> buttons;
    for (TButton* b : {Form->Button1.get(), Form->Button2.get(), Form->Button3.get(), Form->Button4.get(),
                       Form->Button5.get(), Form->Button6.get(), Form->Button7.get(), Form->Button8.get()})
      if (b != nullptr && b->Visible() && b->Enabled()) buttons.push_back(b);
    if (buttons.empty()) return Say("no append button shown");
    TButton* b = Pick(buttons);
    Say("press \"" + b->Caption() + "\"");
    Form->Pages->SetActivePageIndex(0);
    b->Click();
  }

  // A point of the grid in a random cell of a zone's cells; none when the
  // point is not on the screen (the row headers wider than the grid leave
  // the column headers' zone no room, yet it lays out its first cells).
  bool HeaderPoint(TpvxSliceCustomAxisZone* Z, TPoint& P, std::string& AText) {
    Z->EnsureLayout();
    if (Z->Cells().Count() == 0) return false;
    const TpvxCellInfo* c = Z->Cells().Items(Below(Z->Cells().Count()));
    const TRect cb = Z->GetClientBounds();
    P = {cb.Left + c->BoundingRect().Left + 3, cb.Top + c->BoundingRect().Top + 3};
    AText = c->Data.Text;
    const TpvxSliceGrid* g = Form->MDGrid.get();
    if (Z->BoundingRect().Contains(P) && TRect(0, 0, g->Width(), g->Height()).Contains(P)) return true;
    Say(std::string(Z == g->XAxisZone() ? "column" : "row") + " header \"" + Shorten(AText) + "\" not on the screen");
    return false;
  }
  bool DataPoint_(TPoint& P, int32_t& ACol, int32_t& ARow) {
    TpvxSliceDataZone* d = Form->MDGrid->DataZone();
    if (d->GetColCount() <= 0 || d->GetRowCount() <= 0) return false;
    ACol = Below(std::min(d->GetColCount(), 12));
    ARow = Below(std::min(d->GetRowCount(), 20));
    const TRect r = d->DataPointToRect(DataPoint(ACol, ARow));
    const TRect cb = d->GetClientBounds();
    if (r.Right <= r.Left) return false;
    P = {cb.Left + r.Left + 3, cb.Top + r.Top + 3};
    return true;
  }
  std::vector<TpvxSliceItemsZone*> ItemZones() {
    TpvxSliceGrid* g = Form->MDGrid.get();
    return {g->YDimsZone(), g->XDimsZone(), g->PageDimsZone()};
  }
  TPoint ItemPoint(TpvxSliceCustomItemsZone* AZone, int32_t AIndex) {
    const TRect r = AZone->GetItemRect(AIndex);
    const TRect cb = AZone->GetClientBounds();
    return {cb.Left + r.Left + 5, cb.Top + r.Top + 5};
  }

  void StepContext() {
    TpvxSliceGrid* g = Form->MDGrid.get();
    Form->Pages->SetActivePageIndex(0);
    TPoint p{-1, -1};
    const int where = Below(7);
    std::string text;
    if (where == 0 || where == 1) {
      TpvxSliceCustomAxisZone* z = where == 0 ? static_cast<TpvxSliceCustomAxisZone*>(g->YAxisZone())
                                              : static_cast<TpvxSliceCustomAxisZone*>(g->XAxisZone());
      if (!HeaderPoint(z, p, text)) return Say("no header cell");
      FMenuSource = std::string(where == 0 ? "row" : "column") + " header menu";
      Say("right-click " + FMenuSource.substr(0, FMenuSource.size() - 5) + " \"" + Shorten(text) + "\"");
    } else if (where == 2) {
      int32_t c, r;
      if (!DataPoint_(p, c, r)) return Say("no data cell");
      FMenuSource = "data menu";
      Say("right-click data cell (" + std::to_string(c) + "," + std::to_string(r) + ")");
    } else if (where == 3) {
      std::vector<std::pair<TpvxSliceItemsZone*, int32_t>> items;
      for (TpvxSliceItemsZone* z : ItemZones())
        for (int32_t i = 0; i < z->GetItemCount(); ++i) items.emplace_back(z, i);
      if (items.empty()) return Say("no field button");
      auto [z, i] = Pick(items);
      p = ItemPoint(z, i);
      FMenuSource = "field menu";
      const auto zones = ItemZones();
      // The zone's place in the list, not its address: a replay logs the same.
      const auto at = std::find(zones.begin(), zones.end(), z) - zones.begin();
      Say("right-click field button " + std::to_string(i) + " of zone " + std::to_string(at));
    } else if (where == 4) {
      p = {20, 5};
      FMenuSource = "caption menu";
      Say("right-click caption");
    } else if (where == 5) {
      const TRect r = g->StatusZone()->BoundingRect();
      p = {r.Left + 30 + Below(200), r.Top + 5};
      FMenuSource = "status bar menu";
      Say("right-click status bar");
    } else {
      Form->Pages->SetActivePageIndex(2);
      TpvxCubeDataZone* d = Form->CubeGrid->DataZone();
      if (d->GetColCount() == 0 || d->GetRowCount() == 0) return Say("empty sources table");
      d->SelectCell(Below(d->GetColCount()), Below(std::min(d->GetRowCount(), 30)), true);
      const TRect cb = d->GetClientBounds();
      FMenuSource = "sources table menu";
      Say("right-click sources table");
      bool handled = false;
      Form->CubeGrid->ContextPopup({cb.Left + 40, cb.Top + 30}, handled);
      return;
    }
    bool handled = false;
    g->ContextPopup(p, handled);
  }

  // The menu chooser: a random enabled leaf, or nothing now and then.
  // Whether the item or a menu above it is the entry of a text name.
  static bool UnderEntry(const TMenuItem* AItem, const std::vector<std::string>& ATexts) {
    for (; AItem != nullptr; AItem = AItem->Parent())
      if (std::find(ATexts.begin(), ATexts.end(), AItem->Caption()) != ATexts.end()) return true;
    return false;
  }
  // The entries of an export drop-down: one per export filter.
  static bool IsExportEntry(const TMenuItem* AItem) {
    for (int32_t i = 0; i < pvxExportFilterCount(); ++i)
      if (AItem->Caption() == pvxExportFilterDescription(i) + "...") return true;
    return false;
  }

  TMenuItem* ChooseFromMenu(TPopupMenu* M) {
    // A field button past the edge of its zone (the row fields' zone is as
    // wide as the row headers) lies under the headers beside it: the menu
    // that opens is theirs, and its choice counts as theirs.
    if (FMenuSource == "field menu") {
      TpvxSliceGrid* g = Form->MDGrid.get();
      if (M == g->XAxisZone()->GetPopupMenu() || M == g->YAxisZone()->GetPopupMenu()) {
        FMenuSource = M == g->XAxisZone()->GetPopupMenu() ? "column header menu" : "row header menu";
        Say("the button lies off its zone: the " + FMenuSource + " opened");
      }
    }
    std::vector<std::pair<std::string, TMenuItem*>> leaves;
    std::function<void(TMenuItem*, const std::string&)> walk = [&](TMenuItem* AItem, const std::string& APath) {
      for (int32_t i = 0; i < AItem->Count(); ++i) {
        TMenuItem* it = AItem->Items(i);
        if (!it->Visible || it->IsSeparator()) continue;
        const std::string p = APath.empty() ? it->Caption() : APath + " > " + it->Caption();
        if (it->Count() > 0) {
          if (it->Enabled) walk(it, p);
        } else {
          FOffered.insert(FMenuSource + " / " + p);
          if (it->Enabled) leaves.emplace_back(p, it);
        }
      }
    };
    walk(M->Items(), "");
    if (leaves.empty() || (FPrefer.empty() && Chance(0.05))) {
      Say("menu closed");
      return nullptr;
    }
    // A step after the editors picks among their entries when the menu
    // has any.
    std::vector<std::pair<std::string, TMenuItem*>> preferred;
    for (const auto& leaf : leaves)
      if (UnderEntry(leaf.second, FPrefer)) preferred.push_back(leaf);
    if (!preferred.empty()) leaves = preferred;
    const auto& [path, item] = Pick(leaves);
    FChosen.insert(FMenuSource + " / " + path);
    Say("choose \"" + path + "\"");
    if (IsExportEntry(item)) NoteExport(FMenuExportSource);
    // One node expanded or collapsed from its header: a state a layout
    // does not hold.
    if (FMenuSource == "row header menu" || FMenuSource == "column header menu") {
      FNodeStatesByHand |=
          UnderEntry(item, {Res("sExpand"), Res("sCollapse"), Res("sExpandGroup"), Res("sCollapseGroup")});
      // "Expand all" or "Collapse all" on the grand total sets its one
      // node's state, which no field holds, so a layout does not either.
      TpvxSliceGrid* g = Form->MDGrid.get();
      const TpvxCellInfo* cell =
          (FMenuSource == "row header menu" ? static_cast<TpvxSliceCustomAxisZone*>(g->YAxisZone())
                                            : static_cast<TpvxSliceCustomAxisZone*>(g->XAxisZone()))
              ->PopupInfo();
      FNodeStatesByHand |= cell != nullptr && cell->Data.CellProperties.Contains(pca_GrandTotal) &&
                           UnderEntry(item, {Res("sExpandAll"), Res("sCollapseAll")});
    }
    return item;
  }

  // Opens an editor from a menu: measures added, edited and deleted,
  // fields' properties, groups, Top-N, captions, highlight rules.
  void StepEdit() {
    TLaterStream later(this);
    for (const char* name : {"sProperties", "sAddNewMeasure", "sDeleteMeasure", "sCreateNewGroup", "sCreateOtherGroup",
                             "sShowTopN", "sRename", "sMoveToGroup", "sCustomFilter"})
      FPrefer.push_back(Res(name));
    StepContext();
    FPrefer.clear();
  }

  void StepToolbar(bool AExport) {
    const int which = AExport ? Below(2) : Below(3);
    TpvxCustomToolbar* bar = nullptr;
    if (which == 0) {
      bar = Form->pvSliceGridToolbar1.get();
      Form->Pages->SetActivePageIndex(0);
      FMenuSource = "pivot toolbar";
      FMenuExportSource = exPivot;
    } else if (which == 1) {
      bar = Form->pvxCubeGridToolbar1.get();
      Form->Pages->SetActivePageIndex(2);
      FMenuSource = "sources toolbar";
      FMenuExportSource = exSources;
    } else {
      bar = Form->pvxChartToolBar1.get();
      Form->Pages->SetActivePageIndex(1);
      FMenuSource = "chart toolbar";
      FMenuExportSource = exNone;
    }
    bar->UpdateState();
    std::vector<TToolButton*> buttons;
    for (int32_t i = 0; i < bar->ButtonCount(); ++i) {
      TToolButton* b = bar->Buttons(i);
      if (b->Style() == tbsDivider || b->Style() == tbsSeparator || !b->Enabled()) continue;
      if (AExport && !(b->Style() == tbsDropDown && b->Hint() == Res("sExportTo"))) continue;
      buttons.push_back(b);
    }
    if (buttons.empty()) return Say(FMenuSource + ": no enabled button");
    TToolButton* b = Pick(buttons);
    FMenuSource += " / " + b->Hint();
    if (b->Style() == tbsDropDown && b->DropdownMenu != nullptr && (AExport || Chance(0.75))) {
      Say(FMenuSource + ": drop down");
      b->DropDown();
    } else {
      FChosen.insert(FMenuSource);
      FOffered.insert(FMenuSource);
      Say("press " + FMenuSource);
      b->Click();
    }
    FMenuExportSource = exNone;
  }

  void StepMainMenu() {
    std::vector<std::pair<std::string, TMenuItem*>> leaves;
    std::function<void(TMenuItem*, const std::string&)> walk = [&](TMenuItem* AItem, const std::string& APath) {
      for (int32_t i = 0; i < AItem->Count(); ++i) {
        TMenuItem* it = AItem->Items(i);
        if (!it->Visible || it->IsSeparator()) continue;
        const std::string p = APath.empty() ? it->Caption() : APath + " > " + it->Caption();
        if (it->Count() > 0)
          walk(it, p);
        else {
          FOffered.insert("main menu / " + p);
          if (it->Enabled) leaves.emplace_back(p, it);
        }
      }
    };
    walk(Form->MainMenu1->Items(), "");
    if (leaves.empty()) return Say("main menu empty");
    const auto& [path, item] = Pick(leaves);
    FChosen.insert("main menu / " + path);
    Say("main menu \"" + path + "\"");
    item->Click();
  }

  void StepSelect() {
    Form->Pages->SetActivePageIndex(0);
    TpvxSliceDataZone* d = Form->MDGrid->DataZone();
    const int32_t cols = d->GetColCount(), rows = d->GetRowCount();
    if (cols <= 0 || rows <= 0) return Say("nothing to select");
    const int how = Below(5);
    if (how == 0) {
      const int32_t c = Below(cols), r = Below(rows);
      Say("select cell (" + std::to_string(c) + "," + std::to_string(r) + ")");
      d->SelectCell(c, r, true);
    } else if (how == 1) {
      const int32_t c = Below(std::min(cols, 10)), r = Below(std::min(rows, 20));
      const int32_t dx = Below(4), dy = Below(6);
      Say("select from (" + std::to_string(c) + "," + std::to_string(r) + ") by " + std::to_string(dx) + "," +
          std::to_string(dy));
      d->StartSelectionAt(c, r, false);
      for (int32_t i = 0; i < dx; ++i) d->CellFocusedMove(1, 0, true);
      for (int32_t i = 0; i < dy; ++i) d->CellFocusedMove(0, 1, true);
    } else if (how == 2) {
      const int32_t c = Below(cols);
      Say("select column " + std::to_string(c));
      d->SelectCol(c);
    } else if (how == 3) {
      const int32_t r = Below(rows);
      Say("select row " + std::to_string(r));
      d->SelectRow(r);
    } else {
      Say("select all");
      d->SelectAll();
    }
  }

  // A point of the grid to drop on: a field button, a header cell, an
  // empty area, or off the grid.
  TPoint DropPoint(std::string& AWhere) {
    TpvxSliceGrid* g = Form->MDGrid.get();
    const int where = Below(6);
    FDropOnHeaders = false;
    if (where <= 1) {
      std::vector<std::pair<TpvxSliceItemsZone*, int32_t>> items;
      for (TpvxSliceItemsZone* z : ItemZones()) {
        for (int32_t i = 0; i < z->GetItemCount(); ++i) items.emplace_back(z, i);
        if (z->GetItemCount() == 0) items.emplace_back(z, -1);
      }
      auto [z, i] = Pick(items);
      if (i < 0) {
        const TRect cb = z->GetClientBounds();
        AWhere = "an empty button area";
        return {cb.Left + 10, (cb.Top + cb.Bottom) / 2};
      }
      const TPoint p = ItemPoint(z, i);
      AWhere = "field button " + std::to_string(i);
      return {p.X + Below(30) - 10, p.Y};
    }
    TPoint p;
    std::string text;
    if (where == 2 && HeaderPoint(g->YAxisZone(), p, text)) {
      AWhere = "row header \"" + Shorten(text) + "\"";
      FDropOnHeaders = true;
      return p;
    }
    if (where == 3 && HeaderPoint(g->XAxisZone(), p, text)) {
      AWhere = "column header \"" + Shorten(text) + "\"";
      FDropOnHeaders = true;
      return p;
    }
    if (where == 4) {
      AWhere = "below the last row";
      return {40, g->Height() - 40};
    }
    AWhere = "off the grid";
    return {-500, -500};
  }

  void DropAt(TPoint P, const std::string& AWhere) {
    TpvxSliceGrid* g = Form->MDGrid.get();
    Say("drop on " + AWhere);
    TControl* target = P.X < 0 ? nullptr : static_cast<TControl*>(g);
    const TPoint sp = P.X < 0 ? TPoint{-500, -500} : g->ClientToScreen(P);
    DragManager()->MouseMove(sp, target);
    pvxProcessEvents();
    if (DragManager()->Item() == nullptr) return Say("the drag ended before the drop");
    // The header cells take a field as its band does, after the last level.
    if (FDropOnHeaders && FDragIsField && !DragManager()->Accepted())
      Defer("a field dragged over the " + AWhere + " is refused");
    DragManager()->Drop(sp, target);
  }

  void StepDrag() {
    Form->Pages->SetActivePageIndex(0);
    TpvxSliceGrid* g = Form->MDGrid.get();
    TInputScope scope;
    TScriptedInputState& input = scope.State;
    std::vector<std::pair<TpvxSliceItemsZone*, int32_t>> items;
    for (TpvxSliceItemsZone* z : ItemZones())
      for (int32_t i = 0; i < z->GetItemCount(); ++i) items.emplace_back(z, i);
    const bool fromButtons = !items.empty() && Chance(0.6);
    FDragIsField = false;
    if (fromButtons) {
      auto [z, i] = Pick(items);
      FDragIsField = dynamic_cast<TpvxMeasuresContainer*>(z->GetItem(i)) == nullptr;
      const TPoint p = ItemPoint(z, i);
      Say("drag field button " + std::to_string(i) + " of " +
          (z == g->YDimsZone()   ? "rows"
           : z == g->XDimsZone() ? "columns"
                                 : "filters"));
      input.Shift = ssLeft;
      g->MouseDown(mbLeft, ssLeft, p.X, p.Y);
      g->MouseMove(ssLeft, p.X + 10, p.Y);
      input.Shift = 0;
    } else {
      // From the fields drop-down of the field list button.
      g->FieldsZone()->DropDown(0);
      pvxProcessEvents();
      auto* popup = dynamic_cast<TpvxCustomNodePopup*>(g->FieldsZone()->PopupWindow());
      if (popup == nullptr) {
        pvxSetInputState(nullptr);
        return Say("the fields drop-down did not open");
      }
      FDialogs.insert("popup: fields");
      const int32_t rows = popup->GetRowCount();
      if (rows == 0) {
        popup->CloseUp(true);
        pvxSetInputState(nullptr);
        return Say("no field to drag");
      }
      const int32_t row = Below(rows);
      const TRect rr = popup->GetRowRect(row);
      Say("drag row " + std::to_string(row) + " of the fields drop-down");
      const int32_t x = rr.Left + 30, y = (rr.Top + rr.Bottom) / 2;
      input.Shift = ssLeft;
      popup->MouseDown(mbLeft, ssLeft, x, y);
      popup->MouseMove(ssLeft, x + 10, y);
      input.Shift = 0;
    }
    pvxProcessEvents();
    if (DragManager()->Item() == nullptr) {
      pvxSetInputState(nullptr);
      CloseDropDowns();
      return Say("no drag started");
    }
    std::string where;
    const TPoint at = DropPoint(where);
    DropAt(at, where);
    if (DragManager()->Item()) DragManager()->Cancel();
    pvxSetInputState(nullptr);
    CloseDropDowns();
  }

  void StepFieldList() {
    Form->Pages->SetActivePageIndex(0);
    TpvxSliceGrid* g = Form->MDGrid.get();
    if (!pvxSliceGridDialogs().ShowFieldList) return Say("no field list");
    Say("show the field list");
    pvxSliceGridDialogs().ShowFieldList(g);
    FDialogs.insert("window: field list");
    TpvxFieldEditor* e = pvxFieldEditorOf(g);
    pvxProcessEvents();
    if (e == nullptr || e->Form() == nullptr) return Say("no field list window");
    TpvxFieldForm* f = e->Form();
    const std::vector<std::string> texts = f->NodeTexts();
    if (texts.empty()) return Say("empty field list");
    std::string pick = Pick(texts);
    while (!pick.empty() && pick.front() == ' ') pick.erase(pick.begin());
    f->SelectByText(pick);
    const int how = Below(3);
    if (how == 0) {
      // Its add button, to a random area.
      if (f->AreaList->Count() > 0) f->AreaList->SetItemIndex(Below(f->AreaList->Count()));
      Say("add \"" + Shorten(pick) + "\" to area " + std::to_string(f->AreaList->ItemIndex()));
      f->AddBtnClick();
    } else {
      TInputScope scope;
      Say("drag \"" + Shorten(pick) + "\" from the field list");
      if (f->FieldTreeStartDrag(true)) {
        std::string where;
        const TPoint at = DropPoint(where);
        DropAt(at, where);
      } else {
        Say("no drag (not a field)");
      }
      if (DragManager()->Item()) DragManager()->Cancel();
    }
    if (Chance(0.5)) {
      Say("hide the field list");
      e->Hide();
    }
  }

  void CloseDropDowns() {
    if (!Form) return;
    TpvxSliceGrid* g = Form->MDGrid.get();
    for (TpvxSliceCustomItemsZone* z : {static_cast<TpvxSliceCustomItemsZone*>(g->YDimsZone()),
                                        static_cast<TpvxSliceCustomItemsZone*>(g->XDimsZone()),
                                        static_cast<TpvxSliceCustomItemsZone*>(g->PageDimsZone()),
                                        static_cast<TpvxSliceCustomItemsZone*>(g->FieldsZone())})
      if (z->PopupWindow() != nullptr) z->PopupWindow()->CloseUp(true);
    if (g->StatusZone()->PopupWindow() != nullptr) g->StatusZone()->PopupWindow()->CloseUp(true);
    if (Form->CubeGrid->DataZone()->PopupWindow() != nullptr) Form->CubeGrid->DataZone()->PopupWindow()->CloseUp(true);
    pvxProcessEvents();
  }

  // Changes random checks of a drop-down's list, presses random footer
  // buttons, and closes it with OK or Cancel.
  void PlayWithPopup(TpvxPopupWindow* APopup, const std::string& AName) {
    if (APopup == nullptr) return Say(AName + " did not open");
    FDialogs.insert("popup: " + AName);
    pvxProcessEvents();
    QPointer<QWidget> alive = pvxQt(APopup->Widget());
    if (auto* np = dynamic_cast<TpvxCustomNodePopup*>(APopup)) {
      TpvxCustomNodeProvider* p = np->DataProvider();
      const int32_t n = p != nullptr ? p->GetVisibleNodeCount() : 0;
      const int32_t changes = n == 0 ? 0 : Below(4);
      for (int32_t k = 0; k < changes && alive; ++k) {
        const TpvxPopupNode node = p->GetVisibleByIndex(Below(n));
        if (node.IsEmpty()) continue;
        const TpvxNodeKind kind = p->GetNodeKind(node);
        if (kind == nkCheck) {
          const bool on = p->GetNodeState(node) == cbChecked;
          Say(std::string(on ? "uncheck" : "check") + " \"" + Shorten(p->GetNodeText(node), 30) + "\"");
          p->SetNodeState(node, on ? cbUnchecked : cbChecked);
        } else if (kind == nkRadio) {
          Say("choose \"" + Shorten(p->GetNodeText(node), 30) + "\"");
          p->SetSingleCheck(node);
        } else if (p->IsTreeLike() && Chance(0.5)) {
          Say("expand \"" + Shorten(p->GetNodeText(node), 30) + "\"");
          p->SetNodeExpanded(node, !p->GetNodeExpanded(node));
        } else if (Chance(0.3)) {
          Say("default action on \"" + Shorten(p->GetNodeText(node), 30) + "\"");
          p->PerformDefaultNodeAction(node);
          pvxProcessEvents();
        }
      }
    }
    if (alive && !APopup->Closed() && !APopup->FooterControls().empty() && Chance(0.5)) {
      const int32_t i = Below(static_cast<int32_t>(APopup->FooterControls().size()));
      if (auto* b = dynamic_cast<TpvxPopupButton*>(APopup->FooterControls()[static_cast<size_t>(i)].get())) {
        Say("footer button \"" + b->Hint + "\"");
        b->DoClick();
        pvxProcessEvents();
      }
    }
    if (alive && !APopup->Closed()) {
      const bool cancel = Chance(0.3);
      Say(cancel ? "cancel" : "OK");
      APopup->CloseUp(cancel);
    }
    pvxProcessEvents();
  }

  void StepPopup() {
    TpvxSliceGrid* g = Form->MDGrid.get();
    Form->Pages->SetActivePageIndex(0);
    const int which = Below(5);
    if (which == 0) {
      std::vector<std::pair<TpvxSliceItemsZone*, int32_t>> items;
      for (TpvxSliceItemsZone* z : ItemZones())
        for (int32_t i = 0; i < z->GetItemCount(); ++i) items.emplace_back(z, i);
      if (items.empty()) return Say("no field button to drop down");
      auto [z, i] = Pick(items);
      const bool measures = dynamic_cast<TpvxMeasuresContainer*>(z->GetItem(i)) != nullptr;
      Say(std::string("drop down ") + (measures ? "the measures" : "a field's filter") + " (button " +
          std::to_string(i) + ")");
      z->DropDown(i);
      pvxProcessEvents();
      TpvxPopupWindow* w = z->PopupWindow();
      if (measures && w != nullptr && w->PopupMenu != nullptr && Chance(0.3)) {
        auto* mp = dynamic_cast<TpvxMeasurePopup*>(w);
        if (mp != nullptr && mp->DataProvider()->GetVisibleNodeCount() > 0) {
          FDialogs.insert("popup: measures");
          mp->PreparePopupMenuFor(
              mp->DataProvider()->GetVisibleByIndex(Below(mp->DataProvider()->GetVisibleNodeCount())));
          FMenuSource = "measure popup menu";
          mp->Menu()->Popup(0, 0);
          pvxProcessEvents();
          if (z->PopupWindow() == nullptr) return;
          w = z->PopupWindow();
        }
      }
      PlayWithPopup(w, measures ? "measures" : "filter");
    } else if (which == 1) {
      Say("drop down the field list button");
      g->FieldsZone()->DropDown(0);
      PlayWithPopup(g->FieldsZone()->PopupWindow(), "fields");
    } else if (which == 2) {
      Form->Pages->SetActivePageIndex(2);
      Say("drop down the sources table's fields");
      Form->CubeGrid->DataZone()->DropDown();
      PlayWithPopup(Form->CubeGrid->DataZone()->PopupWindow(), "cube fields");
    } else {
      Say("drop down the Top-N list of the status bar");
      g->StatusZone()->DropDown();
      PlayWithPopup(g->StatusZone()->PopupWindow(), "Top-N");
    }
  }

  void StepZoom() {
    TpvxSliceGrid* g = Form->MDGrid.get();
    Form->Pages->SetActivePageIndex(0);
    TpvxSliceStatusZone* s = g->StatusZone();
    if (!s->HasScale()) {
      Say("status bar shows no scale; scale on");
      s->SetHasScale(true);
    }
    g->Invalidate();
    pvxProcessEvents();
    if (s->SectionRects().size() < 3) return Say("no scale section");
    const TRect r = s->SectionRects()[2];
    const TPoint p{r.Left + 5, (r.Top + r.Bottom) / 2};
    Say("click the scale button");
    s->MouseMove(0, p.X, p.Y);
    s->MouseDown(mbLeft, ssLeft, p.X, p.Y);
    s->MouseUp(mbLeft, 0, p.X, p.Y);
  }

  void StepDetails() {
    Form->Pages->SetActivePageIndex(0);
    TpvxSliceDataZone* d = Form->MDGrid->DataZone();
    TPoint p;
    int32_t c, r;
    if (!DataPoint_(p, c, r)) return Say("no data cell to double-click");
    // Selecting scrolls the cell into view: its point is taken after that,
    // or the double click lands where another cell (or none) now is.
    d->SelectCell(c, r, true);
    c = d->Selection().Start.X;
    r = d->Selection().Start.Y;
    const TRect at = d->DataPointToRect(DataPoint(c, r)), cb = d->GetClientBounds();
    // Its middle: zoomed out, a cell may be only a few pixels high. Zoomed
    // in, the headers may leave the cells no room: nothing to click then.
    p = {cb.Left + (at.Left + at.Right) / 2, cb.Top + (at.Top + at.Bottom) / 2};
    const TDataPoint hit = d->PointToDataPoint({p.X - d->Left(), p.Y - d->Top()});
    if (hit.X != c || hit.Y != r)
      return Say("data cell (" + std::to_string(c) + "," + std::to_string(r) + ") not shown to double-click");
    FDetailRecords = Form->MDSlice.GetDetailRecordsCount(c, r);
    Say("double-click data cell (" + std::to_string(c) + "," + std::to_string(r) + ") of " +
        std::to_string(FDetailRecords) + " records");
    d->DblClick(p.X - d->Left(), p.Y - d->Top());
  }
  // The records of the cell the drill-through window showed: the cell the
  // double click focused.
  void DetailsShown() {
    const TDataPoint at = Form->MDGrid->DataZone()->Selection().Start;
    FDetailRecords = Form->MDSlice.GetDetailRecordsCount(at.X, at.Y);
    if (FExpect.Source == exDetail) FExpect.Rows = FDetailRecords;
  }

  void StepPage() {
    const int32_t i = Below(Form->Pages->PageCount());
    Say("show page " + std::to_string(i));
    Form->Pages->SetActivePageIndex(i);
  }

  // ------------------------------------------------------------ exports

  void NoteExport(TExportSource ASource) {
    FExpect.Source = ASource;
    if (ASource == exSources) {
      FExpect.Rows = Form->MDCube.RecordCount();
      FExpect.Cols = Form->CubeGrid->DataZone()->GetColCount();
    } else if (ASource == exDetail) {
      FExpect.Rows = FDetailRecords;
    } else if (ASource == exPivot) {
      FExpect.Pivot = WalkPivotOf(Form->MDSlice, kSampleRows, kSampleCols);
    }
  }

  // ------------------------------------------------------------ dialogs

  void Tick() {
    QWidget* w = QApplication::activeModalWidget();
    if (w == nullptr || !w->isVisible()) return;
    const int tries = w->property("pvWalkerTries").toInt();
    w->setProperty("pvWalkerTries", tries + 1);
    if (tries > 0) {
      // Still open long after its answer: closed, so no walk waits.
      if (tries > 1600)
        if (auto* d = qobject_cast<QDialog*>(w)) {
          Say("form \"" + w->windowTitle().toStdString() + "\" left open; closed");
          d->reject();
        }
      return;
    }
    Answer(w);
  }

  void Answer(QWidget* W) {
    const std::string title = W->windowTitle().toStdString();
    if (auto* fd = qobject_cast<QFileDialog*>(W)) return AnswerFile(fd);
    if (auto* in = qobject_cast<QInputDialog*>(W)) {
      FDialogs.insert(DialogName(title));
      const bool ok = Chance(0.8);
      const std::string text = "Walked " + std::to_string(Below(100));
      Say("input \"" + title + "\": " + (ok ? text : "cancel"));
      in->setTextValue(QString::fromStdString(text));
      if (ok)
        in->accept();
      else
        in->reject();
      return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(W)) {
      FDialogs.insert("Message");
      const std::string text = box->text().toStdString();
      Say("message \"" + Shorten(text, 100) + "\"");
      FMessages.push_back(text);
      FErrorsShown.insert(text);
      const QList<QAbstractButton*> buttons = box->buttons();
      if (!buttons.isEmpty())
        buttons[Below(static_cast<int32_t>(buttons.size()))]->click();
      else
        box->close();
      return;
    }
    auto* dlg = qobject_cast<QDialog*>(W);
    if (dlg == nullptr) {
      FDialogs.insert(DialogName(title));
      if (IsForm(title, "sDetailGridCaption")) return AnswerDetails(W);
      Say("window \"" + title + "\" closed");
      W->close();
      return;
    }
    FDialogs.insert(DialogName(title));
    if (IsForm(title, "sDetailGridCaption")) return AnswerDetails(W);
    FillDialog(dlg, title);
  }

  void AnswerFile(QFileDialog* D) {
    const QStringList filters = D->nameFilters();
    const bool save = D->acceptMode() == QFileDialog::AcceptSave;
    const bool folder = D->fileMode() == QFileDialog::Directory;
    FDialogs.insert(folder ? "Select directory" : save ? "Save As" : "Open");
    if (Chance(0.05)) {
      Say("cancel the file dialog");
      D->reject();
      return;
    }
    if (folder) {
      Say("choose the listing folder");
      D->selectFile(QString::fromStdString(FPrivate->Path() + "listing"));
      static_cast<QDialog*>(D)->accept();
      return;
    }
    int32_t fi = filters.isEmpty() ? -1 : Below(static_cast<int32_t>(filters.size()));
    std::string ext;
    if (fi >= 0) {
      D->selectNameFilter(filters[fi]);
      const std::string f = filters[fi].toStdString();
      const size_t star = f.find("*.");
      if (star != std::string::npos) {
        size_t e = star + 1;
        while (e < f.size() && f[e] != ')' && f[e] != ' ' && f[e] != ';') ++e;
        ext = f.substr(star + 1, e - star - 1);
        if (ext == ".*") ext.clear();
      }
    }
    if (save) {
      const std::string name = FOut + "f" + std::to_string(FStep) + "_" + std::to_string(++FFileNo) + ext;
      Say("save as " + fs::path(name).filename().string() + (fi >= 0 ? " (" + filters[fi].toStdString() + ")" : ""));
      D->selectFile(QString::fromStdString(name));
    } else {
      // A file the walk wrote with the filter's extension, or any.
      std::vector<std::string> files;
      for (const auto& [path, size] : Listing(FOut, false))
        if (ext.empty() || Lower(fs::path(path).extension().string()) == Lower(ext)) files.push_back(path);
      if (files.empty()) {
        Say("nothing to open; cancel");
        D->reject();
        return;
      }
      const std::string f = Pick(files);
      Say("open " + fs::path(f).filename().string());
      D->selectFile(QString::fromStdString(f));
    }
    static_cast<QDialog*>(D)->accept();
  }

  // A form: random valid settings in its controls, now and then the
  // form's own buttons, pages, texts, image choosers and script editors
  // (from the form's own event loop, where a form they open is answered
  // in turn), then OK or Cancel.
  void FillDialog(QDialog* D, const std::string& ATitle) {
    Say("form \"" + ATitle + "\"");
    SetControls(D);
    bool explore = false;
    {
      TLaterStream later(this);
      bool editor = false;
      for (const char* name : {"sMeasureEditor", "sDimensionEditor", "sFormulaEditor", "sStylesEditor",
                               "sHighlightRuleEditor", "sStyleEditor", "sRangeEditor"})
        editor |= IsForm(ATitle, name);
      explore = Chance(editor ? 0.8 : 0.4);
    }
    if (!explore) return CloseDialog(D);
    // The answer is drawn as before the form was explored, so the rest of
    // the step keeps its choices.
    QPushButton* ok = OkButton(D);
    const int wantOk = ok != nullptr && ok->isEnabled() ? (Chance(0.75) ? 1 : 0) : 0;
    QPointer<QDialog> d = D;
    QMetaObject::invokeMethod(
        qApp,
        [this, d, ATitle, wantOk] {
          TLaterStream later(this);
          const int n = 1 + Below(3);
          for (int k = 0; k < n && d && d->isVisible(); ++k) Explore(d, ATitle);
          if (d && d->isVisible() && QApplication::activeModalWidget() == d) CloseDialog(d, wantOk);
        },
        Qt::QueuedConnection);
  }

  // What a form's button ends the form with, by what the form made it
  // for: its role in a button box (the toolkit's standard buttons), else
  // the names and texts the program's forms give their OK and Cancel.
  enum TButtonRole : uint8_t { brNone, brOk, brCancel, brClose };
  static TButtonRole RoleOf(QAbstractButton* B) {
    if (auto* box = qobject_cast<QDialogButtonBox*>(B->parentWidget())) {
      if (box->standardButton(B) == QDialogButtonBox::Close) return brClose;
      switch (box->buttonRole(B)) {
        case QDialogButtonBox::AcceptRole:
        case QDialogButtonBox::YesRole: return brOk;
        case QDialogButtonBox::RejectRole:
        case QDialogButtonBox::NoRole: return brCancel;
        default: return brNone;
      }
    }
    const std::string t = B->text().toStdString();
    if (B->objectName() == "OkB" || t == Res("SOkBtn")) return brOk;
    if (B->objectName() == "CancelB" || t == Res("SCancelBtn")) return brCancel;
    return brNone;
  }
  static bool IsOkOrCancel(QAbstractButton* B) { return RoleOf(B) != brNone; }

  template <class T>
  std::vector<T*> Shown(QWidget* W) {
    std::vector<T*> r;
    for (T* c : W->findChildren<T*>())
      if (c->isVisible() && c->isEnabled()) r.push_back(c);
    return r;
  }

  // The platform controls of a form of one kind (image choosers, script
  // editors), found under their widgets.
  template <class T>
  std::vector<T*> Controls(QWidget* W) {
    std::vector<T*> r;
    for (QWidget* c : W->findChildren<QWidget*>()) {
      if (!c->isVisible()) continue;
      const QPoint at = c->mapToGlobal(QPoint(c->width() / 2, c->height() / 2));
      if (auto* t = dynamic_cast<T*>(pvxinput::ControlAt({at.x(), at.y()})))
        if (std::find(r.begin(), r.end(), t) == r.end()) r.push_back(t);
    }
    return r;
  }

  // One thing a user does inside a form besides its settings.
  void Explore(QDialog* D, const std::string& ATitle) {
    // A calculated measure: its procedure opened in the formula editor.
    if (IsForm(ATitle, "sMeasureEditor") && Chance(0.4)) {
      for (QComboBox* c : Shown<QComboBox>(D)) {
        const int i = c->findText(QString::fromStdString(Res("sFuncCaption")));
        if (i < 0) continue;
        Say("choose \"" + Res("sFuncCaption") + "\"");
        c->setCurrentIndex(i);
        emit c->activated(i);
        pvxProcessEvents();
        return ExploreWhat(D, ATitle, 4);
      }
    }
    // Its highlight rules: one added or edited in the rule editor.
    if (IsForm(ATitle, "sMeasureEditor") && Chance(0.35) && OpenRuleEditor(D, ATitle)) return;
    // Lines of script typed in the language chosen.
    if (IsForm(ATitle, "sFormulaEditor") && Chance(0.7)) {
      if (Chance(0.3)) SetControls(D);
      return ExploreWhat(D, ATitle, 5);
    }
    // A rule editor's kinds and image choosers are what it is about.
    if (IsForm(ATitle, "sHighlightRuleEditor") && Chance(0.6)) {
      // An icon set is the kind whose rows hold image choosers.
      if (Chance(0.7) && ChooseIconSet(D)) return ExploreWhat(D, ATitle, 3);
      SetControls(D);
      if (Chance(0.5)) return ExploreWhat(D, ATitle, 3);
    }
    ExploreWhat(D, ATitle, Below(6));
  }

  // The measure editor's page of rules, then its add or edit button; the
  // rule editor that opens is answered as any form. False when the form
  // offers neither button.
  // A form's own button pressed, counted as chosen by its text or tip.
  void PressFormButton(const std::string& ATitle, QAbstractButton* B) {
    const std::string name = B->text().isEmpty() ? B->toolTip().toStdString() : B->text().toStdString();
    FChosen.insert("form " + DialogName(ATitle) + " / " + name);
    FOffered.insert("form " + DialogName(ATitle) + " / " + name);
    Say("press \"" + name + "\"");
    B->click();
  }

  bool OpenRuleEditor(QDialog* D, const std::string& ATitle) {
    const QString page = QString::fromStdString(pvxResources()->Get("sDataMarker"));
    for (QTabWidget* t : Shown<QTabWidget>(D))
      for (int i = 0; i < t->count(); ++i)
        if (t->tabText(i) == page && t->currentIndex() != i) {
          Say("page \"" + page.toStdString() + "\"");
          t->setCurrentIndex(i);
          pvxProcessEvents();
        }
    std::vector<QAbstractButton*> buttons;
    for (const char* name : {"sAdd", "sEditBtn"}) {
      const QString text = QString::fromStdString(pvxResources()->Get(name));
      for (QAbstractButton* b : Shown<QAbstractButton>(D))
        if (b->text() == text || (b->text().isEmpty() && b->toolTip() == text)) buttons.push_back(b);
    }
    if (buttons.empty()) return false;
    PressFormButton(ATitle, Pick(buttons));
    pvxProcessEvents();
    return true;
  }

  // The continuous rule kind, then "Icon set" among its kinds; false when
  // the form offers neither.
  bool ChooseIconSet(QDialog* D) {
    const QString continuous = QString::fromStdString(pvxResources()->Get("sContinuousHighlightCaption"));
    for (QRadioButton* r : Shown<QRadioButton>(D)) {
      if (r->text() != continuous) continue;
      Say("choose \"" + r->text().toStdString() + "\"");
      r->click();
      pvxProcessEvents();
      break;
    }
    const QString icons = QString::fromStdString(pvxResources()->Get("sIconSet"));
    for (QComboBox* c : Shown<QComboBox>(D)) {
      const int i = c->findText(icons);
      if (i < 0) continue;
      Say("choose \"" + icons.toStdString() + "\"");
      c->setCurrentIndex(i);
      emit c->activated(i);
      pvxProcessEvents();
      CheckIconRows(D);
      return true;
    }
    return false;
  }

  // Each icon of the rule has its row, and the row's image chooser is
  // there for the user: shown where a click finds it.
  void CheckIconRows(QDialog* D) {
    // The frame is found through the controls it holds.
    std::vector<TpvxContinuousHighlightEditorFrame*> frames;
    for (TControl* c : Controls<TControl>(D))
      if (auto* f = dynamic_cast<TpvxContinuousHighlightEditorFrame*>(c->Owner()))
        if (std::find(frames.begin(), frames.end(), f) == frames.end()) frames.push_back(f);
    if (frames.empty()) return Defer("\"Icon set\" chosen, but no continuous rule frame is shown");
    const auto combos = Controls<TpvxImageCombo>(D);
    for (TpvxContinuousHighlightEditorFrame* f : frames) {
      const auto* rule = dynamic_cast<const TpvxContinuousHighlight*>(f->Highlight());
      const auto& rows = f->IconRules().Rows;
      if (rule == nullptr || static_cast<int32_t>(rows.size()) != rule->GetImageCount())
        return Defer("the icon set's rule has " + std::to_string(rule != nullptr ? rule->GetImageCount() : -1) +
                     " icons, the frame " + std::to_string(rows.size()) + " rows");
      for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].Icon == nullptr || std::find(combos.begin(), combos.end(), rows[i].Icon) == combos.end())
          return Defer("the image chooser of icon row " + std::to_string(i) + " is not shown");
    }
  }

  // After a choice in an icon row's drop-down (or none), the row shows
  // the icon AIcon and the rule being edited holds it for that row.
  void CheckChosenIcon(TpvxContinuousHighlightEditorFrame* F, int32_t ARow, int32_t AIcon) {
    const auto& rows = F->IconRules().Rows;
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const TpvxIconRuleControl& R) {
      return R.Icon != nullptr && R.Icon->Tag() == ARow;
    });
    if (row == rows.end()) return Defer("icon row " + std::to_string(ARow) + " went with a choice of its icon");
    const int32_t painted = PaintedIcon(*row->Icon);
    if (painted != AIcon)
      return Defer("icon row " + std::to_string(ARow) + " paints image " + std::to_string(painted) + ", image " +
                   std::to_string(AIcon) + " was chosen");
    const auto* rule = dynamic_cast<const TpvxContinuousHighlight*>(F->Highlight());
    if (rule != nullptr && ARow < rule->GetImageCount() && rule->GetImageIndex(ARow) != AIcon)
      Defer("icon row " + std::to_string(ARow) + " shows image " + std::to_string(AIcon) + ", the rule holds image " +
            std::to_string(rule->GetImageIndex(ARow)));
  }

  void ExploreWhat(QDialog* D, const std::string& ATitle, int what) {
    if (what == 0) {
      const auto tabs = Shown<QTabWidget>(D);
      if (tabs.empty()) return;
      QTabWidget* t = Pick(tabs);
      const int i = Below(t->count());
      Say("page \"" + t->tabText(i).toStdString() + "\"");
      t->setCurrentIndex(i);
    } else if (what == 1) {
      const auto edits = Shown<QLineEdit>(D);
      if (edits.empty()) return;
      QLineEdit* e = Pick(edits);
      if (e->isReadOnly()) return;
      static const std::vector<std::string> texts = {"Walked", "12", "0", "-3.5", "", "a b", "Walked_2", "x"};
      const std::string t = Pick(texts);
      Say("type \"" + t + "\" in " + e->objectName().toStdString());
      e->setText(QString::fromStdString(t));
      emit e->textEdited(e->text());
    } else if (what == 2) {
      std::vector<QAbstractButton*> buttons;
      for (QAbstractButton* b : Shown<QAbstractButton>(D))
        if (!IsOkOrCancel(b) && !qobject_cast<QCheckBox*>(b) && !qobject_cast<QRadioButton*>(b)) buttons.push_back(b);
      if (buttons.empty()) return;
      PressFormButton(ATitle, Pick(buttons));
    } else if (what == 3) {
      const auto combos = Controls<TpvxImageCombo>(D);
      if (combos.empty()) return;
      TpvxImageCombo* c = Pick(combos);
      // An icon row's chooser: the row is checked after the choice.
      auto* frame = dynamic_cast<TpvxContinuousHighlightEditorFrame*>(c->Owner());
      const int32_t row = static_cast<int32_t>(c->Tag()), before = c->ImageIndex();
      Say("open an image chooser");
      c->MouseDown(mbLeft, ssLeft, 5, 5);
      c->MouseUp(mbLeft, 0, 5, 5);
      pvxProcessEvents();
      TpvxImagesPopup* p = c->Popup();
      if (p == nullptr) return Say("no image drop-down");
      FDialogs.insert("popup: images");
      const int32_t count = p->Images() != nullptr ? p->Images()->Count() : 0;
      const int32_t i = Below(count + 1) - 1;
      int32_t chosen = before;
      if (Chance(0.2)) {
        Say("close it");
        p->CloseUp(true);
      } else {
        const TRect r = p->GetIndexRect(i);
        Say("click image " + std::to_string(i));
        const int32_t x = (r.Left + r.Right) / 2, y = (r.Top + r.Bottom) / 2;
        p->ClientMouseDown(mbLeft, ssLeft, x, y);
        if (c->Popup() != nullptr) p->ClientMouseUp(mbLeft, 0, x, y);
        if (c->Popup() != nullptr) c->Popup()->CloseUp(false);
        chosen = i;
      }
      pvxProcessEvents();
      if (frame != nullptr) CheckChosenIcon(frame, row, chosen);
    } else if (what == 4) {
      // A double click on a procedure list opens it in the formula editor.
      std::vector<QComboBox*> combos;
      for (QComboBox* c : Shown<QComboBox>(D))
        if (c->isEditable()) combos.push_back(c);
      if (combos.empty()) return;
      QComboBox* c = Pick(combos);
      QWidget* target = c->lineEdit() != nullptr ? static_cast<QWidget*>(c->lineEdit()) : c;
      Say("double-click the list \"" + c->currentText().toStdString() + "\"");
      const QPointF at(target->width() / 2.0, target->height() / 2.0);
      QMouseEvent e(QEvent::MouseButtonDblClick, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
      QApplication::sendEvent(target, &e);
    } else {
      const auto memos = Controls<TqsSyntaxMemo>(D);
      if (memos.empty()) return;
      TqsSyntaxMemo* m = Pick(memos);
      // A short line of each language the editor offers, or a broken one.
      static const std::vector<std::string> lines = {
          "  // walked", "  ' walked", "  { walked }", "  Result := 1 + 2;", "  x = 1 + 2;", "  Dim a", "  var a = 2;",
          "  begin",     "  end;",     "  (",          "  \"open",           "  1 +",
      };
      const std::string line = Pick(lines);
      const int32_t count = m->Lines()->Count();
      const int32_t at = Below(count + 1);
      Say("insert \"" + line + "\" at line " + std::to_string(at) + " of the script");
      m->Lines()->Insert(std::min(at, count), line);
    }
    pvxProcessEvents();
  }

  void SetControls(QDialog* D) {
    const int changes = Below(4);
    for (int k = 0; k < changes; ++k) {
      const int what = Below(4);
      if (what == 0) {
        QList<QCheckBox*> boxes;
        for (QCheckBox* b : D->findChildren<QCheckBox*>())
          if (b->isVisible() && b->isEnabled()) boxes.push_back(b);
        if (boxes.isEmpty()) continue;
        QCheckBox* b = boxes[Below(static_cast<int32_t>(boxes.size()))];
        Say("toggle \"" + b->text().toStdString() + "\"");
        b->click();
      } else if (what == 1) {
        QList<QComboBox*> combos;
        for (QComboBox* c : D->findChildren<QComboBox*>())
          if (c->isVisible() && c->isEnabled() && c->count() > 0) combos.push_back(c);
        if (combos.isEmpty()) continue;
        QComboBox* c = combos[Below(static_cast<int32_t>(combos.size()))];
        const int i = Below(c->count());
        Say("choose \"" + c->itemText(i).toStdString() + "\" in " + c->objectName().toStdString());
        c->setCurrentIndex(i);
        emit c->activated(i);
      } else if (what == 2) {
        QList<QSpinBox*> spins;
        for (QSpinBox* s : D->findChildren<QSpinBox*>())
          if (s->isVisible() && s->isEnabled()) spins.push_back(s);
        if (spins.isEmpty()) continue;
        QSpinBox* s = spins[Below(static_cast<int32_t>(spins.size()))];
        const int lo = s->minimum();
        const int hi = std::max(lo, std::min(s->maximum(), s->minimum() + 30));
        const int v = lo + Below(hi - lo + 1);
        Say("set " + s->objectName().toStdString() + " to " + std::to_string(v));
        s->setValue(v);
      } else {
        QList<QRadioButton*> radios;
        for (QRadioButton* r : D->findChildren<QRadioButton*>())
          if (r->isVisible() && r->isEnabled()) radios.push_back(r);
        if (radios.isEmpty()) continue;
        QRadioButton* r = radios[Below(static_cast<int32_t>(radios.size()))];
        Say("choose \"" + r->text().toStdString() + "\"");
        r->click();
      }
    }
  }

  // The button that accepts the form (a Close button where it has none).
  QPushButton* OkButton(QDialog* D) {
    QPushButton* ok = nullptr;
    for (QPushButton* b : D->findChildren<QPushButton*>()) {
      if (!b->isVisible()) continue;
      const TButtonRole role = RoleOf(b);
      if (role == brOk) ok = b;
      if (ok == nullptr && role == brClose) ok = b;
    }
    return ok;
  }

  // AWantOk: the choice drawn before (-1: drawn now).
  void CloseDialog(QDialog* D, int AWantOk = -1) {
    QPushButton* ok = OkButton(D);
    QPushButton* cancel = nullptr;
    for (QPushButton* b : D->findChildren<QPushButton*>())
      if (b->isVisible() && RoleOf(b) == brCancel) cancel = b;
    const bool pressOk = ok != nullptr && ok->isEnabled() && (AWantOk >= 0 ? AWantOk == 1 : Chance(0.75));
    if (pressOk) {
      Say("OK");
      ok->click();
    } else if (cancel != nullptr) {
      Say("Cancel");
      cancel->click();
    } else {
      Say("close");
      D->reject();
    }
  }

  // The drill-through window: exports and buttons in random order, then
  // closed (from its own event loop, as a user's clicks there).
  // The double-clicked cell's value is what its measure's aggregate gives
  // over the records the drill-through window lists (their values read
  // from the cube's records by the window's record numbers).
  void CheckDetails(QWidget* W) {
    const auto grids = Controls<TpvxDetailGrid>(W);
    if (grids.empty() || grids[0]->Slice() == nullptr) return LeftOut("drill-through: no detail grid shown");
    TpvxDetailGrid* g = grids[0];
    const TPoint at = g->Position();
    TWalkCell c;
    std::string why;
    if (!WalkCellOf(*g->Slice(), at.X, at.Y, c, why)) return LeftOut("drill-through against its records: " + why);
    const TpvxSliceField* f = c.Measure->SliceField();
    TpvxDetailDataZone* z = g->DataZone();
    const int32_t rows = z->GetRowCount();
    if (rows > 200000) return LeftOut("drill-through against its records: more than 200,000 records");
    int64_t n = 0;
    double sum = 0, lo = 0, hi = 0, squares = 0;
    for (int32_t r = 0; r < rows; ++r) {
      const Variant v = f->GetUVValueFromRec(z->GetRowIndex(r));
      if (v.IsEmptyOrNull()) continue;
      if (c.Function == af_Count) {
        ++n;
        continue;
      }
      if (!VarIsNumeric(v)) return LeftOut("drill-through against its records: values that are no numbers");
      const double d = v.AsDouble();
      lo = n == 0 ? d : std::min(lo, d);
      hi = n == 0 ? d : std::max(hi, d);
      sum += d;
      squares += d * d;
      ++n;
    }
    double want = 0;
    if (!WalkAggregateOf(c.Function, n, sum, lo, hi, squares, want, why))
      return LeftOut("drill-through against its records: " + why);
    TpvxMeasureCell cell;
    g->Slice()->GetMeasureCell(at.X, at.Y, cell);
    const bool empty = cell.Value.IsEmptyOrNull();
    const double margin = WalkIsVariance(c.Function) ? 1e-6 * std::max(1.0, std::fabs(want)) : 1e-6;
    const bool agree =
        empty ? n == 0
              : VarIsNumeric(cell.Value) && std::fabs(cell.Value.AsDouble() - want) <= margin + 1e-9 * std::fabs(want);
    if (!agree)
      return Defer("the drill-through window of cell (" + std::to_string(at.X) + "," + std::to_string(at.Y) +
                   ") lists " + std::to_string(rows) + " records giving " + std::to_string(want) +
                   ", the cell shows \"" + (empty ? std::string("nothing") : cell.StrValue) + "\"");
    Checked("drill-through cells against their records");
  }

  void AnswerDetails(QWidget* W) {
    Say("drill-through window");
    CheckDetails(W);
    QPointer<QWidget> w = W;
    QMetaObject::invokeMethod(
        qApp,
        [this, w] {
          const int n = Below(4);
          for (int k = 0; k < n && w; ++k) {
            std::vector<QToolButton*> buttons;
            for (QToolButton* b : w->findChildren<QToolButton*>())
              if (b->isEnabled() && b->isVisible()) buttons.push_back(b);
            if (buttons.empty()) break;
            QToolButton* b = Pick(buttons);
            QMenu* m = b->menu();
            if (m != nullptr) {
              emit m->aboutToShow();
              std::vector<QAction*> acts;
              for (QAction* a : m->actions())
                if (a->isEnabled() && !a->isSeparator()) acts.push_back(a);
              if (acts.empty()) continue;
              QAction* a = Pick(acts);
              const std::string text = a->text().toStdString();
              const std::string key = "detail window toolbar / " + b->toolTip().toStdString() + " / " + text;
              FChosen.insert(key);
              for (QAction* o : acts)
                FOffered.insert("detail window toolbar / " + b->toolTip().toStdString() + " / " +
                                o->text().toStdString());
              Say("details: " + text);
              NoteExport(exDetail);
              a->trigger();
            } else {
              const std::string key = "detail window toolbar / " + b->toolTip().toStdString();
              FChosen.insert(key);
              FOffered.insert(key);
              Say("details: press " + b->toolTip().toStdString());
              b->click();
            }
            pvxProcessEvents();
          }
          if (w) {
            Say("details: close");
            w->close();
          }
        },
        Qt::QueuedConnection);
  }

  // ------------------------------------------------------------ checks

  void Check(int32_t AStep) {
    if (!FDeferred.empty()) {
      const std::string m = FDeferred;
      FDeferred.clear();
      Fail(m);
    }
    for (TpvxAxisContainer* ax : {Form->MDSlice.XAxisContainer(), Form->MDSlice.YAxisContainer()})
      FHidByHand |= ax->GetHiddenCount() > 0;
    CheckMessages();
    CheckCells();
    CheckStatusBand();
    CheckFiles();
    CheckPrivate();
    if (FOptions.LayoutEvery > 0 && AStep % FOptions.LayoutEvery == FOptions.LayoutEvery - 1) CheckLayout();
  }

  void CheckMessages() {
    for (const std::string& m : FMessages) {
      const std::string l = Lower(m);
      const bool internal = l.find("out of bounds") != std::string::npos ||
                            l.find("access violation") != std::string::npos || l.find("assert") != std::string::npos ||
                            l.find("internal") != std::string::npos;
      if (internal) Fail("an internal error was shown: " + m);
      if (!WalkKnownMessage(m)) Fail("a message the program has no text for was shown: \"" + Shorten(m, 300) + "\"");
      Checked("message texts");
    }
    FMessages.clear();
  }

  // The data cells on the screen: from the first shown, those the data
  // zone's bounds hold (at most a screenful).
  std::vector<std::pair<int32_t, int32_t>> ShownCells() {
    std::vector<std::pair<int32_t, int32_t>> r;
    TpvxSliceDataZone* d = Form->MDGrid->DataZone();
    const TRect cb = d->GetClientBounds(), zone = d->BoundingRect();
    const int32_t cols = d->GetColCount(), rows = d->GetRowCount();
    for (int32_t c = std::max(0, d->FirstVisibleCol()); c < cols && c < d->FirstVisibleCol() + 40; ++c) {
      if (cb.Left + d->DataPointToRect(DataPoint(c, 0)).Left >= zone.Right) break;
      for (int32_t row = std::max(0, d->FirstVisibleRow()); row < rows && row < d->FirstVisibleRow() + 80; ++row) {
        if (cb.Top + d->DataPointToRect(DataPoint(c, row)).Top >= zone.Bottom) break;
        r.emplace_back(c, row);
      }
    }
    return r;
  }

  // Every data cell on the screen of a Sum, Count, Min, Max or Average
  // measure of an orders example holds SQL's answer over the example's
  // orders with the screen's filters.
  void CheckCells() {
    std::string why;
    if (!FOracle.Prepare(Form->MDSlice, why)) return LeftOut("cells against SQL: " + why);
    int64_t checked = 0;
    for (const auto& [c, row] : ShownCells()) {
      const TWalkAnswer a = FOracle.Answer(Form->MDSlice, c, row);
      if (!a.Fault.empty()) Fail("the walker's own SQL fails: " + a.Fault);
      if (!a.Known) {
        LeftOut("cells against SQL: " + a.Why);
        continue;
      }
      TpvxMeasureCell cell;
      Form->MDSlice.GetMeasureCell(c, row, cell);
      const bool empty = cell.Value.IsEmptyOrNull();
      if (!empty && !VarIsNumeric(cell.Value))
        Fail("cell (" + std::to_string(c) + "," + std::to_string(row) + ") shows \"" + cell.StrValue +
             "\", not a number, for the " + a.Member);
      const double v = empty ? 0 : cell.Value.AsDouble();
      if (!TWalkOracle::Agrees(a, empty, v)) {
        char want[64];
        std::snprintf(want, sizeof want, "%.6f", a.Value);
        Fail("cell (" + std::to_string(c) + "," + std::to_string(row) + ") shows \"" +
             (empty ? std::string("nothing") : cell.StrValue) + "\" for the " + a.Member + "; SQL over " +
             std::to_string(a.Count) + " orders gives " + (a.Count == 0 ? std::string("nothing") : want));
      }
      ++checked;
    }
    Checked("cells against SQL", checked);
  }

  // The figures of the status band for the selection, each checked when
  // shown: against SQL's answers for the selected cells where it has them
  // all, else against the cells the band reads.
  void CheckStatusBand() {
    TpvxSliceGrid* g = Form->MDGrid.get();
    TpvxSliceStatusZone* s = g->StatusZone();
    const TpvxSetSelAgrFunc shown = s->ArgFuncs();
    if (shown.Empty()) return;
    const TDataRect r = g->GetSelection().Rect;
    double sum = 0, lo = 0, hi = 0;
    int32_t count = 0, numbers = 0;
    bool other = false;
    const auto add = [&](double V) {
      lo = numbers == 0 ? V : std::min(lo, V);
      hi = numbers == 0 ? V : std::max(hi, V);
      sum += V;
      ++numbers;
    };
    std::string why;
    bool outside = false;
    if (r.Left >= 0 && r.Top >= 0) {
      const int64_t area = static_cast<int64_t>(r.Right - r.Left + 1) * (r.Bottom - r.Top + 1);
      if (area > 200000) return LeftOut("status band: a selection of more than 200,000 cells");
      outside = area <= 5000 && FOracle.Prepare(Form->MDSlice, why);
      if (area > 5000) why = "a selection of more than 5,000 cells";
      for (int32_t c = r.Left; c <= r.Right && outside; ++c)
        for (int32_t row = r.Top; row <= r.Bottom && outside; ++row) {
          const TWalkAnswer a = FOracle.Answer(Form->MDSlice, c, row);
          if (!a.Fault.empty()) Fail("the walker's own SQL fails: " + a.Fault);
          outside = a.Known;
          why = a.Why;
          if (a.Count == 0) continue;
          ++count;
          add(a.Value);
        }
      if (!outside) {
        LeftOut("status band against SQL: " + why);
        sum = lo = hi = 0;
        count = numbers = 0;
        for (int32_t c = r.Left; c <= r.Right; ++c)
          for (int32_t row = r.Top; row <= r.Bottom; ++row) {
            TpvxMeasureCell cell;
            Form->MDSlice.GetMeasureCell(c, row, cell);
            if (cell.Value.IsEmptyOrNull()) continue;
            ++count;
            if (VarIsNumeric(cell.Value))
              add(cell.Value.AsDouble());
            else
              other = true;
          }
      }
    }
    // Texts add up as texts.
    if (other) return LeftOut("status band: a selection holding texts");
    const char* against = outside ? "SQL over the orders gives " : "the selected cells give ";
    auto expect = [&](TpvxSelAgrFunc F, bool AHas, double AValue) {
      if (!shown.Contains(F)) return;
      const std::string text = s->AggregateText(F);
      const size_t colon = text.find(": ");
      const std::string num = colon == std::string::npos ? "" : text.substr(colon + 2);
      if (!AHas) {
        if (!num.empty() && F != af_Count) Fail("status band shows \"" + text + "\" for a selection without numbers");
        if (F == af_Count && !num.empty() && std::strtod(num.c_str(), nullptr) != 0)
          Fail("status band shows \"" + text + "\" for an empty selection");
        return;
      }
      if (num.empty()) Fail("status band shows \"" + text + "\", expected " + std::to_string(AValue));
      const double v = std::strtod(num.c_str(), nullptr);
      if (std::fabs(v - AValue) > 0.006 + 1e-9 * std::fabs(AValue))
        Fail("status band shows \"" + text + "\", " + against + std::to_string(AValue));
      if (outside) Checked("status band figures against SQL");
    };
    expect(af_Sum, numbers > 0, sum);
    expect(af_Count, count > 0, count);
    expect(af_Avg, numbers > 0, numbers > 0 ? sum / numbers : 0);
    expect(af_Min, numbers > 0, lo);
    expect(af_Max, numbers > 0, hi);
  }

  void CheckPrivate() {
    for (const std::string& f : FRemoveAfterCheck) {
      std::error_code ec;
      fs::remove(f, ec);
      fs::remove(fs::path(f).parent_path(), ec);
    }
    FRemoveAfterCheck.clear();
    // Temporary files go with the operation that made them.
    const auto tmp = Listing(FTmp, true);
    for (const auto& [path, size] : tmp) {
      if (path.find("/runtime-") != std::string::npos) continue;  // the platform's own runtime folder
      Fail("temporary file left: " + path);
    }
    for (const std::string& w : FWatched) {
      const auto now = Listing(w, true);
      for (const auto& [path, size] : now) {
        // The platform's file dialog keeps its last folder there.
        if (path.find("/home/.config") != std::string::npos) continue;
        auto it = FWatchedBefore[w].find(path);
        if (it == FWatchedBefore[w].end()) Fail("file written outside the private folder: " + path);
        if (it->second != size) Fail("file changed outside the private folder: " + path);
      }
    }
  }

  // Files the step wrote or changed in the walk folder.
  std::vector<std::string> NewFiles() {
    std::vector<std::string> r;
    for (const auto& [path, size] : Listing(FOut, false)) {
      auto it = FFilesBefore.find(path);
      if (it == FFilesBefore.end() || it->second != size) r.push_back(path);
    }
    return r;
  }

  // "Auto create file" writes the export into a private folder of its own
  // under the temporary folder, where it stays for the program that opens
  // it: checked like any export, then removed by the walker.
  std::vector<std::string> AutoCreated() {
    std::vector<std::string> r;
    for (const auto& [path, size] : Listing(FTmp, true))
      if (fs::path(path).stem() == "export" && fs::path(path).parent_path().parent_path() == fs::path(FTmp))
        r.push_back(path);
    return r;
  }

  void CheckFiles() {
    std::vector<std::string> files = NewFiles();
    const std::vector<std::string> autoCreated = AutoCreated();
    files.insert(files.end(), autoCreated.begin(), autoCreated.end());
    for (const std::string& f : autoCreated) FRemoveAfterCheck.push_back(f);
    for (const std::string& f : files) {
      const std::string ext = Lower(fs::path(f).extension().string());
      if (FExpect.Source == exNone) continue;  // layouts, cubes, templates: read back when opened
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
      if (fs::file_size(f, ec) > kKeptExportBytes && !ec) fs::remove(f, ec);
    }
  }

  // An export whose reader is missing: counted as left out, and under CI a
  // failure, as the other tests' readers are.
  void NoReader(const std::string& AFile, const std::string& AReader) {
    if (pvtest::ReadersRequired())
      Fail(AFile + ": cannot be read back: " + AReader + " is not installed, and CI needs it");
    LeftOut(fs::path(AFile).extension().string() + " read-back: no " + AReader);
  }

  // The flat grids' rows: each record one row with a value per column.
  void ExpectRows(const std::string& AFile, int32_t ARows, const std::vector<int32_t>& AFilled) {
    if (FExpect.Source != exSources && FExpect.Source != exDetail) return;
    // With every column of the table hidden the sheet is empty: no rows,
    // and none with values.
    if (FExpect.Source == exSources && FExpect.Cols == 0) return;
    if (ARows < FExpect.Rows)
      Fail(AFile + ": " + std::to_string(ARows) + " rows, the grid has " + std::to_string(FExpect.Rows));
    int32_t empty = 0;
    for (int32_t n : AFilled) empty += n == 0;
    if (!AFilled.empty() && empty * 2 > static_cast<int32_t>(AFilled.size()))
      Fail(AFile + ": " + std::to_string(empty) + " of " + std::to_string(AFilled.size()) + " rows have no value");
  }

  // The tree-like axes of the pivot exported, for the coverage line.
  std::string TreeNote() const {
    const TWalkPivot& p = FExpect.Pivot;
    return p.ColTree && p.RowTree ? " (both axes tree-like)" : p.ColTree ? " (tree-like columns)" : "";
  }

  // The pivot's first cells each at its place in the file, under its
  // column headers and beside its row headers.
  void ExpectPivot(const std::string& AFile, const TWalkSheet& ASheet) {
    if (FExpect.Source != exPivot) return;
    if (!FaultOn(TWalkFault::TreeRowsMeasuresExport) && FExpect.Pivot.RowTreeMeasures)
      return LeftOut(fs::path(AFile).extension().string() +
                     " pivot cells at their places: tree-like rows over the measures (tree-rows-measures-export not "
                     "mended)");
    int64_t checked = 0;
    const std::string fault = WalkPivotInSheet(FExpect.Pivot, ASheet, checked);
    if (!fault.empty()) Fail(AFile + ": " + fault);
    if (checked > 0)
      Checked(fs::path(AFile).extension().string() + " pivot cells at their places" + TreeNote(), checked);
  }

  using TFile = std::unique_ptr<FILE, int (*)(FILE*)>;

  // Reads a file back through AScan in pieces.
  void Scan(const std::string& AFile, TMarkupScan& AScan) {
    TFile in(std::fopen(AFile.c_str(), "rb"), &std::fclose);
    if (in == nullptr) Fail(AFile + ": cannot be read");
    ReadPieces(in.get(), [&](std::string_view S) { AScan.Feed(S); });
  }

  // The schemas: rows ("row" of the rowset, "FlatDS" of the dataset,
  // "ROW" of the data packet) holding the cube's records, or the pivot of
  // XML for Analysis: its column and row tuples, whose members are the
  // headers, and its cells, numbered row by row.
  void CheckXml(const std::string& AFile) {
    TMarkupScan x(true);
    int32_t rows = 0;
    bool analysis = false;
    std::vector<int32_t> filled;
    size_t rowDepth = 0;  // of the row read, 0 outside one
    TWalkXmla xmla;
    const TWalkPivot& pivot = FExpect.Pivot;
    // The tuples of the axis read and how many the sample needs, whether
    // the tuple read is one of them, the sample's cell read, and the text
    // of the element read that the check keeps.
    std::vector<std::vector<std::string>>* tuples = nullptr;
    int32_t wanted = 0;
    bool inTuple = false;
    TWalkXmla::TCell* cell = nullptr;
    std::string* text = nullptr;
    x.OnTag = [&](const TMarkupScan::TTag& t) {
      const size_t depth = x.Depth() + 1;
      text = nullptr;
      const size_t colon = t.Name.find(':');
      const std::string_view n = colon == std::string_view::npos ? t.Name : t.Name.substr(colon + 1);
      if (t.End) {
        if (depth == rowDepth) rowDepth = 0;
        if (n == "Axis") tuples = nullptr;
        if (n == "Tuple") inTuple = false;
        if (n == "Cell") cell = nullptr;
        return;
      }
      if (n == "row" || n == "FlatDS" || n == "ROW") {
        ++rows;
        filled.push_back(AttributeCount(t.Text));
        rowDepth = t.Empty ? 0 : depth;
      } else if (rowDepth > 0) {
        ++filled.back();
      }
      analysis |= n == "Axes" || n == "CellData";
      if (n == "Axis") {
        const auto name = AttributeValue(t.Text, "name");
        tuples = !name ? nullptr : *name == "Axis0" ? &xmla.Columns : *name == "Axis1" ? &xmla.Rows : nullptr;
        wanted = tuples == &xmla.Columns ? pivot.Cols : pivot.Rows;
      } else if (n == "Tuple" && tuples != nullptr) {
        inTuple = static_cast<int32_t>(tuples->size()) < wanted;
        if (inTuple) tuples->emplace_back();
      } else if (n == "Caption" && inTuple) {
        tuples->back().emplace_back();
        if (!t.Empty) text = &tuples->back().back();
      } else if (n == "Cell") {
        const auto ordinal = AttributeValue(t.Text, "CellOrdinal");
        const int64_t o = ordinal ? std::atoll(std::string(*ordinal).c_str()) : -1;
        const int64_t width = std::max(pivot.AllCols, 1);
        cell = o >= 0 && o / width < pivot.Rows && o % width < pivot.Cols ? &xmla.Cells[o] : nullptr;
      } else if (cell != nullptr && (n == "Value" || n == "FmtValue")) {
        if (n == "Value") cell->Type = std::string(AttributeValue(t.Text, "xsi:type").value_or(""));
        if (!t.Empty) text = n == "Value" ? &cell->Value : &cell->Formatted;
      }
    };
    x.OnText = [&](std::string_view S) {
      if (text != nullptr) text->append(S);
    };
    Scan(AFile, x);
    const std::string fault = x.Finish();
    if (!fault.empty()) Fail(AFile + ": not complete XML: " + fault);
    if (analysis) {
      if (FExpect.Source != exPivot) return;
      for (auto* axis : {&xmla.Columns, &xmla.Rows})
        for (auto& tuple : *axis)
          for (std::string& caption : tuple) caption = WalkDecodeEntities(caption);
      for (auto& [ordinal, c] : xmla.Cells) {
        c.Value = WalkDecodeEntities(c.Value);
        c.Formatted = WalkDecodeEntities(c.Formatted);
      }
      int64_t checked = 0;
      const std::string wrong = WalkPivotInXmla(pivot, xmla, checked);
      if (!wrong.empty()) Fail(AFile + ": " + wrong);
      if (checked > 0) Checked(".xml pivot cells at their places" + TreeNote(), checked);
      return;
    }
    if (FExpect.Source == exPivot) {
      // The flat schemas of the pivot hold the cube's records.
      FExpect.Rows = Form->MDCube.RecordCount();
      FExpect.Source = exSources;
      ExpectRows(AFile, rows, filled);
      FExpect.Source = exPivot;
      return;
    }
    ExpectRows(AFile, rows, filled);
  }

  // A number attribute of an HTML tag, quoted or not, in any case.
  static int32_t HtmlNumber(std::string_view ATag, const char* AName) {
    const std::string tag = Lower(std::string(ATag));
    const size_t at = tag.find(std::string(" ") + AName);
    if (at == std::string::npos) return 1;
    size_t i = at + 1 + std::strlen(AName);
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '=' || tag[i] == '"' || tag[i] == '\'')) ++i;
    return std::max(1, std::atoi(tag.c_str() + i));
  }

  // A table's text as a number written with "," for its decimals, as the
  // spreadsheet form writes its data cells.
  static bool CommaNumber(std::string AText, double& AValue) {
    for (char& c : AText)
      if (c == ',') c = '.';
    while (!AText.empty() && AText.back() == ' ') AText.pop_back();
    char* end = nullptr;
    AValue = std::strtod(AText.c_str(), &end);
    return !AText.empty() && end == AText.c_str() + AText.size() && std::isfinite(AValue);
  }

  void CheckHtml(const std::string& AFile) {
    TMarkupScan h(false);
    bool ended = false, worksheet = false, inRow = false, inCell = false;
    int32_t rows = 0;
    std::vector<int32_t> filled;
    std::string cell;  // the text of the cell read, its tags left out
    // The pivot's first rows as a sheet: each cell at the first place of
    // its row that no cell above spans into.
    TWalkSheet sheet(FExpect.Pivot);
    std::map<int32_t, int32_t> busy;  // a column's first row no span above covers
    int32_t col = 0, cellCol = 0, rowSpan = 1, colSpan = 1;
    h.OnTag = [&](const TMarkupScan::TTag& t) {
      ended |= t.End && t.Name == "html";
      if (!t.End && rows <= 1 && !worksheet) {
        const std::string l = Lower(std::string(t.Text));
        worksheet = l.find("urn:schemas-microsoft-com:office:excel") != std::string::npos ||
                    l.find("x:num") != std::string::npos;
      }
      if (t.Name == "tr") {
        inRow = !t.End;
        inCell = false;
        if (inRow) {
          ++rows;
          filled.push_back(0);
          col = 0;
        }
      } else if (t.Name == "td" && inRow) {
        const int32_t row = rows - 1;
        if (inCell && t.End) {
          if (!cell.empty() && cell != "&nbsp;") ++filled.back();
          TWalkSheetCell c;
          c.Text = WalkDecodeEntities(cell);
          c.HasNumber = worksheet && CommaNumber(c.Text, c.Number);
          sheet.Set(row, cellCol, std::move(c));
          sheet.Span(row, cellCol, rowSpan, colSpan);
        }
        if (!t.End && sheet.Holds(row, 0)) {
          while (sheet.Holds(row, col) && busy[col] > row) ++col;
          cellCol = col;
          rowSpan = HtmlNumber(t.Text, "rowspan");
          colSpan = HtmlNumber(t.Text, "colspan");
          for (int32_t c = col; c < col + colSpan && sheet.Holds(row, c); ++c) busy[c] = row + rowSpan;
          col += colSpan;
        }
        inCell = !t.End;
        cell.clear();
      }
    };
    h.OnText = [&](std::string_view S) {
      if (inCell) cell.append(S);
    };
    Scan(AFile, h);
    if (!ended || !h.Finish().empty()) Fail(AFile + ": the HTML ends early");
    // The header row of a flat grid is a row too.
    ExpectRows(AFile, rows > 0 ? rows - 1 : 0,
               std::vector<int32_t>(filled.begin() + (filled.empty() ? 0 : 1), filled.end()));
    sheet.Finish();
    ExpectPivot(AFile, sheet);
  }

  // content.xml is read through unzip, which checks the zip's CRC of it.
  void CheckOds(const std::string& AFile) {
    if (!FHaveUnzip) return NoReader(AFile, "unzip");
    const std::string errors = FPrivate->Path() + "unzip.txt";
    TFile in(::popen(("unzip -p '" + AFile + "' content.xml 2>'" + errors + "'").c_str(), "r"), &::pclose);
    if (in == nullptr) Fail(AFile + ": unzip cannot be run");
    TMarkupScan x(true);
    int32_t rows = 0;
    std::vector<int32_t> filled;
    // The pivot's first rows as a sheet: the place of the cell read, its
    // value and text, and whether its paragraphs are being read.
    TWalkSheet sheet(FExpect.Pivot);
    int32_t row = 0, col = 0, cellCol = 0, paragraphs = 0;
    TWalkSheetCell cell;
    bool inCell = false, inText = false;
    auto place = [&](int32_t ARepeat) {
      for (int32_t k = 0; k < ARepeat && sheet.Holds(row, cellCol + k); ++k) {
        TWalkSheetCell c = cell;
        c.Text = WalkDecodeEntities(c.Text);
        sheet.Set(row, cellCol + k, std::move(c));
      }
    };
    int32_t repeat = 1;
    x.OnTag = [&](const TMarkupScan::TTag& t) {
      if (t.Name == "table:table-cell" && t.End) {
        inCell = inText = false;
        return place(repeat);
      }
      if (t.Name == "text:p") inText = !t.End;
      if (t.End) return;
      if (t.Name == "table:table-row") {
        const auto repeated = AttributeValue(t.Text, "table:number-rows-repeated");
        const int32_t n = std::max(1, repeated ? std::atoi(std::string(*repeated).c_str()) : 1);
        row = rows;
        col = 0;
        rows += n;
        for (int32_t k = 0; k < std::min(n, 2); ++k) filled.push_back(0);
      } else if ((t.Name == "table:table-cell" || t.Name == "table:covered-table-cell") && !filled.empty()) {
        const auto repeated = AttributeValue(t.Text, "table:number-columns-repeated");
        repeat = std::max(1, repeated ? std::atoi(std::string(*repeated).c_str()) : 1);
        cellCol = col;
        col += repeat;
        cell = {};
        paragraphs = 0;
        if (t.Name == "table:covered-table-cell") return place(repeat);
        if (AttributeValue(t.Text, "office:value-type")) ++filled.back();
        if (const auto v = AttributeValue(t.Text, "office:value")) {
          cell.Number = std::strtod(std::string(*v).c_str(), nullptr);
          cell.HasNumber = true;
        }
        const auto spanRows = AttributeValue(t.Text, "table:number-rows-spanned");
        const auto spanCols = AttributeValue(t.Text, "table:number-columns-spanned");
        if (spanRows || spanCols)
          sheet.Span(row, cellCol, spanRows ? std::atoi(std::string(*spanRows).c_str()) : 1,
                     spanCols ? std::atoi(std::string(*spanCols).c_str()) : 1);
        inCell = !t.Empty;
        if (t.Empty) place(repeat);
      } else if (inCell && t.Name == "text:p") {
        if (paragraphs++ > 0) cell.Text += '\n';
      } else if (inText && t.Name == "text:s") {
        const auto n = AttributeValue(t.Text, "text:c");
        cell.Text.append(static_cast<size_t>(std::max(1, n ? std::atoi(std::string(*n).c_str()) : 1)), ' ');
      } else if (inText && t.Name == "text:tab") {
        cell.Text += '\t';
      } else if (inText && t.Name == "text:line-break") {
        cell.Text += '\n';
      }
    };
    x.OnText = [&](std::string_view S) {
      if (inText) cell.Text.append(S);
    };
    ReadPieces(in.get(), [&](std::string_view S) { x.Feed(S); });
    if (::pclose(in.release()) != 0) Fail(AFile + ": unzip fails: " + Shorten(ReadFileText(errors), 200));
    fs::remove(errors);
    const std::string fault = x.Finish();
    if (!fault.empty()) Fail(AFile + ": content.xml is not complete: " + fault);
    ExpectRows(AFile, rows > 0 ? rows - 1 : 0,
               std::vector<int32_t>(filled.begin() + (filled.empty() ? 0 : 1), filled.end()));
    sheet.Finish();
    ExpectPivot(AFile, sheet);
  }

  void CheckXls(const std::string& AFile) {
    if (FOlePython.empty()) return NoReader(AFile, "python3 with olefile");
    const std::string dump = FPrivate->Path() + "workbook.bin";
    const std::string fault = OleReader().Dump(FOlePython, AFile, dump);
    if (!fault.empty()) Fail(AFile + ": " + Shorten(fault, 300));
    const std::string data = ReadFileText(dump);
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
      if (!cell || encrypted || r.body.size() < 6) continue;
      ++perRow[biffread::U16(r.body.data())];
    }
    // The password typed in the export's form is not the walker's to know.
    if (encrypted) return LeftOut(".xls read-back: a workbook encrypted with a password");
    std::vector<int32_t> filled;
    int32_t rows = 0;
    for (const auto& [row, n] : perRow) {
      if (row == 0) continue;
      ++rows;
      filled.push_back(n);
    }
    ExpectRows(AFile, rows, filled);
    if (FExpect.Source != exPivot) return;
    TWalkSheet sheet(FExpect.Pivot);
    try {
      WalkXlsSheet(recs, sheet);
    } catch (const std::exception& e) {
      Fail(AFile + ": the workbook stream is damaged: " + e.what());
    }
    ExpectPivot(AFile, sheet);
  }

  std::string GridText(TpvxSlice& S) {
    const int32_t rows = std::min(S.GetRowCount(), 200), cols = std::min(S.GetColCount(), 60);
    if (rows <= 0 || cols <= 0)
      return "(empty " + std::to_string(S.GetRowCount()) + "x" + std::to_string(S.GetColCount()) + ")";
    return std::to_string(S.GetRowCount()) + "x" + std::to_string(S.GetColCount()) + "\n" +
           S.GetAsPlainText(0, rows - 1, 0, cols - 1, true);
  }

  // A layout holds no Top-N: the loaded slice is given the screen's
  // conditions, field by field, before the two are compared.
  void TakeTopNs(TpvxSlice& AFresh) {
    TpvxSlice& s = Form->MDSlice;
    const std::pair<TpvxAxisContainer*, TpvxAxisContainer*> axes[] = {{s.XAxisContainer(), AFresh.XAxisContainer()},
                                                                      {s.YAxisContainer(), AFresh.YAxisContainer()}};
    for (const auto& [from, to] : axes)
      for (int32_t i = 0; i < from->FieldCount() && i < to->FieldCount(); ++i) {
        const TpvxTopNProcessor* p = (*from->Fields())[i]->TopNProcessor();
        if (p == nullptr || !p->Active()) continue;
        TpvxMeasureField* m = nullptr;
        for (int16_t k = 0; k < s.MeasuresContainer()->GetCount(); ++k)
          if (s.MeasuresContainer()->GetMeasure(k) == p->Measure() && k < AFresh.MeasuresContainer()->GetCount())
            m = AFresh.MeasuresContainer()->GetMeasure(k);
        AFresh.TopNs()->SetTopN((*to->Fields())[i], m, p->TopType(), p->TopCount(), p->CreateOthers());
        Say("layout check: the loaded slice takes the Top-N of level " + std::to_string(i));
      }
  }

  bool FaultOn(TWalkFault AFault) const { return FFaultOn[static_cast<size_t>(AFault)]; }

  // Where two grid texts part, for a failure's message.
  static std::string Difference(const std::string& A, const std::string& B, const char* AName, const char* BName) {
    size_t i = 0;
    while (i < A.size() && i < B.size() && A[i] == B[i]) ++i;
    const size_t from = i > 40 ? i - 40 : 0;
    return "at " + std::to_string(i) + " " + AName + " \"" + Shorten(A.substr(std::min(from, A.size())), 120) + "\" " +
           BName + " \"" + Shorten(B.substr(std::min(from, B.size())), 120) + "\"";
  }

  // The layout saved with its groups, filters and charts and loaded into a
  // fresh slice over the same cube shows the cells the screen showed
  // before the save; and the save and the load (whose groups go into the
  // shared cube) leave the screen as it was.
  void CheckLayout() {
    if (!Form->MDCube.Active()) return;
    const std::string before = GridText(Form->MDSlice);
    TMemoryStream m;
    Form->MDSlice.SaveToStream(&m, {pvxiss_Groups, pvxiss_Filters, pvxiss_Charts});
    // The groups the load puts into the shared cube rebuild the screen's
    // axes too, and the Top-N given to the loaded slice rebuilds its data:
    // either resets a sort by the selected node in one slice alone.
    TpvxAxisContainer* const axes[] = {Form->MDSlice.XAxisContainer(), Form->MDSlice.YAxisContainer()};
    const bool bySelected[] = {axes[0]->DefaultTypeSort() == md_tsa_BySelected,
                               axes[1]->DefaultTypeSort() == md_tsa_BySelected};
    TpvxSlice fresh;
    fresh.SetCube(&Form->MDCube);
    m.SetPosition(0);
    bool loaded = false;
    try {
      loaded = fresh.LoadFromStream(&m);
      if (loaded) TakeTopNs(fresh);
    } catch (const std::exception& e) {
      // A layout whose computation failed on the screen fails alike.
      if (FErrorsShown.count(e.what())) {
        LeftOut("layout check: the layout's computation fails as on the screen");
        return Say(std::string("layout check: fails as on the screen: ") + e.what());
      }
      Fail(std::string("the saved layout does not load: ") + e.what());
    }
    if (!loaded) Fail("the saved layout does not load");
    TpvxAxisContainer* const freshAxes[] = {fresh.XAxisContainer(), fresh.YAxisContainer()};
    for (int i = 0; i < 2; ++i)
      if (bySelected[i] &&
          (axes[i]->DefaultTypeSort() != md_tsa_BySelected || freshAxes[i]->DefaultTypeSort() != md_tsa_BySelected)) {
        LeftOut("layout check: the check itself reset a sort by the selected node");
        return Say("layout check: left out, the check itself reset a sort by the selected node");
      }
    // A layout holds no hidden entries either, and only node indexes of the
    // screen could copy them; the groups loaded into the cube rebuild the
    // screen without them too, and a rebuild may recount the axis' hidden
    // entries while one stays hidden, so this holds until the next example
    // opens.
    if (FHidByHand) {
      LeftOut("layout check: entries hidden by hand");
      return Say("layout check: left out, entries hidden by hand");
    }
    if (FNodeStatesByHand) {
      LeftOut("layout check: nodes expanded or collapsed by hand");
      return Say("layout check: left out, nodes expanded or collapsed by hand");
    }
    const std::string loadedText = GridText(fresh);
    if (loadedText != before)
      Fail("the layout saved and loaded gives other cells: " + Difference(before, loadedText, "screen", "loaded"));
    const std::string after = GridText(Form->MDSlice);
    if (after != before)
      Fail("the screen changed with a save and load of its layout: " + Difference(before, after, "before", "after"));
    Checked("layout round trips");
  }

  TWalkOptions FOptions;
  std::unique_ptr<TTempFolder> FPrivate;
  std::string FOut, FTmp, FScratch;
  fs::path FOldCwd;
  std::vector<std::string> FWatched;
  std::map<std::string, std::map<std::string, uintmax_t>> FWatchedBefore;
  // Whether the walk checks a fault's behaviour (mended, or asked for).
  std::array<bool, static_cast<size_t>(TWalkFault::Count)> FFaultOn{};
  std::string FOlePython;  // a python3 with olefile, "" when none
  bool FHaveUnzip = false;
  QTimer FTimers[4];
  std::mt19937_64 FRng, FRngLater;
  std::mt19937_64* FCur = &FRng;
  int32_t FStep = 0;
  int32_t FFileNo = 0;
  std::ostringstream FWhat;
  std::string FMenuSource;
  TExportSource FMenuExportSource = exNone;
  TExportExpect FExpect;
  int32_t FDetailRecords = 0;
  std::map<std::string, uintmax_t> FFilesBefore;
  std::vector<std::string> FMessages;
  std::vector<std::string> FRemoveAfterCheck;
  std::set<std::string> FErrorsShown;
  bool FHidByHand = false;
  // A node was expanded or collapsed from its header's menu since then.
  bool FNodeStatesByHand = false;
  bool FDragIsField = false;
  // The point DropPoint chose lies on a header cell.
  bool FDropOnHeaders = false;
  // The entries a step after the editors prefers (their texts).
  std::vector<std::string> FPrefer;
  std::string FDeferred;
  std::set<std::string> FChosen, FOffered, FDialogs;
  std::map<std::string, int64_t> FLeftOut, FChecked;
  TWalkOracle FOracle;
};

}  // namespace

TWalkResult RunWalk(const TWalkOptions& AOptions) {
  EnsureDemoApp();
  GeneratedDataPath();
  gCrashLog = "seed " + std::to_string(AOptions.Seed) + "\n";
  TWalker w(AOptions);
  return w.Run();
}

std::vector<int32_t> ShortenWalk(const TWalkOptions& AOptions, const TWalkResult& AFailed, double ASeconds) {
  std::vector<int32_t> steps;
  if (!AFailed.Failed) return steps;
  for (const std::string& line : AFailed.Log) steps.push_back(std::stoi(line));
  const auto start = std::chrono::steady_clock::now();
  const auto timeLeft = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < ASeconds;
  };
  // The failure's kind: its text up to the first digit, so the same fault
  // with other figures counts as the same.
  const auto kind = [](const std::string& M) {
    size_t i = 0;
    while (i < M.size() && !std::isdigit(static_cast<unsigned char>(M[i]))) ++i;
    return M.substr(0, std::min<size_t>(i, 60));
  };
  const std::string want = kind(AFailed.Message);
  const auto failsAlike = [&](const std::vector<int32_t>& ASteps) {
    TWalkOptions o = AOptions;
    o.Only = ASteps;
    // A replay cut short by the time left does not fail alike.
    o.Seconds =
        std::max(1.0, ASeconds - std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    o.Trace = false;
    o.Coverage = false;
    const TWalkResult r = RunWalk(o);
    return r.Failed && kind(r.Message) == want;
  };
  // Removes chunks, halving their size, while the walk still fails alike;
  // the failing step itself stays last.
  size_t chunk = std::max<size_t>(1, (steps.size() - 1) / 2);
  while (chunk >= 1 && timeLeft()) {
    bool removed = false;
    for (size_t at = 0; at + 1 < steps.size() && timeLeft();) {
      const size_t n = std::min(chunk, steps.size() - 1 - at);
      std::vector<int32_t> trial(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(at));
      trial.insert(trial.end(), steps.begin() + static_cast<std::ptrdiff_t>(at + n), steps.end());
      if (failsAlike(trial)) {
        steps = trial;
        removed = true;
      } else {
        at += n;
      }
    }
    if (!removed) {
      if (chunk == 1) break;
      chunk /= 2;
    }
  }
  return steps;
}
