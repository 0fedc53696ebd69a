// zlib streams: deflate what is written, inflate what is read.
#include <zlib.h>

#include <string.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "rtl/workergroup.h"
#include "rtl/workerpool.h"

using enum TCompressionLevel;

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

// ------------------------------------------------ block-parallel deflate

namespace {

// Input bytes per block: large enough that the blocks' lost matches (no
// shared window at a boundary) cost well under one per cent, small enough
// that every core gets several blocks to balance the work.
constexpr int64_t ParallelBlock = int64_t{3} << 19;
// Streams this short are not worth splitting when read.
constexpr int64_t MinParallelBlock = int64_t{1} << 20;
// The most one block of inflated output takes at a time.
constexpr int64_t InflateBlockStep = int64_t{16} << 20;

struct TDeflatedBlock {
  std::vector<uint8_t> In;
  std::vector<uint8_t> Bytes;
  int64_t InSize = 0;
  uLong Adler = 1;
  std::string Error;
};

// One block as raw deflate data that ends on a full-flush point.
void DeflateBlock(int Level, TDeflatedBlock& B) {
  B.InSize = static_cast<int64_t>(B.In.size());
  B.Adler = adler32_z(adler32(0, nullptr, 0), B.In.data(), B.In.size());
  z_stream z{};
  int rc = deflateInit2(&z, Level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) {
    B.Error = ZMessage(z, rc);
    return;
  }
  // The strongest level's match chains of 4096 entries cost twice the time
  // of 1024 for about one per cent of size on cube data; the other
  // settings of the level stay.
  if (Level == Z_BEST_COMPRESSION) deflateTune(&z, 32, 258, 258, 1024);
  B.Bytes.resize(deflateBound(&z, static_cast<uLong>(B.InSize)) + 16);
  z.next_in = B.In.data();
  z.avail_in = static_cast<uInt>(B.InSize);
  z.next_out = B.Bytes.data();
  z.avail_out = static_cast<uInt>(B.Bytes.size());
  rc = deflate(&z, Z_FULL_FLUSH);
  if (rc != Z_OK || z.avail_in != 0) B.Error = ZMessage(z, rc);
  B.Bytes.resize(B.Bytes.size() - z.avail_out);
  deflateEnd(&z);
  std::vector<uint8_t>().swap(B.In);
}

void WriteBigEndian32(TStream* Dest, uLong V) {
  const uint8_t b[4] = {static_cast<uint8_t>(V >> 24), static_cast<uint8_t>(V >> 16), static_cast<uint8_t>(V >> 8),
                        static_cast<uint8_t>(V)};
  Dest->WriteBuffer(b, 4);
}

}  // namespace

struct TParallelCompressionStream::Impl {
  TCompressionLevel Level;
  int ZLevel;
  TStream* Dest;
  int Helpers = 0;  // threads deflating beside the writer
  int64_t TotalIn = 0;
  bool Finished = false;
  // Input not yet handed to a block: up to two blocks before the first is
  // handed out (a shorter input stays one plain stream), then one.
  std::vector<uint8_t> Cur;
  std::vector<std::unique_ptr<TDeflatedBlock>> Blocks;
  TWorkerGroup Workers;
  size_t NextToDeflate = 0;
  size_t Deflated = 0;

  // Deflates the next waiting block; false when none waits.
  bool DeflateNext(std::unique_lock<std::mutex>& L) {
    if (NextToDeflate >= Blocks.size()) return false;
    TDeflatedBlock& b = *Blocks[NextToDeflate++];
    L.unlock();
    try {
      DeflateBlock(ZLevel, b);
    } catch (const std::exception& e) {
      b.Error = e.what();
    }
    L.lock();
    ++Deflated;
    Workers.Done.notify_all();
    return true;
  }

  void Work() {
    std::unique_lock<std::mutex> l(Workers.Lock);
    for (;;) {
      Workers.Wake.wait(l, [&] { return Workers.Stopping() || NextToDeflate < Blocks.size(); });
      if (Workers.Stopping()) return;
      DeflateNext(l);
    }
  }

