#include "rtl/csv_dataset.h"

#include <csv.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "rtl/scopeguard.h"
#include "rtl/unicode.h"
#include "rtl/workerpool.h"

namespace {

// libcsv grows a field's buffer by this much at a time; a field over the
// cap (and this much) is refused by the allocation itself, so a huge field
// never takes more than the cap.
constexpr size_t kCsvBlock = size_t{64} << 10;
constexpr size_t kCsvReadBlock = size_t{1} << 20;

void* CsvCappedRealloc(void* APtr, size_t ASize) {
  if (ASize > static_cast<size_t>(cCSVFieldCap) + 2 * kCsvBlock) return nullptr;
  return std::realloc(APtr, ASize);
}

// Blanks are data (RFC 4180): no byte is a space to trim.
int CsvNoSpace(unsigned char) { return 0; }

uint64_t CsvClockMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// UTF-8 check with a fast path for ASCII, eight bytes at a time.
bool CsvValidText(const char* P, size_t N) {
  size_t i = 0;
  for (; i + 8 <= N; i += 8) {
    uint64_t w;
    std::memcpy(&w, P + i, 8);
    if (w & 0x8080808080808080ull) return IsValidUTF8(std::string_view(P + i, N - i));
  }
  for (; i < N; ++i)
    if (static_cast<unsigned char>(P[i]) >= 0x80) return IsValidUTF8(std::string_view(P + i, N - i));
  return true;
}

}  // namespace

