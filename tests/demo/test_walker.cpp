// The demo's main window under random use: seeded walks of the walker in
// support_walker.h, each failing with its seed, the failing step and the
// list of steps that replays it (shortened where that is cheap), and the
// fixed walks that once found a fault.
//
// PV_WALK_SEEDS=1,2,3 (or PV_WALK_SEED=n), PV_WALK_STEPS, PV_WALK_SECONDS
// run other walks in place of the fixed set; PV_WALK_ONLY=4,9-17 replays
// those steps of the first seed; PV_WALK_TRACE=1 prints each step as it
// starts; PV_WALK_CHECK=all (or names of WalkKnownFaults: a name it does
// not hold fails) checks faults not yet mended too; PV_WALK_SHORTEN=seconds
// bounds the shortening; PV_WALK_STEERED=step:entry|... gives a replay of
// some steps the menu entries the walk it replays steered to;
// PV_WALK_IN_PROCESS=1 runs the seeded walks in this program rather than
// each in a copy of it (a crash then ends the program unshortened);
// PV_WALK_FINAL_SECONDS bounds the processor time of the final phase of
// a walk run by time (300 s by default; it takes what it needs), whose
// entries no walk chose fail the run under CI.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/demo/support_demo.h"
#include "tests/demo/support_walker.h"
#include "tests/demo/support_walker_child.h"
#include "tests/demo/support_walker_texts.h"
#include "tests/pv_readers.h"
#include "tests/pv_stack.h"

namespace {

std::vector<std::string> Split(const std::string& S) {
  std::vector<std::string> r;
  std::stringstream in(S);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) r.push_back(item);
  return r;
}

const char* Env(const char* AName) {
  const char* v = std::getenv(AName);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

TWalkOptions BaseOptions() {
  TWalkOptions o;
  if (const char* v = Env("PV_WALK_STEPS")) o.Steps = std::atoi(v);
  if (const char* v = Env("PV_WALK_SECONDS")) o.Seconds = std::atof(v);
  // A walk run by time ends with its final phase (support_walker.h).
  if (o.Seconds > 0) o.FinalSeconds = 300;
  if (const char* v = Env("PV_WALK_FINAL_SECONDS")) o.FinalSeconds = std::atof(v);
  o.StepLimit = 120;
  if (const char* v = Env("PV_WALK_STEP_LIMIT")) o.StepLimit = std::atof(v);
  // Steps and runs of steps: "4,9-17,20".
  if (const char* v = Env("PV_WALK_ONLY"))
    for (const std::string& s : Split(v)) {
      const size_t dash = s.find('-', 1);
      const int32_t from = std::stoi(s), to = dash == std::string::npos ? from : std::stoi(s.substr(dash + 1));
      for (int32_t step = from; step <= to; ++step) o.Only.push_back(step);
    }
  if (const char* v = Env("PV_WALK_CHOSEN_BEFORE")) {
    std::ifstream in(v);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) o.ChosenBefore.insert(line);
  }
  if (const char* v = Env("PV_WALK_STEERED")) o.Steered = ParseWalkSteered(v);
  o.Trace = Env("PV_WALK_TRACE") != nullptr;
  if (const char* v = Env("PV_WALK_LOG_FILE")) o.LogFile = v;
  if (const char* v = Env("PV_WALK_CHECK"))
    for (const std::string& s : Split(v)) {
      TWalkFault f{};
      if (s == "all")
        for (const TWalkKnownFault& k : WalkKnownFaults()) o.CheckFaults.insert(k.Fault);
      else if (WalkFaultByName(s, f))
        o.CheckFaults.insert(f);
      else
        ADD_FAILURE() << "PV_WALK_CHECK names no known fault: \"" << s << "\"";
    }
  return o;
}

std::string Shorten(const std::string& S) { return S.size() <= 160 ? S : S.substr(0, 160) + "..."; }

// The steps as PV_WALK_ONLY reads them, runs of three or more as "a-b".
std::string Steps(const std::vector<int32_t>& ASteps) {
  std::string r;
  for (size_t i = 0; i < ASteps.size();) {
    size_t j = i;
    while (j + 1 < ASteps.size() && ASteps[j + 1] == ASteps[j] + 1) ++j;
    r += (r.empty() ? "" : ",") + std::to_string(ASteps[i]);
    if (j >= i + 2)
      r += "-" + std::to_string(ASteps[j]);
    else
      j = i;
    i = j + 1;
  }
  return r;
}

// How to replay a walk up to and with its step ALast: its seed and steps,
// and the entries it steered to (which depend on the walks before it).
std::string ReplayOfWhole(uint64_t ASeed, int32_t ALast, const std::vector<std::string>& ALog) {
  std::vector<int32_t> all;
  for (int32_t s = 0; s <= ALast; ++s) all.push_back(s);
  const std::string steered = WalkSteeredText(WalkSteeredOf(ALog), all);
  if (steered.empty())
    return "replay with PV_WALK_SEED=" + std::to_string(ASeed) + " PV_WALK_STEPS=" + std::to_string(ALast + 1);
  return "replay with PV_WALK_SEED=" + std::to_string(ASeed) + " PV_WALK_ONLY=0-" + std::to_string(ALast) +
         " PV_WALK_STEERED='" + steered + "'";
}

void Report(const TWalkResult& R, uint64_t ASeed) {
  std::printf("walk seed %llu: %d steps in %.1f s (%.1f steps/s)%s\n", static_cast<unsigned long long>(ASeed),
              R.StepsRun, R.Seconds, R.Seconds > 0 ? R.StepsRun / R.Seconds : 0.0, R.Failed ? ", FAILED" : "");
  for (const auto& [seconds, line] : R.Slowest)
    if (seconds >= 1) std::printf("  slow step (%.1f s): %s\n", seconds, Shorten(line).c_str());
  std::fflush(stdout);
}