  void HandOut(std::vector<uint8_t> AIn) {
    auto b = std::make_unique<TDeflatedBlock>();
    b->In = std::move(AIn);
    std::unique_lock<std::mutex> l(Workers.Lock);
    Blocks.push_back(std::move(b));
    if (Helpers == 0) {
      // No thread beside the writer: it deflates each block as it comes.
      DeflateNext(l);
      return;
    }
    l.unlock();
    // The writer is one of the threads: it keeps producing until it
    // flushes, the helpers deflate.
    if (!Workers.Started()) Workers.Start(static_cast<unsigned>(Helpers), [this] { Work(); });
    Workers.Wake.notify_one();
  }
};

TParallelCompressionStream::TParallelCompressionStream(TCompressionLevel Level, TStream* Dest, int AThreads)
    : FImpl(new Impl) {
  FImpl->Level = Level;
  FImpl->ZLevel = ZLevel(Level);
  FImpl->Dest = Dest;
  FImpl->Helpers = std::min(std::max(1, pvxThreadsOfSetting(AThreads)), pvxMaxPoolThreads) - 1;
}

TParallelCompressionStream::~TParallelCompressionStream() {
  FImpl->Workers.Stop();
  delete FImpl;
}

int64_t TParallelCompressionStream::Read(void*, int64_t) { throw ECompressionError("Invalid stream operation"); }

int64_t TParallelCompressionStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  Impl& d = *FImpl;
  if (d.Finished) throw ECompressionError("Compression stream is already finished");
  auto* p = static_cast<const uint8_t*>(Buffer);
  int64_t left = Count;
  while (left > 0) {
    const int64_t limit = d.Blocks.empty() ? 2 * ParallelBlock : ParallelBlock;
    if (d.Cur.capacity() < static_cast<size_t>(limit)) d.Cur.reserve(static_cast<size_t>(limit));
    const int64_t take = std::min<int64_t>(left, limit - static_cast<int64_t>(d.Cur.size()));
    d.Cur.insert(d.Cur.end(), p, p + take);
    p += take;
    left -= take;
    if (static_cast<int64_t>(d.Cur.size()) == limit && left > 0) {
      if (d.Blocks.empty()) {
        // Two whole blocks and more to come: blocks from now on.
        d.HandOut(std::vector<uint8_t>(d.Cur.begin(), d.Cur.begin() + ParallelBlock));
        d.Cur.erase(d.Cur.begin(), d.Cur.begin() + ParallelBlock);
      }
      d.HandOut(std::move(d.Cur));
      d.Cur = std::vector<uint8_t>();
    }
  }
  d.TotalIn += Count;
  return Count;
}

int64_t TParallelCompressionStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  // Only the position query is possible: the count of bytes taken in.
  if (Offset == 0 && Origin == soCurrent) return FImpl->TotalIn;
  throw ECompressionError("Invalid stream operation");
}

void TParallelCompressionStream::Flush() {
  Impl& d = *FImpl;
  if (d.Finished) return;
  d.Finished = true;
  if (d.Blocks.empty()) {
    TCompressionStream z(d.Level, d.Dest);
    if (!d.Cur.empty()) z.WriteBuffer(d.Cur.data(), static_cast<int64_t>(d.Cur.size()));
    z.Flush();
    std::vector<uint8_t>().swap(d.Cur);
    return;
  }
  if (!d.Cur.empty()) d.HandOut(std::move(d.Cur));
  d.Cur = std::vector<uint8_t>();
  {
    // The writer's thread takes its share of the blocks still waiting.
    std::unique_lock<std::mutex> l(d.Workers.Lock);
    while (d.DeflateNext(l)) {
    }
    d.Workers.Done.wait(l, [&] { return d.Deflated == d.Blocks.size(); });
  }
  d.Workers.Stop();
  for (const auto& b : d.Blocks)
    if (!b->Error.empty()) throw ECompressionError("Compression error: " + b->Error);
  // The zlib header as deflateInit writes it for this level.
  const int level = d.ZLevel;
  const int levelFlags = level == Z_BEST_SPEED || level == Z_NO_COMPRESSION ? 0 : level == Z_BEST_COMPRESSION ? 3 : 2;
  unsigned header = (0x78u << 8) | (static_cast<unsigned>(levelFlags) << 6);
  header += 31 - header % 31;
  const uint8_t h[2] = {static_cast<uint8_t>(header >> 8), static_cast<uint8_t>(header)};
  d.Dest->WriteBuffer(h, 2);
  uLong adler = adler32(0, nullptr, 0);
  for (const auto& b : d.Blocks) {
    if (!b->Bytes.empty()) d.Dest->WriteBuffer(b->Bytes.data(), static_cast<int64_t>(b->Bytes.size()));
    adler = adler32_combine(adler, b->Adler, static_cast<z_off_t>(b->InSize));
  }
  // Every block ends on a flush point: an empty final block (fixed codes,
  // end of block at once) closes the data.
  static const uint8_t last[2] = {0x03, 0x00};
  d.Dest->WriteBuffer(last, 2);
  WriteBigEndian32(d.Dest, adler);
  d.Blocks.clear();
}

