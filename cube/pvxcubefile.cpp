#include "cube/pvxcubefile.h"

#include <cstdio>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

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
  // The payload is deflated in blocks on all cores into one zlib stream
  // while it is being written: the strongest level alone would take most
  // of a minute for a million records.
  TParallelCompressionStream z(ALevel, ACubeStream);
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

// The payload's bytes in one block of its own, filled without zeroing.
class TPayloadStream : public TCustomMemoryStream {
public:
  TPayloadStream() = default;
  ~TPayloadStream() override { std::free(FBlock); }
  int64_t Write(const void*, int64_t) override { return 0; }
  // Room for at least ANeed bytes.
  uint8_t* Reserve(int64_t ANeed) {
    if (ANeed > FCap) {
      int64_t cap = std::max<int64_t>(ANeed, FCap * 2);
      void* p = std::realloc(FBlock, static_cast<size_t>(cap));
      if (!p) throw EOutOfMemory("Out of memory while reading a cube file");
      FBlock = static_cast<uint8_t*>(p);
      FCap = cap;
      // Large payloads are filled once, front to back: huge pages spare
      // most of the page faults.
      if (cap >= (8 << 20)) {
        const uintptr_t page = 4096;
        const uintptr_t from = (reinterpret_cast<uintptr_t>(FBlock) + page - 1) & ~(page - 1);
        const uintptr_t to = (reinterpret_cast<uintptr_t>(FBlock) + static_cast<uintptr_t>(cap)) & ~(page - 1);
        if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
      }
    }
    return FBlock;
  }
  int64_t Capacity() const { return FCap; }
  void Finish(int64_t ASize) { SetPointer(FBlock, ASize); }

private:
  uint8_t* FBlock = nullptr;
  int64_t FCap = 0;
};

