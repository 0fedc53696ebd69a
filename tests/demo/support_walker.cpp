#include "tests/demo/support_walker.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/native/pvinputwidget.h"
#include "platform/pvapplication.h"
#include "platform/pvcontrols.h"
#include "platform/pvdialogs.h"
#include "rtl/sqlite_dataset.h"
#include "slice/pvxaxis.h"
#include "slice/pvxslice.h"
#include "tests/demo/support_demo.h"
#include "tests/demo/support_walker_checks.h"
#include "tests/demo/support_walker_dialogs.h"
#include "tests/demo/support_walker_guard.h"
#include "tests/demo/support_walker_steps.h"

namespace fs = std::filesystem;

// ------------------------------------------------------------ known faults

const std::vector<TWalkKnownFault>& WalkKnownFaults() {
  // A fault found while another's work mends it: its enumerator, name,
  // what it does and false, and the walker's steering around it.
  static const std::vector<TWalkKnownFault> faults = {};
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

using namespace walk;

// A walk: the state its parts share, the parts, and the loop that runs
// the steps and the checks after each.
class TWalker {
public:
  explicit TWalker(const TWalkOptions& AOptions);
  ~TWalker();
  TWalker(const TWalker&) = delete;
  TWalker& operator=(const TWalker&) = delete;

  TWalkResult Run();

private:
  // One step and the checks after it; false when it failed.
  bool RunStep(TWalkResult& r, int32_t n);
  // The final phase: a step per menu entry not chosen yet, from the step
  // AFirst on.
  void RunFinal(TWalkResult& r, int32_t AFirst);
  void Log(TWalkResult& R, int32_t N);
  void Heartbeat();
  void CheckDataFile();
  void Check(int32_t AStep);

  TWalkState W;
  TWalkLayoutCheck FLayout{W};
  TWalkExports FExports{W, FLayout};
  TWalkDetails FDetails{W, FExports};
  TWalkSteps FSteps{W, FExports};
  TWalkDialogs FDialogs{W, FDetails};
  TWalkSqlCheck FSql{W};
  TWalkFilesCheck FFiles{W};
  TWalkMessagesCheck FMessages{W};
  TWalkCopyCheck FCopy{W};
  TWalkChartCheck FChart{W};
  fs::path FOldCwd;
  QTimer FTimers[4];
  const TDemoImport* FLastImport = nullptr;
};

// The data files the walk may open through "File > Open data file…",
// beside the files it writes: a CSV file and an SQLite table whose TEXT
// columns hold numbers and dates.
constexpr int32_t kWalkCsvRows = 500;
constexpr int32_t kWalkTableRows = 300;
constexpr const char* kWalkCsvName = "walk_flights.csv";
constexpr const char* kWalkTableName = "walk_shop.sqlite";

void WriteWalkDataFiles(const std::string& AFolder) {
  {
    std::ofstream f(AFolder + kWalkCsvName, std::ios::binary);
    f << "departure,product,station,quantity,delay\n";
    for (int32_t i = 0; i < kWalkCsvRows; ++i)
      f << "2024-0" << 1 + i % 9 << "-1" << i % 10 << ' ' << 10 + i % 14 << ':' << 10 + i * 7 % 50 << ",P"
        << 10000 + i * 37 % 400 << ",\"AMS " << i % 7 << "\"," << 1 + i % 9 << ','
        << (i % 11 ? std::to_string(i % 13 - 3) : "") << '\n';
  }
  TSQLiteDatabase db;
  db.Open(AFolder + kWalkTableName);
  db.ExecuteScript("CREATE TABLE sales (day TEXT, shop TEXT, qty TEXT, price TEXT); BEGIN");
  for (int32_t i = 0; i < kWalkTableRows; ++i)
    db.InsertRow("sales", {"day", "shop", "qty", "price"},
                 {Variant("2024-05-" + std::to_string(10 + i % 20)), Variant(i % 3 ? "North" : "South"),
                  Variant(std::to_string(1 + i % 5)), Variant(std::to_string(i % 40) + ".25")});
  db.Commit();
}

TWalker::TWalker(const TWalkOptions& AOptions) : W(AOptions) {
  W.Private = std::make_unique<TTempFolder>("walker");
  const std::string p = W.Private->Path();
  for (const char* d : {"out", "tmp", "home", "cwd", "listing", "listing/sub"}) fs::create_directories(p + d);
  std::ofstream(p + "listing/a.txt") << "walker";
  std::ofstream(p + "listing/sub/b.txt") << "walker walker";
  W.Out = p + "out/";
  WriteWalkDataFiles(W.Out);
  W.Tmp = p + "tmp";
  setenv("TMPDIR", W.Tmp.c_str(), 1);
  setenv("HOME", (p + "home").c_str(), 1);
  FOldCwd = fs::current_path();
  fs::current_path(p + "cwd");
  FFiles.Watch({GeneratedDataPath(), p + "home", p + "cwd", p + "listing"});
  for (const auto& f : WalkKnownFaults())
    W.FaultsOn[static_cast<size_t>(f.Fault)] = f.Mended || W.Options.CheckFaults.count(f.Fault) > 0;

  pvxSetDialogService(nullptr);  // the platform's own dialogs
  // A timer does not tick while its own handler runs: a form that an
  // answer opens (a question after a changed setting) is answered by
  // the next timer.
  for (QTimer& t : FTimers) {
    t.setInterval(4);
    QObject::connect(&t, &QTimer::timeout, [this] { FDialogs.Tick(); });
    t.start();
  }
  W.Form = std::make_unique<TMainForm>(GeneratedDataPath());
  W.Form->FormCreate();
  W.Form->SetClientSize(1100, 700);
  W.Form->Show();
  W.Form->FormShow();
  pvxProcessEvents();
  pvxSetMenuChooser([this](TPopupMenu* M) { return FSteps.ChooseFromMenu(M); });
}

TWalker::~TWalker() {
  for (QTimer& t : FTimers) t.stop();
  pvxSetMenuChooser(nullptr);
  FSteps.CloseDropDowns();
  if (DragManager()->Item()) DragManager()->Cancel();
  pvxSetInputState(nullptr);
  W.Form.reset();
  pvxProcessEvents();
  std::error_code ec;
  fs::current_path(FOldCwd, ec);
  unsetenv("TMPDIR");
  // PV_WALK_KEEP=folder keeps the walk's files there for a look.
  if (const char* keep = std::getenv("PV_WALK_KEEP")) {
    fs::remove_all(keep, ec);
    fs::rename(W.Private->Path(), keep, ec);
  }
}

TWalkResult TWalker::Run() {
  TWalkResult r;
  InstallCrashLog();
  TWatchdog watchdog(W.Options.StepLimit, W.Private->Path());
  const auto start = std::chrono::steady_clock::now();
  std::vector<int32_t> steps = W.Options.Only;
  if (steps.empty())
    for (int32_t i = 0; i < W.Options.Steps; ++i) steps.push_back(i);
  int32_t next = 0;
  for (int32_t n : steps) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (W.Options.Seconds > 0 && elapsed > W.Options.Seconds) break;
    if (!RunStep(r, n)) break;
    next = n + 1;
  }
  if (!r.Failed && W.Options.Only.empty() && W.Options.FinalSeconds > 0) RunFinal(r, next);
  WatchNoStep();
  r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::sort(r.Slowest.begin(), r.Slowest.end(), std::greater<>());
  if (r.Slowest.size() > 3) r.Slowest.resize(3);
  r.EntriesChosen = W.Chosen;
  r.Blocked = W.Blocked;
  r.EntriesOffered = W.Offered;
  r.Dialogs = W.Dialogs;
  r.LeftOut = W.LeftOutCounts;
  r.Checked = W.CheckedCounts;
  TWalkCoverage& c = WalkCoverage();
  if (W.Options.Coverage) {
    for (const auto& [why, n] : W.LeftOutCounts) c.LeftOut[why] += n;
    for (const auto& [what, n] : W.CheckedCounts) c.Checked[what] += n;
  }
  c.EntriesChosen.insert(W.Chosen.begin(), W.Chosen.end());
  c.EntriesOffered.insert(W.Offered.begin(), W.Offered.end());
  c.Blocked.insert(W.Blocked.begin(), W.Blocked.end());
  c.Dialogs.insert(W.Dialogs.begin(), W.Dialogs.end());
  CrashLogEnd();
  return r;
}