// A file opened for reading at any offset (by several part readers too).
class TCSVFile {
public:
  explicit TCSVFile(const std::string& AName) {
    do FFd = ::open(AName.c_str(), O_RDONLY | O_CLOEXEC);
    while (FFd < 0 && errno == EINTR);
    if (FFd < 0) throw EDatabaseError("Cannot open the file \"" + AName + "\": " + std::string(std::strerror(errno)));
    struct stat st;
    if (::fstat(FFd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(FFd);
      throw EDatabaseError("The file \"" + AName + "\" is not a regular file");
    }
    FSize = static_cast<int64_t>(st.st_size);
    FTime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  ~TCSVFile() { ::close(FFd); }
  TCSVFile(const TCSVFile&) = delete;
  TCSVFile& operator=(const TCSVFile&) = delete;
  int Fd() const { return FFd; }
  int64_t Size() const { return FSize; }
  int64_t Time() const { return FTime; }
  // Up to ACount bytes from AOffset; fewer only at the end of the file.
  size_t Read(int64_t AOffset, char* ABuffer, size_t ACount) const {
    size_t got = 0;
    while (got < ACount) {
      const ssize_t n = ::pread(FFd, ABuffer + got, ACount - got, static_cast<off_t>(AOffset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw EDatabaseError("Reading the file failed: " + std::string(std::strerror(errno)));
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    return got;
  }

private:
  int FFd = -1;
  int64_t FSize = 0;
  int64_t FTime = 0;
};


// ------------------------------------------------------------- the reader

// Records of a byte range of a file, one at a time. A line that holds a
// quote (or a line break other than its own) goes to libcsv, a line at a
// time, so that the line of each record (and of an error) is known; its
// fields are copied out of libcsv's buffer into the reader's own until
// they are taken. The other lines, the bulk of most files, are split at
// the separator in the read buffer itself, as libcsv splits them (an
// empty field is a null, a line of only its line break holds no record),
// while libcsv is between records.
class TCSVReader {
public:
  // Reads the records that start at AFrom up to the first line that starts
  // after ATo (-1: to the end). ALine is the line at AFrom; 0 when not
  // known (then errors name the byte offset). AQuoteFreeSplit false gives
  // every line to libcsv; ABufferSize 0 sizes the read buffer to the file.
  TCSVReader(const TCSVFile& AFile, char ASeparator, char ABreak, int64_t AFrom, int64_t ATo, int64_t ALine,
             bool AQuoteFreeSplit = true, size_t ABufferSize = 0)
      : FFile(AFile),
        FBreak(ABreak),
        FOffset(AFrom),
        FLineFrom(AFrom),
        FTo(ATo),
        FLine(ALine > 0 ? ALine : 1),
        FLineKnown(ALine > 0) {
    if (csv_init(&FParser, CSV_STRICT | CSV_STRICT_FINI | CSV_EMPTY_IS_NULL) != 0) throw EOutOfMemory("Out of memory");
    FIdleState = FParser.pstate;
    csv_set_delim(&FParser, static_cast<unsigned char>(ASeparator));
    csv_set_space_func(&FParser, CsvNoSpace);
    csv_set_realloc_func(&FParser, CsvCappedRealloc);
    csv_set_blk_size(&FParser, kCsvBlock);
    // A separator that is a quote or a line break is libcsv's alone.
    FQuoteFree = AQuoteFreeSplit && ASeparator != '"' && ASeparator != '\r' && ASeparator != '\n';
    FSeparator = ASeparator;
    FClass.fill(kPlain);
    FClass[static_cast<unsigned char>(ASeparator)] = kSeparator;
    for (unsigned char c : {'"', '\r', '\n'}) FClass[c] = kStop;
    // A small file (or the rest of one, or a range) takes a buffer of its
    // size; a range's last line may run past it and is read on.
    const int64_t need = ATo >= 0 ? std::min(ATo + 4096, AFile.Size()) - AFrom + 1 : AFile.Size() - AFrom + 1;
    FBufferSize = static_cast<size_t>(std::clamp<int64_t>(need, 4096, kCsvReadBlock));
    if (ABufferSize > 0) FBufferSize = ABufferSize;
    // Room to look at 16 bytes at once past the last one read.
    FBuffer.reset(new char[FBufferSize + kLookAhead]);
  }
  ~TCSVReader() { csv_free(&FParser); }
  TCSVReader(const TCSVReader&) = delete;
  TCSVReader& operator=(const TCSVReader&) = delete;

  // The next record; false after the last. Raises ECSVError. A record is
  // given once the line where it ends is read to its end.
  bool Next() {
    if (FHead < FRecords.size()) ++FHead;
    while (FHead >= FRecords.size() || FRecords[FHead].EndLine < 0) {
      if (FHead >= FRecords.size()) Compact();
      if (FEnd) return false;
      Feed();
    }
    return true;
  }

  int32_t Count() const {
    const size_t first = FRecords[FHead].FirstCell;
    const size_t last = FHead + 1 < FRecords.size() ? FRecords[FHead + 1].FirstCell : FPendingCell;
    return static_cast<int32_t>(last - first);
  }
  std::string_view Field(int32_t I) const {
    const TCell& c = FCells[FRecords[FHead].FirstCell + static_cast<size_t>(I)];
    return {(c.InBuffer ? FBuffer.get() : FData.data()) + c.Offset, c.Length};
  }
  bool Null(int32_t I) const { return FCells[FRecords[FHead].FirstCell + static_cast<size_t>(I)].Null; }
  // Every byte of the record is ASCII (UTF-8 text then, nothing to check).
  bool Ascii() const { return FRecords[FHead].Ascii; }
  int64_t Line() const { return FRecords[FHead].Line; }
  int64_t Offset() const { return FRecords[FHead].Offset; }
  // Bytes of the file taken so far (to the end of the line where the
  // current record ends, or of the last line read), and the line there.
  int64_t Consumed() const { return FHead < FRecords.size() ? FRecords[FHead].EndOffset : FOffset; }
  int64_t CurrentLine() const { return FHead < FRecords.size() ? FRecords[FHead].EndLine : FLine; }
  // Whether every record so far was one line (no quoted line break, no
  // two records on one line): the rows can be split at line breaks.
  bool LineAligned() const { return FLineAligned; }
  // Where an error is: "Line 7" or, for a part, "Near byte 123".
  std::string Where(int64_t ALine, int64_t AOffset) const {
    return FLineKnown ? "Line " + std::to_string(ALine) : "Near byte " + std::to_string(AOffset);
  }
  [[noreturn]] void Fail(const std::string& AWhat, int64_t ALine, int64_t AOffset, int32_t AColumn) const {
    throw ECSVError(Where(ALine, AOffset) + ", column " + std::to_string(AColumn) + ": " + AWhat, FLine > 0 ? ALine : 0,
                    AColumn);
  }

private:
  struct TCell {
    size_t Offset;  // in FData, or in FBuffer
    size_t Length;
    bool Null;
    bool InBuffer;
  };
  struct TRecord {
    size_t FirstCell;
    int64_t Line;
    int64_t Offset;
    int64_t EndOffset;  // the end of the line where it ends, and the next line
    int64_t EndLine;
    bool Ascii;
  };
  enum : uint8_t { kPlain, kSeparator, kStop };
  // Lines split at a time, between two looks for records taken.
  static constexpr int kSplitLines = 512;
  static constexpr size_t kLookAhead = 16;

  static void OnField(void* AData, size_t ALength, void* ASelf) {
    static_cast<TCSVReader*>(ASelf)->AddField(static_cast<const char*>(AData), ALength);
  }
  static void OnRow(int, void* ASelf) { static_cast<TCSVReader*>(ASelf)->EndRecord(); }

  void AddField(const char* AData, size_t ALength) {
    if (FError) return;
    if (ALength > static_cast<size_t>(cCSVFieldCap)) {
      FError = true;
      FErrorText = "the field is longer than 16 MB";
      return;
    }
    // Nothing may be thrown through the parser's own frames.
    try {
      FCells.push_back({FData.size(), ALength, AData == nullptr, false});
      FData.append(AData ? AData : "", ALength);
    } catch (...) {
      FError = true;
      FErrorText = "out of memory";
    }
  }

  void EndRecord() {
    if (FError) return;
    // Two records on a line, or one over several (a quoted line break).
    if (FRowsThisLine++ > 0 || FRecordLine != FLine) FLineAligned = false;
    try {
      FRecords.push_back({FPendingCell, FRecordLine, FRecordOffset, -1, -1, false});
    } catch (...) {
      FError = true;
      FErrorText = "out of memory";
      return;
    }
    FPendingCell = FCells.size();
    FBetween = true;
  }

  // Drops the records taken, keeping the fields of the one being parsed.
  void Compact() {
    if (FHead == 0) return;
    const size_t keepCell = FPendingCell;
    const size_t keepByte = keepCell < FCells.size() ? FCells[keepCell].Offset : FData.size();
    FData.erase(0, keepByte);
    FCells.erase(FCells.begin(), FCells.begin() + static_cast<std::ptrdiff_t>(keepCell));
    for (TCell& c : FCells) c.Offset -= keepByte;
    FRecords.clear();
    FStampFrom = 0;
    FPendingCell = 0;
    FHead = 0;
  }

  // Lines split in the buffer, or a piece of a line (or the rest of the
  // buffer) to the parser.
  void Feed() {
    if (FAt == FFilled) {
      // A range's reader reads little more than its range.
      size_t want = FBufferSize;
      if (FTo >= 0)
        want = std::min(static_cast<size_t>(std::max<int64_t>(FTo + 1 - FOffset + 4096, 4096)), FBufferSize);
      FFilled = FFile.Read(FOffset, FBuffer.get(), want);
      std::memset(FBuffer.get() + FFilled, 0, kLookAhead);
      FFilledAll = FFilled == want;
      FAt = 0;
      if (FFilled == 0) return Finish();
    }
    if (FQuoteFree && FLineStart && FParser.pstate == FIdleState && SplitLines()) return;
    const char* from = FBuffer.get() + FAt;
    const size_t left = FFilled - FAt;
    if (FBetween && FLineStart && FTo >= 0 && FOffset > FTo) return Finish();
    // To the first CR or LF, where a record may end: the next one then
    // starts in a piece of its own, at the same place however the file
    // is read.
    size_t n = 0;
    while (n < left && from[n] != '\r' && from[n] != '\n') ++n;
    const bool nl = n < left && from[n] == FBreak;
    if (n < left) ++n;
    if (FBetween) {
      // A record starts at the first byte that is not a line break.
      for (size_t i = 0; i < n; ++i)
        if (from[i] != '\r' && from[i] != '\n') {
          FBetween = false;
          FRecordLine = FLine;
          FRecordOffset = FOffset + static_cast<int64_t>(i);
          break;
        }
    }
    if (FLineStart) FRowsThisLine = 0;
    const size_t done = csv_parse(&FParser, from, n, OnField, OnRow, this);
    if (FError) Fail(FErrorText, FRecordLine, FRecordOffset, PendingColumn());
    if (done != n) ParseFailed();
    FAt += n;
    FOffset += static_cast<int64_t>(n);
    FLineStart = nl;
    if (nl) {
      ++FLine;
      FLineFrom = FOffset;
      StampEnds();
    }
  }

  // Whole lines from the buffer split at the separator, while each holds
  // no quote and no line break but its own (CR LF in a file of LF breaks);
  // false where none was, for the parser to read the next line. A line
  // cut by the end of the buffer is read again at the start of the next
  // fill.
  bool SplitLines() {
    const char* buf = FBuffer.get();
    const char* const limit = buf + FFilled;
    bool any = false;
    for (int lines = 0; lines < kSplitLines && FAt < FFilled; ++lines) {
      if (FTo >= 0 && FOffset > FTo) break;
      const char* const from = buf + FAt;
      const size_t firstCell = FCells.size();
      const char* field = from;
      unsigned char bytes = 0;
      const char* p = SplitFields(from, limit, field, bytes);
      // The line's end: its break, or CR LF in a file of LF breaks; a
      // quote or another CR or LF is libcsv's.
      size_t length = 0;
      if (p < limit && *p == FBreak) {
        length = static_cast<size_t>(p - from) + 1;
      } else if (p + 1 < limit && *p == '\r' && FBreak == '\n' && p[1] == '\n') {
        length = static_cast<size_t>(p - from) + 2;
      } else {
        FCells.resize(firstCell);
        // A line cut by the end of the buffer: read again from its start.
        const bool cut = p == limit || (p + 1 == limit && *p == '\r');
        if (cut && !any && FAt > 0 && FFilledAll) {
          FFilled = FAt;
          return true;
        }
        break;
      }
      const size_t end = static_cast<size_t>(p - from);
      const int64_t next = FOffset + static_cast<int64_t>(length);
      if (end > 0) {
        FCells.push_back({FAt + static_cast<size_t>(field - from), static_cast<size_t>(p - field), p == field, true});
        FRecords.push_back({firstCell, FLine, FOffset, next, FLine + 1, bytes < 0x80});
        FStampFrom = FRecords.size();
        FPendingCell = FCells.size();
      } else {
        FCells.resize(firstCell);
      }
      FAt += length;
      FOffset = next;
      FLineFrom = next;
      ++FLine;
      any = true;
    }
    return any;
  }

  // The fields of a line from AFrom split at each separator up to the
  // first quote, CR or LF (or ALimit), which it returns; AField is left at
  // the last field's start, and ABytes holds 0x80 where a byte was not
  // ASCII.
  const char* SplitFields(const char* AFrom, const char* ALimit, const char*& AField, unsigned char& ABytes) {
    const char* p = AFrom;
#if defined(__SSE2__)
    // Sixteen bytes at a time: a mask of the separators and one of the
    // stops; the bytes past ALimit (zeros, or an older fill) are masked.
    const __m128i sep = _mm_set1_epi8(FSeparator), quote = _mm_set1_epi8('"'), cr = _mm_set1_epi8('\r'),
                  lf = _mm_set1_epi8('\n');
    while (p < ALimit) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const size_t left = static_cast<size_t>(ALimit - p);
      const uint32_t valid = left >= 16 ? 0xFFFFu : (1u << left) - 1;
      const uint32_t stops =
          static_cast<uint32_t>(_mm_movemask_epi8(
              _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, quote), _mm_cmpeq_epi8(b, cr)), _mm_cmpeq_epi8(b, lf)))) &
          valid;
      const uint32_t before = stops ? (stops & (0u - stops)) - 1 : valid;
      uint32_t seps = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, sep))) & before;
      if (static_cast<uint32_t>(_mm_movemask_epi8(b)) & before) ABytes = 0x80;
      for (; seps != 0; seps &= seps - 1) {
        const char* at = p + __builtin_ctz(seps);
        FCells.push_back(
            {FAt + static_cast<size_t>(AField - AFrom), static_cast<size_t>(at - AField), at == AField, true});
        AField = at + 1;
      }
      if (stops) return p + __builtin_ctz(stops);
      if (left <= 16) return ALimit;
      p += 16;
    }
    return p;
