// A small independent BIFF8 reader for the workbook writer's tests: splits a
// workbook stream into records and reads back the shared strings (with
// their CONTINUE rules), the sheets, their cells and merged ranges.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace biffread {

// The offset is where the 4-byte record header starts in the stream, so the body begins at offset
// + 4.
struct Rec {
  uint16_t id = 0;
  uint32_t offset = 0;
  std::vector<uint8_t> body;
};

inline uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Little-endian like U16. The top byte is widened to unsigned before its shift, because a promoted
// int would overflow into the sign bit for values from 0x80.
inline uint32_t U32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Walks the stream header by header: two bytes of id, two of body size, then the body. A record at
// 0 with size 8 puts the next one at 12. Anything left that is too short for a header ends the
// loop with pos short of the end and throws. Empty input gives an empty list.
inline std::vector<Rec> Records(const std::vector<uint8_t>& d) {
  std::vector<Rec> out;
  size_t pos = 0;
  while (pos + 4 <= d.size()) {
    Rec r;
    r.offset = static_cast<uint32_t>(pos);
    r.id = U16(&d[pos]);
    uint16_t size = U16(&d[pos + 2]);
    if (size > 8224) throw std::runtime_error("record body above 8224 bytes");
    if (pos + 4 + size > d.size()) throw std::runtime_error("truncated record");
    r.body.assign(d.begin() + static_cast<long>(pos) + 4, d.begin() + static_cast<long>(pos) + 4 + size);
    out.push_back(std::move(r));
    pos += 4 + size;
  }
  if (pos != d.size()) throw std::runtime_error("trailing bytes");
  return out;
}

// Reads a record's body continued by the CONTINUE records after it.
class Cursor {
public:
  // Keeps a reference to the record list, so the list must outlive the cursor and must not change
  // while it reads.
  Cursor(const std::vector<Rec>& recs, size_t first) : FRecs(recs), FRec(first) {}
  bool AtSegmentEnd() const { return FPos >= FRecs[FRec].body.size(); }
  void NextSegment() {
    ++FRec;
    if (FRec >= FRecs.size() || FRecs[FRec].id != 0x003C) throw std::runtime_error("missing CONTINUE");
    FPos = 0;
  }
  // A byte that may not cross into the next record unless at its start.
  uint8_t Byte() {
    // Moves on only when another byte is wanted, so reading the last byte of a record doesn't yet
    // demand a CONTINUE after it.
    if (AtSegmentEnd()) NextSegment();
    return FRecs[FRec].body[FPos++];
  }
  uint16_t Word() {
    uint8_t a = Byte();
    return static_cast<uint16_t>(a | (Byte() << 8));
  }
  uint32_t DWord() {
    uint32_t a = Word();
    return a | (static_cast<uint32_t>(Word()) << 16);
  }
  size_t Remaining() const { return FRecs[FRec].body.size() - FPos; }
  size_t RecIndex() const { return FRec; }

