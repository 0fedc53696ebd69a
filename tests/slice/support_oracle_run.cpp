// The oracle's runs: the changes of a seed, each followed by every
// comparison; runs in child processes of the test program, so that a
// crash or a hang is a failure with its replay; and the shortening of a
// failure to fewer changes and fewer records.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include "cube/pvxcomputeworkers.h"
#include "cube/pvxcube.h"
#include "rtl/scopeguard.h"
#include "rtl/streams.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmatrixcomputation.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxtopn.h"
#include "support_oracle.h"
#include "support_oracle_random.h"

// Run builds the data of a seed, loads it into a cube and an SQLite table, and applies numbered
// changes to one slice, comparing as the options ask; the first failure ends the loop and goes
// into the result. RunInChild starts the test program again with the options as PV_ORACLE_
// variables. There RunChildFromEnvironment reads them, calls Run and writes a report of one line
// per event to a temporary file, which the parent parses once the child is gone. A report without
// its closing line counts as a crash, so the writer and the parser must change together.
extern char** environ;

namespace oracle {

namespace {

double Since(std::chrono::steady_clock::time_point A) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - A).count();
}

// The processor time of the process, its workers' included: a run's
// budget, so that a seed makes as many changes on a busy machine.
double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

// Fields are paired by position and measures by index, so ATo must already hold the layout of
// AFrom. The conditions are copied whatever the result; false says that one without Others stands
// beside another. One filtering condition alone gives true, a filtering one plus one with Others
// gives false.
bool CopyTopN(TpvxSlice& AFrom, TpvxSlice& ATo, int32_t& AActive) {
  int32_t active = 0;
  bool filtering = false;
  for (bool x : {true, false}) {
    TpvxAxisContainer* a = x ? AFrom.XAxisContainer() : AFrom.YAxisContainer();
    TpvxAxisContainer* b = x ? ATo.XAxisContainer() : ATo.YAxisContainer();
    for (int32_t i = 0; i < a->FieldCount() && i < b->FieldCount(); ++i) {
      const TpvxTopNProcessor* p = a->Fields()->GetItem(i)->TopNProcessor();
      if (p == nullptr || !p->Active() || p->Measure() == nullptr) continue;
      ++active;
      filtering |= !p->CreateOthers();
      ATo.TopNs()->SetTopN(b->Fields()->GetItem(i), ATo.MeasuresContainer()->GetMeasure(p->Measure()->GetIndex()),
                           p->TopType(), p->TopCount(), p->CreateOthers());
    }
  }
  AActive = active;
  return !(filtering && active > 1);
}

