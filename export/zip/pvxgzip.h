// Whole-stream zlib helpers: zlib-format deflate and inflate, and gzip
// members (RFC 1952) with a stored file name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/exceptions.h"
#include "rtl/streams.h"

enum class TpvxCompressionLevel : uint8_t { gzNone, gzFastest, gzDefault, gzMax };
using enum TpvxCompressionLevel;

// Writes the whole of Source (from its start) to Dest at Dest's position as
// a zlib stream (2-byte header, deflate data, big-endian Adler-32).
// zlib failures raise ECompressionError with zlib's message.
void pvxDeflateStream(TStream* Source, TStream* Dest, TpvxCompressionLevel Level);

// Inflates the whole of Source (from its start, a zlib stream) into Dest at
// Dest's position. Broken data raise EDecompressionError.
void pvxInflateStream(TStream* Source, TStream* Dest);

// Writes one gzip member holding the whole of Source at Dest's position
// (Dest must be readable and seekable, with nothing after that position).
// The name field holds FileName ("1" when empty); the modification time
// field holds the data's Adler-32.
void pvxCompressStream(TStream* Source, TStream* Dest, TpvxCompressionLevel Level, const std::string& FileName);

// Reads one gzip member from Source's position, writes the inflated data
// to Dest and returns the stored file name (empty when none). Any member
// with deflate data is accepted (extra field, comment and header CRC are
// skipped); the trailer's CRC-32 and size are checked. A source that is not
// a gzip member, truncated or corrupt data raise EDecompressionError.
std::string pvxDecompressStream(TStream* Source, TStream* Dest);

// Inflates a zlib stream held in memory into a new buffer allocated with
// malloc (the caller frees it with std::free). OutEstimate 0 starts with
// three times the input size; the buffer grows by that step as needed.
void DecompressBuf(const void* InBuf, uint32_t InBytes, uint32_t OutEstimate, void*& OutBuf, uint32_t& OutBytes);

// The CRC-32 of zip and gzip over the whole stream; the position is kept
// (the same as pvxStreamCRC32).
uint32_t pvxZipStreamCRC32(TStream* Stream);

// Raw deflate data (no header or trailer, as a zip entry holds it) made
// piece by piece, with the CRC-32 and size of what went in. A segment ended
// without ALast stops on a byte boundary with a non-final block, so the
// output of further segments may follow it: segments made apart join into
// one entry whose CRC-32 pvxCombineCRC32 gives.
class TpvxRawDeflater {
public:
  explicit TpvxRawDeflater(TpvxCompressionLevel Level = gzDefault);
  ~TpvxRawDeflater();
  TpvxRawDeflater(const TpvxRawDeflater&) = delete;
  TpvxRawDeflater& operator=(const TpvxRawDeflater&) = delete;

  void Write(const void* Data, size_t Size);
  void Write(std::string_view S) { Write(S.data(), S.size()); }
  void Finish(bool ALast);
  const std::string& Output() const { return FOut; }
  // The output made so far, which leaves the deflater (so a caller may
  // move it elsewhere piece by piece).
  std::string TakeOutput() {
    std::string r;
    r.swap(FOut);
    return r;
  }
  uint32_t CRC32() const { return FCRC; }
  int64_t Size() const { return FSize; }

private:
  void Run(int AFlush, const void* Data, size_t Size);
  struct TState;
  TState* FState;
  std::string FOut;
  uint32_t FCRC = 0;
  int64_t FSize = 0;
};

// The CRC-32 of A's data followed by B's, from their CRCs and B's size.
uint32_t pvxCombineCRC32(uint32_t ACRC, uint32_t BCRC, int64_t BSize);