void CompressZlibParallel(const void* Data, int64_t Size, TCompressionLevel Level, TStream* Dest) {
  TParallelCompressionStream z(Level, Dest);
  if (Size > 0) z.WriteBuffer(Data, Size);
  z.Flush();
}

bool InflateZlibParallel(const uint8_t* In, int64_t InLen, int64_t Limit, std::vector<std::vector<uint8_t>>& Pieces,
                         int64_t& Used, bool* OverLimit, int AThreads) {
  Pieces.clear();
  Used = 0;
  if (OverLimit) *OverLimit = false;
  const unsigned threads =
      static_cast<unsigned>(std::min(std::max(1, pvxThreadsOfSetting(AThreads)), pvxMaxPoolThreads));
  if (threads < 2 || InLen < 2 * MinParallelBlock / 4 || InLen < 6) return false;
  // A plain zlib header without a preset dictionary.
  if ((In[0] & 0x0F) != Z_DEFLATED || (In[0] >> 4) > 7 || ((In[0] << 8) | In[1]) % 31 != 0 || (In[1] & 0x20))
    return false;
  // Split points: right behind the empty stored block a full flush ends
  // with (00 00 FF FF), one near each even share of the data. A byte run
  // that only looks like one makes the pieces fail or their check sum
  // differ, and the caller inflates in one go.
  static const uint8_t mark[4] = {0x00, 0x00, 0xFF, 0xFF};
  std::vector<int64_t> starts{2};
  for (unsigned j = 1; j < threads; ++j) {
    const int64_t from = std::max<int64_t>(InLen * j / threads, starts.back());
    const void* hit = memmem(In + from, static_cast<size_t>(InLen - from), mark, 4);
    if (hit == nullptr) break;
    const int64_t at = static_cast<const uint8_t*>(hit) - In + 4;
    if (at > starts.back() && at < InLen) starts.push_back(at);
  }
  if (starts.size() < 2) return false;
  const size_t count = starts.size();
  // Each piece inflates into blocks of bounded size taken from one budget
  // shared by all threads: no block is allocated past the limit, and a
  // growing piece never holds an old and a new copy of its bytes at once.
  const int64_t budget = Limit < INT64_MAX ? Limit + 1 : INT64_MAX;
  std::atomic<int64_t> reserved{0};
  auto take = [&](int64_t AWant) -> int64_t {
    int64_t cur = reserved.load();
    int64_t n = 0;
    do {
      n = std::min(AWant, budget - cur);
      if (n <= 0) return 0;
    } while (!reserved.compare_exchange_weak(cur, cur + n));
    return n;
  };
  std::vector<std::vector<std::vector<uint8_t>>> blocks(count);
  std::vector<int64_t> sizes(count, 0);
  std::vector<uint8_t> ok(count, 0);
  std::vector<uLong> adlers(count, 1);
  std::atomic<bool> stop{false};
  std::atomic<bool> over{false};  // a piece ran out of the budget
  std::atomic<bool> bad{false};   // a piece met data it could not inflate
  std::atomic<int64_t> lastEnd{0};
  // A failure on any thread (no memory for a block) stops the others and
  // is raised here, on the caller's.
  pvxRunTasks(static_cast<int32_t>(count), static_cast<int>(threads), [&](int32_t i, int) {
    const bool last = static_cast<size_t>(i) == count - 1;
    const int64_t from = starts[static_cast<size_t>(i)];
    const int64_t to = last ? InLen : starts[static_cast<size_t>(i) + 1];
    std::vector<std::vector<uint8_t>>& out = blocks[static_cast<size_t>(i)];
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return;
    struct TEnd {
      z_stream& Z;
      std::atomic<bool>& Stop;
      bool Done = false;
      ~TEnd() {
        inflateEnd(&Z);
        if (!Done) Stop = true;
      }
    } end{z, stop};
    z.next_in = const_cast<Bytef*>(In + from);
    z.avail_in = static_cast<uInt>(to - from);
    uLong adler = adler32(0, nullptr, 0);
    int64_t len = 0;
    bool good = false;
    // Cube data inflates to three or four times its size; later blocks
    // are of the step size.
    int64_t want = std::clamp<int64_t>((to - from) * 4, 1 << 16, InflateBlockStep);
    bool ranOut = false, halted = false;
    for (;;) {
      if (stop.load(std::memory_order_relaxed)) {
        halted = true;
        break;
      }
      const int64_t n = take(want);
      if (n == 0) {
        ranOut = true;
        break;
      }
      want = InflateBlockStep;
      out.emplace_back(static_cast<size_t>(n));
      std::vector<uint8_t>& b = out.back();
      int64_t filled = 0;
      int rc = Z_OK;
      while (filled < n) {
        z.next_out = b.data() + filled;
        z.avail_out = static_cast<uInt>(std::min<int64_t>(n - filled, 1 << 30));
        const uInt before = z.avail_out;
        rc = inflate(&z, Z_NO_FLUSH);
        filled += before - z.avail_out;
        if (rc != Z_OK || z.avail_in == 0) break;
      }
      b.resize(static_cast<size_t>(filled));
      adler = adler32_z(adler, b.data(), static_cast<size_t>(filled));
      len += filled;
      if (rc == Z_STREAM_END) {
        good = last;
        if (last) lastEnd = to - z.avail_in;
        break;
      }
      if (rc != Z_OK && rc != Z_BUF_ERROR) break;
      if (z.avail_in == 0) {
        good = !last;  // a middle piece ends with its input, the last one with the stream
        break;
      }
    }
    end.Done = true;
    // One piece failing fails them all: the others need not go on.
    if (!good) stop = true;
    if (ranOut) over = true;
    if (!good && !ranOut && !halted) bad = true;
    sizes[static_cast<size_t>(i)] = len;
    adlers[static_cast<size_t>(i)] = adler;
    ok[static_cast<size_t>(i)] = good ? 1 : 0;
  });
  int64_t total = 0;
  for (const int64_t n : sizes) total += n;
  const int64_t end = lastEnd.load();
  bool fine = !stop.load() && total <= Limit && end > 0 && InLen - end >= 4;
  for (size_t i = 0; fine && i < count; ++i) fine = ok[i] != 0;
  if (fine) {
    uLong adler = adler32(0, nullptr, 0);
    for (size_t i = 0; i < count; ++i) adler = adler32_combine(adler, adlers[i], static_cast<z_off_t>(sizes[i]));
    const uLong stored = (uLong{In[end]} << 24) | (uLong{In[end + 1]} << 16) | (uLong{In[end + 2]} << 8) | In[end + 3];
    fine = adler == stored;
  }
  if (!fine) {
    // Pieces that ran short of the budget with none meeting bad data:
    // the data is larger than the limit.
    if (OverLimit) *OverLimit = (over.load() || total > Limit) && !bad.load();
    return false;
  }
  for (auto& piece : blocks)
    for (auto& b : piece)
      if (!b.empty()) Pieces.push_back(std::move(b));
  Used = end + 4;
  return true;
}
