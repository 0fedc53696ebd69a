#include "cube/pvxcubefile.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include "cube/pvxcomputeworkers.h"
#include "cube/pvxloaders.h"
#include "foundation/pvxstreams.h"
#include "foundation/pvxxml.h"

using enum TCompressionLevel;

void pvxWriteCubeFrame(TStream* ACubeStream, TCompressionLevel ALevel,
                       const std::function<void(TStream*)>& AWritePayload) {
  ACubeStream->WriteBuffer(cpvCubeFileSignature, 4);
  if (ALevel == clNone) {
    AWritePayload(ACubeStream);
    return;
  }
  // The payload is deflated in blocks into one zlib stream while it is
  // being written, on as many threads in all as the record passes get:
  // the strongest level alone would take most of a minute for a million
  // records.
  TParallelCompressionStream z(ALevel, ACubeStream, std::max(1, pvxThreadsOfSetting(pvxComputeWorkers())));
  AWritePayload(&z);
  z.Flush();
}

void pvxWriteCubeStreamHeader(TStream* APayload, int32_t AMajor, int32_t AMinor) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%.2d.%.2d", cpvCubeStreamSignature, static_cast<int>(AMajor),
                static_cast<int>(AMinor));
  APayload->WriteBuffer(buf, static_cast<int64_t>(std::strlen(buf)));
}

bool pvxReadCubeFileSignature(TStream* ACubeStream) {
  char sig[4];
  if (ACubeStream->Read(sig, 4) != 4) return false;
  return std::memcmp(sig, cpvCubeFileSignature, 4) == 0 || std::memcmp(sig, cpvCubeFileSignatureOld, 4) == 0;
}

namespace {

bool IsPayloadSignature(const char* A) {
  return std::memcmp(A, cpvCubeStreamSignature, 7) == 0 || std::memcmp(A, cpvCubeStreamSignatureOld, 7) == 0;
}

[[noreturn]] void PayloadTooLarge(int64_t ALimit) {
  pvxCubeFileError("payload larger than the limit of " + std::to_string(ALimit) + " bytes");
}

struct TFreeBlock {
  void operator()(uint8_t* P) const { std::free(P); }
};
using TBlock = std::unique_ptr<uint8_t, TFreeBlock>;

// The most one block of the payload takes: growing the payload never
// copies what it holds, so its memory stays within one step of its size.
constexpr int64_t kBlockStep = int64_t{16} << 20;

// The payload's bytes in blocks, read as one stream: the blocks a
// parallel inflate made, or those a TBlockSink filled.
class TPiecesStream : public TStream {
public:
  explicit TPiecesStream(std::vector<std::vector<uint8_t>> APieces) : FVectors(std::move(APieces)) {
    for (const auto& p : FVectors) Add(p.data(), static_cast<int64_t>(p.size()));
    FStarts.push_back(FSize);
  }
  TPiecesStream(std::vector<TBlock> ABlocks, const std::vector<int64_t>& ASizes) : FBlocks(std::move(ABlocks)) {
    for (size_t i = 0; i < FBlocks.size(); ++i) Add(FBlocks[i].get(), ASizes[i]);
    FStarts.push_back(FSize);
  }
  int64_t Read(void* Buffer, int64_t Count) override {
    if (Count <= 0 || FPosition < 0 || FPosition >= FSize) return 0;
    // Reads go front to back: the piece of the last read usually holds the
    // position.
    if (FPiece >= FData.size() || FPosition < FStarts[FPiece] || FPosition >= FStarts[FPiece + 1])
      FPiece = static_cast<size_t>(std::upper_bound(FStarts.begin(), FStarts.end(), FPosition) - FStarts.begin()) - 1;
    auto* out = static_cast<uint8_t*>(Buffer);
    int64_t done = 0;
    while (done < Count && FPiece < FData.size()) {
      const int64_t n = std::min(Count - done, FStarts[FPiece + 1] - FPosition);
      if (n > 0) std::memcpy(out + done, FData[FPiece] + (FPosition - FStarts[FPiece]), static_cast<size_t>(n));
      done += n;
      FPosition += n;
      if (FPosition < FStarts[FPiece + 1]) break;
      ++FPiece;
    }
    return done;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    switch (Origin) {
      case soBeginning: FPosition = Offset; break;
      case soCurrent: FPosition += Offset; break;
      case soEnd: FPosition = FSize + Offset; break;
    }
    return FPosition;
  }
  int64_t GetSize() override { return FSize; }

private:
  void Add(const uint8_t* AData, int64_t ASize) {
    if (ASize <= 0) return;
    FData.push_back(AData);
    FStarts.push_back(FSize);
    FSize += ASize;
  }

