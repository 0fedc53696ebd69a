// The shortening of a failed walk: subsets of its steps replayed while
// they still fail the same way (support_walker.h).
#include <cctype>
#include <chrono>
#include <string>

#include "tests/demo/support_walker.h"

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