#else
    for (; p < ALimit; ++p) {
      const unsigned char c = static_cast<unsigned char>(*p);
      ABytes |= c & 0x80;
      const uint8_t k = FClass[c];
      if (k == kPlain) continue;
      if (k == kStop) break;
      FCells.push_back({FAt + static_cast<size_t>(AField - AFrom), static_cast<size_t>(p - AField), p == AField, true});
      AField = p + 1;
    }
    return p;
#endif
  }

  // Where the records parsed since the last stamp end: the line fed last,
  // now read to its end.
  void StampEnds() {
    for (; FStampFrom < FRecords.size(); ++FStampFrom) {
      FRecords[FStampFrom].EndOffset = FOffset;
      FRecords[FStampFrom].EndLine = FLine;
    }
  }

  void Finish() {
    FEnd = true;
    const int rc = csv_fini(&FParser, OnField, OnRow, this);
    if (FError) Fail(FErrorText, FRecordLine, FRecordOffset, PendingColumn());
    if (rc != 0) Fail("a quoted field is not closed", FRecordLine, FRecordOffset, PendingColumn());
    StampEnds();
  }

  [[noreturn]] void ParseFailed() {
    const int e = csv_error(&FParser);
    if (e == CSV_ENOMEM || e == CSV_ETOOBIG) {
      if (csv_get_buffer_size(&FParser) >= static_cast<size_t>(cCSVFieldCap))
        Fail("the field is longer than 16 MB", FRecordLine, FRecordOffset, PendingColumn());
      throw EOutOfMemory("Out of memory while reading the file");
    }
    Fail(
        "a quote is misplaced (a field with a quote, separator or line break must be quoted whole, and its quotes "
        "doubled)",
        FLine, FLineFrom, PendingColumn());
  }

  int32_t PendingColumn() const { return static_cast<int32_t>(FCells.size() - FPendingCell) + 1; }

  const TCSVFile& FFile;
  csv_parser FParser;
  int FIdleState = 0;  // the parser's state between records
  bool FQuoteFree = false;
  std::array<uint8_t, 256> FClass{};
  char FSeparator = ',';
  char FBreak;
  std::unique_ptr<char[]> FBuffer;
  size_t FBufferSize = 0;
  size_t FAt = 0, FFilled = 0;
  bool FFilledAll = false;  // the last fill got all it asked for: the file goes on
  int64_t FOffset;          // the file offset of FBuffer[FAt]
  int64_t FLineFrom;        // and of the start of its line
  int64_t FTo;
  int64_t FLine;
  bool FLineKnown;
  bool FLineStart = true;
  bool FBetween = true;
  bool FEnd = false;
  bool FError = false;
  bool FLineAligned = true;
  int FRowsThisLine = 0;
  std::string FErrorText;
  int64_t FRecordLine = 0, FRecordOffset = 0;
  std::string FData;
  std::vector<TCell> FCells;
  std::vector<TRecord> FRecords;
  size_t FPendingCell = 0;  // the first field of the record being parsed
  size_t FHead = 0;         // the record taken last (FRecords.size(): none yet)
  size_t FStampFrom = 0;    // the first record whose end is not yet known
};

