/*
 * Keeps appended bytes as one sequence in two parts: the first FFlushed bytes lie in the file, the
 * rest in FBuf. Appending fills the buffer and writes it out when the limit would be passed,
 * opening the file on first need. Reads and overwrites split at FFlushed and so may touch both
 * parts. A reader fetches pieces through ReadAt into a buffer of its own.
 */
#include "export/storage/pvxspill.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "export/storage/pvxstorage.h"
#include "rtl/exceptions.h"

namespace {

// Writes or reads all ACount bytes at AOffset of a file descriptor; a
// failed write raises EWriteError with the system's reason (a full disk),
// a short or failed read EReadError.
void PWriteAll(int AFd, const void* ABuffer, size_t ACount, uint64_t AOffset) {
  auto* p = static_cast<const uint8_t*>(ABuffer);
  while (ACount > 0) {
    const ssize_t n = ::pwrite(AFd, p, ACount, static_cast<off_t>(AOffset));
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno, so it is reported as a full disk; retrying it could loop
    // forever.
    if (n <= 0) {
      const int err = n < 0 ? errno : ENOSPC;
      throw EWriteError(std::string("Cannot write a temporary file. ") + std::strerror(err));
    }
    p += n;
    ACount -= static_cast<size_t>(n);
    AOffset += static_cast<uint64_t>(n);
  }
}

void PReadAll(int AFd, void* ABuffer, size_t ACount, uint64_t AOffset) {
  auto* p = static_cast<uint8_t*>(ABuffer);
  while (ACount > 0) {
    const ssize_t n = ::pread(AFd, p, ACount, static_cast<off_t>(AOffset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EReadError("Cannot read a temporary file back");
    p += n;
    ACount -= static_cast<size_t>(n);
    AOffset += static_cast<uint64_t>(n);
  }
}

}  // namespace

TpvxSpillStore::TpvxSpillStore(const char* APrefix, size_t AMemoryLimit)
    : FPrefix(APrefix), FLimit(std::max<size_t>(AMemoryLimit, 4096)) {}

TpvxSpillStore::~TpvxSpillStore() {
  if (FFd >= 0) ::close(FFd);
}

void TpvxSpillStore::FlushBuffer() {
  if (FBuf.empty()) return;
  if (FFd < 0) FFd = OpenAnonymousTempFile(FPrefix);
  // FFlushed and FBuf change only after the write has succeeded, so a failure leaves the size and
  // the buffered bytes as they were.
  PWriteAll(FFd, FBuf.data(), FBuf.size(), FFlushed);
  FFlushed += FBuf.size();
  FBuf.clear();
}

void TpvxSpillStore::Append(const void* AData, size_t ACount) {
  auto* p = static_cast<const uint8_t*>(AData);
  // With a limit of 4096 and 4000 bytes held, appending 200 flushes the 4000 and buffers the 200.
  // A piece as large as the limit skips the buffer, but only after the flush, which keeps the
  // bytes in order.
  if (FBuf.size() + ACount > FLimit) {
    FlushBuffer();
    if (ACount >= FLimit) {
      if (FFd < 0) FFd = OpenAnonymousTempFile(FPrefix);
      PWriteAll(FFd, p, ACount, FFlushed);
      FFlushed += ACount;
      return;
    }
  }
  FBuf.insert(FBuf.end(), p, p + ACount);
}

void TpvxSpillStore::ReadAt(uint64_t AOffset, void* ABuffer, size_t ACount) const {
  if (AOffset + ACount > Size()) throw EReadError("Read past the end of a temporary store");
  auto* p = static_cast<uint8_t*>(ABuffer);
  // With 4000 bytes flushed, reading 100 at offset 3950 takes 50 from the file and 50 from the
  // start of the buffer.
  if (AOffset < FFlushed) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(ACount, FFlushed - AOffset));
    PReadAll(FFd, p, n, AOffset);
    p += n;
    AOffset += n;
    ACount -= n;
  }
  if (ACount > 0) std::memcpy(p, FBuf.data() + (AOffset - FFlushed), ACount);
}

void TpvxSpillStore::WriteAt(uint64_t AOffset, const void* AData, size_t ACount) {
  if (AOffset + ACount > Size()) throw EWriteError("Write past the end of a temporary store");
  auto* p = static_cast<const uint8_t*>(AData);
  if (AOffset < FFlushed) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(ACount, FFlushed - AOffset));
    PWriteAll(FFd, p, n, AOffset);
    p += n;
    AOffset += n;
    ACount -= n;
  }
  if (ACount > 0) std::memcpy(FBuf.data() + (AOffset - FFlushed), p, ACount);
}

void TpvxSpillStore::Clear() {
  FBuf.clear();
  FFlushed = 0;
  // If the file cannot be cut to nothing it is closed, and the next flush opens another.
  if (FFd >= 0 && ::ftruncate(FFd, 0) != 0) {
    ::close(FFd);
    FFd = -1;
  }
}

void TpvxSpillStore::Shrink() {
  if (FFd >= 0) {
    FlushBuffer();
    // Swapping with an empty vector gives the memory back, while clear() would keep the capacity.
    std::vector<uint8_t>().swap(FBuf);
  } else {
    FBuf.shrink_to_fit();
  }
}

// ---------------------------------------------------------------- reader

TpvxSpillStore::TReader::TReader(const TpvxSpillStore& AStore, uint64_t AFrom, size_t ABuffer, uint64_t AEnd)
    : FStore(AStore),
      FBuf(std::max<size_t>(std::min<uint64_t>(ABuffer, AEnd > AFrom ? AEnd - AFrom : 0), 16)),
      FPos(AFrom),
      FLimit(AEnd) {}

void TpvxSpillStore::TReader::Fill() {
  // The limit is worked out anew for each fill, so bytes appended to the store meanwhile can still
  // be reached.
  const uint64_t left = Limit() > FPos ? Limit() - FPos : 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(left, FBuf.size()));
  if (n > 0) FStore.ReadAt(FPos, FBuf.data(), n);
  FPos += n;
  FAt = 0;
  FEnd = n;
}

// Returns less than AMax when the buffer runs out first, so a caller that needs an exact count
// must loop as Read does.
size_t TpvxSpillStore::TReader::Next(const uint8_t*& AData, size_t AMax) {
  if (FAt == FEnd) Fill();
  const size_t n = std::min(AMax, FEnd - FAt);
  AData = FBuf.data() + FAt;
  FAt += n;
  return n;
}

void TpvxSpillStore::TReader::Read(void* ABuffer, size_t ACount) {
  auto* p = static_cast<uint8_t*>(ABuffer);
  while (ACount > 0) {
    const uint8_t* d;
    const size_t n = Next(d, ACount);
    if (n == 0) throw EReadError("Read past the end of a temporary store");
    std::memcpy(p, d, n);
    p += n;
    ACount -= n;
  }
}
