/*
 * Packs and unpacks data with zlib in three forms: gzip members with a file name, zlib streams,
 * and raw deflate pieces. pvxCompressStream lets pvxDeflateStream write a zlib stream into Dest
 * and then patches the gzip header and trailer over its framing, so Dest must allow seeking and
 * reading back. pvxDecompressStream parses the header itself and inflates into memory, so that
 * Dest receives data only after both trailer checks. TpvxRawDeflater collects its output in FOut
 * and keeps a running checksum and size of its input, which pvxCombineCRC32 can join across
 * pieces.
 */
#include "export/zip/pvxgzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "export/pvxbytes.h"
#include "foundation/pvxutils.h"
#include "rtl/scopeguard.h"

using enum TCompressionLevel;

namespace {

TCompressionLevel ToLevel(TpvxCompressionLevel Level) {
  switch (Level) {
    case gzNone: return clNone;
    case gzFastest: return clFastest;
    case gzMax: return clMax;
    default: return clDefault;
  }
}

std::string ZText(int Code, const z_stream* z = nullptr) {
  // The stream's own message is more exact than the general text for the code, but zlib doesn't
  // set one for every error.
  if (z && z->msg) return z->msg;
  return zError(Code);
}

// Copies the whole of Source (from its start) into memory.
std::vector<uint8_t> ReadAll(TStream* Source) {
  Source->SetPosition(0);
  std::vector<uint8_t> buf(static_cast<size_t>(Source->Size()));
  if (!buf.empty()) Source->ReadBuffer(buf.data(), static_cast<int64_t>(buf.size()));
  return buf;
}

}  // namespace

uint32_t pvxZipStreamCRC32(TStream* Stream) { return pvxStreamCRC32(Stream); }

void pvxDeflateStream(TStream* Source, TStream* Dest, TpvxCompressionLevel Level) {
  TCompressionStream z(ToLevel(Level), Dest);
  z.CopyFrom(Source, 0);  // the whole source from its start
  z.Flush();
}

void DecompressBuf(const void* InBuf, uint32_t InBytes, uint32_t OutEstimate, void*& OutBuf, uint32_t& OutBytes) {
  // Cleared first, so after an exception the caller holds null and zero. On success the caller
  // owns OutBuf, even when OutBytes is 0, and releases it with std::free.
  OutBuf = nullptr;
  OutBytes = 0;
  // Both the first buffer size without an estimate and the amount of each growth: 1000 bytes in
  // give 3000, 10 bytes give the minimum of 64. The 64-bit product can't wrap.
  const uint64_t step = std::max<uint64_t>(uint64_t(InBytes) * 3, 64);
  uint64_t cap = OutEstimate ? OutEstimate : step;
  // zlib counts the free room in 32 bits.
  if (cap > 0xFFFFFFFFu) cap = 0xFFFFFFFFu;
  auto* buf = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(cap)));
  if (!buf) throw EDecompressionError("insufficient memory");
  z_stream z{};
  int rc = inflateInit(&z);
  if (rc != Z_OK) {
    // The scope guard isn't set up yet, so the buffer is freed by hand.
    std::free(buf);
    throw EDecompressionError(ZText(rc));
  }
  z.next_in = static_cast<Bytef*>(const_cast<void*>(InBuf));
  z.avail_in = InBytes;
  z.next_out = buf;
  z.avail_out = static_cast<uInt>(cap);
  // A failure frees the inflater and the buffer.
  TScopeExit release([&] {
    inflateEnd(&z);
    std::free(buf);
  });
  for (;;) {
    // With Z_FINISH a full buffer comes back as Z_BUF_ERROR with avail_out at 0. That is no
    // failure here but the sign to enlarge the buffer and go on.
    rc = inflate(&z, Z_FINISH);
    if (rc == Z_STREAM_END) break;
    // Z_BUF_ERROR with room left means the input ended early.
    if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_out == 0))
      throw EDecompressionError(rc == Z_BUF_ERROR ? std::string("unexpected end of compressed data") : ZText(rc, &z));
    if (z.avail_in == 0 && z.avail_out > 0) throw EDecompressionError("unexpected end of compressed data");
    if (cap + step > 0xFFFFFFFFu) throw EDecompressionError("inflated data exceed 4 GB");
    auto* bigger = static_cast<uint8_t*>(std::realloc(buf, static_cast<size_t>(cap + step)));
    if (!bigger) throw EDecompressionError("insufficient memory");
    // Stored at once, because the guard frees whatever buf points to and realloc has already given
    // up the old block.
    buf = bigger;
    // The block may have moved, so the write position is rebuilt from the bytes produced so far.
    // With 64 bytes full and a step of 64, 64 are free again.
    z.next_out = buf + z.total_out;
    z.avail_out = static_cast<uInt>(cap + step - z.total_out);
    cap += step;
  }
  rc = inflateEnd(&z);
  if (rc != Z_OK) throw EDecompressionError(ZText(rc));
  // From here the buffer belongs to the caller and must outlive the guard.
  release.Dismiss();
  OutBytes = static_cast<uint32_t>(z.total_out);
  // A realloc to zero bytes may free the block, so empty output keeps its buffer. If shrinking
  // fails, the larger block is still valid and is used.
  if (OutBytes > 0) {
    void* shrunk = std::realloc(buf, OutBytes);
    if (shrunk) buf = static_cast<uint8_t*>(shrunk);
  }
  OutBuf = buf;
}