TCSVTrace CSVTraceRecords(const std::string& AFileName, char ASeparator, char ABreak, int64_t AFrom, int64_t ATo,
                          int64_t ALine, bool AQuoteFreeSplit, size_t ABufferSize) {
  TCSVFile file(AFileName);
  TCSVReader r(file, ASeparator, ABreak, AFrom, ATo, ALine, AQuoteFreeSplit, ABufferSize);
  TCSVTrace trace;
  try {
    while (r.Next()) {
      TCSVTraceRecord rec;
      for (int32_t i = 0; i < r.Count(); ++i)
        rec.Fields.push_back(r.Null(i) ? std::nullopt : std::optional<std::string>(std::string(r.Field(i))));
      rec.Line = r.Line();
      rec.Offset = r.Offset();
      rec.EndOffset = r.Consumed();
      rec.EndLine = r.CurrentLine();
      // A record taken as all ASCII skips the UTF-8 check: it must be.
      if (r.Ascii())
        for (const auto& f : rec.Fields)
          if (f && std::any_of(f->begin(), f->end(), [](char C) { return static_cast<unsigned char>(C) >= 0x80; }))
            trace.Error = "a record taken as ASCII holds other bytes";
      trace.Records.push_back(std::move(rec));
    }
  } catch (const ECSVError& e) {
    trace.Error = e.Message();
  }
  trace.LineAligned = r.LineAligned();
  trace.EndLine = r.CurrentLine();
  return trace;
}

// ----------------------------------------------------------------- scan