  // A BIFF8 string: header and first character stay in one record; later
  // characters continue after an option byte in each CONTINUE.
  std::u16string String(bool len16, int* runsOut = nullptr) {
    // Step into the next record before noting startRec. Otherwise a string that begins exactly at
    // the start of a CONTINUE would be taken for a split header.
    if (AtSegmentEnd()) NextSegment();
    size_t startRec = FRec;
    // The length counts characters, not bytes. The optional run count and extension size must be
    // read in this order, as both stand before the first character.
    uint32_t n = len16 ? Word() : Byte();
    uint8_t opt = Byte();
    uint32_t runs = (opt & 8) ? Word() : 0;
    uint32_t ext = (opt & 4) ? DWord() : 0;
    bool wide = opt & 1;
    std::u16string s;
    for (uint32_t i = 0; i < n; ++i) {
      if (AtSegmentEnd()) {
        if (i == 0) throw std::runtime_error("string header separated from its first character");
        NextSegment();
        // The option byte sets the width anew, so a string may go from 8-bit to 16-bit characters
        // or back at a record border.
        wide = FRecs[FRec].body.at(FPos++) & 1;
      }
      // Byte moves into a CONTINUE without notice, so a header that ran over the border shows only
      // in the changed record index.
      if (i == 0 && FRec != startRec) throw std::runtime_error("string header split across records");
      if (wide) {
        if (Remaining() < 2) throw std::runtime_error("16-bit character split across records");
        uint16_t c = U16(&FRecs[FRec].body[FPos]);
        FPos += 2;
        s.push_back(static_cast<char16_t>(c));
      } else {
        s.push_back(static_cast<char16_t>(FRecs[FRec].body[FPos++]));
      }
    }
    // Formatting runs of 4 bytes each and the extension data follow the characters. Skipping them
    // leaves the cursor at the next string of the table: 2 runs and 10 extension bytes skip 18. No
    // option byte is expected where this part crosses into a CONTINUE.
    for (uint32_t i = 0; i < runs * 4 + ext; ++i) Byte();
    if (runsOut) *runsOut = static_cast<int>(runs);
    return s;
  }

private:
  const std::vector<Rec>& FRecs;
  size_t FRec;
  size_t FPos = 0;
};

// The kind tells which value counts: number for Number, the index into Book's sst for Text,
// neither for Blank.
struct Cell {
  enum Kind { Blank, Number, Text } kind = Blank;
  double number = 0;
  uint32_t sst = 0;
  uint16_t xf = 0;
};

struct Merge {
  int firstRow, lastRow, firstCol, lastCol;
};

struct Sheet {
  std::u16string name;
  uint32_t bofPos = 0;
  std::map<std::pair<int, int>, Cell> cells;  // (row, col)
  std::vector<Merge> merges;
  uint16_t window2Options = 0;
  uint32_t dims[4] = {};
};

// Sheets stand in BOUNDSHEET order. sstTotal is the total count stated by the string table, while
// sst holds its distinct strings, in the order that cells index them.
struct Book {
  std::vector<Rec> recs;
  std::vector<std::u16string> sst;
  uint32_t sstTotal = 0;
  std::vector<Sheet> sheets;
  std::vector<std::u16string> fontNames;
  std::map<uint16_t, std::u16string> formats;
  int xfCount = 0;
  bool encrypted = false;

  std::u16string Text(int sheet, int row, int col) const {
    auto it = sheets.at(static_cast<size_t>(sheet)).cells.find({row, col});
    if (it == sheets[static_cast<size_t>(sheet)].cells.end() || it->second.kind != Cell::Text) return u"<none>";
    return sst.at(it->second.sst);
  }
};

// An RK value: a 30-bit integer or the high 30 bits of a double, divided
// by 100 when the lowest bit is set.
inline double RkNumber(uint32_t v) {
  double d = 0;
  if (v & 2) {
    // The signed shift drops the two flag bits and keeps the sign. For example 49383 is 12345 * 4
    // + 3: an integer, divided by 100, hence 123.45.
    d = static_cast<double>(static_cast<int32_t>(v) >> 2);
  } else {
    const uint64_t bits = static_cast<uint64_t>(v & 0xFFFFFFFCu) << 32;
    std::memcpy(&d, &bits, 8);
  }
  return (v & 1) ? d / 100 : d;
}

