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
  // Inflated bytes not yet handed out: small reads are served from here
  // rather than each running the inflater.
  std::vector<uint8_t> Out;
  size_t OutPos = 0;
  size_t OutLen = 0;
  int64_t Position = 0;
  bool Ended = false;
  // Set once the data proved broken; every later read raises it again.
  std::string Error;

  void Reset() {
    int rc = inflateReset(&Z);
    if (rc != Z_OK) throw EDecompressionError("Decompression error: " + ZMessage(Z, rc));
    Source->SetPosition(SourceStart);
    Z.next_in = In.data();
    Z.avail_in = 0;
    OutPos = OutLen = 0;
    Position = 0;
    Ended = false;
    Error.clear();
  }

  // Inflates into Dest until some output is made or the data ends; 0 only
  // at the end. Broken data raises at once, even when the bytes asked for
  // so far were sound: the data as a whole is not.
  int64_t InflateSome(uint8_t* Dest, int64_t Count) {
    if (!Error.empty()) throw EDecompressionError(Error);
    int64_t produced = 0;
    auto fail = [&](const std::string& msg) -> int64_t {
      Error = "Decompression error: " + msg;
      throw EDecompressionError(Error);
    };
    while (!Ended) {
      if (Z.avail_in == 0) {
        int64_t n = Source->Read(In.data(), static_cast<int64_t>(In.size()));
        if (n <= 0) return fail("unexpected end of compressed data");
        Z.next_in = In.data();
        Z.avail_in = static_cast<uInt>(n);
      }
      uInt want = static_cast<uInt>(std::min<int64_t>(Count - produced, 1 << 30));
      Z.next_out = Dest + produced;
      Z.avail_out = want;
      uInt inBefore = Z.avail_in;
      int rc = inflate(&Z, Z_NO_FLUSH);
      int64_t made = want - Z.avail_out;
      produced += made;
      if (rc == Z_STREAM_END) {
        Ended = true;
        // Give back what was read past the compressed data, so the source
        // stands right behind it for whoever reads on.
        if (Z.avail_in > 0) {
          try {
            Source->Seek(-static_cast<int64_t>(Z.avail_in), soCurrent);
          } catch (...) {
          }
          Z.avail_in = 0;
        }
        break;
      }
      if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR)
        return fail(ZMessage(Z, rc));
      // With input and room to write, inflate always moves; if it did not,
      // the data is broken and looping would never end.
      if (made == 0 && Z.avail_in == inBefore && Z.avail_in > 0) return fail(ZMessage(Z, rc));
      if (produced > 0) break;
    }
    return produced;
  }
};

TDecompressionStream::TDecompressionStream(TStream* Source) : FImpl(new Impl) {
  FImpl->Source = Source;
  FImpl->In.resize(ZBufferSize);
  FImpl->Out.resize(ZBufferSize);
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
  if (Count <= 0) return 0;
  Impl& d = *FImpl;
  auto* out = static_cast<uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    if (d.OutPos < d.OutLen) {
      size_t n = std::min<size_t>(d.OutLen - d.OutPos, static_cast<size_t>(Count - done));
      std::memcpy(out + done, d.Out.data() + d.OutPos, n);
      d.OutPos += n;
      done += static_cast<int64_t>(n);
      continue;
    }
    if (d.Ended) break;
    int64_t n;
    if (Count - done >= static_cast<int64_t>(d.Out.size())) {
      n = d.InflateSome(out + done, Count - done);  // large reads skip the copy
      done += n;
    } else {
      n = d.InflateSome(d.Out.data(), static_cast<int64_t>(d.Out.size()));
      d.OutPos = 0;
      d.OutLen = static_cast<size_t>(n);
    }
    if (n == 0) break;
  }
  d.Position += done;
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
