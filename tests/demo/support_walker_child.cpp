/*
 * Runs a walk in a second process of the same executable and rebuilds its outcome from the exit
 * status and a log file. RunWalkInChild puts the options into environment variables, waits for the
 * process to end and has ReadLogFile tell finished steps from one cut short. ShortenChildCrash
 * makes that cut step the last line of the log and replays subsets through RunWalkInChild until
 * WalkMinimize settles. Coverage takes its own path, a tab-separated text file that
 * WriteWalkCoverage fills from the global WalkCoverage() and ReadWalkCoverage adds to the
 * reader's.
 */
#include "tests/demo/support_walker_child.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/demo/support_demo.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string Joined(const std::vector<int32_t>& ASteps) {
  std::string r;
  for (int32_t s : ASteps) r += (r.empty() ? "" : ",") + std::to_string(s);
  return r;
}

// The environment of the copy: this one's, the walk's variables replaced.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& AWalk) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string item(*e);
    const std::string name = item.substr(0, item.find('='));
    // Inherited PV_WALK_ variables are dropped except the four named, so an option the copy is not
    // given, such as PV_WALK_ONLY for an empty AOptions.Only, cannot reach it from this process.
    if (name.rfind("PV_WALK_", 0) == 0 && name != "PV_WALK_TRACE" && name != "PV_WALK_CHECK" &&
        name != "PV_WALK_KEEP" && name != "PV_WALK_FINDINGS")
      continue;
    // A name must not appear twice in an environment block, as a lookup could then find the
    // inherited value; the names set for the walk are skipped here and appended once below.
    if (AWalk.count(name) || name == "PV_DEMO_DATA") continue;
    env.push_back(item);
  }
  for (const auto& [name, value] : AWalk) env.push_back(name + "=" + value);
  return env;
}

// The steps of a log file: the lines of the steps run to their end, and
// the step begun and not ended (-1: none).
void ReadLogFile(const std::string& APath, TWalkChildResult& AResult) {
  std::ifstream in(APath);
  std::string line, parts;
  int32_t begun = -1;
  while (std::getline(in, line)) {
    if (line.rfind("(step ", 0) == 0) {
      // atoi reads the number right behind the six characters of "(step ". The step stays open
      // until a line starting with its number follows: "(step 7" and "  > OK" with nothing after
      // them give LastStep 7 and LastParts "OK".
      begun = std::atoi(line.c_str() + 6);
      parts.clear();
    } else if (line.rfind("  > ", 0) == 0) {
      parts += (parts.empty() ? "" : "; ") + line.substr(4);
    } else if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) &&
               line.find(": ") != std::string::npos) {
      AResult.Log.push_back(line);
      if (std::atoi(line.c_str()) == begun) begun = -1;
    }
  }
  // The parts are not cleared when a step ends, so LastParts describes an unfinished step only
  // when LastStep is not -1. A log that cannot be opened leaves -1 too.
  AResult.LastStep = begun;
  AResult.LastParts = parts;
}

}  // namespace