// The inflated pieces of a payload deflated in blocks, read as one stream:
// joining them into one block first would copy the whole payload into
// fresh memory.
class TPiecesStream : public TStream {
public:
  explicit TPiecesStream(std::vector<std::vector<uint8_t>> APieces) : FPieces(std::move(APieces)) {
    int64_t at = 0;
    for (const auto& p : FPieces) {
      FStarts.push_back(at);
      at += static_cast<int64_t>(p.size());
    }
    FStarts.push_back(at);
    FSize = at;
  }
  int64_t Read(void* Buffer, int64_t Count) override {
    if (Count <= 0 || FPosition < 0 || FPosition >= FSize) return 0;
    // Reads go front to back: the piece of the last read usually holds the
    // position.
    if (FPiece >= FPieces.size() || FPosition < FStarts[FPiece] || FPosition >= FStarts[FPiece + 1])
      FPiece = static_cast<size_t>(std::upper_bound(FStarts.begin(), FStarts.end(), FPosition) - FStarts.begin()) - 1;
    auto* out = static_cast<uint8_t*>(Buffer);
    int64_t done = 0;
    while (done < Count && FPiece < FPieces.size()) {
      const int64_t n = std::min(Count - done, FStarts[FPiece + 1] - FPosition);
      if (n > 0) std::memcpy(out + done, FPieces[FPiece].data() + (FPosition - FStarts[FPiece]), static_cast<size_t>(n));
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
  std::vector<std::vector<uint8_t>> FPieces;
  std::vector<int64_t> FStarts;  // where each piece starts, and the end
  int64_t FSize = 0;
  int64_t FPosition = 0;
  size_t FPiece = 0;
};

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

[[noreturn]] void PayloadTooLarge(int64_t ALimit) {
  pvxCubeFileError("payload larger than the limit of " + std::to_string(ALimit) + " bytes");
}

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
  if (got == 7 && IsPayloadSignature(look)) {
    if (auto* m = dynamic_cast<TCustomMemoryStream*>(ACubeStream)) {
      ACubeStream->SetPosition(start + rest);
      return std::make_unique<TReadOnlyMemoryStream>(m->Memory() + start, rest);
    }
    if (rest > limit) PayloadTooLarge(limit);
    auto payload = std::make_unique<TPayloadStream>();
    int64_t len = 0;
    for (;;) {
      uint8_t* buf = payload->Reserve(std::max<int64_t>(len + 65536, rest));
      const int64_t n = ACubeStream->Read(buf + len, payload->Capacity() - len);
      if (n <= 0) break;
      len += n;
      if (len > limit) PayloadTooLarge(limit);
    }
    payload->Finish(len);
    return payload;
  }
  // The compressed bytes in one piece: in place for a memory stream,
  // otherwise read whole.
  const uint8_t* in = nullptr;
  int64_t inLen = 0;
  std::vector<uint8_t> owned;
  if (auto* m = dynamic_cast<TCustomMemoryStream*>(ACubeStream)) {
    in = m->Memory() + start;
    inLen = rest;
  } else {
    uint8_t buf[65536];
    for (;;) {
      const int64_t n = ACubeStream->Read(buf, sizeof buf);
      if (n <= 0) break;
      owned.insert(owned.end(), buf, buf + n);
    }
    in = owned.data();
    inLen = static_cast<int64_t>(owned.size());
  }
  auto payload = std::make_unique<TPayloadStream>();
  // A stream written in blocks inflates on all cores; any other (or a
  // damaged one) in one go below.
  {
    std::vector<std::vector<uint8_t>> pieces;
    int64_t used = 0;
    if (InflateZlibParallel(in, inLen, limit, pieces, used)) {
      if (!owned.empty() || dynamic_cast<TCustomMemoryStream*>(ACubeStream)) ACubeStream->SetPosition(start + used);
      return std::make_unique<TPiecesStream>(std::move(pieces));
    }
  }
  // Cube data inflates to a few times its size; the block doubles when
  // that guess is short.
  payload->Reserve(std::min<int64_t>(std::max<int64_t>(inLen * 4, 1 << 16), limit + 1));
  z_stream z{};
  if (inflateInit(&z) != Z_OK) pvxCubeFileError("compressed data (no inflater)");
  int64_t len = 0;
  int64_t used = 0;
  int rc = Z_OK;
  for (;;) {
    // The output grows step by step and never past one byte over the
    // limit: a payload that needs more is refused before it takes memory.
    if (len == payload->Capacity()) {
      if (len > limit) {
        inflateEnd(&z);
        PayloadTooLarge(limit);
      }
      payload->Reserve(std::min<int64_t>(len * 2, limit + 1));
    }
    const int64_t inChunk = std::min<int64_t>(inLen - used, 1 << 30);
    const int64_t outChunk = std::min<int64_t>(payload->Capacity() - len, 1 << 30);
    z.next_in = const_cast<Bytef*>(in + used);
    z.avail_in = static_cast<uInt>(inChunk);
    z.next_out = payload->Reserve(len) + len;
    z.avail_out = static_cast<uInt>(outChunk);
    rc = inflate(&z, Z_NO_FLUSH);
    used += inChunk - z.avail_in;
    len += outChunk - z.avail_out;
    if (rc == Z_STREAM_END) {
      if (len > limit) {
        inflateEnd(&z);
        PayloadTooLarge(limit);
      }
      break;
    }
    if (rc == Z_BUF_ERROR && z.avail_out == 0) continue;
    if (rc == Z_OK) continue;
    const std::string why = rc == Z_BUF_ERROR ? std::string("unexpected end of compressed data")
                                              : std::string(z.msg ? z.msg : "broken compressed data");
    inflateEnd(&z);
    pvxCubeFileError("compressed data (" + why + ")");
  }
  inflateEnd(&z);
  // The source stands right behind the compressed data.
  if (!owned.empty() || dynamic_cast<TCustomMemoryStream*>(ACubeStream)) ACubeStream->SetPosition(start + used);
  payload->Finish(len);
  return payload;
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

void pvxReadXMLSection(TStream* AStream, TpvxXMLDocument& ADoc, const char* AWhat) {
  // The block must lie inside the stream before it is copied.
  const int32_t n = pvxReadCount(AStream, 1, AWhat);
  TMemoryStream buf;
  if (n > 0) buf.CopyFrom(AStream, n);
  buf.SetPosition(0);
  ADoc.LoadFromStream(&buf);
}

int32_t pvxReadIndex(TStream* AStream, int32_t ALimit, const char* AWhat) {
  if (pvxBytesLeft(AStream) < 4) pvxCubeFileError(std::string(AWhat) + " beyond the end of the data");
  const int32_t i = ReadInteger(AStream);
  if (i < 0 || i >= ALimit) pvxCubeFileError(std::string(AWhat) + " out of range");
  return i;
}