bool TWalker::RunStep(TWalkResult& r, int32_t n) {
  W.SeedStep(n);
  W.What.str("");
  FExports.BeginStep();
  FCopy.BeginStep();
  Heartbeat();
  const int64_t stepStart = NowMs();
  WatchStep(n, stepStart);
  try {
    // The step runs from the event loop, as a user's action does: an
    // error it raises meets the loop's handler, which reports it.
    bool ran = false;
    QMetaObject::invokeMethod(
        qApp,
        [this, &ran] {
          ran = true;
          FSteps.DoStep();
        },
        Qt::QueuedConnection);
    for (int i = 0; i < 100 && !ran; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!ran) W.Fail("the step never ran");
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
    return false;
  } catch (const std::exception& e) {
    // In the program it would reach the event loop and end it.
    if (r.Log.empty() || r.Log.back().rfind(std::to_string(n) + ":", 0) != 0) Log(r, n);
    r.Failed = true;
    r.Message = std::string("an exception escaped the step: ") + e.what();
    r.FailedStep = n;
    return false;
  }
  ++r.StepsRun;
  return true;
}

void TWalker::RunFinal(TWalkResult& r, int32_t AFirst) {
  // Every entry offered or needing a set-up that no walk chose yet, one
  // step each, within the phase's processor time.
  const int64_t cpuStart = ProcessorMs();
  std::set<std::string> tried;
  for (int32_t n = AFirst;; ++n) {
    // The entries its steps offer join (those of a menu a set-up shows).
    std::set<std::string> targets(W.Offered.begin(), W.Offered.end());
    for (const std::string& e : WalkRequiredEntries()) targets.insert(e);
    std::string e;
    for (const std::string& t : targets)
      if (!W.Chosen.count(t) && !W.Options.ChosenBefore.count(t) && !W.Blocked.count(t) && !tried.count(t)) {
        e = t;
        break;
      }
    if (e.empty()) return;
    tried.insert(e);
    if (static_cast<double>(ProcessorMs() - cpuStart) / 1000.0 > W.Options.FinalSeconds) {
      W.LeftOut("final phase: processor time spent before \"" + e + "\"");
      break;
    }
    W.Options.Steered[n] = {"final:" + e};
    if (!RunStep(r, n)) return;
  }
}