// A failure of a walk run to explore (test.sh names the file in
// PV_WALK_FINDINGS) is kept with the run's output, replay line and all.
void KeepFinding(const std::string& AMessage) {
  if (const char* file = Env("PV_WALK_FINDINGS")) {
    std::ofstream out(file, std::ios::app);
    out << "walker " << AMessage << "\n";
  }
}

double ShortenBudget() {
  const char* budget = Env("PV_WALK_SHORTEN");
  return budget != nullptr ? std::atof(budget) : 120;
}

// Runs a walk; a failure is printed with its steps, shortened.
void Walk(TWalkOptions AOptions) {
  const TWalkResult r = RunWalk(AOptions);
  Report(r, AOptions.Seed);
  // A walk of all its steps that checked too few of the cells it showed.
  // (A failed walk reports its failure alone.)
  if (const std::string blind = WalkBlindSpots(r); !blind.empty() && AOptions.Only.empty() && !r.Failed) {
    if (pvtest::ReadersRequired())
      ADD_FAILURE() << "seed " << AOptions.Seed << ": " << blind;
    else
      std::printf("walk seed %llu: WARNING: %s\n", static_cast<unsigned long long>(AOptions.Seed), blind.c_str());
  }
  if (!r.Failed) return;
  std::ostringstream m;
  m << "seed " << AOptions.Seed << ", step " << r.FailedStep << ": " << r.Message << "\nthe walk:\n";
  for (const std::string& line : r.Log) m << "  " << line << "\n";
  const double seconds = ShortenBudget();
  if (seconds > 0 && r.Log.size() > 1) {
    const std::vector<int32_t> shorter = ShortenWalk(AOptions, r, seconds);
    const std::string steered = WalkSteeredText(WalkSteeredOf(r.Log), shorter);
    m << "shortened to " << shorter.size() << " steps; replay with PV_WALK_SEED=" << AOptions.Seed
      << " PV_WALK_ONLY=" << Steps(shorter) << (steered.empty() ? "" : " PV_WALK_STEERED='" + steered + "'") << "\n";
  } else {
    m << ReplayOfWhole(AOptions.Seed, r.FailedStep, r.Log) << "\n";
  }
  // A replay of some steps (a shortening's try among them) is no finding.
  if (AOptions.Only.empty()) KeepFinding(m.str());
  ADD_FAILURE() << m.str();
}

// The test the copies of this program run a walk in.
constexpr const char* kWalkTest = "Walker.SeededWalksKeepEveryCheck";

// Runs a walk in a copy of this program: its failures are reported and
// shortened there; a walk that ends the copy inside a step (a crash, a
// sanitizer's report, a hang) is reported here and shortened by replays
// in copies of their own.
void WalkInChild(const TWalkOptions& AOptions) {
  TTempFolder scratch("walkcov");
  const std::string coverage = scratch.Path() + "coverage.txt";
  const double budget = ShortenBudget();
  const TWalkChildResult r = RunWalkInChild(AOptions, kWalkTest, budget, coverage, false);
  ReadWalkCoverage(coverage);
  if (!r.Started) {
    ADD_FAILURE() << "seed " << AOptions.Seed << ": no copy of this program could be started for the walk";
    return;
  }
  if (!r.Unfinished) {
    if (r.ExitCode != 0) ADD_FAILURE() << "seed " << AOptions.Seed << ": the walk failed (above)";
    return;
  }
  const bool hang = r.ExitCode == 3;
  std::ostringstream m;
  m << "seed " << AOptions.Seed << ", step " << r.LastStep << ": the walk's program ended inside the step ("
    << (r.Signal != 0 ? "signal " + std::to_string(r.Signal) : "exit code " + std::to_string(r.ExitCode))
    << (hang ? ", a hang" : "") << ")\nthe walk:\n";
  for (const std::string& line : r.Log) m << "  " << line << "\n";
  m << "  " << r.LastStep << ": " << r.LastParts << " (the step the program ended in)\n";
  if (budget <= 0) {
    std::vector<std::string> log = r.Log;
    log.push_back(std::to_string(r.LastStep) + ": " + r.LastParts);
    m << ReplayOfWhole(AOptions.Seed, r.LastStep, log) << "\n";
  } else {
    // A hang is shortened as a crash is, by replays that hang in the same
    // last step.
    const std::vector<int32_t> shorter = ShortenChildCrash(AOptions, kWalkTest, r, budget);
    std::vector<std::string> log = r.Log;
    log.push_back(std::to_string(r.LastStep) + ": " + r.LastParts);
    const std::string steered = WalkSteeredText(WalkSteeredOf(log), shorter);
    m << "shortened to " << shorter.size() << " steps; replay with PV_WALK_SEED=" << AOptions.Seed
      << " PV_WALK_ONLY=" << Steps(shorter) << (steered.empty() ? "" : " PV_WALK_STEERED='" + steered + "'") << "\n";
  }
  if (AOptions.Only.empty()) KeepFinding(m.str());
  ADD_FAILURE() << m.str();
}

