#include "rtl/sqlite_pages.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "rtl/exceptions.h"

namespace {

// SQLite keeps a cursor's path to at most this many pages.
constexpr size_t kMostDepth = 20;
// Consecutive leaves are read this many bytes at a time.
constexpr uint32_t kWindowBytes = 256 * 1024;
// The longest record header SQLite reads when it is not all in the cell.
constexpr uint32_t kMostSpilledHeader = 98307;

uint32_t Get2(const uint8_t* P) { return (uint32_t{P[0]} << 8) | P[1]; }
uint32_t Get4(const uint8_t* P) {
  return (uint32_t{P[0]} << 24) | (uint32_t{P[1]} << 16) | (uint32_t{P[2]} << 8) | P[3];
}

// A varint of at most nine bytes (the ninth gives eight bits), ending
// before AEnd; false when it does not.
bool GetVarint(const uint8_t* P, const uint8_t* AEnd, uint64_t& AValue, uint32_t& ALength) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < 8; ++i) {
    if (P + i >= AEnd) return false;
    v = (v << 7) | (P[i] & 0x7f);
    if (!(P[i] & 0x80)) {
      AValue = v;
      ALength = i + 1;
      return true;
    }
  }
  if (P + 8 >= AEnd) return false;
  AValue = (v << 8) | P[8];
  ALength = 9;
  return true;
}

// A varint read as 32 bits the way SQLite reads a record's header: a value
// past 32 bits reads as the largest.
bool GetVarint32(const uint8_t* P, const uint8_t* AEnd, uint32_t& AValue, uint32_t& ALength) {
  uint64_t v;
  if (!GetVarint(P, AEnd, v, ALength)) return false;
  AValue = v > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(v);
  return true;
}

// The bytes of a record's field of serial type AType.
uint64_t SerialLength(uint32_t AType) {
  static const uint8_t kSmall[12] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
  return AType < 12 ? kSmall[AType] : (AType - 12) / 2;
}

// A stored float read as an integer, as SQLite converts it.
int64_t DoubleToInt64(double R) {
  if (R <= static_cast<double>(INT64_MIN)) return INT64_MIN;
  if (R >= static_cast<double>(INT64_MAX)) return INT64_MAX;
  return static_cast<int64_t>(R);
}

int64_t BigEndianInt(const uint8_t* P, uint32_t ABytes) {
  // Sign-extended from the first byte.
  uint64_t v = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(P[0])));
  for (uint32_t i = 1; i < ABytes; ++i) v = (v << 8) | P[i];
  return static_cast<int64_t>(v);
}

// Room for a number written as text.
constexpr size_t kNumberText = 40;

// SQLite's substr of a text (counted in characters, to its first zero
// byte) or a blob (in bytes), in place: the text's copy ends where the
// result does.
void Substring(TSQLiteStoredValue& V, const TSQLiteColumnRead& AColumn, int64_t ALengthLimit) {
  const auto* z = reinterpret_cast<const unsigned char*>(V.Data);
  const auto skip = [](const unsigned char*& P) {
    if (*P++ >= 0xc0)
      while ((*P & 0xc0) == 0x80) ++P;
  };
  int64_t p1 = AColumn.From, p2, len = 0;
  bool negP2 = false;
  if (V.Type == 4) {
    // SQLite gives an empty blob no bytes at all, and substr of it null.
    if (V.Size == 0) {
      V = TSQLiteStoredValue();
      return;
    }
    len = static_cast<int64_t>(V.Size);
  } else if (p1 < 0) {
    for (const unsigned char* q = z; *q; ++len) skip(q);
  }
  if (AColumn.SubstrLength) {
    p2 = AColumn.Length;
    if (p2 < 0) {
      p2 = -p2;
      negP2 = true;
    }
  } else {
    p2 = ALengthLimit > 0 ? ALengthLimit : INT32_MAX;
  }
  if (p1 < 0) {
    p1 += len;
    if (p1 < 0) {
      p2 += p1;
      if (p2 < 0) p2 = 0;
      p1 = 0;
    }
  } else if (p1 > 0) {
    --p1;
  } else if (p2 > 0) {
    --p2;
  }
  if (negP2) {
    p1 -= p2;
    if (p1 < 0) {
      p2 += p1;
      p1 = 0;
    }
  }
  if (V.Type == 4) {
    if (p1 > len) p1 = len;
    if (p1 + p2 > len) p2 = len - p1;
    char* start = const_cast<char*>(V.Data) + p1;
    V.Size = static_cast<size_t>(p2);
    start[V.Size] = 0;
    V.Data = start;
    return;
  }
  while (*z && p1) {
    skip(z);
    --p1;
  }
  const unsigned char* z2 = z;
  for (; *z2 && p2; --p2) skip(z2);
  // The copy is this value's own: its end may be moved.
  char* start = const_cast<char*>(reinterpret_cast<const char*>(z));
  V.Size = static_cast<size_t>(z2 - z);
  start[V.Size] = 0;
  V.Data = start;
}