// One pass over the records. sheetNo stays -1 through the workbook globals and goes up at each
// worksheet BOF, so cell records go to the sheet whose BOF came last. The sheets must therefore
// have been announced by BOUNDSHEET records first. Encryption is only flagged here; bodies are
// read as they stand.
inline Book Read(const std::vector<uint8_t>& data) {
  Book b;
  b.recs = Records(data);
  const auto& recs = b.recs;
  int sheetNo = -1;
  for (size_t i = 0; i < recs.size(); ++i) {
    const Rec& r = recs[i];
    const uint8_t* p = r.body.data();
    switch (r.id) {
      case 0x002F: b.encrypted = true; break;
      case 0x0031: {  // FONT
        Cursor c(recs, i);
        for (int k = 0; k < 14; ++k) c.Byte();
        b.fontNames.push_back(c.String(false));
        break;
      }
      case 0x041E: {  // FORMAT
        Cursor c(recs, i);
        uint16_t id = c.Word();
        b.formats[id] = c.String(true);
        break;
      }
      case 0x00E0: ++b.xfCount; break;
      case 0x0085: {  // BOUNDSHEET
        Sheet s;
        s.bofPos = U32(p);
        Cursor c(recs, i);
        // Skips the 4-byte stream position already taken above and two more bytes before the name.
        for (int k = 0; k < 6; ++k) c.Byte();
        s.name = c.String(false);
        b.sheets.push_back(std::move(s));
        break;
      }
      case 0x00FC: {  // SST
        Cursor c(recs, i);
        b.sstTotal = c.DWord();
        uint32_t unique = c.DWord();
        for (uint32_t k = 0; k < unique; ++k) b.sst.push_back(c.String(true));
        break;
      }
      case 0x0809:
        // Type 0x0010 marks a worksheet's BOF; that of the globals has another type and isn't
        // counted. The n-th worksheet BOF must lie where the n-th BOUNDSHEET says.
        if (U16(p + 2) == 0x0010) {
          ++sheetNo;
          if (sheetNo >= static_cast<int>(b.sheets.size()) || b.sheets[static_cast<size_t>(sheetNo)].bofPos != r.offset)
            throw std::runtime_error("BOUNDSHEET position does not point at the sheet's BOF");
        }
        break;
      case 0x0200:
        if (sheetNo >= 0) {
          Sheet& s = b.sheets[static_cast<size_t>(sheetNo)];
          s.dims[0] = U32(p);
          s.dims[1] = U32(p + 4);
          s.dims[2] = U16(p + 8);
          s.dims[3] = U16(p + 10);
        }
        break;
      case 0x0201:
      case 0x0203:
      case 0x00FD: {
        if (sheetNo < 0) throw std::runtime_error("cell outside a sheet");
        Cell cell;
        cell.xf = U16(p + 4);
        if (r.id == 0x0203) {
          cell.kind = Cell::Number;
          std::memcpy(&cell.number, p + 6, 8);
        } else if (r.id == 0x00FD) {
          cell.kind = Cell::Text;
          cell.sst = U32(p + 6);
        }
        b.sheets[static_cast<size_t>(sheetNo)].cells[{U16(p), U16(p + 2)}] = cell;
        break;
      }
      case 0x027E:    // RK: other writers' compact numbers
      case 0x00BD: {  // MULRK: a run of them in one row
        if (sheetNo < 0) throw std::runtime_error("cell outside a sheet");
        // A MULRK body is row and first column (4 bytes), 6 bytes per cell, then the last column
        // (2 bytes). A body of 24 bytes thus holds 3 cells.
        const size_t n = r.id == 0x027E ? 1 : (r.body.size() - 6) / 6;
        for (size_t k = 0; k < n; ++k) {
          const uint8_t* q = p + 4 + 6 * k;
          Cell cell;
          cell.kind = Cell::Number;
          cell.xf = U16(q);
          cell.number = RkNumber(U32(q + 2));
          b.sheets[static_cast<size_t>(sheetNo)].cells[{U16(p), U16(p + 2) + static_cast<int>(k)}] = cell;
        }
        break;
      }
      case 0x023E:
        if (sheetNo >= 0) b.sheets[static_cast<size_t>(sheetNo)].window2Options = U16(p);
        break;
      case 0x00E5: {
        uint16_t n = U16(p);
        for (uint16_t k = 0; k < n; ++k) {
          const uint8_t* q = p + 2 + 8 * k;
          b.sheets[static_cast<size_t>(sheetNo)].merges.push_back({U16(q), U16(q + 2), U16(q + 4), U16(q + 6)});
        }
        break;
      }
      // CONTINUE records land here too: a Cursor has already read them from its own position, and
      // i doesn't move with it.
      default: break;
    }
  }
  return b;
}

}  // namespace biffread
