// The shortening of a failed walk: subsets of its steps replayed while
// they still fail the same way (support_walker.h).
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "tests/demo/support_walker.h"

std::vector<int32_t> WalkMinimize(const std::vector<std::string>& ALog, double ASeconds,
                                  const std::function<bool(const std::vector<int32_t>&, double)>& AFailsAlike) {
  std::vector<int32_t> steps;
  for (const std::string& line : ALog) steps.push_back(std::stoi(line));
  if (steps.size() < 2) return steps;
  const auto start = std::chrono::steady_clock::now();
  const auto left = [&] {
    return ASeconds - std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  // An example opened anew starts from its files: the steps from the last
  // one before the failing step are tried first, alone.
  for (size_t i = ALog.size() - 1; i-- > 0;)
    if (ALog[i].find(": open example \"") != std::string::npos) {
      if (i > 0) {
        const std::vector<int32_t> tail(steps.begin() + static_cast<std::ptrdiff_t>(i), steps.end());
        if (AFailsAlike(tail, left())) steps = tail;
      }
      break;
    }
  // Removes chunks, halving their size, while the walk still fails alike;
  // the failing step itself stays last.
  size_t chunk = std::max<size_t>(1, (steps.size() - 1) / 2);
  while (chunk >= 1 && left() > 0) {
    bool removed = false;
    for (size_t at = 0; at + 1 < steps.size() && left() > 0;) {
      const size_t n = std::min(chunk, steps.size() - 1 - at);
      std::vector<int32_t> trial(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(at));
      trial.insert(trial.end(), steps.begin() + static_cast<std::ptrdiff_t>(at + n), steps.end());
      if (AFailsAlike(trial, left())) {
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

std::vector<int32_t> ShortenWalk(const TWalkOptions& AOptions, const TWalkResult& AFailed, double ASeconds) {
  if (!AFailed.Failed) return {};
  // The failure's kind: its text up to the first digit, so the same fault
  // with other figures counts as the same.
  const auto kind = [](const std::string& M) {
    size_t i = 0;
    while (i < M.size() && !std::isdigit(static_cast<unsigned char>(M[i]))) ++i;
    return M.substr(0, std::min<size_t>(i, 60));
  };
  const std::string want = kind(AFailed.Message);
  const auto steered = WalkSteeredOf(AFailed.Log);
  return WalkMinimize(AFailed.Log, ASeconds, [&](const std::vector<int32_t>& ASteps, double ALeft) {
    TWalkOptions o = AOptions;
    o.Only = ASteps;
    // The entries the walk steered to are taken again.
    o.Steered = steered;
    // A replay cut short by the time left does not fail alike.
    o.Seconds = std::max(1.0, ALeft);
    o.Trace = false;
    o.Coverage = false;
    o.LogFile.clear();
    const TWalkResult r = RunWalk(o);
    return r.Failed && kind(r.Message) == want;
  });
}

std::map<int32_t, std::vector<std::string>> WalkSteeredOf(const std::vector<std::string>& ALog) {
  std::map<int32_t, std::vector<std::string>> r;
  const std::string mark = "\" (steered)";
  for (const std::string& line : ALog) {
    const int32_t step = std::atoi(line.c_str());
    for (size_t end = line.find(mark); end != std::string::npos; end = line.find(mark, end + 1)) {
      // The entry's text runs from the quote after "choose" or "main menu".
      size_t from = std::string::npos;
      for (const char* head : {"choose \"", "main menu \"", "of field \"", "open \"", "steer to \""}) {
        const size_t at = line.rfind(head, end);
        if (at != std::string::npos && (from == std::string::npos || at + std::strlen(head) > from))
          from = at + std::strlen(head);
      }
      if (from != std::string::npos && from <= end) r[step].push_back(line.substr(from, end - from));
    }
  }
  return r;
}

std::string WalkSteeredText(const std::map<int32_t, std::vector<std::string>>& ASteered,
                            const std::vector<int32_t>& ASteps) {
  std::string r;
  for (int32_t step : ASteps) {
    const auto it = ASteered.find(step);
    if (it == ASteered.end()) continue;
    for (const std::string& entry : it->second) r += (r.empty() ? "" : "|") + std::to_string(step) + ":" + entry;
  }
  return r;
}

std::map<int32_t, std::vector<std::string>> ParseWalkSteered(const std::string& AText) {
  std::map<int32_t, std::vector<std::string>> r;
  size_t from = 0;
  while (from < AText.size()) {
    size_t end = AText.find('|', from);
    if (end == std::string::npos) end = AText.size();
    const std::string item = AText.substr(from, end - from);
    const size_t colon = item.find(':');
    if (colon != std::string::npos) r[std::atoi(item.c_str())].push_back(item.substr(colon + 1));
    from = end + 1;
  }
  return r;
}