// A text's (or blob's) leading integer as SQLite's CAST takes it: blanks,
// a sign, the digits; past 64 bits the nearest end of the range.
int64_t TextToInt64(const char* P, size_t ASize) {
  const char* z = P;
  const char* end = P + ASize;
  while (z < end && (*z == ' ' || (*z >= '\t' && *z <= '\r'))) ++z;
  bool neg = false;
  if (z < end && (*z == '-' || *z == '+')) neg = *z++ == '-';
  while (z < end && *z == '0') ++z;
  const char* digits = z;
  uint64_t u = 0;
  while (z < end && *z >= '0' && *z <= '9') u = u * 10 + static_cast<uint64_t>(*z++ - '0');
  const size_t count = static_cast<size_t>(z - digits);
  const int64_t edge = neg ? INT64_MIN : INT64_MAX;
  if (count > 19) return edge;
  if (count == 19) {
    const int c = std::memcmp(digits, "9223372036854775808", 19);
    if (c > 0 || (c == 0 && !neg)) return edge;
    if (c == 0) return INT64_MIN;
  }
  return neg ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
}

}  // namespace

void TSQLiteBytesSource::Read(void* ABuffer, size_t ACount, uint64_t AOffset) {
  auto* out = static_cast<uint8_t*>(ABuffer);
  size_t have = 0;
  if (AOffset < FBytes.size()) {
    have = static_cast<size_t>(std::min<uint64_t>(ACount, FBytes.size() - AOffset));
    std::memcpy(out, FBytes.data() + AOffset, have);
  }
  std::memset(out + have, 0, ACount - have);
}

TSQLiteTableReader::TSQLiteTableReader(TSQLitePageSource& ASource, std::string AFileName)
    : FSource(ASource), FFileName(std::move(AFileName)), FPath(kMostDepth) {
  ReadHeader();
}

void TSQLiteTableReader::Malformed(uint32_t APage, const std::string& AWhat) const {
  throw EDatabaseError("The database file '" + FFileName + "' is malformed (page " + std::to_string(APage) + ": " +
                       AWhat + ")");
}