  std::vector<std::vector<uint8_t>> FVectors;
  std::vector<TBlock> FBlocks;
  std::vector<const uint8_t*> FData;
  std::vector<int64_t> FStarts;  // where each piece starts, and the end
  int64_t FSize = 0;
  int64_t FPosition = 0;
  size_t FPiece = 0;
};

// Collects the payload in blocks, filled without zeroing. All blocks
// together never take more than one byte over the limit: a payload that
// needs more is refused before it takes the memory.
class TBlockSink {
public:
  explicit TBlockSink(int64_t ALimit) : FLimit(ALimit), FBudget(ALimit < INT64_MAX ? ALimit + 1 : INT64_MAX) {}
  // Room to write into, ARoom bytes of it; the first block is sized by
  // AHint. Raises when the limit is spent.
  uint8_t* Room(int64_t AHint, int64_t& ARoom) {
    if (FBlocks.empty() || FSizes.back() == FCap) {
      const int64_t want = std::clamp<int64_t>(FBlocks.empty() ? AHint : FTaken, 1 << 16, kBlockStep);
      const int64_t n = std::min(want, FBudget - FTaken);
      if (n <= 0) PayloadTooLarge(FLimit);
      auto* p = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(n)));
      if (!p) throw EOutOfMemory("Out of memory while reading a cube file");
      // Large blocks are filled once, front to back: huge pages spare
      // most of the page faults.
      if (n >= (8 << 20)) {
        const uintptr_t page = 4096;
        const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
        const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(n)) & ~(page - 1);
        if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
      }
      FBlocks.emplace_back(p);
      FSizes.push_back(0);
      FCap = n;
      FTaken += n;
    }
    ARoom = FCap - FSizes.back();
    return FBlocks.back().get() + FSizes.back();
  }
  void Commit(int64_t ACount) {
    FSizes.back() += ACount;
    FLength += ACount;
    if (FLength > FLimit) PayloadTooLarge(FLimit);
  }
  int64_t Length() const { return FLength; }
  std::unique_ptr<TStream> Finish() {
    if (FBlocks.size() == 1 && FSizes[0] > 0) {
      // One block is read in place.
      return std::make_unique<TOwnedBlockStream>(std::move(FBlocks[0]), FSizes[0]);
    }
    return std::make_unique<TPiecesStream>(std::move(FBlocks), FSizes);
  }

private:
  // A payload of one block: a memory stream over it.
  class TOwnedBlockStream : public TCustomMemoryStream {
  public:
    TOwnedBlockStream(TBlock ABlock, int64_t ASize) : FBlock(std::move(ABlock)) { SetPointer(FBlock.get(), ASize); }
    int64_t Write(const void*, int64_t) override { return 0; }

  private:
    TBlock FBlock;
  };

  int64_t FLimit;
  int64_t FBudget;
  std::vector<TBlock> FBlocks;
  std::vector<int64_t> FSizes;
  int64_t FCap = 0;
  int64_t FTaken = 0;
  int64_t FLength = 0;
};

// The threads that inflate a payload written in blocks: the reading thread
// and as many more as the load's setting gives.
int InflateThreads() { return 1 + pvxThreadsOfSetting(pvxLoadWorkers()); }