TWalkChildResult RunWalkInChild(const TWalkOptions& AOptions, const std::string& AFilter, double AShorten,
                                const std::string& ACoverageFile, bool AQuiet) {
  TWalkChildResult r;
  TTempFolder scratch("walkchild");
  const std::string log = scratch.Path() + "walk.log";
  std::map<std::string, std::string> walk = {
      {"PV_WALK_CHILD", "1"},
      {"PV_WALK_SEED", std::to_string(AOptions.Seed)},
      {"PV_WALK_STEPS", std::to_string(AOptions.Steps)},
      {"PV_WALK_SECONDS", std::to_string(AOptions.Seconds)},
      {"PV_WALK_STEP_LIMIT", std::to_string(AOptions.StepLimit)},
      {"PV_WALK_FINAL_SECONDS", std::to_string(AOptions.FinalSeconds)},
      {"PV_WALK_SHORTEN", std::to_string(AShorten)},
      {"PV_WALK_LOG_FILE", log},
      {"PV_DEMO_DATA", GeneratedDataPath()},
  };
  if (!AOptions.Only.empty()) walk["PV_WALK_ONLY"] = Joined(AOptions.Only);
  if (!AOptions.Steered.empty()) {
    std::vector<int32_t> all;
    for (const auto& [step, entries] : AOptions.Steered) all.push_back(step);
    walk["PV_WALK_STEERED"] = WalkSteeredText(AOptions.Steered, all);
  }
  if (!ACoverageFile.empty()) walk["PV_WALK_COVERAGE_FILE"] = ACoverageFile;
  if (!AOptions.ChosenBefore.empty()) {
    const std::string chosen = scratch.Path() + "chosen.txt";
    // The stream closes at the end of this block, which flushes the file before the copy is
    // started and can read it.
    std::ofstream out(chosen);
    for (const std::string& e : AOptions.ChosenBefore) out << e << "\n";
    walk["PV_WALK_CHOSEN_BEFORE"] = chosen;
  }
  const std::vector<std::string> env = ChildEnvironment(walk);
  // These pointers lead into the strings of env, which must stay alive and unchanged until
  // posix_spawn has returned.
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // The link names the running binary itself, whatever the working directory or the way it was
  // called.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string filter = "--gtest_filter=" + AFilter;
  char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The redirections are carried out in the copy alone; this process keeps its own output.
  if (AQuiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error instead of setting errno. The caller then gets a result with
  // Started false and no log.
  if (spawned != 0) return r;
  r.Started = true;
  int status = 0;
  // A signal handled here can interrupt the wait; without the retry, status would be read before
  // the copy has ended.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) r.Signal = WTERMSIG(status);
  r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ReadLogFile(log, r);
  r.Unfinished = r.LastStep >= 0;
  return r;
}

std::vector<int32_t> ShortenChildCrash(const TWalkOptions& AOptions, const std::string& AFilter,
                                       const TWalkChildResult& AFailed, double ASeconds) {
  std::vector<std::string> log = AFailed.Log;
  // The step that was cut short has no "n: what" line, so one is built from its parts, as "7: OK;
  // close", and the shortening sees it as the last step.
  log.push_back(std::to_string(AFailed.LastStep) + ": " + AFailed.LastParts);
  const auto steered = WalkSteeredOf(log);
  const bool hang = AFailed.ExitCode == 3;
  return WalkMinimize(log, ASeconds, [&](const std::vector<int32_t>& ASteps, double ALeft) {
    TWalkOptions o = AOptions;
    o.Only = ASteps;
    o.Steered = steered;
    o.Seconds = std::max(1.0, ALeft);
    // A hang hangs again in a replay whatever the bound: a shorter one
    // leaves the shortening more tries (an earlier step that outlasts it
    // makes the try fail unlike the walk, never a wrong replay).
    if (hang) o.StepLimit = std::max(10.0, AOptions.StepLimit / 4);
    // The empty coverage name leaves PV_WALK_COVERAGE_FILE unset, so a replay is not handed the
    // file of the first run.
    const TWalkChildResult r = RunWalkInChild(o, AFilter, 0, "", true);
    // Ended inside its last step as the walk did: by the watchdog for a
    // hang, by anything else for a crash.
    return r.Unfinished && r.LastStep == ASteps.back() && (r.ExitCode == 3) == hang;
  });
}

void WriteWalkCoverage(const std::string& APath) {
  std::ofstream out(APath);
  const TWalkCoverage& c = WalkCoverage();
  // One entry a line: its kind, then for counts the count, then the text.
  for (const std::string& e : c.EntriesChosen) out << "C\t" << e << "\n";
  for (const std::string& e : c.EntriesOffered) out << "O\t" << e << "\n";
  for (const std::string& e : c.Dialogs) out << "D\t" << e << "\n";
  for (const std::string& e : c.Blocked) out << "B\t" << e << "\n";
  // The count goes before the text, so the first tab behind it ends the number and the text may
  // hold tabs of its own.
  for (const auto& [why, n] : c.LeftOut) out << "L\t" << n << "\t" << why << "\n";
  for (const auto& [what, n] : c.Checked) out << "K\t" << n << "\t" << what << "\n";
}

void ReadWalkCoverage(const std::string& APath) {
  std::ifstream in(APath);
  std::string line;
  TWalkCoverage& c = WalkCoverage();
  while (std::getline(in, line)) {
    // Lines without a kind and a tab are passed over, and a file that cannot be opened adds
    // nothing.
    if (line.size() < 2 || line[1] != '\t') continue;
    const std::string rest = line.substr(2);
    const size_t tab = rest.find('\t');
    const int64_t n = std::atoll(rest.c_str());
    switch (line[0]) {
      case 'C': c.EntriesChosen.insert(rest); break;
      case 'O': c.EntriesOffered.insert(rest); break;
      case 'D': c.Dialogs.insert(rest); break;
      case 'B': c.Blocked.insert(rest); break;
      case 'L':
        // Of "L", tab, "5", tab, "why", rest starts at the 5: n is 5, tab is 1 and the key is
        // "why". Counts are added to those already held, so reading one file twice doubles them,
        // while the entries of the other kinds merge.
        if (tab != std::string::npos) c.LeftOut[rest.substr(tab + 1)] += n;
        break;
      case 'K':
        if (tab != std::string::npos) c.Checked[rest.substr(tab + 1)] += n;
        break;
      default: break;
    }
  }
}