void TSQLiteTableReader::ReadHeader() {
  const uint64_t size = FSource.Size();
  if (size < 512) Malformed(1, "the file is shorter than a page");
  uint8_t h[100];
  FSource.Read(h, sizeof h, 0);
  if (std::memcmp(h, "SQLite format 3", 16) != 0) Malformed(1, "no database header");
  const uint32_t pageSize = Get2(h + 16) == 1 ? 65536 : Get2(h + 16);
  if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0) Malformed(1, "a page size out of range");
  if (pageSize <= h[20] || pageSize - h[20] < 480) Malformed(1, "too many bytes reserved in each page");
  if (h[21] != 64 || h[22] != 32 || h[23] != 32) Malformed(1, "payload fractions out of range");
  FHeader.PageSize = pageSize;
  FHeader.UsableSize = pageSize - h[20];
  FHeader.WriteAheadLog = h[18] == 2 || h[19] == 2;
  FHeader.TextEncoding = Get4(h + 56);
  // The header's page count holds while the file was last written by a
  // program that kept it; otherwise the file's size gives it.
  const uint64_t filePages = (size + pageSize - 1) / pageSize;
  uint64_t pages = Get4(h + 28);
  if (pages == 0 || std::memcmp(h + 24, h + 92, 4) != 0) pages = filePages;
  if (pages > filePages || pages > 0xffffffffu) Malformed(1, "more pages than the file holds");
  FHeader.PageCount = static_cast<uint32_t>(pages);
  // Table leaves: what a cell holds of its payload before the overflow.
  FMaxLocal = FHeader.UsableSize - 35;
  FMinLocal = (FHeader.UsableSize - 12) * 32 / 255 - 23;
}

const uint8_t* TSQLiteTableReader::Page(TWindow& AWindow, uint32_t APage, uint32_t AFrom) {
  if (APage == 0 || APage > FHeader.PageCount)
    Malformed(AFrom, "names page " + std::to_string(APage) + ", which the file does not hold");
  if (APage - AWindow.First < AWindow.Count)
    return AWindow.Bytes.data() + size_t{APage - AWindow.First} * FHeader.PageSize;
  const uint32_t count =
      std::min(std::max<uint32_t>(kWindowBytes / FHeader.PageSize, 1), FHeader.PageCount - APage + 1);
  const size_t bytes = size_t{count} * FHeader.PageSize;
  if (AWindow.Bytes.size() < bytes) AWindow.Bytes.resize(bytes);
  AWindow.Count = 0;
  FSource.Read(AWindow.Bytes.data(), bytes, uint64_t{APage - 1} * FHeader.PageSize);
  AWindow.First = APage;
  AWindow.Count = count;
  return AWindow.Bytes.data();
}

uint8_t TSQLiteTableReader::PageKind(uint32_t APage) {
  const uint8_t* p = Page(FTree, APage, APage);
  return p[APage == 1 ? 100 : 0];
}

void TSQLiteTableReader::Enter(uint32_t APage, uint32_t AFrom, size_t ALevel, bool AChild) {
  if (ALevel >= kMostDepth) Malformed(APage, "the table's tree is deeper than SQLite reads");
  // Each page of a sound tree is entered once in a walk.
  if (++FVisited > FHeader.PageCount) Malformed(APage, "the table's tree holds a page more than once");
  const uint8_t* p;
  TLevel& l = FPath[ALevel];
  if (APage == 0 || APage > FHeader.PageCount || APage - FTree.First < FTree.Count) {
    p = Page(FTree, APage, AFrom);
  } else {
    // An interior page is read alone into its own copy; a leaf moves the
    // window there, as the leaves after it are read next.
    l.Copy.resize(FHeader.PageSize);
    FSource.Read(l.Copy.data(), FHeader.PageSize, uint64_t{APage - 1} * FHeader.PageSize);
    p = l.Copy.data();
    if (p[APage == 1 ? 100 : 0] == 0x0D) p = Page(FTree, APage, AFrom);
  }
  const uint32_t header = APage == 1 ? 100 : 0;
  const uint8_t kind = p[header];
  if (kind != 0x0D && kind != 0x05) Malformed(APage, "not a page of a table's tree");
  l.Leaf = kind == 0x0D;
  if (!l.Leaf && p != l.Copy.data()) {
    l.Copy.assign(p, p + FHeader.PageSize);
    p = l.Copy.data();
  }
  l.Page = p;
  l.Number = APage;
  l.Header = header;
  l.Cells = Get2(p + header + 3);
  l.RightChild = l.Leaf ? 0 : Get4(p + header + 8);
  l.Cell = 0;
  if (header + (l.Leaf ? 8 : 12) + 2 * l.Cells > FHeader.UsableSize) Malformed(APage, "more cells than the page holds");
  if (l.Cells == 0 && (AChild || !l.Leaf)) Malformed(APage, "a page of the table's tree without cells");
}