int64_t KnownRest(TStream* S) {
  try {
    return std::max<int64_t>(S->Size() - S->Position(), 0);
  } catch (const Exception&) {
    return -1;
  }
}

int64_t DefaultPayloadLimit() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return int64_t{1} << 32;
  return static_cast<int64_t>(pages) * pageSize / 4;
}

std::atomic<int64_t> gPayloadLimit{0};

int32_t Digits(const char* P, int N) {
  int32_t v = 0;
  for (int i = 0; i < N; ++i) {
    if (P[i] < '0' || P[i] > '9') pvxCubeFileError("version");
    v = v * 10 + (P[i] - '0');
  }
  return v;
}

}  // namespace

int64_t pvxCubePayloadLimit() {
  const int64_t l = gPayloadLimit.load(std::memory_order_relaxed);
  return l > 0 ? l : DefaultPayloadLimit();
}

void pvxSetCubePayloadLimit(int64_t ABytes) { gPayloadLimit.store(ABytes > 0 ? ABytes : 0, std::memory_order_relaxed); }

std::unique_ptr<TStream> pvxOpenCubePayload(TStream* ACubeStream) {
  const int64_t limit = pvxCubePayloadLimit();
  char look[7];
  const int64_t start = ACubeStream->Position();
  const int64_t got = ACubeStream->Read(look, 7);
  if (got <= 0) return std::make_unique<TMemoryStream>();
  ACubeStream->SetPosition(start);
  const int64_t rest = KnownRest(ACubeStream);
  auto* memory = dynamic_cast<TCustomMemoryStream*>(ACubeStream);
  if (got == 7 && IsPayloadSignature(look)) {
    if (memory) {
      ACubeStream->SetPosition(start + rest);
      return std::make_unique<TReadOnlyMemoryStream>(memory->Memory() + start, rest);
    }
    if (rest > limit) PayloadTooLarge(limit);
    // Read in blocks: a source that gives more than its size said (a
    // device, a pipe) is refused at the limit.
    TBlockSink sink(limit);
    for (;;) {
      int64_t room = 0;
      uint8_t* to = sink.Room(rest + 1, room);
      const int64_t n = ACubeStream->Read(to, room);
      if (n <= 0) break;
      sink.Commit(n);
    }
    return sink.Finish();
  }
  // The compressed bytes in one piece: in place for a memory stream,
  // otherwise read whole, as many as the source's size says. Deflate adds
  // only a few bytes per 64 KB stored: compressed data much longer than
  // the limit cannot inflate to less.
  const int64_t most = limit < INT64_MAX / 2 ? limit + limit / 1024 + 65536 : INT64_MAX;
  const uint8_t* in = nullptr;
  int64_t inLen = 0;
  std::vector<uint8_t> owned;
  // A source that gives more than its size said (a device, a pipe) is
  // inflated as it is read, in steps.
  bool streaming = false;
  if (memory) {
    in = memory->Memory() + start;
    inLen = rest;
  } else {
    if (rest > most) PayloadTooLarge(limit);
    owned.resize(static_cast<size_t>(std::max<int64_t>(rest, 0)) + 1);
    int64_t filled = 0;
    while (filled < static_cast<int64_t>(owned.size())) {
      const int64_t n = ACubeStream->Read(owned.data() + filled, static_cast<int64_t>(owned.size()) - filled);
      if (n <= 0) break;
      filled += n;
    }
    streaming = filled == static_cast<int64_t>(owned.size());
    owned.resize(static_cast<size_t>(filled));
    in = owned.data();
    inLen = filled;
  }
  // A stream written in blocks inflates on all cores; any other (or a
  // damaged one) in one go below.
  if (!streaming) {
    std::vector<std::vector<uint8_t>> pieces;
    int64_t used = 0;
    bool over = false;
    if (InflateZlibParallel(in, inLen, limit, pieces, used, &over, InflateThreads())) {
      if (!owned.empty() || memory) ACubeStream->SetPosition(start + used);
      return std::make_unique<TPiecesStream>(std::move(pieces));
    }
    if (over) PayloadTooLarge(limit);
  }
  z_stream z{};
  if (inflateInit(&z) != Z_OK) pvxCubeFileError("compressed data (no inflater)");
  struct TEnd {
    z_stream& Z;
    ~TEnd() { inflateEnd(&Z); }
  } end{z};
  // Cube data inflates to a few times its size: that sizes the first
  // block; the others come in bounded steps, never past the limit.
  TBlockSink sink(limit);
  int64_t handed = 0;    // bytes of `in` given to the inflater
  int64_t read = inLen;  // bytes taken from the source
  std::vector<uint8_t> step;
  bool drained = !streaming;
  for (;;) {
    if (z.avail_in == 0) {
      if (handed < inLen) {
        const int64_t n = std::min<int64_t>(inLen - handed, 1 << 30);
        z.next_in = const_cast<Bytef*>(in + handed);
        z.avail_in = static_cast<uInt>(n);
        handed += n;
      } else if (!drained) {
        step.resize(65536);
        const int64_t n = ACubeStream->Read(step.data(), static_cast<int64_t>(step.size()));
        read += std::max<int64_t>(n, 0);
        // Empty stored blocks inflate to nothing: the input is held to
        // the limit as well.
        if (read > most) PayloadTooLarge(limit);
        if (n > 0) {
          z.next_in = step.data();
          z.avail_in = static_cast<uInt>(n);
        } else {
          drained = true;
        }
      }
    }
    int64_t room = 0;
    uint8_t* to = sink.Room(inLen * 4, room);
    z.next_out = to;
    z.avail_out = static_cast<uInt>(std::min<int64_t>(room, 1 << 30));
    const uInt before = z.avail_out;
    const int rc = inflate(&z, Z_NO_FLUSH);
    sink.Commit(before - z.avail_out);
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK) continue;
    if (rc == Z_BUF_ERROR && z.avail_out == 0) continue;
    if (rc == Z_BUF_ERROR && z.avail_in == 0 && (handed < inLen || !drained)) continue;
    const std::string why = rc == Z_BUF_ERROR ? std::string("unexpected end of compressed data")
                                              : std::string(z.msg ? z.msg : "broken compressed data");
    pvxCubeFileError("compressed data (" + why + ")");
  }
  // The source stands right behind the compressed data.
  if (!streaming && (!owned.empty() || memory)) ACubeStream->SetPosition(start + handed - z.avail_in);
  return sink.Finish();
}