void PrintCoverage(bool AFinal) {
  const TWalkCoverage& c = WalkCoverage();
  int32_t reached = 0;
  std::string missing;
  for (const std::string& d : WalkDialogNames()) {
    if (c.Dialogs.count(d))
      ++reached;
    else
      missing += (missing.empty() ? "" : ", ") + d;
  }
  std::printf(
      "walk coverage: %zu of %zu menu entries offered were chosen; %d of %zu dialogs and drop-downs reached%s%s\n",
      c.EntriesChosen.size(), c.EntriesOffered.size(), reached, WalkDialogNames().size(),
      missing.empty() ? "" : "; not reached: ", missing.c_str());
  // Every check left out, with why, so that none is off without a word.
  std::string left;
  for (const auto& [why, n] : c.LeftOut) left += (left.empty() ? "" : "; ") + std::to_string(n) + "x " + why;
  std::printf("walk coverage: checks left out: %s\n", left.empty() ? "none" : left.c_str());
  std::string made;
  for (const auto& [what, n] : c.Checked) made += (made.empty() ? "" : "; ") + std::to_string(n) + "x " + what;
  std::printf("walk coverage: checked against outside truths: %s\n", made.empty() ? "nothing" : made.c_str());
  // The entries offered (or set up by the final phase) and never chosen,
  // so that a walk's blind spots are seen, and those a known fault kept
  // from being chosen.
  std::set<std::string> all = c.EntriesOffered;
  for (const std::string& e : WalkRequiredEntries()) all.insert(e);
  std::string never, blocked;
  for (const std::string& e : all)
    if (c.Blocked.count(e) && !c.EntriesChosen.count(e))
      blocked += (blocked.empty() ? "" : "; ") + e;
    else if (!c.EntriesChosen.count(e))
      never += (never.empty() ? "" : "; ") + e;
  std::printf("walk coverage: menu entries never chosen: %s\n", never.empty() ? "none" : never.c_str());
  std::printf("walk coverage: menu entries a known fault kept from being chosen: %s\n",
              blocked.empty() ? "none" : blocked.c_str());
  // Under CI the final phases reach every entry: one left is a fault of a
  // menu (it does nothing, or opens where a user does not find it) or a
  // blind spot of the walker's.
  // A walk that failed never ran its final phase: its failure is the one
  // reported.
  if (AFinal && Env("CI") != nullptr && !never.empty()) {
    if (::testing::Test::HasFailure())
      std::printf("walk coverage: not judged, a walk failed before its final phase\n");
    else
      ADD_FAILURE() << "menu entries no walk chose, though the final phases steered to them: " << never;
  }
  if (Env("PV_WALK_TRACE") != nullptr)
    for (const std::string& d : c.Dialogs) std::printf("  dialog: %s\n", d.c_str());
  std::fflush(stdout);
}

}  // namespace

// The fixed seeds (or those of the environment).
TEST(Walker, SeededWalksKeepEveryCheck) {
  TWalkOptions base = BaseOptions();
  std::vector<uint64_t> seeds = {1, 2, 3};
  if (const char* v = Env("PV_WALK_SEEDS")) {
    seeds.clear();
    for (const std::string& s : Split(v)) seeds.push_back(std::stoull(s));
  } else if (const char* v1 = Env("PV_WALK_SEED")) {
    seeds = {std::stoull(v1)};
  }
  if (Env("PV_WALK_STEPS") == nullptr) base.Steps = 60;
  // Each walk runs in a copy of this program, which a crash ends instead of
  // this one; the copy (PV_WALK_CHILD) runs its walk here, as
  // PV_WALK_IN_PROCESS=1 asks for every walk.
  const bool child = Env("PV_WALK_CHILD") != nullptr;
  const bool here = child || Env("PV_WALK_IN_PROCESS") != nullptr;
  for (uint64_t seed : seeds) {
    TWalkOptions o = base;
    o.Seed = seed;
    o.ChosenBefore.insert(WalkCoverage().EntriesChosen.begin(), WalkCoverage().EntriesChosen.end());
    if (here)
      Walk(o);
    else
      WalkInChild(o);
  }
  if (const char* file = Env("PV_WALK_COVERAGE_FILE")) WriteWalkCoverage(file);
  if (!child) PrintCoverage(base.Only.empty() && base.FinalSeconds > 0);
}

// The message check takes the program's own texts, those of its text
// table and those it builds at run time, and refuses the texts of the
// standard library's errors, as they are raised here.
TEST(Walker, TheMessageCheckKnowsTheProgramsTextsOnly) {
  EXPECT_TRUE(WalkKnownMessage("Error during script calculation: anything the script says"));
  EXPECT_TRUE(WalkKnownMessage("The script ran longer than 5 s and was stopped"));
  EXPECT_TRUE(WalkKnownMessage("The script's result is larger than 1 MB and was refused"));
  EXPECT_TRUE(WalkKnownMessage("Stack overflow"));
  std::vector<std::string> raw;
  try {
    (void)std::vector<int>(3).at(5);
  } catch (const std::exception& e) {
    raw.push_back(e.what());
  }
  try {
    (void)std::stoi("walker");
  } catch (const std::exception& e) {
    raw.push_back(e.what());
  }
  try {
    (void)std::map<int, int>().at(1);
  } catch (const std::exception& e) {
    raw.push_back(e.what());
  }
  raw.push_back(std::bad_alloc().what());
  raw.push_back(std::bad_function_call().what());
  for (const std::string& m : raw) EXPECT_FALSE(WalkKnownMessage(m)) << m;
}

// ------------------------------------------------ walks that found a fault

namespace {

// Replays steps of a seed; the walk must pass and its log hold each of
// AWanted.
void Replay(uint64_t ASeed, std::vector<int32_t> ASteps, const std::vector<std::string>& AWanted,
            const std::string& ASteered = "") {
  TWalkOptions o;
  o.Seed = ASeed;
  o.Only = std::move(ASteps);
  o.Steered = ParseWalkSteered(ASteered);
  const TWalkResult r = RunWalk(o);
  std::string log;
  for (const std::string& line : r.Log) log += line + "\n";
  EXPECT_FALSE(r.Failed) << r.Message << "\n" << log;
  for (const std::string& w : AWanted)
    EXPECT_NE(log.find(w), std::string::npos) << "the steps no longer do what found the fault:\n" << log;
}

void Replay(uint64_t ASeed, std::vector<int32_t> ASteps, const std::string& AWanted) {
  Replay(ASeed, std::move(ASteps), std::vector<std::string>{AWanted});
}

}  // namespace