namespace {

// The layout saved with its filters and loaded into a fresh slice on each
// number of workers: the same as the screen, the same as each other bit
// for bit, and right against SQL by itself.
// AWantParts: each recalculation must add up long rows in parts, by all
// three ways (the layout a run of long rows starts from).
void CheckFresh(TpvxSlice& ASlice, TpvxCube& ACube, const TData& AData, const TView& AScreen, sqlite3* ADb,
                const TOptions& AOptions, TLeftOut& ALeftOut, bool AWantParts) {
  // The layout is saved once and loaded again for each number of workers, so all the views come
  // from the same bytes.
  TMemoryStream saved;
  ASlice.SaveToStream(&saved, {pvxiss_Filters});
  std::vector<int> workers = {1};
  // The first number's view is the reference: it alone goes to the screen and SQL comparisons, and
  // the others are compared with it. With Workers off there is one view and nothing to compare bit
  // for bit.
  if (AOptions.Workers) workers = {-1, 1, 2, 8};
  const int was = pvxComputeWorkers();
  // The number of workers is a global setting, so the guard puts it back when a load or a check in
  // the loop throws. On the normal path it is put back right after the loop, before the
  // comparisons.
  TScopeExit restore([was] { pvxSetComputeWorkers(was); });
  std::vector<TView> views;
  bool topN = true;
  int32_t conditions = 0;
  for (int w : workers) {
    pvxSetComputeWorkers(w);
    const TpvxPartedPathCounts& counts = pvxPartedPathCounts();
    // The counts are running totals: they are copied before the load and compared after the view
    // is read, and an unchanged total means that this way was not taken in this round.
    const int64_t rows = counts.Rows, feeds = counts.Feeds, marked = counts.Marked;
    TpvxSlice fresh;
    // The option is the slice's own, not the layout's.
    fresh.SetHideTotalForSingle(ASlice.HideTotalForSingleValue());
    fresh.SetCube(&ACube);
    // The previous round left the stream at its end, so each load has to rewind it first.
    saved.SetPosition(0);
    if (!fresh.LoadFromStream(&saved)) throw TMismatch("reload", "the saved layout does not load");
    // This has to follow the load, because the conditions are set on fields and measures that the
    // fresh slice has only then.
    topN = CopyTopN(ASlice, fresh, conditions);
    views.push_back(ReadView(fresh, AData));
    if (AWantParts) {
      const std::string on = " on " + std::to_string(w) + " worker" + (w == 1 ? "" : "s");
      if (counts.Rows == rows) throw TMismatch("long rows", "no row was walked at once in parts" + on);
      if (counts.Feeds == feeds) throw TMismatch("long rows", "no variance was fed in parts" + on);
      if (counts.Marked == marked) throw TMismatch("long rows", "no unique count was counted by marks" + on);
      ALeftOut.Did("long rows added up in parts (every way)");
    }
    // Extra needs a live slice, so it runs here, before the cube is taken away, and only for the
    // first number of workers.
    if (w == workers.front() && AOptions.Extra) AOptions.Extra(fresh, AData, views.back(), ALeftOut);
    fresh.SetCube(nullptr);
  }
  restore.Dismiss();
  pvxSetComputeWorkers(was);
  // The screen is compared only when CopyTopN could carry the conditions over; otherwise the case
  // is noted as left out, while the fresh view is still checked by itself.
  if (topN && AOptions.Reload) {
    CheckReloaded(AData, AScreen, views.front(), conditions > 0, ALeftOut);
    ALeftOut.Did("layouts reloaded into a fresh slice");
  } else if (!topN) {
    ALeftOut.Add("the reload of a filtering Top-N beside another condition");
  }
  if (AOptions.Sql) CheckAgainstSql(ADb, AData, views.front(), ALeftOut);
  CheckHeadersAndCopy(AData, views.front(), ALeftOut);
  for (size_t i = 1; i < views.size(); ++i)
    CheckSameBits(views.front(), views[i],
                  "one thread against " + std::to_string(workers[i]) + " worker" + (workers[i] == 1 ? "" : "s"));
  if (views.size() > 1) ALeftOut.Did("recalculations compared bit for bit across workers -1, 1, 2 and 8");
}

// All checks share the one view read here, so they judge the same state of the slice. AStep is -1
// for the starting layout.
void CheckAll(TpvxSlice& ASlice, TpvxCube& ACube, const TData& AData, sqlite3* ADb, const TOptions& AOptions,
              TLeftOut& ALeftOut, int32_t AStep, bool AWantParts) {
  const TView v = ReadView(ASlice, AData);
  if (AOptions.Sql)
    CheckAgainstSql(ADb, AData, v, ALeftOut);
  else
    ALeftOut.Add("the comparison with SQL (switched off)");
  CheckHeadersAndCopy(AData, v, ALeftOut);
  if (AOptions.Extra) AOptions.Extra(ASlice, AData, v, ALeftOut);
  if (AOptions.Reload || AOptions.Workers) CheckFresh(ASlice, ACube, AData, v, ADb, AOptions, ALeftOut, AWantParts);
  // The partition after some changes (each a few recalculations), its
  // field drawn from a stream of its own.
  TRng r(AOptions.Seed, (uint64_t(1) << 33) + static_cast<uint64_t>(AStep + 1));
  if (AOptions.Partition) CheckOthersAddUp(ASlice, AData, v, ALeftOut);
  // The stream number is 2^33 plus AStep + 1, so the starting layout (-1) adds 0 and change 4 adds
  // 5. The draw depends on the seed and the change alone, so a replay of change 4 without the
  // others makes the same choice. Cubes above 20000 records are partitioned less often.
  if (AOptions.Partition && r.Chance(AData.Rows <= 20000 ? 0.35 : 0.1))
    CheckPartition(ASlice, ACube, AData, v, r, ALeftOut);
}

}  // namespace