std::unique_ptr<TMemoryStream> pvxReadCubePayload(TStream* ACubeStream) {
  std::unique_ptr<TStream> p = pvxOpenCubePayload(ACubeStream);
  auto m = std::make_unique<TMemoryStream>();
  const int64_t n = p->Size();
  if (n > 0) {
    m->SetSize(n);
    p->ReadBuffer(m->Memory(), n);
  }
  m->SetPosition(0);
  return m;
}

TpvxCubeStreamVersion pvxReadCubeStreamHeader(TStream* APayload) {
  char sig[7];
  if (APayload->Read(sig, 7) != 7 || !IsPayloadSignature(sig)) throw EpvxUnknownCubeFormat(cpvUnknownCubeFormatText);
  TpvxCubeStreamVersion v;
  if (std::memcmp(sig, cpvCubeStreamSignature, 7) == 0) {
    char ver[5];
    if (APayload->Read(ver, 5) != 5) pvxCubeFileError("version");
    v.Major = Digits(ver, 2);
    v.Minor = Digits(ver + 3, 2);
  } else {
    char ver[3];
    if (APayload->Read(ver, 3) != 3) pvxCubeFileError("version");
    v.OldLayout = true;
    v.Major = Digits(ver, 1);
    v.Minor = Digits(ver + 2, 1);
  }
  return v;
}

