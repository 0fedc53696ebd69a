// A seeded random walker over the demo's main window, offscreen: it does
// what a user does, in random order (opens examples, right-clicks cells and
// buttons and picks entries, presses toolbar buttons, drags fields, opens
// the drop-downs, double-clicks cells, exports, saves and reopens), answers
// every dialog with random valid settings and OK or Cancel, and after every
// step checks what a user relies on: the status band's figures, the files
// written, a layout that reloads to the same grid, no temporary file left
// and nothing written outside its private folder.
//
// Each step draws its choices from its own generator, seeded by the walk's
// seed and the step's number, so a seed and a step count replay a walk and
// a subset of its steps replays those steps with the same choices.
//
// The walker's parts are classes over one shared state
// (support_walker_state.h): the steps and menus (support_walker_steps.h),
// the answers to forms (support_walker_dialogs.h), the drill-through window
// (support_walker_details.h), the checks of exports
// (support_walker_exports.h) and the checks after each step
// (support_walker_checks.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

// Faults of other open work that the walker meets: while one is not mended
// on main the walker steers around it or leaves its check off (and counts
// what it left out). Mended ones are checked like everything else, and
// their entries go.
enum class TWalkFault : uint8_t { Count };
struct TWalkKnownFault {
  TWalkFault Fault;
  const char* Name;  // for PV_WALK_CHECK
  const char* What;
  bool Mended;
};
const std::vector<TWalkKnownFault>& WalkKnownFaults();
// The fault of a name of WalkKnownFaults; false for a name it does not hold.
bool WalkFaultByName(const std::string& AName, TWalkFault& AFault);

struct TWalkOptions {
  uint64_t Seed = 1;
  int32_t Steps = 100;
  // Stops after this many seconds (0: no limit).
  double Seconds = 0;
  // The steps to run (their numbers); empty: 0 .. Steps-1.
  std::vector<int32_t> Only;
  // Prints each step as it starts.
  bool Trace = false;
  // Checks these faults not yet mended too.
  std::set<TWalkFault> CheckFaults;
  // Counts the checks made and left out in the coverage (a shortening's
  // replays do not).
  bool Coverage = true;
  // A walk of all its steps now and then turns a menu's choice to an
  // entry the walk has not chosen yet (its log says "(steered)"); a replay
  // of some steps (Only) turns only to the entries of Steered, by step, in
  // the order the walk it replays steered to them.
  bool Steer = true;
  std::map<int32_t, std::vector<std::string>> Steered;
  // The entries walks before this one chose (in this program or in copies
  // of it): steering passes them by as well, so that the walks of a run
  // reach more entries together.
  std::set<std::string> ChosenBefore;
  // A file each step's log line goes to as well, written at once, so that
  // it holds the walk up to a crash ("" for none).
  std::string LogFile;
  // After a walk of all its steps: a final phase of at most this many
  // seconds of processor time, a step per menu entry no walk chose yet
  // (0: none).
  double FinalSeconds = 0;
  // Every how many steps the layout round trip is checked.
  int32_t LayoutEvery = 5;
  // A step still running after this many seconds is a hang: the walk's
  // steps are printed and the program ends (0: no limit).
  double StepLimit = 0;
};

struct TWalkResult {
  bool Failed = false;
  std::string Message;
  // The number of the step that failed (-1: none).
  int32_t FailedStep = -1;
  int32_t StepsRun = 0;
  double Seconds = 0;
  // "number: what the step did", one per step run.
  std::vector<std::string> Log;
  // Entries chosen and offered in the menus, dialogs and drop-downs met.
  std::set<std::string> EntriesChosen, EntriesOffered, Dialogs;
  // Entries a known fault kept it from choosing.
  std::set<std::string> Blocked;
  // The checks left out, by why, and made, by what, in this walk.
  std::map<std::string, int64_t> LeftOut, Checked;
  // The slowest steps: seconds and the step's log line, slowest first.
  std::vector<std::pair<double, std::string>> Slowest;
};

// Runs one walk on a fresh main window.
TWalkResult RunWalk(const TWalkOptions& AOptions);

// The data cells a walk showed and left out of the check against SQL for
// a reason other than the kinds SQL cannot state (a calculated measure, an
// aggregate it has not, a total over a Top-N's others, a cube not of the
// orders...): "" when they are at most AShare of the cells shown, else
// how many and why. Under CI a walk leaving more out fails: a blind spot
// of the walker's own (a table that no longer matches the generator's
// data, a field or filter its SQL cannot state) hides every such cell.
std::string WalkBlindSpots(const TWalkResult& AResult, double AShare = 0.1);

// The entries a walk's log says were steered to, by step (for a replay's
// Steered), and as the text PV_WALK_STEERED takes ("step:entry|...") for
// the steps ASteps; ParseWalkSteered reads that text back.
std::map<int32_t, std::vector<std::string>> WalkSteeredOf(const std::vector<std::string>& ALog);
std::string WalkSteeredText(const std::map<int32_t, std::vector<std::string>>& ASteered,
                            const std::vector<int32_t>& ASteps);
std::map<int32_t, std::vector<std::string>> ParseWalkSteered(const std::string& AText);

// The failing walk shortened to the steps needed (by replaying subsets)
// within ASeconds; the full list when nothing shorter fails the same way.
std::vector<int32_t> ShortenWalk(const TWalkOptions& AOptions, const TWalkResult& AFailed, double ASeconds);
// The steps of a failing walk's log ("n: what" lines, the failing step's
// last) shortened by replaying subsets with AFailsAlike (given the seconds
// left) within ASeconds: first the steps from the last that opened an
// example, then chunks removed, halving their size.
std::vector<int32_t> WalkMinimize(const std::vector<std::string>& ALog, double ASeconds,
                                  const std::function<bool(const std::vector<int32_t>&, double)>& AFailsAlike);

// The dialogs and drop-downs of the demo the walker can reach.
const std::vector<std::string>& WalkDialogNames();
// The menu entries every run's walks must choose besides those offered:
// those a menu shows only once something is set up.
std::vector<std::string> WalkRequiredEntries();

// The coverage of everything run so far in this process.
struct TWalkCoverage {
  std::set<std::string> EntriesChosen, EntriesOffered, Dialogs, Blocked;
  // The checks left out, by why, and how often.
  std::map<std::string, int64_t> LeftOut;
  // The checks run against an outside truth, by what, and how often.
  std::map<std::string, int64_t> Checked;
};
TWalkCoverage& WalkCoverage();