void pvxInflateStream(TStream* Source, TStream* Dest) {
  std::vector<uint8_t> in = ReadAll(Source);
  if (in.size() > 0xFFFFFFFFu) throw EDecompressionError("compressed data exceed 4 GB");
  void* out = nullptr;
  uint32_t n = 0;
  DecompressBuf(in.data(), static_cast<uint32_t>(in.size()), 0, out, n);
  // Frees the buffer also when WriteBuffer throws; it comes from malloc, so delete would be wrong.
  std::unique_ptr<void, decltype(&std::free)> guard(out, &std::free);
  if (n > 0) Dest->WriteBuffer(out, n);
}

void pvxCompressStream(TStream* Source, TStream* Dest, TpvxCompressionLevel Level, const std::string& FileName) {
  const uint32_t crc = pvxZipStreamCRC32(Source);
  const uint32_t size = static_cast<uint32_t>(Source->Size());
  // With its zero byte the name takes at least two bytes, exactly what the zlib header covers
  // below. An empty name would let that header reach into the fixed fields.
  std::string name = FileName.empty() ? std::string("1") : FileName;
  name.push_back('\0');

  // Dest must stand at its end: the header is found again from base, but the trailer by counting
  // back from the end.
  const int64_t base = Dest->Position();
  static const uint8_t head[4] = {0x1F, 0x8B, 0x08, 0x08};
  static const uint8_t xflOs[2] = {0, 0};
  Dest->WriteBuffer(head, 4);
  Dest->WriteBuffer(head, 4);  // placeholder for the time field
  Dest->WriteBuffer(xflOs, 2);
  Dest->WriteBuffer(name.data(), static_cast<int64_t>(name.size()));

  // The zlib header lands on the last two bytes of the name and is
  // overwritten below; the Adler-32 trailer is kept for the time field.
  Dest->Seek(-2, soCurrent);
  // For the name "a.txt" the fixed fields take offsets 0 to 9 and the name 10 to 15. The zlib
  // header then lands on 14 and 15, and the deflate data start at 16, right where gzip wants them.
  pvxDeflateStream(Source, Dest, Level);

  uint8_t adler[4];
  Dest->Seek(-4, soEnd);
  Dest->ReadBuffer(adler, 4);
  Dest->SetPosition(base + 4);
  Dest->WriteBuffer(adler, 4);
  // Steps over the two bytes after the time field, so the name is written again at offset 10 and
  // wipes out the zlib header.
  Dest->Seek(2, soCurrent);
  Dest->WriteBuffer(name.data(), static_cast<int64_t>(name.size()));

  uint8_t tail[8];
  // Lowest byte first, as gzip stores numbers: 0x11223344 becomes 44 33 22 11.
  for (int k = 0; k < 4; ++k) {
    tail[k] = static_cast<uint8_t>(crc >> (8 * k));
    tail[4 + k] = static_cast<uint8_t>(size >> (8 * k));
  }
  // The checksum replaces the four Adler-32 bytes, and the size lengthens the stream by four.
  Dest->Seek(-4, soEnd);
  Dest->WriteBuffer(tail, 8);
}