void pvxCubeFileError(const std::string& AWhat) { throw EpvxCubeFileError("Damaged cube file: " + AWhat); }

int64_t pvxBytesLeft(TStream* AStream) { return AStream->Size() - AStream->Position(); }

void pvxCheckCount(TStream* AStream, int64_t ACount, int64_t AItemSize, const char* AWhat) {
  if (ACount < 0) pvxCubeFileError(std::string("negative count in ") + AWhat);
  if (AItemSize > 0 && ACount > pvxBytesLeft(AStream) / AItemSize)
    pvxCubeFileError(std::string(AWhat) + " beyond the end of the data");
}

int32_t pvxReadCount(TStream* AStream, int64_t AItemSize, const char* AWhat) {
  if (pvxBytesLeft(AStream) < 4) pvxCubeFileError(std::string(AWhat) + " beyond the end of the data");
  const int32_t n = ReadInteger(AStream);
  pvxCheckCount(AStream, n, AItemSize, AWhat);
  return n;
}

TpvxStreamWindow::TpvxStreamWindow(TStream* AStream, int64_t ACount)
    : FStream(AStream), FStart(AStream->Position()), FCount(std::max<int64_t>(ACount, 0)) {}

int64_t TpvxStreamWindow::Read(void* Buffer, int64_t Count) {
  if (Count <= 0 || FPosition < 0 || FPosition >= FCount) return 0;
  const int64_t n = std::min(Count, FCount - FPosition);
  FStream->SetPosition(FStart + FPosition);
  const int64_t got = FStream->Read(Buffer, n);
  if (got > 0) FPosition += got;
  return got;
}

int64_t TpvxStreamWindow::Write(const void*, int64_t) { return 0; }

int64_t TpvxStreamWindow::Seek(int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
    case soBeginning: FPosition = Offset; break;
    case soCurrent: FPosition += Offset; break;
    case soEnd: FPosition = FCount + Offset; break;
  }
  return FPosition;
}

int64_t pvxCubeDocumentCap(int64_t ABytesBefore) {
  const int64_t before = std::max<int64_t>(ABytesBefore, 0);
  return before > (INT64_MAX >> 3) ? INT64_MAX : std::max(pvxCubeDocumentFloor, 4 * before);
}

int64_t pvxXMLSectionCap(TStream* AHeld, int64_t ABytesBefore) {
  return std::min(std::max(pvxCubePayloadLimit() - std::max<int64_t>(AHeld->Size(), 0), pvxXMLSectionFloor),
                  pvxCubeDocumentCap(ABytesBefore));
}

void pvxReadXMLSection(TStream* AStream, TpvxXMLDocument& ADoc, const char* AWhat) {
  // The block must lie inside the stream; it is parsed where it stands.
  const int32_t n = pvxReadCount(AStream, 1, AWhat);
  const int64_t start = AStream->Position();
  {
    TpvxStreamWindow section(AStream, n);
    // The payload is held whole while its documents are read: what they
    // take comes out of what the limit leaves.
    TXMLReadCap cap(pvxXMLSectionCap(AStream, start));
    try {
      ADoc.LoadFromStream(&section);
    } catch (const TpvxXMLTooLargeException& E) {
      pvxCubeFileError(std::string(AWhat) + " larger than the memory limit of " + std::to_string(E.Limit()) + " bytes");
    }
  }
  AStream->SetPosition(start + n);
}

int32_t pvxReadIndex(TStream* AStream, int32_t ALimit, const char* AWhat) {
  if (pvxBytesLeft(AStream) < 4) pvxCubeFileError(std::string(AWhat) + " beyond the end of the data");
  const int32_t i = ReadInteger(AStream);
  if (i < 0 || i >= ALimit) pvxCubeFileError(std::string(AWhat) + " out of range");
  return i;
}