namespace {

struct TCsvStart {
  int64_t Text = 0;  // after the byte-order mark
  char Break = '\n';
};

// The first bytes: a byte-order mark, a NUL byte (a binary file), nothing
// but line breaks (an empty file), and the byte that ends lines.
TCsvStart CsvLookAtStart(const TCSVFile& AFile) {
  std::string sample(static_cast<size_t>(std::min<int64_t>(AFile.Size(), cCSVSniffBytes + 3)), '\0');
  sample.resize(AFile.Read(0, sample.data(), sample.size()));
  TCsvStart st;
  if (sample.compare(0, 3, "\xEF\xBB\xBF") == 0) st.Text = 3;
  const std::string_view text = std::string_view(sample).substr(static_cast<size_t>(st.Text));
  const std::string_view sniff = text.substr(0, static_cast<size_t>(cCSVSniffBytes));
  const size_t nul = sniff.find('\0');
  if (nul != std::string_view::npos) {
    const std::string_view before = sniff.substr(0, nul);
    const size_t lineStart = before.find_last_of('\n');
    const int64_t line = 1 + static_cast<int64_t>(std::count(before.begin(), before.end(), '\n'));
    const int32_t pos = static_cast<int32_t>(nul - (lineStart == std::string_view::npos ? 0 : lineStart + 1)) + 1;
    throw ECSVError("Line " + std::to_string(line) + ", column " + std::to_string(pos) +
                        ": the file holds a NUL byte, so it is not a text file",
                    line, pos);
  }
  if (text.find_first_not_of("\r\n") == std::string_view::npos && AFile.Size() <= cCSVSniffBytes)
    throw ECSVError("Line 1, column 1: the file is empty", 1, 1);
  if (sniff.find('\n') == std::string_view::npos && sniff.find('\r') != std::string_view::npos) st.Break = '\r';
  return st;
}

// The separator that splits the first row into several fields, and the
// rows after it into as many; ties go to the earlier one of cCSVSeparators.
char CsvDetectSeparator(const TCSVFile& AFile, const TCsvStart& AStart) {
  char best = ',';
  int64_t bestScore = -1;
  for (char sep : cCSVSeparators) {
    TCSVReader r(AFile, sep, AStart.Break, AStart.Text, AStart.Text + cCSVSniffBytes, 1);
    int32_t first = -1;
    bool same = true;
    try {
      for (int records = 0; records < 200 && r.Next(); ++records) {
        if (first < 0) first = r.Count();
        same &= r.Count() == first;
      }
    } catch (const ECSVError&) {
      same = false;
    }
    // Several fields first (a ragged row then stays a ragged row, to be
    // refused with its line), then the same count in every row.
    const int64_t score = (first >= 2 ? 200000 : 0) + (same ? 100000 : 0) + std::max(first, 0);
    if (score > bestScore) {
      bestScore = score;
      best = sep;
    }
  }
  return best;
}

// A first row of distinct texts, none empty and none a number or a date,
// names the columns.
bool CsvDetectHeader(const TCSVReader& ARow) {
  std::set<std::string> seen;
  for (int32_t i = 0; i < ARow.Count(); ++i) {
    const std::string_view v = ARow.Field(i);
    if (ARow.Null(i) || ImportIsBlank(v)) return false;
    TImportColumnStats st;
    st.Add(v, 1, nullptr);
    if (st.Detected() != ikText || !seen.insert(std::string(v)).second) return false;
  }
  return true;
}

std::string CsvLower(std::string S) {
  for (char& c : S) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return S;
}

// Names for the columns: the header's, an empty one "Column N", a repeated
// one with a number ("price 2"), no two the same when case is ignored.
std::vector<std::string> CsvColumnNames(const std::vector<std::string>& AHeader) {
  std::set<std::string> used;
  std::vector<std::string> names;
  for (size_t i = 0; i < AHeader.size(); ++i) {
    const std::string base = ImportIsBlank(AHeader[i]) ? "Column " + std::to_string(i + 1) : AHeader[i];
    std::string name = base;
    for (int k = 2; used.count(CsvLower(name)) > 0; ++k) name = base + " " + std::to_string(k);
    used.insert(CsvLower(name));
    names.push_back(name);
  }
  return names;
}

void CsvCheckText(const TCSVReader& AReader, int32_t AColumn) {
  const std::string_view v = AReader.Field(AColumn);
  if (!CsvValidText(v.data(), v.size()))
    AReader.Fail("the field is not UTF-8 text", AReader.Line(), AReader.Offset(), AColumn + 1);
}

[[noreturn]] void CsvWidthFailed(const TCSVReader& AReader, int32_t AWidth) {
  const int32_t n = AReader.Count();
  AReader.Fail("the row has " + std::to_string(n) + " fields where the first row has " + std::to_string(AWidth),
               AReader.Line(), AReader.Offset(), std::min(n, AWidth) + 1);
}

inline void CsvCheckWidth(const TCSVReader& AReader, int32_t AWidth) {
  if (AReader.Count() != AWidth) CsvWidthFailed(AReader, AWidth);
}

// The first line that starts at or after AFrom.
int64_t CsvLineStartFrom(const TCSVFile& AFile, char ABreak, int64_t AFrom) {
  char c = 0;
  if (AFile.Read(AFrom - 1, &c, 1) == 1 && c == ABreak) return AFrom;
  std::string block(4096, '\0');
  for (int64_t at = AFrom;;) {
    const size_t n = AFile.Read(at, block.data(), block.size());
    if (n == 0) return AFile.Size();
    const void* hit = std::memchr(block.data(), ABreak, n);
    if (hit) return at + (static_cast<const char*>(hit) - block.data()) + 1;
    at += static_cast<int64_t>(n);
  }
}

}  // namespace

