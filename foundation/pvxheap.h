// Hands out many small blocks from large chunks and releases them all at
// once when destroyed; blocks are never returned one by one.
#pragma once

#include <cstdint>

#include "rtl/classes.h"

struct THeapChunk {
  void* Allocation = nullptr;
  THeapChunk* Next = nullptr;
};
using PHeapChunk = THeapChunk*;

class TpvxHeap : public TObject {
public:
  // BaseSize is the block size of the size-less operations (0: none). The
  // chunk size holds a whole number of base-size blocks.
  explicit TpvxHeap(uint32_t BaseSize = 0);
  ~TpvxHeap() override;

  // The next Size bytes; blocks follow each other without padding, so
  // callers request sizes that keep their blocks aligned.
  void GetMem(void*& P, uint32_t Size);
  void GetMem(void*& P) { GetMem(P, FBaseSize); }
  // As GetMem, filled with zero bytes.
  void* AllocMem(uint32_t Size);
  void* AllocMem() { return AllocMem(FBaseSize); }

  uint32_t ChunkSize() const { return FChunkSize; }
  uint32_t BaseSize() const { return FBaseSize; }
  uint32_t AvailSize() const { return FAvailSize; }
  PHeapChunk FirstChunk() const { return FFirstChunk; }

  // The chunk size Create(BaseSize) chooses.
  static uint32_t ChunkSizeFor(uint32_t BaseSize);

protected:
  PHeapChunk AddChunk(uint32_t RequestedSize);

private:
  uint32_t FChunkSize = 0;
  uint32_t FBaseSize = 0;
  PHeapChunk FFirstChunk = nullptr;
  PHeapChunk FCurrentChunk = nullptr;
  uint8_t* FCurrent = nullptr;
  uint32_t FAvailSize = 0;
};
