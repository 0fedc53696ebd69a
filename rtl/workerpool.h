// The threads kept between runs of split work: a run hands numbered tasks
// to the calling thread and to helpers of one process-wide pool, and any
// failure on any of them comes back to the caller as an exception.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Runs ATask(i, worker) for every i in [0, ACount) on AThreads threads (the
// calling thread is worker 0; the workers are numbered below AThreads) and
// returns when all are done. Each task must write only its own results.
// The first failure by task number is raised again on the calling thread
// once the others have ended; no task is started after a failure. The
// other threads come from a pool kept between runs (started on first use,
// joined at process exit); a thread that cannot be started leaves its share
// to the others, and the next run tries again. A call from inside a task,
// or while another thread's run holds the pool, runs every task on its
// calling thread.
void pvxRunTasks(int32_t ACount, int AThreads, const std::function<void(int32_t ATask, int AWorker)>& ATask);

// True while the calling thread runs a task of a run (on a helper, or on
// the run's caller as worker 0).
bool pvxInPoolRun();

// The threads of a full run (the caller's included) the pool keeps between
// runs: a changed count re-sizes it at the next run, which still gets at
// least the threads it asks for. 0 keeps none beyond what runs ask for.
// Process-wide; set while no run is in progress. The default is the
// cores the process may use.
void pvxSetPoolThreads(int AThreads);

// Ends the threads the pool keeps (waiting for a run in progress); the
// next run starts them again. For a process about to fork: its child
// then starts threads of its own from a process that had none waiting.
void pvxStopPoolThreads();

// The most threads one run uses.
constexpr int pvxMaxPoolThreads = 64;

// The cores this process may use: the processors of its affinity mask,
// fewer where the processor quota of its control group allows less (the
// quota over its period, rounded up: cgroup v2 cpu.max, v1
// cpu.cfs_quota_us and cpu.cfs_period_us, the smallest on the way up
// from the process's group); at least 1. The quota is read once.
int pvxUsableCores();

// The threads a worker setting gives: none for a negative setting, the
// cores the process may use for 0, else the setting. Each setting says
// whether they run beside its caller or count it too.
int pvxThreadsOfSetting(int ASetting);

// The cores a processor quota allows, where AProcSelf stands for
// /proc/self and ARoot is put before the folders /proc/self/mountinfo
// names (both for tests); 0 when no quota applies.
int pvxQuotaCores(const std::string& AProcSelf, const std::string& ARoot);