uint32_t TSQLiteTableReader::CellOffset(const TLevel& ALevel, uint32_t ACell) const {
  const uint32_t pointers = ALevel.Header + (ALevel.Leaf ? 8 : 12);
  const uint32_t at = Get2(ALevel.Page + pointers + 2 * ACell);
  if (at < pointers + 2 * ALevel.Cells || at >= FHeader.UsableSize) Malformed(ALevel.Number, "a cell outside the page");
  return at;
}

uint32_t TSQLiteTableReader::ChildOf(const TLevel& ALevel, uint32_t ACell) const {
  if (ACell == ALevel.Cells) return ALevel.RightChild;
  const uint32_t at = CellOffset(ALevel, ACell);
  if (at + 4 > FHeader.UsableSize) Malformed(ALevel.Number, "a cell runs past the page");
  return Get4(ALevel.Page + at);
}

int64_t TSQLiteTableReader::KeyOf(const TLevel& ALevel, uint32_t ACell) const {
  const uint8_t* end = ALevel.Page + FHeader.UsableSize;
  const uint8_t* p = ALevel.Page + CellOffset(ALevel, ACell);
  if (ALevel.Leaf) {
    // Past the payload's size.
    for (uint32_t i = 0; i < 9; ++i, ++p) {
      if (p >= end) Malformed(ALevel.Number, "a cell runs past the page");
      if (!(*p & 0x80) || i == 8) break;
    }
    ++p;
  } else {
    p += 4;
  }
  uint64_t key;
  uint32_t n;
  if (!GetVarint(p, end, key, n)) Malformed(ALevel.Number, "a cell runs past the page");
  return static_cast<int64_t>(key);
}

void TSQLiteTableReader::Seek(uint32_t ARoot, int64_t AFrom) {
  FDepth = 0;
  FVisited = 0;
  FEof = false;
  Enter(ARoot, ARoot, 0, false);
  for (size_t level = 0;; ++level) {
    TLevel& l = FPath[level];
    // The first cell whose key is at least AFrom: an interior cell's key
    // is the largest rowid below it.
    uint32_t lo = 0, hi = l.Cells;
    if (AFrom != INT64_MIN)
      while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (KeyOf(l, mid) < AFrom)
          lo = mid + 1;
        else
          hi = mid;
      }
    l.Cell = lo;
    if (l.Leaf) {
      FDepth = level + 1;
      if (lo < l.Cells)
        LoadCell();
      else
        NextLeaf();
      return;
    }
    Enter(ChildOf(l, lo), l.Number, level + 1, true);
  }
}

void TSQLiteTableReader::Next() {
  if (FEof) return;
  TLevel& leaf = FPath[FDepth - 1];
  if (++leaf.Cell < leaf.Cells)
    LoadCell();
  else
    NextLeaf();
}

void TSQLiteTableReader::NextLeaf() {
  for (size_t level = FDepth - 1; level > 0; --level) {
    TLevel& up = FPath[level - 1];
    if (up.Cell < up.Cells) {
      ++up.Cell;
      DescendLeftmost(level - 1);
      return;
    }
  }
  FEof = true;
  FDepth = 0;
}

void TSQLiteTableReader::DescendLeftmost(size_t ALevel) {
  for (size_t level = ALevel;; ++level) {
    const TLevel& l = FPath[level];
    Enter(ChildOf(l, l.Cell), l.Number, level + 1, true);
    if (FPath[level + 1].Leaf) {
      FDepth = level + 2;
      LoadCell();
      return;
    }
  }
}