int CSVScanThreads(int ALoadSetting) { return std::clamp(pvxThreadsOfSetting(ALoadSetting) + 1, 1, pvxUsableCores()); }

const char* CSVSeparatorName(char ASeparator) {
  switch (ASeparator) {
    case ',': return "Comma";
    case ';': return "Semicolon";
    case '\t': return "Tab";
    case '|': return "Bar";
    default: return "Other";
  }
}

bool TCSVScan::SetKind(int32_t AIndex, TImportKind AKind, std::string& AWhy) {
  if (AIndex < 0 || AIndex >= static_cast<int32_t>(Columns.size())) {
    AWhy = "No such column";
    return false;
  }
  TCSVColumn& c = Columns[static_cast<size_t>(AIndex)];
  AWhy = c.Stats.Misfit(AKind, AIndex + 1, c.Name);
  if (!AWhy.empty()) return false;
  c.Kind = AKind;
  return true;
}

namespace {

// What the rows of a file, or of a range of it, showed.
struct TCsvRows {
  std::vector<TImportColumnStats> Stats;
  std::vector<std::vector<std::optional<std::string>>> Preview;
  int64_t Rows = 0;

  explicit TCsvRows(size_t AWidth) : Stats(AWidth) {}

  // The reader's current row; raises ECSVError for a row of another width
  // or a field that is not UTF-8.
  void Take(const TCSVReader& AReader, const TImportLocalDate& ALocal) {
    const int32_t width = static_cast<int32_t>(Stats.size());
    CsvCheckWidth(AReader, width);
    const bool preview = Preview.size() < static_cast<size_t>(cCSVPreviewRows);
    const bool ascii = AReader.Ascii();
    if (preview) Preview.emplace_back();
    for (int32_t i = 0; i < width; ++i) {
      TImportColumnStats& st = Stats[static_cast<size_t>(i)];
      if (AReader.Null(i)) {
        st.AddNull();
        if (preview) Preview.back().emplace_back(std::nullopt);
        continue;
      }
      if (!ascii) CsvCheckText(AReader, i);
      const std::string_view v = AReader.Field(i);
      // A column found to be text learns nothing from a value that is not
      // blank.
      const bool settled = st.Fits == 0 && st.Seen && !v.empty() && v.front() != ' ' && v.front() != '\t';
      if (!settled) st.Add(v, AReader.Line(), &ALocal);
      if (preview) Preview.back().emplace_back(std::string(v));
    }
    ++Rows;
  }
};

// One range of a file checked on a thread of its own; lines are counted
// from 1 at its start.
struct TCsvChunk {
  int64_t From = 0, To = 0;
  TCsvRows Rows;
  int64_t Lines = 0;
  bool Ok = false;
  std::atomic<int64_t> Done{0};
  explicit TCsvChunk(size_t AWidth) : Rows(AWidth) {}
};

// The rows of the data checked in ranges on AThreads threads, where each
// range starts at a line. That is right only where every row is one line;
// a range that meets anything else (a row over several lines, two rows on
// a line, any error) gives up, and so does the whole: false, and the
// caller reads the file in order, which finds the same rows or the exact
// place of the error. There are a few ranges per thread, taken in turn,
// so a thread slowed by others on its core holds the end back little.
bool CsvScanInRanges(const TCSVFile& AFile, TCSVScan& AScan, int64_t ADataLine, int AThreads,
                     const TImportLocalDate& ALocal, const TCSVProgress& AProgress) {
  const int64_t span = AScan.FileSize - AScan.DataOffset;
  if (AThreads < 2 || span < (int64_t{8} << 20)) return false;
  const int64_t ranges = std::min<int64_t>(int64_t{4} * AThreads, span >> 20);
  std::vector<int64_t> starts{AScan.DataOffset};
  for (int64_t k = 1; k < ranges; ++k)
    starts.push_back(
        std::max(starts.back(), CsvLineStartFrom(AFile, AScan.LineBreak, AScan.DataOffset + span * k / ranges)));
  starts.push_back(AScan.FileSize);
  const size_t width = AScan.Columns.size();
  std::vector<std::unique_ptr<TCsvChunk>> chunks;
  for (size_t k = 0; k + 1 < starts.size(); ++k)
    if (starts[k] < starts[k + 1]) {
      chunks.push_back(std::make_unique<TCsvChunk>(width));
      chunks.back()->From = starts[k];
      chunks.back()->To = starts[k + 1] - 1;
    }
  std::atomic<bool> stop{false};
  std::atomic<size_t> next{0};
  size_t running = 0;
  std::mutex lock;
  std::condition_variable ended;
  std::vector<std::thread> threads;
  TScopeExit join([&] {
    stop = true;
    for (std::thread& t : threads) t.join();
  });
  auto check = [&](TCsvChunk& AChunk) {
    try {
      // Counted in the thread's own memory: the stats written for every
      // row sit on no cache line that another thread writes.
      TCsvRows rows(width);
      TCSVReader r(AFile, AScan.Separator, AScan.LineBreak, AChunk.From, AChunk.To, 1);
      while (!stop && r.Next()) {
        rows.Take(r, ALocal);
        if ((rows.Rows & 4095) == 0) AChunk.Done = r.Consumed() - AChunk.From;
      }
      AChunk.Rows = std::move(rows);
      AChunk.Lines = r.CurrentLine() - 1;
      AChunk.Ok = !stop && r.LineAligned();
    } catch (...) {
      AChunk.Ok = false;
    }
    // The file is read in order then: the other ranges need not be.
    if (!AChunk.Ok) stop = true;
  };
  const size_t count = std::min(chunks.size(), static_cast<size_t>(AThreads));
  running = count;
  for (size_t t = 0; t < count; ++t)
    threads.emplace_back([&] {
      for (size_t k = next++; k < chunks.size(); k = next++) check(*chunks[k]);
      std::lock_guard<std::mutex> hold(lock);
      if (--running == 0) ended.notify_all();
    });
  for (std::unique_lock<std::mutex> hold(lock); running > 0;) {
    if (ended.wait_for(hold, std::chrono::milliseconds(20), [&] { return running == 0; }) || !AProgress) continue;
    hold.unlock();
    int64_t done = AScan.DataOffset;
    for (auto& c : chunks) done += c->Done;
    if (!AProgress(done, AScan.FileSize)) throw EAbort("The reading was cancelled");
    hold.lock();
  }
  for (std::thread& t : threads) t.join();
  threads.clear();
  for (auto& c : chunks)
    if (!c->Ok) return false;
  // The ranges' lines counted from the start of the file, in order.
  int64_t lineBase = ADataLine;
  for (auto& c : chunks) {
    for (size_t i = 0; i < width; ++i) {
      TImportColumnStats& st = c->Rows.Stats[i];
      for (int64_t& line : st.MisfitLine)
        if (line > 0) line += lineBase - 1;
      AScan.Columns[i].Stats.Merge(st);
    }
    for (auto& row : c->Rows.Preview)
      if (AScan.Preview.size() < static_cast<size_t>(cCSVPreviewRows)) AScan.Preview.push_back(std::move(row));
    AScan.Rows += c->Rows.Rows;
    lineBase += c->Lines;
  }
  AScan.LineAligned = true;
  return true;
}

}  // namespace