// OnStep gets -2 with the number of records, -3 with what a change is about to do, and a change's
// own number twice: with an empty text before it and with its description after it.
TResult Run(const TOptions& AOptions) {
  TResult res;
  const auto start = std::chrono::steady_clock::now();
  // The budget in Seconds is measured from here in processor time, while the Seconds of the result
  // are wall time.
  const double cpuStart = ProcessSeconds();
  const TData data = MakeData(AOptions.Seed, AOptions.Rows);
  res.Records = data.Rows;
  if (AOptions.OnStep) AOptions.OnStep(-2, std::to_string(data.Rows));
  TpvxCube cube;
  FillCube(data, cube);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(MakeTable(data), sqlite3_close);
  TpvxSlice slice;
  slice.SetCube(&cube);
  auto fail = [&](int32_t AStep, const std::string& ACheck, const std::string& AMessage) {
    res.Failed = true;
    res.FailedStep = AStep;
    res.Check = ACheck;
    res.Message = AMessage;
  };
  StartLayout(slice, data);
  auto check = [&](int32_t AStep) {
    try {
      // The layout a run of long rows starts from reaches the parts on
      // every number of workers (with all its records).
      const bool parts = AStep < 0 && data.LongRows && AOptions.Rows.empty();
      CheckAll(slice, cube, data, db.get(), AOptions, res.LeftOut, AStep, parts);
    } catch (const TMismatch& m) {
      fail(AStep, m.Check, m.what());
    } catch (const std::exception& e) {
      fail(AStep, "a check raised", e.what());
    }
  };
  // A failure of the starting layout is stored as step -1 and keeps the loop below from making any
  // change.
  if (AOptions.CheckEvery) check(-1);
  size_t only = 0;
  // An Only list replaces both limits: {4, 9} makes changes 4 and 9, whatever Steps and Seconds
  // say. Without a list, Steps = 3 makes changes 0, 1 and 2.
  for (int32_t next = 0; !res.Failed;) {
    int32_t step = -1;
    if (!AOptions.Only.empty()) {
      if (only >= AOptions.Only.size()) break;
      // The change keeps its number from the full run, since ApplyStep is given the seed and this
      // number to work from.
      step = AOptions.Only[only++];
    } else {
      // The budget is looked at between changes only, so a change that has begun is finished and
      // checked. Seconds of 0 or less means no limit of time.
      if (next >= AOptions.Steps || (AOptions.Seconds > 0 && ProcessSeconds() - cpuStart > AOptions.Seconds)) break;
      step = next++;
    }
    res.StepsRun.push_back(step);
    if (AOptions.OnStep) AOptions.OnStep(step, std::string());
    std::string what;
    try {
      what = ApplyStep(
          slice, data, AOptions.Seed, step,
          [&](const std::string& AText) {
            if (AOptions.OnStep) AOptions.OnStep(-3, AText);
          },
          res.LeftOut);
    } catch (const TMismatch& m) {
      what = m.what();
      fail(step, m.Check, m.what());
    } catch (const std::exception& e) {
      what = std::string("the change raised: ") + e.what();
      fail(step, "a change raised", e.what());
    }
    res.Log.push_back(std::to_string(step) + ": " + what);
    if (AOptions.Trace) std::printf("  %d: %s\n", step, what.c_str());
    if (AOptions.OnStep) AOptions.OnStep(step, what);
    // With CheckEvery off, a listed run is still compared once, after the last change of its list.
    // Without a list this stays false.
    const bool last = !AOptions.Only.empty() && only >= AOptions.Only.size();
    if (!res.Failed && (AOptions.CheckEvery || last)) check(step);
  }
  slice.SetCube(nullptr);
  res.Seconds = Since(start);
  return res;
}

// ------------------------------------------------------------- children