void TWalker::Log(TWalkResult& R, int32_t N) {
  const std::string line = std::to_string(N) + ": " + W.What.str();
  R.Log.push_back(line);
  if (W.Options.Trace) std::fprintf(stderr, "%s\n", line.c_str());
  CrashLogAdd(line + "\n");
}

void TWalker::Heartbeat() {
  if (W.Options.Trace) std::fprintf(stderr, "step %d\n", W.Step);
  CrashLogAdd("(step " + std::to_string(W.Step) + " starts)\n");
}

void TWalker::Check(int32_t AStep) {
  if (!W.Deferred.empty()) {
    const std::string m = W.Deferred;
    W.Deferred.clear();
    W.Fail(m);
  }
  // Every step ends with the mouse's button let go: a grid still holding
  // the mouse would send the next right-click anywhere to the zone that
  // took it.
  if (W.Form->MDGrid->GetCapture() != nullptr || W.Form->CubeGrid->GetCapture() != nullptr)
    W.Fail("a grid holds the mouse after the step, though its button was let go");
  for (TpvxAxisContainer* ax : {W.Form->MDSlice.XAxisContainer(), W.Form->MDSlice.YAxisContainer()})
    W.HidByHand |= ax->GetHiddenCount() > 0;
  FMessages.CheckMessages();
  FCopy.CheckCopy();
  FSql.CheckCells();
  FSql.CheckStatusBand();
  FSql.CheckTopN();
  FSql.CheckFocusedSort();
  FSql.CheckMemberOrder();
  FLayout.CheckLoadedLayout();
  FChart.CheckChart();
  FExports.CheckFiles();
  FFiles.CheckPrivate();
  CheckDataFile();
  if (W.Options.LayoutEvery > 0 && AStep % W.Options.LayoutEvery == W.Options.LayoutEvery - 1) FLayout.CheckLayout();
}

// Right after one of the walk's data files was opened: the cube holds
// every row the walk wrote into it, and the CSV file's first line too when
// the preview's header switch was turned off (the user said it holds
// data). Another file the walk wrote that loads as a table (an export of
// plain text) holds rows this check does not know.
void TWalker::CheckDataFile() {
  const TDemoImport* im = W.Form->Import();
  if (im == FLastImport) return;
  FLastImport = im;
  if (im == nullptr || !W.Form->MDCube.Active() || W.Form->MDCube.Caption() != im->Caption()) return;
  const std::string name = fs::path(im->FileName()).filename().string();
  int32_t rows = 0;
  if (name == kWalkCsvName && im->IsCSV())
    rows = kWalkCsvRows + (im->CSV()->Header ? 0 : 1);
  else if (name == kWalkTableName && !im->IsCSV())
    rows = kWalkTableRows;
  else
    return;
  if (W.Form->MDCube.RecordCount() != rows)
    W.Fail("the data file \"" + im->Caption() + "\" loaded " + std::to_string(W.Form->MDCube.RecordCount()) +
           " records of its " + std::to_string(rows) + " rows");
  W.Checked("data file rows");
}

}  // namespace

TWalkResult RunWalk(const TWalkOptions& AOptions) {
  EnsureDemoApp();
  GeneratedDataPath();
  CrashLogStart("seed " + std::to_string(AOptions.Seed) + "\n");
  CrashLogToFile(AOptions.LogFile);
  TWalker w(AOptions);
  return w.Run();
}