void TSQLiteTableReader::LoadCell() {
  const TLevel& l = FPath[FDepth - 1];
  const uint8_t* end = l.Page + FHeader.UsableSize;
  const uint8_t* p = l.Page + CellOffset(l, l.Cell);
  // The payload's size, read into 32 bits from at most nine bytes of seven
  // bits each, as SQLite reads it.
  uint32_t size = 0;
  for (uint32_t i = 0;; ++i, ++p) {
    if (p >= end) Malformed(l.Number, "a cell runs past the page");
    size = (size << 7) | (*p & 0x7f);
    if (!(*p & 0x80) || i == 8) break;
  }
  ++p;
  uint64_t rowid;
  uint32_t n;
  if (!GetVarint(p, end, rowid, n)) Malformed(l.Number, "a cell runs past the page");
  p += n;
  FRowid = static_cast<int64_t>(rowid);
  FPayloadPage = l.Number;
  FPayloadSize = size;
  uint32_t local = size;
  if (size > FMaxLocal) {
    const uint32_t surplus = FMinLocal + (size - FMinLocal) % (FHeader.UsableSize - 4);
    local = surplus <= FMaxLocal ? surplus : FMinLocal;
  }
  FLocalSize = local;
  if (static_cast<size_t>(end - p) < local) Malformed(l.Number, "a cell runs past the page");
  if (local == size) {
    FPayload = p;
    return;
  }
  if (static_cast<size_t>(end - p) < size_t{local} + 4) Malformed(l.Number, "a cell runs past the page");
  if (size - local > uint64_t{FHeader.PageCount} * (FHeader.UsableSize - 4))
    Malformed(l.Number, "a cell's payload is larger than the file");
  if (FGathered.size() < size) FGathered.resize(size);
  std::memcpy(FGathered.data(), p, local);
  uint32_t from = l.Number, next = Get4(p + local), at = local;
  while (at < size) {
    if (next == 0) Malformed(from, "an overflow chain ends before its payload");
    const uint8_t* page = Page(FOverflow, next, from);
    const uint32_t take = std::min(size - at, FHeader.UsableSize - 4);
    std::memcpy(FGathered.data() + at, page + 4, take);
    at += take;
    from = next;
    next = Get4(page);
  }
  FPayload = FGathered.data();
}

void TSQLiteTableReader::Read(const TSQLiteColumnRead* AColumns, size_t ACount, TSQLiteStoredValue* AOut) {
  if (FEof) throw EDatabaseError("No row to read");
  const uint8_t* rec = FPayload;
  const uint32_t size = FPayloadSize;
  const uint8_t* end = rec + size;
  if (size == 0) Malformed(FPayloadPage, "an empty record");
  uint32_t headerSize, n;
  if (!GetVarint32(rec, end, headerSize, n)) Malformed(FPayloadPage, "a record's header runs past the record");
  FTypes.clear();
  FOffsets.clear();
  // A header no longer than its own size holds no fields.
  if (headerSize > n) {
    if (headerSize > size || (headerSize > FLocalSize && headerSize > kMostSpilledHeader))
      Malformed(FPayloadPage, "a record's header runs past the record");
    uint64_t body = headerSize;
    uint32_t at = n;
    while (at < headerSize) {
      uint32_t type, len;
      if (!GetVarint32(rec + at, end, type, len)) Malformed(FPayloadPage, "a record's header runs past the record");
      at += len;
      FTypes.push_back(type);
      FOffsets.push_back(static_cast<uint32_t>(std::min<uint64_t>(body, size)));
      body += SerialLength(type);
    }
    if (at != headerSize || body != size) Malformed(FPayloadPage, "a record's sizes do not add up");
  }
  // Texts and blobs are copied each with a zero byte after it, numbers a
  // substr reads written as text: within the record's size and a few
  // bytes per value, unless a field is read twice.
  size_t room = size_t{size} + ACount * kNumberText + 1;
  for (;;) {
    if (FValues.size() < room) FValues.resize(room);
    char* w = FValues.data();
    const char* wEnd = w + FValues.size();
    size_t i = 0;
    while (i < ACount && Value(AColumns[i], rec, AOut[i], w, wEnd)) ++i;
    if (i == ACount) return;
    // A field read twice: room for every value, then again.
    room = 1;
    for (size_t k = 0; k < ACount; ++k) {
      const int32_t f = AColumns[k].Field;
      room += kNumberText;
      if (f >= 0 && static_cast<size_t>(f) < FTypes.size() && FTypes[static_cast<size_t>(f)] >= 12)
        room += (FTypes[static_cast<size_t>(f)] - 12) / 2 + 1;
    }
  }
}

