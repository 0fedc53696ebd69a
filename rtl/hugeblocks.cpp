/*
 * Maps zeroed anonymous memory in whole 2 MB units; no block is recorded here, so the caller keeps
 * the size and passes it on to trim and release.
 */
#include "rtl/hugeblocks.h"

#include <sys/mman.h>

#include <cstdint>

void* MapHugeBlock(size_t ABytes) {
  const size_t bytes = HugeBlockSize(ABytes == 0 ? 1 : ABytes);
  // One unit more than needed, so that an aligned block lies inside; the
  // ends outside it are given back.
  void* m = mmap(nullptr, bytes + HugeBlockUnit, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  const uintptr_t from = reinterpret_cast<uintptr_t>(m);
  // Rounds up to a boundary: from 0x300000 gives at 0x400000, so 1 MB is given back in front and 1
  // MB behind.
  const uintptr_t at = (from + HugeBlockUnit - 1) & ~(HugeBlockUnit - 1);
  if (at > from) munmap(m, at - from);
  const uintptr_t end = from + bytes + HugeBlockUnit;
  if (end > at + bytes) munmap(reinterpret_cast<void*>(at + bytes), end - (at + bytes));
  // A hint whose result is not read: if refused, the block still works.
  madvise(reinterpret_cast<void*>(at), bytes, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(at);
}

void UnmapHugeBlock(void* P, size_t ABytes) {
  if (P) munmap(P, HugeBlockSize(ABytes));
}

size_t TrimHugeBlock(void* P, size_t AOld, size_t ANew) {
  const size_t oldSize = HugeBlockSize(AOld), newSize = HugeBlockSize(ANew == 0 ? 1 : ANew);
  if (P && newSize < oldSize) munmap(static_cast<char*>(P) + newSize, oldSize - newSize);
  return newSize < oldSize ? newSize : oldSize;
}
