// The rows of one table of an SQLite database file read from its pages:
// the file's header, the table's b-tree of rowids, each row's record and
// its overflow pages, as the file format lays them out.
//
// The reader trusts nothing in the file: every page number, cell, varint,
// length and chain is checked against the file, the walk visits at most
// as many pages as the file has, and no allocation exceeds the file's
// size. What does not hold raises EDatabaseError naming the file and the
// page. It reads what is there: whoever uses it on a file that SQLite
// may change must hold a read transaction on it meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Where a database file's bytes come from.
class TSQLitePageSource {
public:
  virtual ~TSQLitePageSource() = default;
  // The file's size in bytes.
  virtual uint64_t Size() = 0;
  // ACount bytes from AOffset; bytes past the end of the file read as
  // zeros. Raises EDatabaseError when the file cannot be read.
  virtual void Read(void* ABuffer, size_t ACount, uint64_t AOffset) = 0;
};

// A file held in memory.
class TSQLiteBytesSource : public TSQLitePageSource {
public:
  explicit TSQLiteBytesSource(std::string_view ABytes) : FBytes(ABytes) {}
  uint64_t Size() override { return FBytes.size(); }
  void Read(void* ABuffer, size_t ACount, uint64_t AOffset) override;

private:
  std::string_view FBytes;
};

// A value as the record stores it, in SQLite's codes (1 integer, 2 float,
// 3 text, 4 blob, 5 null). A number holds both forms (Int of a float as
// SQLite converts it, Real of an integer); a text or blob is Size bytes at
// Data followed by a zero byte (Data is "" otherwise).
struct TSQLiteStoredValue {
  int Type = 5;
  int64_t Int = 0;
  double Real = 0;
  const char* Data = "";
  size_t Size = 0;
};

// What one value read from a row is: the record's field Field (a record
// shorter than that gives null), or the row's rowid (Field -1); with Real,
// an integer reads as a float (a column of REAL affinity). Then, as SQLite
// computes them, substr(value, From[, Length]) with Substr (and
// SubstrLength), and CAST(value AS INTEGER) with CastInteger.
struct TSQLiteColumnRead {
  int32_t Field = -1;
  bool Real = false;
  bool Substr = false, SubstrLength = false;
  int32_t From = 0, Length = 0;
  bool CastInteger = false;
};

class TSQLiteTableReader {
public:
  // The file's header as read; raises when it is no database file or
  // malformed.
  struct THeader {
    uint32_t PageSize = 0;
    uint32_t UsableSize = 0;  // the page size less the bytes each page reserves
    uint32_t PageCount = 0;
    uint32_t TextEncoding = 0;  // 1 UTF-8, 2 UTF-16le, 3 UTF-16be
    bool WriteAheadLog = false;
  };

  // AFileName names the file in messages.
  TSQLiteTableReader(TSQLitePageSource& ASource, std::string AFileName);

  const THeader& Header() const { return FHeader; }
  // The kind byte of a page's b-tree header (0x0D a table's leaf, 0x05
  // its interior page, 0x0A and 0x02 an index's).
  uint8_t PageKind(uint32_t APage);
  // The longest text or blob a value may be (longer ones raise, as SQLite
  // refuses them); 0 when unbounded.
  void SetLengthLimit(int64_t ALimit) { FLengthLimit = ALimit; }

  // Places the cursor on the table's (root page ARoot) first row whose
  // rowid is at least AFrom; Eof when there is none.
  void Seek(uint32_t ARoot, int64_t AFrom = INT64_MIN);
  bool Eof() const { return FEof; }
  void Next();
  int64_t Rowid() const { return FRowid; }
  // The current row's values: AOut[i] is what AColumns[i] reads. Texts and
  // blobs stay valid until the cursor moves or Read is called again.
  void Read(const TSQLiteColumnRead* AColumns, size_t ACount, TSQLiteStoredValue* AOut);

private:
  // A window of consecutive pages read at once.
  struct TWindow {
    std::vector<uint8_t> Bytes;
    uint32_t First = 0, Count = 0;
  };
  // A page of the b-tree on the cursor's path.
  struct TLevel {
    std::vector<uint8_t> Copy;  // an interior page's own copy
    const uint8_t* Page = nullptr;
    uint32_t Number = 0;
    uint32_t Header = 0;  // offset of the b-tree header (100 on page 1)
    uint32_t Cells = 0;
    uint32_t Cell = 0;  // the current cell
    uint32_t RightChild = 0;
    bool Leaf = false;
  };

  [[noreturn]] void Malformed(uint32_t APage, const std::string& AWhat) const;
  void ReadHeader();
  const uint8_t* Page(TWindow& AWindow, uint32_t APage, uint32_t AFrom);
  // Makes ALevel the page APage (named by page AFrom); AChild: it must hold cells.
  void Enter(uint32_t APage, uint32_t AFrom, size_t ALevel, bool AChild);
  uint32_t CellOffset(const TLevel& ALevel, uint32_t ACell) const;
  uint32_t ChildOf(const TLevel& ALevel, uint32_t ACell) const;
  int64_t KeyOf(const TLevel& ALevel, uint32_t ACell) const;
  // Descends from level ALevel's current cell to the leftmost leaf below.
  void DescendLeftmost(size_t ALevel);
  // The leaf's current cell: its rowid and payload; false past its end.
  void LoadCell();
  // Moves on to the next leaf with cells (Eof when none).
  void NextLeaf();
  // One value of the current record, its text or blob written at AWrite
  // (which moves past it); false when the room to AEnd does not hold it.
  bool Value(const TSQLiteColumnRead& AColumn, const uint8_t* ARecord, TSQLiteStoredValue& AOut, char*& AWrite,
             const char* AEnd) const;

  TSQLitePageSource& FSource;
  std::string FFileName;
  THeader FHeader;
  uint32_t FMaxLocal = 0, FMinLocal = 0;
  int64_t FLengthLimit = 0;
  TWindow FTree, FOverflow;
  std::vector<TLevel> FPath;
  size_t FDepth = 0;  // levels in use
  uint64_t FVisited = 0;
  bool FEof = true;
  int64_t FRowid = 0;
  // The current row's payload: in the leaf, or gathered with its overflow.
  const uint8_t* FPayload = nullptr;
  uint32_t FPayloadSize = 0, FLocalSize = 0;
  uint32_t FPayloadPage = 0;
  std::vector<uint8_t> FGathered;
  std::vector<char> FValues;
  std::vector<uint32_t> FTypes;
  std::vector<uint32_t> FOffsets;
};
