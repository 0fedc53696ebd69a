// zlib streams: deflate what is written, inflate what is read.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "rtl/exceptions.h"
#include "rtl/streams.h"

namespace {

constexpr size_t ZBufferSize = 64 * 1024;

int ZLevel(TCompressionLevel Level) {
  switch (Level) {
    case clNone: return Z_NO_COMPRESSION;
    case clFastest: return Z_BEST_SPEED;
    case clDefault: return Z_DEFAULT_COMPRESSION;
    case clMax: return Z_BEST_COMPRESSION;
  }
  return Z_DEFAULT_COMPRESSION;
}

std::string ZMessage(const z_stream& z, int code) {
  if (z.msg != nullptr) return z.msg;
  switch (code) {
    case Z_DATA_ERROR: return "data error";
    case Z_MEM_ERROR: return "insufficient memory";
    case Z_BUF_ERROR: return "buffer error";
    case Z_STREAM_ERROR: return "stream error";
    case Z_NEED_DICT: return "need dictionary";
    default: return "error " + std::to_string(code);
  }
}

}  // namespace

// ------------------------------------------------------- TCompressionStream

struct TCompressionStream::Impl {
  TStream* Dest = nullptr;
  z_stream Z{};
  std::vector<uint8_t> Out;
  bool Finished = false;
};

TCompressionStream::TCompressionStream(TCompressionLevel Level, TStream* Dest) : FImpl(new Impl) {
  FImpl->Dest = Dest;
  FImpl->Out.resize(ZBufferSize);
  int rc = deflateInit(&FImpl->Z, ZLevel(Level));
  if (rc != Z_OK) {
    std::string msg = ZMessage(FImpl->Z, rc);
    delete FImpl;
    throw ECompressionError("Compression error: " + msg);
  }
}

TCompressionStream::~TCompressionStream() {
  // Finishing writes the trailer; a failure here can no longer be reported,
  // so callers that must know call Flush first.
  try {
    Flush();
  } catch (...) {
  }
  deflateEnd(&FImpl->Z);
  delete FImpl;
}

int64_t TCompressionStream::Read(void*, int64_t) { throw ECompressionError("Invalid stream operation"); }

int64_t TCompressionStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  if (FImpl->Finished) throw ECompressionError("Compression stream is already finished");
  z_stream& z = FImpl->Z;
  auto* p = static_cast<const uint8_t*>(Buffer);
  int64_t left = Count;
  while (left > 0) {
    // avail_in is 32 bits: feed large buffers in slices.
    uInt chunk = static_cast<uInt>(std::min<int64_t>(left, 1 << 30));
    z.next_in = const_cast<Bytef*>(p);
    z.avail_in = chunk;
    while (z.avail_in > 0) {
      z.next_out = FImpl->Out.data();
      z.avail_out = static_cast<uInt>(FImpl->Out.size());
      int rc = deflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_BUF_ERROR) throw ECompressionError("Compression error: " + ZMessage(z, rc));
      size_t have = FImpl->Out.size() - z.avail_out;
      if (have > 0) FImpl->Dest->WriteBuffer(FImpl->Out.data(), static_cast<int64_t>(have));
    }
    p += chunk;
    left -= chunk;
  }
  return Count;
}

int64_t TCompressionStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  // Only the position query is possible: the count of bytes taken in.
  if (Offset == 0 && Origin == soCurrent) return static_cast<int64_t>(FImpl->Z.total_in);
  throw ECompressionError("Invalid stream operation");
}