bool TSQLiteTableReader::Value(const TSQLiteColumnRead& AColumn, const uint8_t* ARecord, TSQLiteStoredValue& AOut,
                               char*& AWrite, const char* AEnd) const {
  TSQLiteStoredValue& v = AOut;
  v = TSQLiteStoredValue();
  const int32_t field = AColumn.Field;
  if (field < 0) {
    v.Type = 1;
    v.Int = FRowid;
  } else if (static_cast<size_t>(field) < FTypes.size()) {
    const uint32_t type = FTypes[static_cast<size_t>(field)];
    const uint8_t* b = ARecord + FOffsets[static_cast<size_t>(field)];
    switch (type) {
      case 0:
      case 10:
      case 11: break;
      case 1:
      case 2:
      case 3:
      case 4:
        v.Type = 1;
        v.Int = BigEndianInt(b, type);
        break;
      case 5:
        v.Type = 1;
        v.Int = BigEndianInt(b, 6);
        break;
      case 6:
        v.Type = 1;
        v.Int = BigEndianInt(b, 8);
        break;
      case 8:
      case 9:
        v.Type = 1;
        v.Int = type - 8;
        break;
      case 7: {
        const uint64_t bits = static_cast<uint64_t>(BigEndianInt(b, 8));
        double d;
        std::memcpy(&d, &bits, sizeof d);
        // SQLite reads a stored NaN as null.
        if (d == d) {
          v.Type = 2;
          v.Real = d;
        }
        break;
      }
      default: {
        const size_t len = (type - 12) / 2;
        if (FLengthLimit > 0 && len > static_cast<uint64_t>(FLengthLimit))
          throw EDatabaseError("Reading rows failed: string or blob too big");
        if (static_cast<size_t>(AEnd - AWrite) < len + 1) return false;
        v.Type = (type & 1) ? 3 : 4;
        std::memcpy(AWrite, b, len);
        AWrite[len] = 0;
        v.Data = AWrite;
        v.Size = len;
        AWrite += len + 1;
      }
    }
  }
  if (v.Type == 1 && AColumn.Real) {
    v.Type = 2;
    v.Real = static_cast<double>(v.Int);
  }
  if (AColumn.Substr && v.Type != 5) {
    if (v.Type == 1 || v.Type == 2) {
      // The number's text, as SQLite writes it.
      if (AEnd - AWrite < static_cast<ptrdiff_t>(kNumberText)) return false;
      if (v.Type == 1)
        std::snprintf(AWrite, kNumberText, "%lld", static_cast<long long>(v.Int));
      else
        sqlite3_snprintf(static_cast<int>(kNumberText), AWrite, "%!.15g", v.Real);
      v.Type = 3;
      v.Data = AWrite;
      v.Size = std::strlen(AWrite);
      AWrite += v.Size + 1;
    }
    Substring(v, AColumn, FLengthLimit);
  }
  if (AColumn.CastInteger && v.Type != 5) {
    if (v.Type == 3 || v.Type == 4)
      v.Int = TextToInt64(v.Data, v.Size);
    else if (v.Type == 2)
      v.Int = DoubleToInt64(v.Real);
    v.Type = 1;
    v.Data = "";
    v.Size = 0;
  }
  if (v.Type == 1) v.Real = static_cast<double>(v.Int);
  if (v.Type == 2) v.Int = DoubleToInt64(v.Real);
  return true;
}
