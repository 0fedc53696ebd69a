#include "tests/demo/support_walker_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "tests/demo/support_walker_state.h"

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

namespace walk {

namespace {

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

// A file the log's lines also go to (-1: none), for a program that
// started this one and outlives its crash.
int gLogFile = -1;

std::atomic<int64_t> gStepStartedMs{-1};
std::atomic<int32_t> gStepNo{0};

}  // namespace

int64_t ProcessorMs() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void InstallCrashLog() {
  static bool done = false;
  if (done) return;
  done = true;
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::signal(s, OnFatalSignal);
#ifdef PV_WALK_SANITIZED
  __sanitizer_set_death_callback(WriteCrashLog);
#endif
}

void CrashLogStart(const std::string& AHead) {
  gCrashLogReady = false;
  gCrashLog = AHead;
}

void CrashLogAdd(const std::string& ALine) {
  gCrashLogReady = false;
  gCrashLog += ALine;
  gCrashLogReady = true;
  // Written at once: the file holds every line when the process dies.
  if (gLogFile >= 0) (void)!::write(gLogFile, ALine.data(), ALine.size());
}

void CrashLogFragment(const std::string& AText) {
  if (gLogFile < 0) return;
  const std::string line = "  > " + AText + "\n";
  (void)!::write(gLogFile, line.data(), line.size());
}

void CrashLogToFile(const std::string& APath) {
  if (gLogFile >= 0) ::close(gLogFile);
  gLogFile = APath.empty() ? -1 : ::open(APath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

void CrashLogEnd() { gCrashLogReady = false; }

void WatchStep(int32_t AStep, int64_t AStartMs) {
  gStepNo = AStep;
  gStepStartedMs = AStartMs;
}

void WatchNoStep() { gStepStartedMs = -1; }

TWatchdog::TWatchdog(double ALimit, std::string AFolder)
    : FLimitMs(static_cast<int64_t>(ALimit * 1000)), FFolder(std::move(AFolder)) {
  if (FLimitMs > 0) FThread = std::thread([this] { Watch(); });
}

TWatchdog::~TWatchdog() {
  FStop = true;
  if (FThread.joinable()) FThread.join();
}

int64_t TWatchdog::FolderBytes() const {
  int64_t n = 0;
  for (const auto& [path, size] : Listing(FFolder, true)) n += static_cast<int64_t>(size);
  return n;
}

void TWatchdog::Watch() {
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

}  // namespace walk