std::string pvxDecompressStream(TStream* Source, TStream* Dest) {
  // The rest of the source from its position.
  const int64_t start = Source->Position();
  const int64_t total = Source->Size() - start;
  // Ten bytes of fixed header and eight of trailer are the least a member can have.
  if (total < 18) throw EDecompressionError("Not a gzip stream");
  std::vector<uint8_t> in(static_cast<size_t>(total));
  Source->ReadBuffer(in.data(), total);

  const uint8_t* p = in.data();
  const size_t n = in.size();
  if (p[0] != 0x1F || p[1] != 0x8B || p[2] != 0x08) throw EDecompressionError("Not a gzip stream");
  const uint8_t flags = p[3];
  if (flags & 0xE0) throw EDecompressionError("Unknown gzip header flags");
  size_t pos = 10;
  auto need = [&](size_t k) {
    if (pos + k > n) throw EDecompressionError("Truncated gzip header");
  };
  std::string name;
  // The optional fields follow each other in this fixed order, so each block must leave pos just
  // behind its own field.
  if (flags & 0x04) {  // FEXTRA
    need(2);
    // Length with the low byte first: the bytes 05 01 mean 5 + 256 = 261.
    size_t xlen = p[pos] | (size_t(p[pos + 1]) << 8);
    pos += 2;
    need(xlen);
    pos += xlen;
  }
  if (flags & 0x08) {  // FNAME
    for (;;) {
      need(1);
      uint8_t c = p[pos++];
      if (c == 0) break;
      name.push_back(static_cast<char>(c));
    }
  }
  if (flags & 0x10) {  // FCOMMENT
    for (;;) {
      need(1);
      if (p[pos++] == 0) break;
    }
  }
  if (flags & 0x02) {  // FHCRC
    need(2);
    pos += 2;
  }

  z_stream z{};
  // Negative window bits select raw deflate data, as the gzip header has been parsed above and the
  // trailer is checked below.
  int rc = inflateInit2(&z, -MAX_WBITS);
  if (rc != Z_OK) throw EDecompressionError(ZText(rc));
  // The data reach Dest only once the trailer has been checked.
  TMemoryStream inflated;
  std::vector<uint8_t> out(64 * 1024);
  uLong crc = crc32(0L, Z_NULL, 0);
  uint64_t produced = 0;
  z.next_in = const_cast<Bytef*>(p + pos);
  z.avail_in = static_cast<uInt>(n - pos);
  size_t used;
  {
    TScopeExit end([&] { inflateEnd(&z); });
    for (;;) {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      rc = inflate(&z, Z_NO_FLUSH);
      const size_t have = out.size() - z.avail_out;
      if (have) {
        crc = crc32(crc, out.data(), static_cast<uInt>(have));
        produced += have;
        inflated.WriteBuffer(out.data(), static_cast<int64_t>(have));
      }
      if (rc == Z_STREAM_END) break;
      if (rc == Z_BUF_ERROR || (rc == Z_OK && z.avail_in == 0 && have == 0))
        throw EDecompressionError("unexpected end of compressed data");
      if (rc != Z_OK) throw EDecompressionError(ZText(rc, &z));
    }
    // inflate stops at the end of the deflate data, so what is left in avail_in is the trailer and
    // whatever follows the member.
    used = (n - pos) - z.avail_in;
  }
  pos += used;
  if (pos + 8 > n) throw EDecompressionError("Truncated gzip trailer");
  if (GetLE32(p + pos) != static_cast<uint32_t>(crc))
    throw EDecompressionError("gzip data are corrupt (CRC-32 mismatch)");
  // The trailer holds the size modulo 2^32, so only the low 32 bits are compared: 5 GiB of data
  // are stored as 1 GiB.
  if (GetLE32(p + pos + 4) != static_cast<uint32_t>(produced))
    throw EDecompressionError("gzip data are corrupt (size mismatch)");
  if (inflated.Size() > 0) Dest->WriteBuffer(inflated.Memory(), inflated.Size());
  // Leave the source just after the member.
  Source->SetPosition(start + static_cast<int64_t>(pos + 8));
  return name;
}