TCSVScan CSVScanFile(const std::string& AFileName, const TCSVOptions& AOptions, const TCSVProgress& AProgress,
                     int AThreads) {
  TCSVFile file(AFileName);
  TCSVScan scan;
  scan.FileName = AFileName;
  scan.FileSize = file.Size();
  scan.FileTime = file.Time();
  const TCsvStart start = CsvLookAtStart(file);
  scan.TextOffset = start.Text;
  scan.LineBreak = start.Break;
  scan.Separator = AOptions.Separator ? AOptions.Separator : CsvDetectSeparator(file, start);
  TCSVReader r(file, scan.Separator, start.Break, start.Text, -1, 1);
  if (!r.Next()) throw ECSVError("Line 1, column 1: the file is empty", 1, 1);
  const int32_t width = r.Count();
  for (int32_t i = 0; i < width; ++i) CsvCheckText(r, i);
  scan.Header = AOptions.Header >= 0 ? AOptions.Header == 1 : CsvDetectHeader(r);
  std::vector<std::string> header(static_cast<size_t>(width));
  if (scan.Header)
    for (int32_t i = 0; i < width; ++i) header[static_cast<size_t>(i)] = std::string(r.Field(i));
  const std::vector<std::string> names = CsvColumnNames(header);
  scan.Columns.resize(static_cast<size_t>(width));
  for (int32_t i = 0; i < width; ++i) scan.Columns[static_cast<size_t>(i)].Name = names[static_cast<size_t>(i)];
  scan.DataOffset = scan.Header ? r.Consumed() : start.Text;
  const TImportLocalDate local(FormatSettings());
  if (AProgress && !AProgress(r.Consumed(), scan.FileSize)) throw EAbort("The reading was cancelled");
  if (!CsvScanInRanges(file, scan, scan.Header ? r.CurrentLine() : 1, AThreads, local, AProgress)) {
    TCsvRows rows(static_cast<size_t>(width));
    uint64_t lastReport = CsvClockMs();
    for (bool row = !scan.Header || r.Next(); row; row = r.Next()) {
      rows.Take(r, local);
      if ((rows.Rows & 4095) == 0 && AProgress) {
        const uint64_t now = CsvClockMs();
        if (now - lastReport >= 50) {
          lastReport = now;
          if (!AProgress(r.Consumed(), scan.FileSize)) throw EAbort("The reading was cancelled");
        }
      }
    }
    for (int32_t i = 0; i < width; ++i) scan.Columns[static_cast<size_t>(i)].Stats = rows.Stats[static_cast<size_t>(i)];
    scan.Preview = std::move(rows.Preview);
    scan.Rows = rows.Rows;
    scan.LineAligned = r.LineAligned();
  }
  if (scan.Rows == 0) throw ECSVError("Line 2, column 1: the file holds no rows under its header row", 2, 1);
  for (TCSVColumn& c : scan.Columns) c.Kind = c.Stats.Detected();
  return scan;
}

// -------------------------------------------------------------- dataset

TCSVDataSet::TCSVDataSet(TComponent* AOwner) : TDataSet(AOwner), FLocal(FormatSettings()) {}

