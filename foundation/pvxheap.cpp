/*
 * Serves blocks by moving one pointer through the current chunk, and starts another chunk when a
 * request does not fit in what is left. The chunks form a chain from the first one, which the
 * destructor walks to free them, so a block stays valid as long as the heap does. No destructor
 * runs for objects that callers place in the blocks.
 */
#include "foundation/pvxheap.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "rtl/exceptions.h"

uint32_t TpvxHeap::ChunkSizeFor(uint32_t BaseSize) {
  uint64_t size;
  // A multiple of the base size leaves no unused tail when just base-size blocks are taken: 24
  // gives 42 * 24 * 1024 = 1032192 bytes.
  if (BaseSize == 0)
    size = 1048576;
  else if (BaseSize >= 1024)
    size = static_cast<uint64_t>(BaseSize) * 1024;
  else
    size = static_cast<uint64_t>(1024 / BaseSize) * BaseSize * 1024;
  // A base size of 4 MiB or more would need a chunk beyond 32 bits.
  if (size > UINT32_MAX) throw EArgumentOutOfRangeException("Heap block size too large: " + std::to_string(BaseSize));
  return static_cast<uint32_t>(size);
}

TpvxHeap::TpvxHeap(uint32_t BaseSize) : FChunkSize(ChunkSizeFor(BaseSize)), FBaseSize(BaseSize) {
  FFirstChunk = AddChunk(FChunkSize);
  FCurrentChunk = FFirstChunk;
  FCurrent = static_cast<uint8_t*>(FFirstChunk->Allocation);
  FAvailSize = FChunkSize;
}

TpvxHeap::~TpvxHeap() {
  PHeapChunk c = FFirstChunk;
  while (c != nullptr) {
    PHeapChunk next = c->Next;
    std::free(c->Allocation);
    delete c;
    c = next;
  }
}

PHeapChunk TpvxHeap::AddChunk(uint32_t RequestedSize) {
  // An oversized request raises the chunk size for good, so later chunks are that large too.
  if (RequestedSize > FChunkSize) FChunkSize = RequestedSize;
  auto* chunk = new THeapChunk();
  chunk->Allocation = std::malloc(FChunkSize == 0 ? 1 : FChunkSize);
  if (chunk->Allocation == nullptr) {
    delete chunk;
    throw EOutOfMemory("Out of memory");
  }
  return chunk;
}

void TpvxHeap::GetMem(void*& P, uint32_t Size) {
  // What is left of the old chunk is given up; later requests do not return to it.
  if (Size > FAvailSize) {
    PHeapChunk chunk = AddChunk(Size);
    chunk->Next = FCurrentChunk->Next;
    FCurrentChunk->Next = chunk;
    FCurrentChunk = chunk;
    FCurrent = static_cast<uint8_t*>(chunk->Allocation);
    FAvailSize = FChunkSize;
  }
  P = FCurrent;
  FCurrent += Size;
  FAvailSize -= Size;
}

void* TpvxHeap::AllocMem(uint32_t Size) {
  void* p;
  GetMem(p, Size);
  if (Size != 0) std::memset(p, 0, Size);
  return p;
}
