// Large zero-filled blocks mapped on 2 MB boundaries and asked for huge
// pages. Filling one takes a page fault per 2 MB instead of one per 4 KB
// page; on a virtual machine, where each fault on a fresh small page goes
// out to the host, that is most of the time of filling a large table.
#pragma once

#include <cstddef>

inline constexpr size_t HugeBlockUnit = size_t(2) << 20;

// ABytes rounded up to whole units.
inline size_t HugeBlockSize(size_t ABytes) { return (ABytes + HugeBlockUnit - 1) & ~(HugeBlockUnit - 1); }

// A block of HugeBlockSize(ABytes) bytes, all zero; nullptr when the system
// refuses the mapping. Pages are only taken as they are first written, so a
// block may reserve room to grow into.
void* MapHugeBlock(size_t ABytes);
// Releases a block of ABytes (as asked for when it was mapped or trimmed).
void UnmapHugeBlock(void* P, size_t ABytes);
// Gives back the units of a block of AOld bytes that lie wholly past its
// first ANew bytes; the block's size from then on.
size_t TrimHugeBlock(void* P, size_t AOld, size_t ANew);