TCSVDataSet::~TCSVDataSet() {
  if (Active()) {
    try {
      Close();
    } catch (...) {
    }
  }
  InternalClose();
}

void TCSVDataSet::SetScan(const TCSVScan& AScan) {
  if (Active()) throw EDatabaseError("Cannot change the file of an open dataset");
  FScan = AScan;
}

int32_t TCSVDataSet::RecordCount() {
  if (!Active()) return -1;
  return static_cast<int32_t>(std::min<int64_t>(FScan.Rows, INT32_MAX));
}

void TCSVDataSet::InternalOpen() {
  if (FScan.FileName.empty()) throw EDatabaseError("No file is set");
  auto file = std::make_unique<TCSVFile>(FScan.FileName);
  if (file->Size() != FScan.FileSize || file->Time() != FScan.FileTime)
    throw EDatabaseError("The file \"" + FScan.FileName + "\" changed since it was checked; open it again");
  FFile = std::move(file);
  FColumns.clear();
  for (const TCSVColumn& c : FScan.Columns) FColumns.push_back(AddField(ImportKindFieldType(c.Kind), c.Name, 0));
}

void TCSVDataSet::InternalClose() {
  FReader.reset();
  FFile.reset();
  FColumns.clear();
}

bool TCSVDataSet::InternalFirst() {
  FReader.reset();
  FRows = 0;
  FLastReport = CsvClockMs();
  if (FPartOf) {
    int64_t from = std::max(FRangeFrom, FScan.DataOffset);
    if (from > FScan.DataOffset) from = CsvLineStartFrom(*FFile, FScan.LineBreak, from);
    if (from > FRangeTo || from >= FScan.FileSize) return false;
    FReader = std::make_unique<TCSVReader>(*FFile, FScan.Separator, FScan.LineBreak, from, FRangeTo, 0);
  } else {
    FReader = std::make_unique<TCSVReader>(*FFile, FScan.Separator, FScan.LineBreak, FScan.TextOffset, -1, 1);
    if (FScan.Header && !FReader->Next()) return false;
    if (FOnProgress && !FOnProgress(0, FScan.FileSize)) throw EAbort("The load was cancelled");
  }
  return ReadRow();
}

bool TCSVDataSet::InternalNext() { return ReadRow(); }

bool TCSVDataSet::ReadRow() {
  if (!FReader->Next()) return false;
  CsvCheckWidth(*FReader, static_cast<int32_t>(FColumns.size()));
  LoadRow();
  if ((++FRows & 4095) == 0 && !FPartOf) Report(FReader->Consumed());
  return true;
}

void TCSVDataSet::LoadRow() {
  const TCSVReader& r = *FReader;
  for (size_t i = 0; i < FColumns.size(); ++i) {
    TField* f = FColumns[i];
    const int32_t col = static_cast<int32_t>(i);
    const TImportKind kind = FScan.Columns[i].Kind;
    const std::string_view v = r.Field(col);
    if (r.Null(col)) {
      f->SetNull();
      continue;
    }
    if (kind == ikText) {
      f->SetAsText(v);
      continue;
    }
    // Read first: a blank value reads as no kind, and is then a null.
    bool ok = false;
    if (kind == ikInteger || kind == ikLargeint) {
      int64_t x = 0;
      ok = ImportReadInteger(v, x) && (kind == ikLargeint || (x >= INT32_MIN && x <= INT32_MAX));
      if (ok) f->SetAsInt64(x);
    } else if (kind == ikFloat) {
      double x = 0;
      ok = ImportReadDouble(v, x);
      if (ok) f->SetAsDouble(x);
    } else {
      TDateTime t = 0;
      bool withTime = false;
      ok = kind == ikLocalDate ? FLocal.Read(v, t) : ImportReadISODate(v, t, withTime) && !(kind == ikDate && withTime);
      if (ok) static_cast<TDateTimeField*>(f)->SetAsDateTime(t);
    }
    if (!ok && ImportIsBlank(v)) {
      f->SetNull();
      continue;
    }
    if (!ok)
      r.Fail("\"" + std::string(v.substr(0, 60)) + "\" cannot be read as " + ImportKindName(kind), r.Line(), r.Offset(),
             col + 1);
  }
}

void TCSVDataSet::Report(int64_t ADone) {
  if (!FOnProgress) return;
  const uint64_t now = CsvClockMs();
  if (now - FLastReport < 50) return;
  FLastReport = now;
  if (!FOnProgress(ADone, FScan.FileSize)) throw EAbort("The load was cancelled");
}

bool TCSVDataSet::BeginParts(int64_t& AFirst, int64_t& ALast) {
  if (!Active() || FPartOf || !FScan.LineAligned || FScan.DataOffset >= FScan.FileSize) return false;
  AFirst = FScan.DataOffset;
  ALast = FScan.FileSize - 1;
  return true;
}

std::unique_ptr<TDataSet> TCSVDataSet::OpenPart() {
  auto part = std::make_unique<TCSVDataSet>();
  part->FScan = FScan;
  part->FPartOf = this;
  part->Open();
  return part;
}

void TCSVDataSet::FirstInRange(int64_t AFirst, int64_t ALast) {
  if (!FPartOf) throw EDatabaseError("The dataset is not a part reader");
  FRangeFrom = AFirst;
  FRangeTo = ALast;
  First();
}

void TCSVDataSet::PartsProgress(int64_t AReached) { Report(AReached); }
