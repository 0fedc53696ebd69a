// The threads of a recalculation's record passes: fixed blocks of records
// (or independent rows of cells) handed out to a group of workers, each
// result written where no other worker writes, so the outcome does not
// depend on how many threads ran or in which order they took the work.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "rtl/workerpool.h"

// Records per block of a record pass. Fixed, so the blocks (and anything
// combined block by block) are the same whatever the number of threads.
constexpr int32_t pvxComputeBlock = 65536;
// Below this many blocks a pass runs on the calling thread alone: the
// threads would cost more than they spare.
constexpr int32_t pvxComputeMinBlocks = 2;
// How far apart, in 32-bit entries, the spare places lie that blocks
// running side by side write their rejected records to: a cache line, so
// no two workers write into one line record after record.
constexpr int32_t pvxSpareSpacing = 16;

// Threads of the record passes of a recalculation, and of a cube save's
// deflating (the calling thread among them): 0 (the default) takes the
// cores the process may use (pvxUsableCores), a negative count keeps
// every pass on the calling thread. Process-wide; for tuning and tests, set while no recalculation
// runs.
void pvxSetComputeWorkers(int ACount);
int pvxComputeWorkers();

// The threads a pass over ARecords records runs on: 0 when it runs on the
// calling thread alone (a negative setting, or too few blocks). The first
// form reads the setting; the second takes one read before (a
// recalculation reads it once and hands it to its steps).
int pvxComputeThreadsFor(int64_t ARecords);
int pvxComputeThreadsFor(int64_t ARecords, int ASetting);

// pvxRunTasks (rtl/workerpool.h) runs a pass's tasks on the kept threads,
// which pvxSetComputeWorkers sizes.

// True while the calling thread runs a task of a pass (on a worker, or on
// the pass's caller as worker 0): what must not happen there is checked
// against it.
bool pvxInComputePass();

// Runs ABlock(from, to) over the fixed blocks of [0, ACount) on AThreads
// threads, or as one call on the calling thread when AThreads is 0.
void pvxForBlocks(int32_t ACount, int AThreads, const std::function<void(int32_t AFrom, int32_t ATo)>& ABlock);

// Per block, counts of its records by key (ABlocks rows of AKeys) become
// where the block writes its first record of each key: keys in order, the
// blocks in order within a key, as one pass in order places them.
// AStart (AKeys + 1 entries) gets where each key's records start.
void pvxBlockPlaces(int32_t* ACounts, int32_t ABlocks, int32_t AKeys, int32_t* AStart);

// Splits the items [0, ACount) into runs of about one block of records,
// item i holding AWeight(i) records: the runs' bounds, 0 first and ACount
// last (a heavy item makes a run alone).
std::vector<int32_t> pvxRunsByWeight(int32_t ACount, const std::function<int64_t(int32_t)>& AWeight);

// An allocator whose elements start unwritten: for per-record arrays that
// a pass's workers fill whole, so the calling thread does not first zero
// (and fault in) every page on its own.
template <class T>
struct TpvxUnsetAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = TpvxUnsetAllocator<U>;
  };
  TpvxUnsetAllocator() = default;
  template <class U>
  TpvxUnsetAllocator(const TpvxUnsetAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* APlace) noexcept {
    ::new (static_cast<void*>(APlace)) U;
  }
  template <class U, class... A>
  void construct(U* APlace, A&&... AArgs) {
    ::new (static_cast<void*>(APlace)) U(std::forward<A>(AArgs)...);
  }
};
// Per-record numbers written whole by a pass (see TpvxUnsetAllocator).
using TpvxRecordNumbers = std::vector<int32_t, TpvxUnsetAllocator<int32_t>>;
