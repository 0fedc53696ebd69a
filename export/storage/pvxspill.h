// Bytes appended in order and read back by position, for writers whose
// output may be far larger than they should hold: kept in memory up to a
// limit, then in an anonymous temporary file (made exclusively, readable
// only by its owner, in the temporary folder, without a name or unlinked
// at once, so it goes with the store or the process whatever happens). A
// store that stays below its limit never needs the temporary folder. The
// one such store of the writers: the workbook writer's record stream and
// row blocks, the OpenDocument table and the row headers all keep their
// bytes in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TpvxSpillStore {
public:
  // APrefix names the temporary file while it is being made; past
  // AMemoryLimit bytes the store moves to it and keeps that many in a
  // write-behind buffer.
  explicit TpvxSpillStore(const char* APrefix = "pvspill", size_t AMemoryLimit = size_t(1) << 20);
  ~TpvxSpillStore();
  TpvxSpillStore(const TpvxSpillStore&) = delete;
  TpvxSpillStore& operator=(const TpvxSpillStore&) = delete;

  uint64_t Size() const { return FFlushed + FBuf.size(); }
  bool InFile() const { return FFd >= 0; }
  void Append(const void* AData, size_t ACount);
  void Append(const std::string& S) { Append(S.data(), S.size()); }
  // Raises EReadError for bytes past the end.
  void ReadAt(uint64_t AOffset, void* ABuffer, size_t ACount) const;
  // Overwrites bytes already appended.
  void WriteAt(uint64_t AOffset, const void* AData, size_t ACount);
  // Empties the store (its file, if any, is kept for reuse).
  void Clear();
  // Gives back the room kept for appending: a store in its file writes
  // its buffer out and frees it, one in memory keeps just its bytes. For a
  // store that is complete, or will not grow for a while.
  void Shrink();
  // The bytes held in memory, buffer room included.
  size_t MemoryUsed() const { return FBuf.capacity(); }

  // Reads the store from a position on, up to AEnd (the end of the store
  // by default), in buffered pieces.
  class TReader {
  public:
    TReader(const TpvxSpillStore& AStore, uint64_t AFrom = 0, size_t ABuffer = 64 * 1024, uint64_t AEnd = UINT64_MAX);
    uint64_t Position() const { return FPos - (FEnd - FAt); }
    bool AtEnd() const { return FAt == FEnd && FPos >= Limit(); }
    // Raises EReadError when fewer bytes are left.
    void Read(void* ABuffer, size_t ACount);
    // Up to AMax bytes in place (valid until the next call); 0 at the end.
    size_t Next(const uint8_t*& AData, size_t AMax);

  private:
    void Fill();
    uint64_t Limit() const { return FLimit < FStore.Size() ? FLimit : FStore.Size(); }
    const TpvxSpillStore& FStore;
    std::vector<uint8_t> FBuf;
    uint64_t FPos;
    uint64_t FLimit;
    size_t FAt = 0, FEnd = 0;
  };

private:
  void FlushBuffer();
  const char* FPrefix;
  size_t FLimit;
  int FFd = -1;
  uint64_t FFlushed = 0;  // bytes in the file
  std::vector<uint8_t> FBuf;
};