// The walker opens a data file through "File > Open data file…": the
// step of seed 1 that chose the main menu steered to that entry and to the
// walk's CSV file, then to its SQLite database: the cube holds every row
// the walk wrote, unless the walk cancelled the preview as a user may (it
// does for the CSV file).
TEST(WalkerFound, TheWalkerOpensDataFilesThroughTheFileMenu) {
  bool loadedAny = false;
  for (const char* file : {"walk_flights.csv", "walk_shop.sqlite"}) {
    TWalkOptions o;
    o.Seed = 1;
    o.Only = {42};
    o.Steered = ParseWalkSteered(std::string("42:File > Open data file\u2026|42:") + file);
    const TWalkResult r = RunWalk(o);
    std::string log;
    for (const std::string& line : r.Log) log += line + "\n";
    EXPECT_FALSE(r.Failed) << r.Message << "\n" << log;
    EXPECT_NE(log.find("main menu \"File > Open data file\u2026\" (steered)"), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("open \"") + file + "\" (steered)"), std::string::npos) << log;
    const bool loaded = r.Checked.count("data file rows") > 0;
    EXPECT_TRUE(loaded || log.find("Cancel") != std::string::npos) << log;
    loadedAny |= loaded;
  }
  EXPECT_TRUE(loadedAny);
}

// A group made on a date part's header ("2023" of the year), then the
// layout saved and loaded into a fresh slice over the same cube: loading
// the groups cleared the part's group table and then filled it past its
// end (a crash in the release build).
TEST(WalkerFound, AGroupOnADatePartReloadsWithTheLayout) { Replay(13, {16, 19}, "Move to group > Create new..."); }

// A standard deviation total over a measure that reads texts: the
// computation raises its conversion error, which reached no handler and so
// ended the program; the event loop's handler now reports it and the
// program goes on.
TEST(WalkerFound, AnErrorOfAMenuChoiceIsReportedAndTheProgramGoesOn) {
  Replay(10, {6, 15}, "message \"Could not convert variant");
}

// A double click on a data cell: the drill-through window's grid read its
// state through a cast to the detail grid while its cube grid part was
// still being built (undefined behaviour the sanitizer build reports).
TEST(WalkerFound, TheDrillThroughWindowOpensAndCloses) { Replay(24, {104}, "drill-through window"); }

// A row field of the page fields example dropped on the column headers,
// whose band kept a position past their one field: the place after the
// last level was taken as a list index past the end (an index error).
TEST(WalkerFound, ARowFieldDroppedOnTheColumnHeadersGoesLast) {
  Replay(102, {510, 511}, "drag field button 0 of rows; drop on column header");
}

// A Top-N on a date added under its year, then the layout saved and loaded
// into a fresh slice over the same cube: the layout holds no Top-N, so the
// loaded slice showed every date; given the screen's condition it shows
// the screen's cells.
TEST(WalkerFound, ATopNBelowTheFirstLevelIsComparedWithTheLayout) {
  Replay(104, {342, 349}, "choose \"Show Top N...\"");
}

// A filtering Top-N by a measure without values (a date field in the
// folder listing, top 5 by a count made a calculation without procedure):
// no member is in the top, so the screen shows no cells. The loaded layout
// holds no Top-N and showed every date until it was given the screen's.
TEST(WalkerFound, ATopNThatKeepsNoMemberIsComparedWithTheLayout) {
  Replay(13, {57, 63, 67, 76, 81, 84}, "form \"Show Top N...\"; choose \"File Attr\"");
}

// A double click on a data cell right of the visible columns: selecting it
// scrolled the grid, and the walker clicked where the cell had been, so the
// window showed the last visible column's records and its export held
// fewer rows than the walker counted (the grid and the export were right).
TEST(WalkerFound, TheDrillThroughExportHoldsTheDoubleClickedCellsRecords) {
  Replay(112, {25}, "details: XML Export...");
}

// A drill-through with the grid zoomed out to 18%: rows a few pixels high,
// and the walker's point 3 pixels below the cell's top lay in the next row.
TEST(WalkerFound, ADrillThroughOfAZoomedOutGridShowsTheDoubleClickedCell) {
  Replay(147, {138, 144, 145}, "details: HTML file...");
}

// In the calculated measure example, a measure the script reads deleted
// (seed 103) or edited to a calculation without procedure (seed 105):
// the script's Result stayed unset, and every cell showed the last value of
// the recalculation before, where a fresh load of the layout shows none.
TEST(WalkerFound, ACalculatedMeasureForgetsTheValuesOfTheRecalculationBefore) {
  Replay(103, {749, 757, 759}, "choose \"Delete measure\"");
  Replay(105, {180, 184, 186, 188, 189}, "form \"Measure Editor [Orders]\"");
}

// The cube files example with a field of thousands of values dropped on
// the rows, then the chart page shown through its toolbar: the chart of a
// series per row took minutes to build and to free (the walker left the
// page out); the platform chart now draws a bounded number of series.
TEST(WalkerFound, AChartOfThousandsOfSeriesIsShown) { Replay(101, {594, 595, 601}, "press chart toolbar"); }

// Rows sorted by measure totals, then a double click that moves the focus
// to a cell of another measure: the layout loaded into a fresh slice took
// the saved selection's measure for the sort and so ordered the rows by
// the other measure's totals.
TEST(WalkerFound, RowsSortedByMeasureTotalsReloadInTheSameOrder) {
  Replay(3, {81, 83, 84, 108, 114, 117, 119}, "Row sort type: drop down; choose \"Sort by measure totals\"");
}

// A calculated measure's aggregate switched to "Calculation (detail)" with
// its handler of one parameter kept: the detail formula passes two, and the
// engine's index error past the last parameter was shown; the message now
// names the procedure that does not fit.
TEST(WalkerFound, AFormulaSwitchedToADetailFormulaSaysItsProcedureDoesNotFit) {
  Replay(1, {115, 123}, "message \"Error during script calculation: The procedure");
}