namespace {

// An empty variable counts as unset, so callers never see an empty text.
const char* Env(const char* AName) {
  const char* v = std::getenv(AName);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

// The inverse of Ranges: "1-4,7" gives 1, 2, 3, 4, 7. A dash in first place is a sign, so "-1" is
// one number; empty items are skipped, and text that is no number makes std::stoi throw.
std::vector<int32_t> Numbers(const std::string& AText) {
  std::vector<int32_t> r;
  std::stringstream in(AText);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) {
      const size_t dash = item.find('-');
      if (dash == std::string::npos || dash == 0) {
        r.push_back(std::stoi(item));
      } else {
        for (int32_t i = std::stoi(item.substr(0, dash)); i <= std::stoi(item.substr(dash + 1)); ++i) r.push_back(i);
      }
    }
  return r;
}

// Runs of consecutive numbers as ranges: 1-4,7,9-10.
std::string Ranges(const std::vector<int32_t>& ASteps) {
  std::string s;
  for (size_t i = 0; i < ASteps.size();) {
    // The order of the list is kept and only neighbours that rise by one are joined: 3,2,1 stays
    // three items, while 9,10 becomes 9-10.
    size_t j = i;
    while (j + 1 < ASteps.size() && ASteps[j + 1] == ASteps[j] + 1) ++j;
    s += (s.empty() ? "" : ",") + std::to_string(ASteps[i]) + (j > i ? "-" + std::to_string(ASteps[j]) : "");
    i = j + 1;
  }
  return s;
}

// A report entry must stay on one line. Backslashes are doubled as well, so that a backslash
// followed by an n in the text is not read back as a line break.
std::string Escape(const std::string& S) {
  std::string r;
  for (char c : S) {
    if (c == '\n')
      r += "\\n";
    else if (c == '\\')
      r += "\\\\";
    else
      r += c;
  }
  return r;
}

std::string Unescape(const std::string& S) {
  std::string r;
  for (size_t i = 0; i < S.size(); ++i) {
    if (S[i] == '\\' && i + 1 < S.size()) {
      // Both characters of the pair are consumed here, so a doubled backslash cannot start another
      // escape. A single backslash at the very end is kept as it is.
      r += S[i + 1] == 'n' ? '\n' : S[i + 1];
      ++i;
    } else {
      r += S[i];
    }
  }
  return r;
}

}  // namespace

// A variable that is unset leaves the value of ABase. The switches are on for any text but "0";
// Trace is turned on by any text at all.
TOptions OptionsFromEnvironment(TOptions ABase) {
  if (const char* v = Env("PV_ORACLE_SEED")) ABase.Seed = std::stoull(v);
  if (const char* v = Env("PV_ORACLE_STEPS")) ABase.Steps = std::atoi(v);
  if (const char* v = Env("PV_ORACLE_SECONDS")) ABase.Seconds = std::atof(v);
  if (const char* v = Env("PV_ORACLE_ONLY")) ABase.Only = Numbers(v);
  if (const char* v = Env("PV_ORACLE_ROWS")) ABase.Rows = v;
  if (Env("PV_ORACLE_TRACE") != nullptr) ABase.Trace = true;
  if (const char* v = Env("PV_ORACLE_RELOAD")) ABase.Reload = std::string(v) != "0";
  if (const char* v = Env("PV_ORACLE_WORKERS")) ABase.Workers = std::string(v) != "0";
  if (const char* v = Env("PV_ORACLE_CHECK_EVERY")) ABase.CheckEvery = std::string(v) != "0";
  if (const char* v = Env("PV_ORACLE_SQL")) ABase.Sql = std::string(v) != "0";
  if (const char* v = Env("PV_ORACLE_PARTITION")) ABase.Partition = std::string(v) != "0";
  return ABase;
}

// PV_ORACLE_SEEDS wins over PV_ORACLE_SEED, and the default is taken when neither yields a number.
std::vector<uint64_t> SeedsFromEnvironment(const std::vector<uint64_t>& ADefault) {
  std::vector<uint64_t> seeds;
  if (const char* v = Env("PV_ORACLE_SEEDS")) {
    std::stringstream in(v);
    std::string item;
    while (std::getline(in, item, ','))
      if (!item.empty()) seeds.push_back(std::stoull(item));
  } else if (const char* one = Env("PV_ORACLE_SEED")) {
    seeds.push_back(std::stoull(one));
  }
  return seeds.empty() ? ADefault : seeds;
}

