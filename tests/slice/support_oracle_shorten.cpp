// The shortening of a failing oracle run and the runs of a list of seeds:
// a failure is made smaller before it is told (fewer changes, then fewer
// records, then fewer changes again), each try a child run that must fail
// the same check, and told on one line that replays it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support_oracle.h"

namespace oracle {

namespace {

double Since(std::chrono::steady_clock::time_point A) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - A).count();
}

// Delta debugging over a list: parts are dropped while the rest still
// fails; the parts get smaller when no part can go.
template <class T, class F>
std::vector<T> Reduce(std::vector<T> AItems, F&& AFails, const std::function<bool()>& AInTime) {
  size_t parts = 2;
  while (AItems.size() >= 2 && AInTime()) {
    const size_t chunk = (AItems.size() + parts - 1) / parts;
    bool dropped = false;
    for (size_t from = 0; from < AItems.size() && AInTime(); from += chunk) {
      std::vector<T> rest(AItems.begin(), AItems.begin() + static_cast<std::ptrdiff_t>(from));
      rest.insert(rest.end(), AItems.begin() + static_cast<std::ptrdiff_t>(std::min(from + chunk, AItems.size())),
                  AItems.end());
      if (!rest.empty() && AFails(rest)) {
        AItems = rest;
        parts = std::max<size_t>(parts - 1, 2);
        dropped = true;
        break;
      }
    }
    if (!dropped) {
      if (parts >= AItems.size()) break;
      parts = std::min(parts * 2, AItems.size());
    }
  }
  return AItems;
}

}  // namespace

std::pair<TOptions, TChildRun> Shorten(const std::string& AChildTest, const TOptions& AOptions,
                                       const TChildRun& AFailure, double ASeconds, double ACpuSeconds) {
  const auto start = std::chrono::steady_clock::now();
  auto inTime = [&] { return Since(start) < ASeconds; };
  TOptions best = AOptions;
  best.Seconds = 0;
  best.Only = AFailure.StepsRun;
  TChildRun bestRun = AFailure;
  // A try checks after its last change only (a crash fails anywhere):
  // the checks after every change cost the most, and a list that fails
  // at its end is what is sought.
  auto tryOptions = [&](const TOptions& O) {
    TOptions quick = O;
    quick.CheckEvery = AFailure.Crashed;
    const TChildRun r = RunInChild(AChildTest, quick, ACpuSeconds, true);
    if (!r.Failed || r.Check != AFailure.Check) return false;
    best = O;
    // What came after the failing change is not needed.
    std::vector<int32_t> ran = r.StepsRun;
    best.Only = ran;
    bestRun = r;
    return true;
  };
  auto bySteps = [&] {
    if (best.Only.empty()) return;
    // The failing change alone first: a fault of one change needs no other.
    TOptions one = best;
    one.Only = {best.Only.back()};
    if (best.Only.size() > 1 && tryOptions(one)) return;
    Reduce<int32_t>(
        best.Only,
        [&](const std::vector<int32_t>& ASteps) {
          TOptions o = best;
          o.Only = ASteps;
          return tryOptions(o);
        },
        inTime);
  };
  bySteps();
  // Fewer records: ranges of the seed's records dropped while it fails.
  if (bestRun.Records > 1 && inTime()) {
    std::vector<std::pair<int32_t, int32_t>> units;
    if (best.Rows.empty()) {
      const int32_t n = bestRun.Records, step = std::max(1, n / 16);
      for (int32_t a = 0; a < n; a += step) units.emplace_back(a, std::min(a + step, n) - 1);
    } else {
      units = {};
      std::stringstream in(best.Rows);
      std::string item;
      while (std::getline(in, item, ',')) {
        const size_t dash = item.find('-');
        const int32_t a = std::stoi(item.substr(0, dash));
        units.emplace_back(a, dash == std::string::npos ? a : std::stoi(item.substr(dash + 1)));
      }
    }
    for (int round = 0; round < 6 && inTime(); ++round) {
      units = Reduce<std::pair<int32_t, int32_t>>(
          units,
          [&](const std::vector<std::pair<int32_t, int32_t>>& AUnits) {
            TOptions o = best;
            o.Rows = RowsText(AUnits);
            return tryOptions(o);
          },
          inTime);
      // Halve every range that is left and try again.
      std::vector<std::pair<int32_t, int32_t>> halves;
      for (const auto& [a, b] : units) {
        if (b > a) {
          const int32_t m = a + (b - a) / 2;
          halves.emplace_back(a, m);
          halves.emplace_back(m + 1, b);
        } else {
          halves.emplace_back(a, b);
        }
      }
      if (halves.size() == units.size()) break;
      units = halves;
    }
  }
  bySteps();
  // The shortened list once more with every check, as its replay runs.
  if (!AFailure.Crashed) {
    const TChildRun r = RunInChild(AChildTest, best, ACpuSeconds, true);
    if (r.Failed) bestRun = r;
  }
  return {best, bestRun};
}