// ---------------------------------------------------------------- raw deflate

struct TpvxRawDeflater::TState {
  z_stream Z{};
};

TpvxRawDeflater::TpvxRawDeflater(TpvxCompressionLevel Level) : FState(new TState) {
  // Level's number picks the entry, so the table must keep the enum's order; the mask below holds
  // the index within the four entries.
  static const int levels[] = {Z_NO_COMPRESSION, Z_BEST_SPEED, Z_DEFAULT_COMPRESSION, Z_BEST_COMPRESSION};
  const int rc =
      deflateInit2(&FState->Z, levels[static_cast<int>(Level) & 3], Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) {
    // The destructor doesn't run when a constructor throws, so the state is deleted here.
    delete FState;
    throw ECompressionError(ZText(rc));
  }
  FCRC = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
}

TpvxRawDeflater::~TpvxRawDeflater() {
  deflateEnd(&FState->Z);
  delete FState;
}

void TpvxRawDeflater::Run(int AFlush, const void* Data, size_t Size) {
  z_stream& z = FState->Z;
  const auto* in = static_cast<const Bytef*>(Data);
  size_t left = Size;
  // Runs at least once, even for Size 0, because Finish passes no data and needs only the flush.
  do {
    // avail_in has 32 bits, so large input goes in pieces of at most 1 GiB: 2.5 GiB become 1, 1
    // and 0.5.
    const uInt n = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = n;
    // Only the last piece carries the caller's flush mode; an earlier Z_FINISH would end the
    // stream too soon.
    const int flush = left > n ? Z_NO_FLUSH : AFlush;
    do {
      Bytef buf[1 << 16];
      z.next_out = buf;
      z.avail_out = sizeof buf;
      const int rc = deflate(&z, flush);
      // Z_BUF_ERROR only says that no progress was possible and is let through. A completely
      // filled buffer may mean more output is waiting, hence the inner loop.
      if (rc == Z_STREAM_ERROR) throw ECompressionError(ZText(rc, &z));
      FOut.append(reinterpret_cast<const char*>(buf), sizeof buf - z.avail_out);
    } while (z.avail_out == 0 || z.avail_in > 0);
    in += n;
    left -= n;
  } while (left > 0);
}

void TpvxRawDeflater::Write(const void* Data, size_t Size) {
  if (Size == 0) return;
  const auto* p = static_cast<const Bytef*>(Data);
  for (size_t at = 0; at < Size;) {
    const uInt n = static_cast<uInt>(std::min<size_t>(Size - at, 1u << 30));
    // Checksum and size cover the uncompressed input, not the bytes in FOut.
    FCRC = static_cast<uint32_t>(crc32(FCRC, p + at, n));
    at += n;
  }
  FSize += static_cast<int64_t>(Size);
  Run(Z_NO_FLUSH, Data, Size);
}

// Z_SYNC_FLUSH ends on a byte boundary without a final block, so another piece can follow
// directly. Z_FINISH writes the final block, after which no more data can be added.
void TpvxRawDeflater::Finish(bool ALast) { Run(ALast ? Z_FINISH : Z_SYNC_FLUSH, nullptr, 0); }

// BSize is the uncompressed length of the second part, and the order matters: the checksums of
// "ab" and "cd" with a BSize of 2 give that of "abcd".
uint32_t pvxCombineCRC32(uint32_t ACRC, uint32_t BCRC, int64_t BSize) {
  return static_cast<uint32_t>(crc32_combine(ACRC, BCRC, static_cast<z_off_t>(BSize)));
}