void TCompressionStream::Flush() {
  if (FImpl->Finished) return;
  z_stream& z = FImpl->Z;
  z.next_in = nullptr;
  z.avail_in = 0;
  for (;;) {
    z.next_out = FImpl->Out.data();
    z.avail_out = static_cast<uInt>(FImpl->Out.size());
    int rc = deflate(&z, Z_FINISH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
      throw ECompressionError("Compression error: " + ZMessage(z, rc));
    size_t have = FImpl->Out.size() - z.avail_out;
    if (have > 0) FImpl->Dest->WriteBuffer(FImpl->Out.data(), static_cast<int64_t>(have));
    if (rc == Z_STREAM_END) break;
  }
  FImpl->Finished = true;
}

// ----------------------------------------------------- TDecompressionStream

struct TDecompressionStream::Impl {
  TStream* Source = nullptr;
  int64_t SourceStart = 0;
  z_stream Z{};
  std::vector<uint8_t> In;
  int64_t Position = 0;
  bool Ended = false;

  void Reset() {
    int rc = inflateReset(&Z);
    if (rc != Z_OK) throw EDecompressionError("Decompression error: " + ZMessage(Z, rc));
    Source->SetPosition(SourceStart);
    Z.next_in = In.data();
    Z.avail_in = 0;
    Position = 0;
    Ended = false;
  }
};

TDecompressionStream::TDecompressionStream(TStream* Source) : FImpl(new Impl) {
  FImpl->Source = Source;
  FImpl->In.resize(ZBufferSize);
  try {
    FImpl->SourceStart = Source->Position();
  } catch (...) {
    FImpl->SourceStart = 0;
  }
  FImpl->Z.next_in = FImpl->In.data();
  FImpl->Z.avail_in = 0;
  int rc = inflateInit(&FImpl->Z);
  if (rc != Z_OK) {
    std::string msg = ZMessage(FImpl->Z, rc);
    delete FImpl;
    throw EDecompressionError("Decompression error: " + msg);
  }
}

TDecompressionStream::~TDecompressionStream() {
  inflateEnd(&FImpl->Z);
  delete FImpl;
}

int64_t TDecompressionStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0 || FImpl->Ended) return 0;
  z_stream& z = FImpl->Z;
  auto* out = static_cast<uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count && !FImpl->Ended) {
    if (z.avail_in == 0) {
      int64_t n = FImpl->Source->Read(FImpl->In.data(), static_cast<int64_t>(FImpl->In.size()));
      if (n <= 0) throw EDecompressionError("Decompression error: unexpected end of compressed data");
      z.next_in = FImpl->In.data();
      z.avail_in = static_cast<uInt>(n);
    }
    uInt want = static_cast<uInt>(std::min<int64_t>(Count - done, 1 << 30));
    z.next_out = out + done;
    z.avail_out = want;
    uInt inBefore = z.avail_in;
    int rc = inflate(&z, Z_NO_FLUSH);
    int64_t produced = want - z.avail_out;
    done += produced;
    if (rc == Z_STREAM_END) {
      FImpl->Ended = true;
      // Give back what was read past the compressed data, so the source
      // stands right behind it for whoever reads on.
      if (z.avail_in > 0) {
        try {
          FImpl->Source->Seek(-static_cast<int64_t>(z.avail_in), soCurrent);
        } catch (...) {
        }
        z.avail_in = 0;
      }
      break;
    }
    if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR)
      throw EDecompressionError("Decompression error: " + ZMessage(z, rc));
    // With input and room to write, inflate always moves; if it did not,
    // the data is broken and looping would never end.
    if (produced == 0 && z.avail_in == inBefore && z.avail_in > 0)
      throw EDecompressionError("Decompression error: " + ZMessage(z, rc));
  }
  FImpl->Position += done;
  return done;
}

int64_t TDecompressionStream::Write(const void*, int64_t) { throw EDecompressionError("Invalid stream operation"); }

int64_t TDecompressionStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t target;
  switch (Origin) {
    case soBeginning: target = Offset; break;
    case soCurrent: target = FImpl->Position + Offset; break;
    default: throw EDecompressionError("Invalid stream operation");
  }
  if (target < 0) throw EDecompressionError("Invalid stream operation");
  if (target == FImpl->Position) return target;
  // Going back means inflating again from the start.
  if (target < FImpl->Position) FImpl->Reset();
  uint8_t buf[8192];
  while (FImpl->Position < target) {
    int64_t n = std::min<int64_t>(target - FImpl->Position, sizeof buf);
    ReadBuffer(buf, n);
  }
  return FImpl->Position;
}