// "Auto create file" on an Excel 97-2003 export of a pivot wider than a
// sheet: the private folder made for the file stayed in the temporary
// folder when the export was refused; it now goes with any export that
// writes no file.
TEST(WalkerFound, ARefusedExportToAnAutoCreatedFileLeavesNoFolder) {
  Replay(190, {328, 330}, "toggle \"Auto create file\"; OK; message \"The pivot table needs");
  Replay(207, {111, 112, 120}, "toggle \"Auto create file\"; page \"General\"; OK; message \"The pivot table needs");
}

// A standard deviation total over a measure that reads texts, with zero
// rows hidden: the recalculation raised its conversion error and cleared
// both axis trees. The layout check then loaded the layout's groups into
// the same cube, whose alert rebuilt only the screen's axis that shows
// cube fields, and hiding zero rows read the matrix's shape of the other,
// cleared axis (a null reference, a crash in the release build).
TEST(WalkerFound, ARebuildAfterAFailedRecalculationHidesZeroRows) {
  Replay(171, {12, 43, 50, 65, 71, 74, 75}, "message \"Could not convert variant");
}

// A value of a filter drop-down unchecked while a calculated measure's
// script does not compile: the recalculation's error message closed and
// freed the drop-down, and the change went on through its freed list (a
// crash in the release build).
TEST(WalkerFound, AFilterCheckWhoseRecalculationShowsAnErrorReturnsSafely) {
  Replay(133, {334, 402, 407, 431}, "uncheck \"Chiara\"; message \"Error during script calculation");
}

// A measure's column hidden by hand in the folder listing example: a
// layout holds no hidden entries, so a fresh load shows the column again;
// the check leaves such a screen out instead of calling it another grid.
TEST(WalkerFound, AnEntryHiddenByHandIsNotAskedOfTheLayout) { Replay(164, {51, 84}, "choose \"Hide node\""); }

// The only file time of the folder listing unchecked in its filter: the
// times held fractions of a millisecond that the layout's date text drops,
// so the loaded filter matched no value and let every file through.
TEST(WalkerFound, AFileTimeFilteredOutStaysOutWithTheLayout) { Replay(180, {331, 357, 364}, "uncheck \""); }

// The grid zoomed to 300%, then a row field dropped on a column header of
// the custom painting example: its row headers, wider than the window,
// leave the column headers' zone no room, yet it lays out its first cells;
// the walker dropped on such a cell off the screen and took the refusal
// for a fault. It now picks only header cells on the screen.
TEST(WalkerFound, AHeaderCellOffTheScreenIsNoDropTarget) {
  Replay(3012, {379, 459, 479}, "column header \"Amount\" not on the screen");
}

// A field dragged from the field list and dropped while a total of a
// measure that reads texts fails: the drop's recalculation raised, and the
// drag never ended. The next example freed the slice's fields, and the
// next drag of a field button, refused while the old drag still ran, was
// dropped with the old item's freed field (undefined behaviour the
// sanitizer build reports).
TEST(WalkerFound, ADropWhoseRecalculationFailsEndsTheDrag) {
  Replay(5008, {92, 93, 94, 95, 96, 97, 98, 99, 108, 109, 128, 139, 147},
         "drag \"Category\" from the field list; drop on field button 1; message \"Could not convert");
}

// A measure switched to a field of texts in the measure editor while a
// standard deviation total is shown, then "Apply": the recalculation's
// error unwound from the button's handler through the toolkit's click,
// whose guard of the button was never released (a leak the sanitizer
// build reports at the end); the error is now reported at the handler.
TEST(WalkerFound, AnErrorOfAnEditorsButtonIsReportedAtItsHandler) {
  Replay(3106, {424, 431}, "press \"Apply\"; message \"Could not convert");
}

// Order numbers on the columns and prices on the rows make a grid of some
// sixty thousand columns by a few thousand rows, nearly all of it empty;
// "select all" then took more than half a minute, because the status
// band's aggregates read every position of the selection one by one.
TEST(WalkerFound, SelectAllOverAVeryLargeGridIsQuick) { Replay(7016, {135, 145, 148}, "select all"); }

// Order numbers and dates across, quarters down, exported to an
// OpenDocument spreadsheet with the axis values repeated: a table of some
// forty thousand columns whose content could never fit the package's
// 4 GiB was made and deflated for minutes before the zip writer refused
// it. It is now refused before the table is made.
TEST(WalkerFound, AnOpenDocumentExportTooLargeIsRefusedAtOnce) {
  Replay(5038, {222, 225, 234, 239, 240}, "(*.ods)); message \"The pivot table needs");
}

// "Hide column zeros", then the folder listing with a file filtered out and
// the grid transposed: the zero "File Size" entry moved to the rows with
// its hidden mark while the switch stayed with the columns, so the rows
// hid it although "Hide row zeros" was off, the mark was never cleared,
// and the saved layout showed the entry. The switches now go along.
TEST(WalkerFound, HiddenZerosFollowTheirAxisThroughATranspose) {
  Replay(11040, {274, 284, 285, 297, 299}, "press pivot toolbar / Transpose");
}

// A pivot exported to a .ods of 15 MB whose content.xml holds 3.7 GB
// (20,005 rows of 4,400 cells): the walker read such a file back whole
// into memory and parsed it, which took minutes; it now scans unzip's
// output as it comes. The address sanitizer's build spends minutes making
// those gigabytes of XML: the Release build judges it.
TEST(WalkerFound, AVeryLargeExportIsReadBackQuickly) {
#if defined(PV_UNDER_ASAN)
  GTEST_SKIP() << "writes 3.7 GB of XML; judged in the Release build";
#else
  Replay(5030, {56, 57, 72, 90}, "save as f90_1.ods");
#endif
}

// "Amount per order" hidden by hand, then "Orders" deleted: the mark kept
// its place among the measures and landed on "Price", which moved into
// it, and the axis' hidden count, recounted after the delete, missed marks
// of measure entries and read 0. Choosing the loaded cube again, which
// changes nothing, then let the layout check run, and the loaded slice
// showed "Price". Marks now go with their measure and are all counted.
TEST(WalkerFound, AHiddenMeasureEntryStaysWithItsMeasure) {
  Replay(11042, {197, 205, 207, 210, 216, 219}, "column header \"Amount per order\"; choose \"Hide node\"");
}

