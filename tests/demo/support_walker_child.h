// Walks in a copy of the test program: a crash ends the copy, not the
// program that started it, which then reads the walk's steps from the
// copy's log file and shortens the crash by replaying subsets of them, each
// in a copy of its own, as a failure found inside a walk is shortened.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/demo/support_walker.h"

struct TWalkChildResult {
  bool Started = false;
  // The copy's exit code, or the signal that ended it (0 when none did).
  int ExitCode = 0, Signal = 0;
  // It ended inside a step (a crash, a sanitizer's report or a hang), and
  // which.
  bool Unfinished = false;
  int32_t LastStep = -1;
  // What that step did before it ended.
  std::string LastParts;
  // "n: what" per step it ran to its end.
  std::vector<std::string> Log;
};

// Runs the walk of AOptions in a copy of this program (the test AFilter of
// it, which reads the walk from the environment: PV_WALK_SEED, _STEPS,
// _SECONDS, _ONLY, _STEERED, _STEP_LIMIT, _SHORTEN, _LOG_FILE and
// _COVERAGE_FILE, the data generated here in PV_DEMO_DATA), with its
// output here or, AQuiet, dropped. AShorten: the seconds the copy may
// shorten a failure of its own in; ACoverageFile: where it writes its
// coverage ("" for nowhere).
TWalkChildResult RunWalkInChild(const TWalkOptions& AOptions, const std::string& AFilter, double AShorten,
                                const std::string& ACoverageFile, bool AQuiet);

// A walk that ended inside a step, shortened within ASeconds to the steps
// that still end it inside its last step (each replay in a copy).
std::vector<int32_t> ShortenChildCrash(const TWalkOptions& AOptions, const std::string& AFilter,
                                       const TWalkChildResult& AFailed, double ASeconds);

// The coverage of a copy's walks, written for the program that started it
// and added to that one's.
void WriteWalkCoverage(const std::string& APath);
void ReadWalkCoverage(const std::string& APath);
