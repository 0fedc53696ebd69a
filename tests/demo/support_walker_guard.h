// A walk's guards: at a crash (a fatal signal, or a sanitizer's report) the
// steps run so far are printed after the report, and a watchdog ends the
// program when a step hangs, printing them too.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace walk {

// The handlers of fatal signals and the sanitizers' death callback, once
// per process.
void InstallCrashLog();
// The log a crash prints: started with AHead, a line added per step, and
// no longer printed once the walk ends.
void CrashLogStart(const std::string& AHead);
void CrashLogAdd(const std::string& ALine);
void CrashLogEnd();
// Every line added from now on also goes to the file APath, appended
// (none for ""), and each part of a step as the step goes (CrashLogFragment,
// "  > " and the part), so that the file holds what a step that ends the
// process did.
void CrashLogFragment(const std::string& AText);
void CrashLogToFile(const std::string& APath);

// The processor time the process has used, in milliseconds.
int64_t ProcessorMs();

// The step the watchdog times: started at AStartMs (NowMs()), or none.
void WatchStep(int32_t AStep, int64_t AStartMs);
void WatchNoStep();

// The watchdog: a step that runs past the limit is a hang; its walk is
// printed and the program ends, so a walk keeps its time. A step that
// handles gigabytes is working, not hung, and earns time by its work: a
// second more for each kWritingFloor bytes the walk's folder grew by
// during the step (an export of a huge pivot), and half a second for each
// second of processor time the process used in it (an export built in
// memory before it is written, or the walker's read-back of it). A step
// that waits on something that never comes earns nothing, and one that
// spins is still a hang at twice the limit.
class TWatchdog {
public:
  TWatchdog(double ALimit, std::string AFolder);
  ~TWatchdog();
  TWatchdog(const TWatchdog&) = delete;
  TWatchdog& operator=(const TWatchdog&) = delete;

private:
  // Slow enough for the sanitizer build's export and read-back together.
  static constexpr int64_t kWritingFloor = int64_t{10} << 20;

  int64_t FolderBytes() const;
  void Watch();

  int64_t FLimitMs;
  std::string FFolder;
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

}  // namespace walk