// The example opens with the first page field's filter dropped down; that
// drop-down stayed open while "Clear grid" freed the slice's fields, and
// the modal options dialog of an export then closed it: its close wrote
// its width into the freed field (undefined behaviour the sanitizer build
// reports). It now closes, as if cancelled, once its field is gone.
TEST(WalkerFound, ADropDownOpenWhileTheGridIsClearedClosesSafely) { Replay(11036, {26, 27, 28, 29}, "Clear grid"); }

// Order dates across and a field dropped below the rows made a pivot of
// some 24,000 rows by thousands of columns; its HTML export wrote 5.3 GB
// and the step ran past the walker's limit (12 GB and minutes for seed
// 13074). Each row was made in a new string that was grown cell by cell
// and then copied twice; the rows are now made in one buffer kept from
// row to row. A step that writes gigabytes is given time by the bytes it
// writes. Replayed without the dropped field, whose table a test machine
// should not write: the step's file is 22 MB here.
TEST(WalkerFound, AnHtmlExportOfAWidePivotIsWholeAndQuick) {
  Replay(13055, {154, 159, 170, 171, 177}, "save as f177_1.html");
}

// The chart example with a field of thousands of members dropped on the
// categories, then "Frozen chart": the line chart's X axis labelled every
// point, and the platform chart lays out each label against all the
// others, again on each resize — the step took 53 s. The axis now labels
// every n-th point, as many as fit side by side.
TEST(WalkerFound, AChartOfThousandsOfCategoriesIsQuick) {
  Replay(14097, {278, 283, 285}, "press chart toolbar / Frozen chart");
}

// The calculated measure example with a field dropped on the measures'
// column headers and quarters added, then a column level collapsed from
// its field button's menu: a refill (the groups a layout's load reads back
// into the cube refill every slice over it) started the level expanded, so
// the loaded slice, and the screen after the load, showed the levels below
// it again.
TEST(WalkerFound, ALevelCollapsedFromItsFieldsMenuReloadsCollapsed) {
  Replay(104, {109, 111, 114, 124, 125, 129}, "right-click field button 0 of zone 1; choose \"Collapse\"");
}

// Columns sorted by measure totals, then the grid transposed, a region
// filtered out and the measure of the sort deleted: the axis went back to
// member order, but the rebuild kept showing the order of the totals, so
// the layout saved from the screen reopened in another order.
TEST(WalkerFound, MembersSortedByValueReloadInTheScreensOrder) {
  Replay(103, {567, 568, 578, 588, 589}, "Column sort type: drop down; choose \"Sort by measure totals\"");
}

// A pivot with its column axis laid out "Tree like", exported: each line's
// header was written from the row of its indentation over as many rows as
// the axis has levels, into the rows of the data, and the document and
// HTML tables, which place a row's cells one after another, moved the
// headers right of an indented line to the left and pushed the first data
// row (the grand total's) aside. A line now runs from its indentation to
// the last header row, and the places above it are empty cells.
TEST(WalkerFound, APivotWithTreeLikeColumnsIsExportedAsTheGridShowsIt) {
  Replay(34002, {601, 610}, std::vector<std::string>{"choose \"Axis type > Tree like\"", "save as f610_1.ods"});
}

// "Orders by year" with its columns made tree-like, the measures band
// collapsed from its field button's menu and a field sorted descending:
// each measure's grand total stands under its caption, but a refill (the
// loaded layout, and the screen once the layout's groups go back into the
// cube) drew no caption, because the tree's header read a byte that only
// an expanded band marks.
TEST(WalkerFound, ATreeLikeColumnAxisWithTheBandCollapsedReloadsItsCaptions) {
  Replay(38002, {946, 949, 950, 957, 959}, "choose \"Axis type > Tree like\"");
}

// The folder listing with a filtering Top-N on the file names (the largest
// by "File Size"), then the names dragged to the filter area: the
// condition stayed on there, where it has no level to rank, and kept the
// records of its last ranking, so the screen showed other first values
// than a fresh load of the layout (which holds no Top-N); once a filter
// changed, its marks fell on other records. It now goes off in the page.
// (The walk first came to it through a row field's button drawn past its
// zone at 17 %, which the buttons, scaled to fit, no longer are.)
TEST(WalkerFound, ATopNFieldDraggedToTheFilterAreaFiltersNoMore) {
  Replay(33001, {571, 1161, 648, 649}, "choose \"Show Top N...\"");
}

// The grid zoomed out to 22%, two row fields: the row fields' zone, as
// wide as the row headers, showed only part of its first button, and a
// right-click on the second one's place landed on the column headers,
// whose menu collapsed the columns' grand total. The row fields' side
// keeps a button's room now: the right-click opens the field's menu.
TEST(WalkerFound, ARowFieldButtonZoomedOutOpensItsOwnMenu) {
  Replay(41104, {1018, 1027, 1059, 1061, 1065, 1067, 1069},
         "1067: right-click field button 1 of zone 0; choose \"Totals > Last value\"");
}

// A filter excluding all but three order numbers ("Inverse"), then a
// layout check: loading the layout's filters filtered the records once
// per value listed, 2 s here and 99 s in the sanitizer build; once now.
TEST(WalkerFound, ALayoutExcludingThousandsOfValuesLoadsQuickly) {
  Replay(32002, {424, 428, 430, 434}, "footer button \"Inverse\"");
}