// Writes what OptionsFromEnvironment reads back, naming switches only when they are off, such as
// PV_ORACLE_SEED=7 PV_ORACLE_ONLY=1-4,9 PV_ORACLE_SQL=0. ASteps counts only when there is no Only
// list.
std::string ReplayLine(const TOptions& AOptions, int32_t ASteps) {
  std::string s = "PV_ORACLE_SEED=" + std::to_string(AOptions.Seed);
  if (!AOptions.Rows.empty()) s += " PV_ORACLE_ROWS=" + AOptions.Rows;
  if (!AOptions.Only.empty())
    s += " PV_ORACLE_ONLY=" + Ranges(AOptions.Only);
  else
    s += " PV_ORACLE_STEPS=" + std::to_string(ASteps);
  if (!AOptions.Reload) s += " PV_ORACLE_RELOAD=0";
  if (!AOptions.Workers) s += " PV_ORACLE_WORKERS=0";
  if (!AOptions.Sql) s += " PV_ORACLE_SQL=0";
  if (!AOptions.Partition) s += " PV_ORACLE_PARTITION=0";
  return s;
}

void RunChildFromEnvironment(const TOptions& ABase) {
  const char* out = Env("PV_ORACLE_CHILD_OUT");
  // Without the variable set by RunInChild this returns at once, so the test that calls it does
  // nothing in an ordinary run of the program.
  if (out == nullptr) return;
  TOptions o = OptionsFromEnvironment(ABase);
  FILE* f = std::fopen(out, "w");
  if (f == nullptr) return;
  o.OnStep = [f](int32_t AStep, const std::string& AWhat) {
    if (AStep == -2)
      std::fprintf(f, "records %s\n", AWhat.c_str());
    else if (AStep == -3)
      std::fprintf(f, "doing %s\n", Escape(AWhat).c_str());
    else if (AWhat.empty())
      std::fprintf(f, "start %d\n", AStep);
    else
      std::fprintf(f, "log %d: %s\n", AStep, Escape(AWhat).c_str());
    // Text still in the buffer is lost when the process is killed, so each line is flushed; the
    // last one then tells the parent how far the run came.
    std::fflush(f);
  };
  const TResult r = Run(o);
  // "end" must stay the last line: the parent takes a report as complete only when it has read it.
  std::fprintf(f, "failed %d\nstep %d\ncheck %s\nmessage %s\nleftout %s\ndone %s\nseconds %.3f\nend\n",
               r.Failed ? 1 : 0, r.FailedStep, Escape(r.Check).c_str(), Escape(r.Message).c_str(),
               Escape(r.LeftOut.Text()).c_str(), Escape(r.LeftOut.DoneText()).c_str(), r.Seconds);
  std::fclose(f);
}