void RunSeeds(const std::string& AChildTest, const std::vector<uint64_t>& ASeeds, const TOptions& AOptions,
              double AShortenSeconds) {
  for (uint64_t seed : ASeeds) {
    TOptions o = AOptions;
    o.Seed = seed;
    if (std::getenv("PV_ORACLE_INPROCESS") != nullptr) {
      // For a debugger: the run in this process, without its shortening.
      const TResult r = Run(o);
      std::printf("oracle seed %llu: %d records, %zu changes in %.1f s\n  compared: %s\n  left out: %s\n",
                  static_cast<unsigned long long>(seed), r.Records, r.StepsRun.size(), r.Seconds,
                  r.LeftOut.DoneText().c_str(), r.LeftOut.Text().c_str());
      if (r.Failed) ADD_FAILURE() << r.Check << " after change " << r.FailedStep << ": " << r.Message;
      continue;
    }
    // A run's processor time, generous: a step of a large cube recalculates
    // the slice on four numbers of workers.
    const double cpu = std::max(300.0, 6 * o.Seconds + 120);
    const TChildRun r = RunInChild(AChildTest, o, cpu, false);
    std::printf("oracle seed %llu: %d records, %zu changes in %.1f s%s\n", static_cast<unsigned long long>(seed),
                r.Records, r.StepsRun.size(), r.Seconds, r.Failed ? ", FAILED" : "");
    std::printf("  compared: %s\n  left out: %s\n", r.Done.empty() ? "(no result)" : r.Done.c_str(),
                r.LeftOut.empty() ? "(no result)" : r.LeftOut.c_str());
    std::fflush(stdout);
    if (!r.Failed) continue;
    std::string m = "oracle seed " + std::to_string(seed) + ", " + r.Check + " after change " +
                    std::to_string(r.FailedStep) + ":\n  " + r.Message + "\n";
    m += "replay with " + ReplayLine(o, r.FailedStep + 1) + "\n";
    if (AShortenSeconds > 0) {
      const auto [shortOptions, shortRun] = Shorten(AChildTest, o, r, AShortenSeconds, cpu);
      m += "shortened to " + std::to_string(shortOptions.Only.size()) + " changes over " +
           std::to_string(shortRun.Records) + " records:\n";
      for (const std::string& line : shortRun.Log) m += "    " + line + "\n";
      m += "  " + shortRun.Message + "\n";
      m += "replay with " + ReplayLine(shortOptions, 0) + "\n";
    } else {
      for (const std::string& line : r.Log) m += "    " + line + "\n";
    }
    // A failure of a seed run to explore (test.sh names the file) is kept
    // with the run's output, replay line and all.
    if (const char* findings = std::getenv("PV_ORACLE_FINDINGS"); findings != nullptr && *findings != '\0') {
      std::ofstream out(findings, std::ios::app);
      out << m << "\n";
    }
    ADD_FAILURE() << m;
  }
}

}  // namespace oracle