// "Custom painting" with a measure made a count of unique values, then
// every year left unticked in its filter: no record passed, and the value
// numbers of the unique count were made from a column the empty read had
// not made (a crash in the release build). The cells are now empty.
TEST(WalkerFound, ACountOfUniqueValuesOfNoRecordIsEmpty) {
  Replay(86534, {1293, 1325, 1342},
         std::vector<std::string>{"choose \"Count unique\"",
                                  "uncheck \"2024\"; uncheck \"2022\"; uncheck \"2023\"; footer button \"OK\""});
}

#include "scripting/bridge/pvxqsinterpreter.h"

// "Orders" made a calculation of every cell ("Calc all cells") with an empty
// procedure, dates across, then the amounts dropped below the rows: a grid
// of 2,192 dates by some 17,000 rows, 38 million cells made and computed
// for the script. The scripts' time bound counted their procedures only,
// not the cells made for them nor the work between the calls: the step took
// 28.8 s where the bound is 5 s (three recalculations, the drop's and the
// layout check's two), and under a bound of 1 s the empty procedures never
// reached it. That work now spends from the scripts' time: each
// recalculation stops at the bound with its message. Replayed under a bound
// of 500 ms, within which no machine makes and computes those cells; what
// this thread works is bounded by the three recalculations, each within the
// bound and 2 s, and the steps before the drop.
TEST(WalkerFound, ADropOntoAMeasureOfEveryCellStopsAtTheScriptsTimeBound) {
  const TpvxScriptLimits saved = pvxScriptLimits();
  TpvxScriptLimits limits = saved;
  limits.Milliseconds = 500;
  pvxSetScriptLimits(limits);
  // The demo's data is made once per process: before the measure.
  TWalkOptions first;
  first.Seed = 86003;
  first.Only = {313};
  RunWalk(first);
  const int64_t start = pvtest::ThreadNanoseconds();
  Replay(86003, {313, 402, 405, 420, 429},
         "drag \"Amount\" from the field list; drop on below the last row; message \"Error during script "
         "calculation: The script ran longer than 500 ms and was stopped");
  const double worked = static_cast<double>(pvtest::ThreadNanoseconds() - start) / 1e9;
  pvxSetScriptLimits(saved);
  // The work beside the scripts (the records, the axes, the checks) is
  // slower in the checking build.
  const double beside = pvtest::LooserUnderSanitizer(2.0, 6.0);
  EXPECT_LT(worked, 3 * (0.5 + beside) + 1);
}

// A Top-N with an "others" member, its field dragged to the filter area
// and back: the condition drops no record there, so it stays on, and comes
// back with its field (the walk's checks after each step: SQL's cells and
// ranking, and the layout's round trip).
TEST(WalkerFound, AnOthersTopNGoesToTheFilterAreaAndBack) {
  Replay(101, {1048, 1055, 1077},
         std::vector<std::string>{"\"an others Top-N to the filter area\" (steered); drag field button 0 of rows",
                                  "\"an others Top-N back\" (steered); drag field button 0 of filters"},
         "1055:an others Top-N to the filter area|1077:an others Top-N back");
}

// "Delete measure" from the measures' drop-down of "Calculated measure",
// whose script then fails: the message's event loop closed and freed the
// drop-down, and the menu's handler went on writing into it (a crash in
// the release build).
TEST(WalkerFound, ADeleteFromTheMeasuresDropDownWhoseScriptFailsReturnsSafely) {
  Replay(
      103, {749, 752, 757, 768, 771},
      std::vector<std::string>{"771: drop down the measures (button 1); choose \"Delete measure\" (steered); message"},
      "771:Delete measure");
}

// A layout saved from the toolbar, then loaded twice into the running
// slice ("Load schema", then "Load"): each load brings back the screen it
// was saved from, its cells, headers and page fields' values.
TEST(WalkerFound, ALayoutLoadedIntoTheScreenBringsBackTheScreenItWasSavedFrom) {
  TWalkOptions o;
  o.Seed = 101;
  o.Only = {236, 400, 446};
  const TWalkResult r = RunWalk(o);
  EXPECT_FALSE(r.Failed) << r.Message;
  const auto checked = r.Checked.find("layouts loaded into the screen");
  EXPECT_TRUE(checked != r.Checked.end() && checked->second == 2) << "the steps no longer save and load a layout";
}

// The "Chart" example with a tree-like column axis, the measures first on
// it and the years' level collapsed from its field button, then one cell
// copied: the grid draws the grand total's caption on its first header
// line, and the copy has it there, but the walker counted the lines back
// from the measures' line and expected none. It counts them from the top
// now, as the grid draws them.
TEST(WalkerFound, ACopyBesideCollapsedYearsOfATreeLikeColumnAxisKeepsTheirCaptions) {
  TWalkOptions o;
  o.Seed = 13;
  o.Only = {725, 757, 770, 780};
  const TWalkResult r = RunWalk(o);
  EXPECT_FALSE(r.Failed) << r.Message;
  const auto checked = r.Checked.find("copies against the grid (tree-like axes)");
  EXPECT_TRUE(checked != r.Checked.end() && checked->second >= 1) << "the steps no longer copy beside a tree-like axis";
}

// The folder listing with its rows made tree-like over the measures and
// "Collapse all" chosen: one header column is left, in which the grid
// draws each grand total's caption and then its measure's caption at the
// far edge. The copy, as the exports, gives that column to the measure's
// caption, which names the figures; the walker expected the grand total's
// caption there, which has no place of its own, as over a tree-like column
// axis folded to its measures' line.
TEST(WalkerFound, ACopyOfTreeLikeRowsCollapsedToTheMeasuresNamesTheMeasures) {
  TWalkOptions o;
  o.Seed = 4147978092;
  o.Only = {947, 956, 958, 977, 997, 1005};
  o.Steered = ParseWalkSteered("958:Axis type > Tree like|997:Collapse all");
  const TWalkResult r = RunWalk(o);
  std::string log;
  for (const std::string& line : r.Log) log += line + "\n";
  EXPECT_FALSE(r.Failed) << r.Message << "\n" << log;
  EXPECT_NE(log.find("choose \"Collapse all\" (steered)"), std::string::npos) << log;
  const auto checked = r.Checked.find("copies against the grid (tree-like axes)");
  EXPECT_TRUE(checked != r.Checked.end() && checked->second >= 1) << "the steps no longer copy beside a tree-like axis";
}