TChildRun RunInChild(const std::string& AChildTest, const TOptions& AOptions, double ACpuSeconds, bool AQuiet) {
  char path[] = "/tmp/pv_oracle_XXXXXX";
  const int fd = mkstemp(path);
  // Only the name is needed: the child opens the file itself and overwrites it.
  if (fd >= 0) close(fd);
  std::vector<std::string> env;
  // Oracle variables of the parent are dropped and set anew from AOptions, so that the child does
  // not pick up, for example, an Only list of the outer run.
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "PV_ORACLE_", 10) != 0) env.emplace_back(*e);
  env.push_back(std::string("PV_ORACLE_CHILD_OUT=") + path);
  env.push_back("PV_ORACLE_SEED=" + std::to_string(AOptions.Seed));
  env.push_back("PV_ORACLE_STEPS=" + std::to_string(AOptions.Steps));
  env.push_back("PV_ORACLE_SECONDS=" + std::to_string(AOptions.Seconds));
  if (!AOptions.Only.empty()) env.push_back("PV_ORACLE_ONLY=" + Ranges(AOptions.Only));
  if (!AOptions.Rows.empty()) env.push_back("PV_ORACLE_ROWS=" + AOptions.Rows);
  if (AOptions.Trace) env.push_back("PV_ORACLE_TRACE=1");
  // The switches are sent as 0 too, because a missing variable would leave the default of the
  // child's own base options.
  env.push_back(std::string("PV_ORACLE_RELOAD=") + (AOptions.Reload ? "1" : "0"));
  env.push_back(std::string("PV_ORACLE_WORKERS=") + (AOptions.Workers ? "1" : "0"));
  env.push_back(std::string("PV_ORACLE_CHECK_EVERY=") + (AOptions.CheckEvery ? "1" : "0"));
  env.push_back(std::string("PV_ORACLE_SQL=") + (AOptions.Sql ? "1" : "0"));
  env.push_back(std::string("PV_ORACLE_PARTITION=") + (AOptions.Partition ? "1" : "0"));
  // The known faults to check go to the child, where they are met.
  if (const char* v = std::getenv("PV_ORACLE_CHECK")) env.push_back(std::string("PV_ORACLE_CHECK=") + v);
  // The pointers lead into the strings of env, which must not change from here on. All of this is
  // built before the fork, since a child of a process with several threads should not allocate
  // before it executes a program.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=" + AChildTest;
  std::string self = "/proc/self/exe";
  char* argv[] = {self.data(), filter.data(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    // At the soft limit the child gets SIGXCPU, which the message below names, and five seconds
    // later the hard limit kills it. Part seconds round up: 0.5 becomes a limit of 1.
    const rlim_t cpu = static_cast<rlim_t>(std::ceil(ACpuSeconds));
    rlimit limit{cpu, cpu + 5};
    setrlimit(RLIMIT_CPU, &limit);
    const int devnull = open("/dev/null", O_WRONLY);
    // The result travels through the file, so standard output is dropped; errors stay visible
    // unless AQuiet is set.
    dup2(devnull, 1);
    if (AQuiet) dup2(devnull, 2);
    execve(self.c_str(), argv, envp.data());
    // Reached only when execve fails. _exit skips the exit handlers and the buffered output copied
    // from the parent.
    _exit(127);
  }
  int status = 0;
  bool hung = false;
  // A child that waits forever uses no processor time: its wall time is
  // bounded too, far above what its processor time allows.
  const double wall = 4 * ACpuSeconds + 60;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Since(start) > wall) {
      hung = true;
      kill(pid, SIGKILL);
      // The second wait blocks until the killed child is gone and collects it, so that no zombie
      // is left.
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  TChildRun r;
  std::ifstream in(path);
  std::string line;
  bool ended = false;
  // Holds what was under way when the report broke off: the text of the latest "doing" line, or
  // the checks once the change has its log line.
  std::string doing;
  while (std::getline(in, line)) {
    const size_t sp = line.find(' ');
    const std::string key = line.substr(0, sp), value = sp == std::string::npos ? "" : line.substr(sp + 1);
    if (key == "records")
      r.Records = std::atoi(value.c_str());
    else if (key == "start") {
      r.StepsRun.push_back(std::atoi(value.c_str()));
      doing.clear();
    } else if (key == "log") {
      r.Log.push_back(Unescape(value));
      doing = "the checks after it";
    } else if (key == "doing")
      doing = Unescape(value);
    else if (key == "failed")
      r.Failed = value == "1";
    else if (key == "step")
      r.FailedStep = std::atoi(value.c_str());
    else if (key == "check")
      r.Check = Unescape(value);
    else if (key == "message")
      r.Message = Unescape(value);
    else if (key == "leftout")
      r.LeftOut = Unescape(value);
    else if (key == "done")
      r.Done = Unescape(value);
    else if (key == "seconds")
      r.Seconds = std::atof(value.c_str());
    else if (key == "end")
      ended = true;
  }
  std::remove(path);
  // An incomplete report overrides whatever was read. The last change started is blamed, or -1 if
  // there was none, and the fixed check name lets Shorten recognise a crash as the same failure.
  if (!ended) {
    r.Failed = r.Crashed = true;
    r.FailedStep = r.StepsRun.empty() ? -1 : r.StepsRun.back();
    r.Seconds = Since(start);
    r.Check = "crash";
    if (hung)
      r.Message = "the run did not end within " + std::to_string(static_cast<int>(wall)) + " s";
    else if (WIFSIGNALED(status))
      r.Message = std::string("the run died of signal ") + std::to_string(WTERMSIG(status)) + " (" +
                  strsignal(WTERMSIG(status)) + ")" + (WTERMSIG(status) == SIGXCPU ? ", past its processor time" : "");
    else
      r.Message = "the run ended with exit code " + std::to_string(WEXITSTATUS(status)) + " before its result";
    r.Message += r.FailedStep >= 0 ? " during change " + std::to_string(r.FailedStep) : " before its first change";
    if (r.FailedStep >= 0 && !doing.empty()) {
      r.Message += ": " + doing;
      r.Log.push_back(std::to_string(r.FailedStep) + ": " + doing + " (crashed)");
    }
  }
  return r;
}

}  // namespace oracle