// The final phase of a walk steered to an export of the drill-through
// window's toolbar and could not reach it: that toolbar is in the window a
// double click on a data cell opens, which the phase never opened, so a
// walk that had not met the entry by chance failed its coverage (a new
// seed under the sanitizer build). The phase now opens the window and
// presses the entry first.
TEST(WalkerFound, TheFinalPhaseReachesTheDrillThroughWindowsToolbar) {
  Replay(548752274, {522}, std::vector<std::string>{"details: HTML file...", "save as f522_1.html"},
         "522:final:detail window toolbar / Export to ... / HTML file...");
}

// At 25 % the press on a row field's button started no drag and the walk
// never let the button go: the grid kept the mouse, and every right-click
// after it (the headers, the status band, in each example) opened the menu
// of the zone that took it, so the final phase found no "Expand".
TEST(WalkerFound, APressThatStartsNoDragLetsTheMouseGo) {
  Replay(101, {302, 466, 476}, std::vector<std::string>{"476: drag field button 2 of rows;", "; no drag started"});
}

// Zoomed out to 20 % with three row fields, the third row field's button
// lay past the edge of its zone: the walk's press on it landed on the
// column headers and, let go there, collapsed the columns' grand total, a
// node state no layout holds (nor the screen, once the cube rebuilds it).
// The walk took it for a press on a field that started no drag, so its
// layout check asked the layout for that collapse. It now sees where the
// press lands and leaves the layout check out after a click on the
// headers, as after a node collapsed from a header's menu.
TEST(WalkerFound, APressPastItsButtonsZoneIsJudgedWhereItLands) {
  TWalkOptions o;
  o.Seed = 95008;
  o.Only = {1711, 1828, 1834, 1838, 1844, 1851, 1853, 1854};
  const TWalkResult r = RunWalk(o);
  std::string log;
  for (const std::string& line : r.Log) log += line + "\n";
  EXPECT_FALSE(r.Failed) << r.Message << "\n" << log;
  EXPECT_NE(log.find("1853: drag field button 2 of rows; the button lies off its zone: the press lands on the headers"),
            std::string::npos)
      << "the steps no longer do what found the fault:\n"
      << log;
  const auto left = r.LeftOut.find("layout check: nodes expanded or collapsed by hand");
  EXPECT_TRUE(left != r.LeftOut.end() && left->second >= 1) << "the layout check after the click was not left out";
}

// A layout saved in the "Custom painting" example and loaded into "Page
// fields" (8,000 orders over the same fields, of other years): the walker
// took them for one cube, as it knew a cube by its record count and field
// names, and held the loaded screen against the saved one. It knows a cube
// by its fields' values too now, and leaves the comparison out.
TEST(WalkerFound, ALayoutLoadedOverOtherOrdersOfTheSameFieldsIsNotHeldToItsSave) {
  Replay(91007, {784, 792, 1645, 1650}, std::vector<std::string>{"open example \"Page fields\"", "open f792_1.mds"});
}

// A Top-N with an others member by a sum that became a calculation
// without values: no member is in the top, and the others stand for every
// member. The walker held the others' cells against SQL over no order.
TEST(WalkerFound, TheOthersOfATopNThatKeepsNoMemberAreEveryMember) {
  TWalkOptions o;
  o.Seed = 2689290774;
  o.Only = {490, 492, 494, 505};
  o.Steered = ParseWalkSteered("492:Show Top N...");
  const TWalkResult r = RunWalk(o);
  EXPECT_FALSE(r.Failed) << r.Message;
  const auto checked = r.Checked.find("cells against SQL: a Top-N's others member (the members outside the top)");
  EXPECT_TRUE(checked != r.Checked.end() && checked->second >= 1) << "the steps no longer show the others' cells";
}

// "Several aggregates": a double-click on a cell of column 4, two measures
// unticked (column 4 then shows "Smallest"), and "Sort by focused column"
// from the same column: the rows came out in the order of the measure the
// column showed before, as the slice kept the focused cell's measure from
// the double-click. The sort takes the cell focused when it is chosen now.
TEST(WalkerFound, ASortByTheFocusedColumnTakesTheMeasureItShowsNow) {
  Replay(3552077292, {437, 442, 444, 446},
         std::vector<std::string>{"uncheck \"Largest\"", "choose \"Sort by focused column\""});
}

// "Grand total > Multiplication" over thousands of amounts: the running
// product leaves the double's range, the factor that would take it there
// is skipped, and the figure (1.66e308 on the screen, 1.08e308 in the
// slice loaded from its layout) follows the order of the records. The
// layout check leaves such figures out, and still compares the rest.
TEST(WalkerFound, AProductPastTheRangeOfADoubleIsLeftOutOfTheLayoutCheck) {
  TWalkOptions o;
  o.Seed = 3348477548;
  o.Only = {324, 325, 326, 327, 328, 329, 330, 331, 332, 333, 334, 335, 360, 361, 362, 363, 364, 365, 366,
            367, 368, 369, 370, 371, 372, 373, 374, 375, 376, 377, 378, 379, 380, 381, 382, 383, 384};
  o.Steered = ParseWalkSteered(
      "330:Grand total > Count unique|366:Expand|368:Grand total > Minimum|370:Grand total > Multiplication "
      "|380:Point style");
  const TWalkResult r = RunWalk(o);
  EXPECT_FALSE(r.Failed) << r.Message;
  const auto left =
      r.LeftOut.find("layout check: products past the range of a double (their records in another order)");
  EXPECT_TRUE(left != r.LeftOut.end() && left->second >= 1) << "no layout check met such a product";
}
