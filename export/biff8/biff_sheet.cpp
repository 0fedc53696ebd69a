/*
 * Collects one worksheet's cells, rows, column settings, merges and drawings, and writes them as a
 * run of records from BOF to EOF. Cells pass through AddCell into FRows, which holds one entry per
 * row number in ascending order. CommitRows can turn the front rows into finished record blocks
 * early, hand the bytes to the workbook's store and drop those rows from memory. Flush writes the
 * settings, then the stored blocks and remaining rows, then drawings, window settings and merged
 * ranges. FCommitted is the boundary between the two stages: rows below it take no more cells, so
 * a row must be filled before it is committed.
 */
#include <algorithm>
#include <cstring>

#include "export/biff8/biff_workbook.h"
#include "export/pvxbytes.h"

namespace {

// The cell records keep only 16 bits of row and column, so a position past the limits has to fail
// here. Without the check, row 65536 would be stored as row 0.
void CheckCellPos(int32_t Row, int32_t Col) {
  if (Row < 0 || Row > BIFF_MAX_ROW || Col < 0 || Col > BIFF_MAX_COL)
    throw EBiffError("Cell at row " + std::to_string(Row) + ", column " + std::to_string(Col) +
                     " is outside the worksheet: an Excel 97-2003 sheet holds rows 0 to 65535 and columns 0 to 255");
}

// The row, column and format index every cell record starts with (6 bytes).
void PutCellHeader(uint8_t* b, int32_t Row, int32_t Col, int32_t XF) {
  PutLE16(b, Row);
  PutLE16(b + 2, Col);
  PutLE16(b + 4, XF);
}

}  // namespace

// ---------------------------------------------------------------------------
// Cells

void TBiffCell::Flush(TBiffStream* Stream) {
  TBiffRecord rec = Stream->Add(0x0201);  // BLANK
  rec.WriteWord(static_cast<uint16_t>(Row));
  rec.WriteWord(static_cast<uint16_t>(Col));
  rec.WriteWord(static_cast<uint16_t>(XF));
}

void TBiffNumberCell::Flush(TBiffStream* Stream) {
  uint8_t b[14];
  PutCellHeader(b, Row, Col, XF);
  // The double is copied in host byte order; the little-endian check in biff_stream.cpp is what
  // makes that the file's order.
  std::memcpy(b + 6, &Value, 8);
  Stream->Add(0x0203).Write(b, 14);  // NUMBER
}

void TBiffTextCell::Flush(TBiffStream* Stream) {
  uint8_t b[10];
  PutCellHeader(b, Row, Col, XF);
  // The record carries a 4-byte index into the workbook's shared strings, not the text itself.
  auto sst = static_cast<uint32_t>(SST);
  std::memcpy(b + 6, &sst, 4);
  Stream->Add(0x00FD).Write(b, 10);  // LABELSST
}

// The record always takes 20 bytes, a 4-byte header and a 16-byte body. WriteRowBlock subtracts
// that 20, so a changed layout here needs a change there.
void TBiffRow::Flush(TBiffStream* Stream) {
  TBiffRecord rec = Stream->Add(0x0208);
  rec.WriteWord(static_cast<uint16_t>(Row));
  rec.WriteWord(static_cast<uint16_t>(FirstCol));
  // The last column is stored one past the end: cells in columns 2 to 5 give 2 and 6.
  rec.WriteWord(static_cast<uint16_t>(LastCol + 1));
  // A height of 0 or less means that none was set, which is written as the 0x8000 flag.
  rec.WriteWord(Height > 0 ? static_cast<uint16_t>(Height & 0x7FFF) : 0x8000);
  rec.WriteWord(0);
  rec.WriteWord(0);
  // Bits 0 to 2 hold the outline level, 0x20 hidden, 0x40 an explicit height, and bits 16 to 27
  // the format index. A visible row at outline level 0 with a height set and format 15 gives
  // 0x000F0140.
  uint32_t opt = (static_cast<uint32_t>(Outline) & 7) | (Hidden ? 0x20u : 0u) | (Height > 0 ? 0x40u : 0u) | 0x100u |
                 ((static_cast<uint32_t>(XF) & 0xFFF) << 16);
  rec.WriteDWord(opt);
}

void TBiffColInfo::Flush(TBiffStream* Stream) {
  TBiffRecord rec = Stream->Add(0x007D);
  rec.WriteWord(static_cast<uint16_t>(First));
  rec.WriteWord(static_cast<uint16_t>(Last));
  rec.WriteWord(static_cast<uint16_t>(Width));
  rec.WriteWord(static_cast<uint16_t>(XF));
  // Bit 0 is hidden, bits 8 to 10 the outline level and bit 12 collapsed, so a hidden column at
  // level 2 gives 0x0201.
  rec.WriteWord(static_cast<uint16_t>((Hidden ? 1u : 0u) | ((static_cast<uint32_t>(Outline) & 7) << 8) |
                                      (Collapsed ? 0x1000u : 0u)));
  rec.WriteWord(0);
}

// ---------------------------------------------------------------------------
// TBiffSheet

TBiffSheet::TBiffSheet(TBiffWorkbook* Owner) : FOwner(Owner) {}

TBiffSheet::~TBiffSheet() = default;

// FCommitted is an exclusive bound: after CommitRows(100), row 99 is refused and row 100 is still
// accepted.
void TBiffSheet::CheckOpen(int32_t ARow) const {
  if (ARow < FCommitted)
    throw EBiffError("Row " + std::to_string(ARow) + " of the sheet is already written: rows before " +
                     std::to_string(FCommitted) + " take no more cells");
}

// Takes ownership of the cell and files it under its row, creating the row if needed. A null cell
// is ignored, and both checks run before anything changes. Cells of a row are kept, and later
// written, in the order they were added.
void TBiffSheet::AddCell(std::unique_ptr<TBiffCell> Cell) {
  if (!Cell) return;
  CheckCellPos(Cell->Row, Cell->Col);
  CheckOpen(Cell->Row);
  FHasRows = true;
  const int32_t r = Cell->Row, c = Cell->Col;
  // pos is just past the last row numbered r or less. A sheet filled in row
  // order hits the last row or the one after the previous cell's row; a
  // second pass over rows that already exist (the pivot writes its row
  // headers before its data) hits the latter; anything else is a binary
  // search, so no fill order costs more than logarithmic time per cell.
  const size_t n = FRows.size();
  size_t pos;
  if (n == 0 || FRows[n - 1]->Row <= r) {
    pos = n;
  } else if (FLastAddRow < n && FRows[FLastAddRow]->Row <= r &&
             (FLastAddRow + 1 == n || FRows[FLastAddRow + 1]->Row > r)) {
    // Both shortcuts test the neighbouring rows before they trust FLastAddRow, so an outdated
    // index costs only the binary search and cannot misplace a row.
    pos = FLastAddRow + 1;
  } else if (FLastAddRow + 1 < n && FRows[FLastAddRow + 1]->Row <= r &&
             (FLastAddRow + 2 == n || FRows[FLastAddRow + 2]->Row > r)) {
    pos = FLastAddRow + 2;
  } else {
    pos = static_cast<size_t>(
        std::upper_bound(FRows.begin(), FRows.end(), r,
                         [](int32_t ARow, const std::unique_ptr<TBiffRow>& ARec) { return ARow < ARec->Row; }) -
        FRows.begin());
  }
  TBiffRow* row;
  // Row numbers are unique and ascending, so row r can only be at pos - 1. With rows 1, 3 and 5
  // and r = 4, pos is 2; the entry before it is row 3, so a new row goes in at index 2.
  if (pos > 0 && FRows[pos - 1]->Row == r) {
    row = FRows[pos - 1].get();
    row->FirstCol = std::min(row->FirstCol, c);
    row->LastCol = std::max(row->LastCol, c);
  } else {
    auto nr = std::make_unique<TBiffRow>();
    nr->Row = r;
    nr->FirstCol = c;
    nr->LastCol = c;
    row = nr.get();
    FRows.insert(FRows.begin() + static_cast<std::ptrdiff_t>(pos), std::move(nr));
    // Puts pos just past the row again, so that pos - 1 is the cell's row on both branches.
    ++pos;
  }
  FLastAddRow = pos - 1;
  // A bound of -1 means not set yet. Bounds go on covering rows that CommitRows has since removed,
  // which the DIMENSIONS record depends on.
  if (Bounds.FirstRow == -1 || r < Bounds.FirstRow) Bounds.FirstRow = r;
  if (Bounds.LastRow == -1 || r > Bounds.LastRow) Bounds.LastRow = r;
  if (Bounds.FirstCol == -1 || c < Bounds.FirstCol) Bounds.FirstCol = c;
  if (Bounds.LastCol == -1 || c > Bounds.LastCol) Bounds.LastCol = c;
  if (Cell->IsText()) ++FStrCount;
  row->Cells.push_back(std::move(Cell));
}

void TBiffSheet::AddBlank(int32_t Row, int32_t Col, int32_t XF) { AddCell(std::make_unique<TBiffCell>(Row, Col, XF)); }

void TBiffSheet::AddNumber(int32_t Row, int32_t Col, int32_t XF, double Value) {
  AddCell(std::make_unique<TBiffNumberCell>(Row, Col, XF, Value));
}

void TBiffSheet::AddText(int32_t Row, int32_t Col, int32_t XF, const std::string& Text) {
  CheckCellPos(Row, Col);  // before the text enters the shared strings
  CheckOpen(Row);
  int sst = FOwner->AddString(Text);
  AddCell(std::make_unique<TBiffTextCell>(Row, Col, XF, sst));
}

// Searches in a circle from the entry after the last hit, so reading rows in order finds each at
// the first probe, while a miss costs a full pass. Committed rows are no longer in FRows and give
// null. The sheet owns the returned row, and CommitRows may destroy it.
TBiffRow* TBiffSheet::GetRow(int32_t Index) {
  const size_t n = FRows.size();
  if (n == 0) return nullptr;
  size_t start = FLastReadRow % n;
  for (size_t k = 0; k < n; ++k) {
    size_t i = (start + k) % n;
    if (FRows[i]->Row == Index) {
      FLastReadRow = i + 1;
      return FRows[i].get();
    }
  }
  return nullptr;
}

void TBiffSheet::MergeCells(const TBiffRect& Rect) {
  // Inverted ranges and single cells are dropped silently, before their position is checked.
  if (Rect.Right < Rect.Left || Rect.Bottom < Rect.Top) return;
  if (Rect.Right == Rect.Left && Rect.Bottom == Rect.Top) return;
  CheckCellPos(Rect.Top, Rect.Left);
  CheckCellPos(Rect.Bottom, Rect.Right);
  FMrgCells.push_back(Rect);
}

void TBiffSheet::SetColWidth(int32_t I, int32_t W) {
  if (I < 0 || I > 254) return;
  // A repeated setting is added, not replaced; GetColWidth searches from the back so that the
  // latest one wins.
  FCols.push_back(std::make_unique<TBiffColInfo>(I, 15, W));
}

int32_t TBiffSheet::GetColWidth(int32_t I) const {
  for (auto it = FCols.rbegin(); it != FCols.rend(); ++it)
    if ((*it)->First <= I && I <= (*it)->Last) return (*it)->Width;
  return 0;
}

void TBiffSheet::SetRowHeight(int32_t I, int32_t H) {
  if (I < 0 || I > 65534) return;
  CheckOpen(I);
  TBiffRow* row = GetRow(I);
  // The height is kept in the row entry, so a missing row is created through a blank cell in
  // column 0 with format 15. That also widens Bounds to take in this cell.
  if (row == nullptr) {
    AddBlank(I, 0, 15);
    row = GetRow(I);
  }
  row->Height = H;
}

int32_t TBiffSheet::GetRowHeight(int32_t I) {
  TBiffRow* row = GetRow(I);
  // A row that is not in memory reports 0, and that includes rows already written by CommitRows.
  return row != nullptr ? row->Height : 0;
}

void TBiffSheet::AddPageBreak(int32_t Row) { FPB.push_back(Row); }

void TBiffSheet::AddColInfo(std::unique_ptr<TBiffColInfo> Info) {
  if (Info) FCols.push_back(std::move(Info));
}

size_t TBiffSheet::WriteRowBlock(TBiffStream* Stream, size_t From) {
  // The block's offsets are relative to its first ROW record, so a block
  // made apart keeps its bytes wherever it lands in the workbook stream.
  const int32_t first = FRows[From]->Row;
  // A block spans 32 row numbers, not 32 stored rows: starting at row 10 it takes whatever exists
  // from 10 to 41. The returned index is where the next block starts.
  size_t j = From;
  while (j < FRows.size() && FRows[j]->Row <= first + 31) ++j;
  for (size_t k = From; k < j; ++k) {
    FRows[k]->Offset = Stream->GetSize();
    FRows[k]->Flush(Stream);
  }
  for (size_t k = From; k < j; ++k) {
    FRows[k]->FirstCell = Stream->GetSize();
    for (auto& cell : FRows[k]->Cells) cell->Flush(Stream);
  }
  // Read before the DBCELL record is added, so this is that record's own position, from which the
  // distance back to the first ROW record is counted.
  uint32_t dbPos = Stream->GetSize();
  TBiffRecord db = Stream->Add(0x00D7);
  db.WriteDWord(dbPos - FRows[From]->Offset);
  for (size_t k = From; k < j; ++k) db.WriteWord(static_cast<uint16_t>(FRows[k]->FirstCell - FRows[k]->Offset - 20));
  return j;
}

void TBiffSheet::CommitRows(int32_t ARow) {
  if (ARow <= FCommitted) return;
  FCommitted = ARow;
  // A block is written only once its whole 32-row span lies below ARow, since no later cell can
  // then join it. If the first row is 10, the span ends at 41, so ARow = 42 writes the block and
  // 41 does not. Rows below ARow may therefore stay in memory, closed to new cells, until a later
  // commit or Flush.
  while (!FRows.empty() && static_cast<int64_t>(FRows[0]->Row) + 31 < ARow) {
    if (!FBlockStream) FBlockStream = std::make_unique<TBiffStream>(false);
    FBlockStream->Clear();
    const size_t n = WriteRowBlock(FBlockStream.get(), 0);
    const uint32_t size = FBlockStream->GetSize();
    std::vector<uint8_t> bytes(size);
    FBlockStream->ReadAt(0, bytes.data(), size);
    const std::pair<uint64_t, uint64_t> at = FOwner->AppendRowBlocks(bytes);
    // Blocks of one sheet mostly follow each other in the store.
    if (!FBlocks.empty() && FBlocks.back().second == at.first)
      FBlocks.back().second = at.second;
    else
      FBlocks.push_back(at);
    FRows.erase(FRows.begin(), FRows.begin() + static_cast<std::ptrdiff_t>(n));
  }
  // Erasing from the front shifts the indices, so both search hints start again from 0.
  FLastAddRow = FLastReadRow = 0;
  if (FBlockStream) FBlockStream->Clear();
}

void TBiffSheet::WriteRowBlocks(TBiffStream* Stream) {
  // Stored blocks hold lower row numbers than FRows, so writing them first keeps the rows
  // ascending.
  for (const auto& [from, end] : FBlocks) Stream->AppendRecords(FOwner->RowBlocks(), from, end);
  for (size_t i = 0; i < FRows.size();) i = WriteRowBlock(Stream, i);
}

TEscherShape* TBiffSheet::AddDrawing() {
  // The group is made on first use, so a sheet without drawings has none and WriteDrawing writes
  // nothing.
  if (FDGroup == nullptr) FDGroup = FOwner->Escher().AddGroup();
  return FDGroup->Add();
}

void TBiffSheet::WriteDrawing(TBiffStream* Stream) {
  if (FDGroup == nullptr) return;
  const int images = FOwner->Escher().ImageCount();
  // All picture numbers are checked before the first drawing record is written.
  for (int i = 0; i < FDGroup->Count(); ++i) {
    const int32_t img = FDGroup->GetShape(i)->Image;
    if (img < 0 || img >= images)
      throw EBiffError("A drawing shape refers to picture " + std::to_string(img) + ", but the workbook holds " +
                       std::to_string(images));
  }
  // Each shape's OBJ record follows the MSODRAWING record that ends with
  // that shape, so readers pair every picture with its own object (OBJ
  // records gathered after one long MSODRAWING would all pair with the last
  // shape, and readers drop the other pictures).
  std::vector<size_t> ends;
  const std::vector<uint8_t> body = FDGroup->FlushBytes(ends);
  // Each entry of ends is the offset just past one shape. With ends of 100 and 180, bytes 0 to 99
  // go out before object 1 and bytes 100 to 179 before object 2.
  size_t from = 0;
  for (size_t i = 0; i < ends.size(); ++i) {
    Stream->Add(0x00EC).Write(body.data() + from, static_cast<uint32_t>(ends[i] - from));  // MSODRAWING
    from = ends[i];
    // Common object data (a picture with its own id), clipboard format
    // (none) and picture options (0).
    uint8_t b[34] = {};
    // Each part is an id, a length and that many data bytes: 4 + 18, 4 + 2 and 4 + 2 make the 34
    // bytes of b. Fields not set here stay zero.
    PutLE16(b, 0x0015);
    PutLE16(b + 2, 18);
    PutLE16(b + 4, 8);
    PutLE16(b + 6, static_cast<uint32_t>(i + 1));
    PutLE16(b + 22, 0x0007);
    PutLE16(b + 24, 2);
    PutLE16(b + 26, 0xFFFF);
    PutLE16(b + 28, 0x0008);
    PutLE16(b + 30, 2);
    Stream->Add(0x005D).Write(b, sizeof b);  // OBJ
  }
}

void TBiffSheet::Flush(TBiffStream* Stream) {
  auto word = [&](uint16_t id, uint16_t v) { Stream->Add(id).WriteWord(v); };
  auto dbl = [&](uint16_t id, double v) { Stream->Add(id).WriteDouble(v); };

  Stream->AddBOF(BIFF_BOF_WORKSHEET);
  word(0x000D, 1);                    // CALCMODE
  word(0x000C, 100);                  // CALCCOUNT
  word(0x000F, 1);                    // REFMODE
  word(0x0011, 0);                    // ITERATION
  dbl(0x0010, 0.001);                 // DELTA
  word(0x005F, 1);                    // SAVERECALC
  word(0x002A, 0);                    // PRINTHEADERS
  word(0x002B, 0);                    // PRINTGRIDLINES
  word(0x0082, 1);                    // GRIDSET
  Stream->Add(0x0080).WriteZeros(8);  // GUTS
  {
    TBiffRecord rec = Stream->Add(0x0225);  // DEFAULTROWHEIGHT
    rec.WriteWord(0);
    rec.WriteWord(300);
  }
  word(0x0081, 0x00C1);  // WSBOOL
  if (!FPB.empty()) {
    TBiffRecord rec = Stream->Add(0x001B);
    rec.WriteWord(static_cast<uint16_t>(FPB.size()));
    for (int32_t r : FPB) {
      rec.WriteWord(static_cast<uint16_t>(r));
      rec.WriteWord(0);
      rec.WriteWord(254);
    }
  }
  Stream->Add(0x0014);  // HEADER
  Stream->Add(0x0015);  // FOOTER
  word(0x0083, 0);      // HCENTER
  word(0x0084, 0);      // VCENTER
  dbl(0x0026, Margin.Left);
  dbl(0x0028, Margin.Top);
  dbl(0x0027, Margin.Right);
  dbl(0x0029, Margin.Bottom);
  {
    const TBiffPageSetup& p = PageSetup;
    TBiffRecord rec = Stream->Add(0x00A1);  // SETUP
    rec.WriteWord(p.Size);
    rec.WriteWord(100);
    rec.WriteWord(0);
    rec.WriteWord(1);
    rec.WriteWord(1);
    // Colored is stored inverted, its bit being set when the flag is false. Orient sets its bit
    // only for the value 1.
    uint16_t opt = static_cast<uint16_t>((p.PrintInRows ? 0x0001 : 0) | (p.Orient == 1 ? 0x0002 : 0) |
                                         (p.Colored ? 0 : 0x0008) | (p.Draft ? 0x0010 : 0) |
                                         (p.CellNotes ? 0x0020 : 0) | 0x0080 | (p.SheetNotes ? 0x0200 : 0) | 0x0400);
    rec.WriteWord(opt);
    rec.WriteWord(p.XDPI);
    rec.WriteWord(p.YDPI);
    rec.WriteDouble(0);
    rec.WriteDouble(0);
    rec.WriteWord(p.Copies);
  }
  word(0x0055, 8);  // DEFCOLWIDTH
  for (auto& c : FCols) c->Flush(Stream);
  {
    TBiffRecord rec = Stream->Add(0x0200);  // DIMENSIONS
    // FHasRows is tested because FRows may be empty after CommitRows although the sheet has cells.
    // The last row and column are stored one past the end, so rows 2 to 9 give 2 and 10.
    if (!FHasRows) {
      rec.WriteZeros(14);
    } else {
      rec.WriteDWord(static_cast<uint32_t>(std::max(Bounds.FirstRow, 0)));
      rec.WriteDWord(static_cast<uint32_t>(Bounds.LastRow + 1));
      rec.WriteWord(static_cast<uint16_t>(std::max(Bounds.FirstCol, 0)));
      rec.WriteWord(static_cast<uint16_t>(Bounds.LastCol + 1));
      rec.WriteWord(0);
    }
  }
  WriteRowBlocks(Stream);
  WriteDrawing(Stream);
  {
    TBiffRecord rec = Stream->Add(0x023E);  // WINDOW2
    rec.WriteWord(View.Options);
    rec.WriteWord(View.FirstRow);
    rec.WriteWord(View.FirstCol);
    rec.WriteWord(View.GridCol);
    rec.WriteWord(0);
    rec.WriteWord(View.MFPBP);
    rec.WriteWord(View.CMFNV);
    rec.WriteZeros(4);
  }
  // A range takes 8 bytes, so a full record has 2 + 1026 * 8 = 8210 bytes and stays within the
  // 8224-byte body limit of BIFF8. 2000 ranges make two records, of 1026 and 974.
  for (size_t i = 0; i < FMrgCells.size(); i += 1026) {
    size_t n = std::min<size_t>(1026, FMrgCells.size() - i);
    TBiffRecord rec = Stream->Add(0x00E5);  // MERGEDCELLS
    rec.WriteWord(static_cast<uint16_t>(n));
    for (size_t k = i; k < i + n; ++k) {
      const TBiffRect& m = FMrgCells[k];
      rec.WriteWord(static_cast<uint16_t>(m.Top));
      rec.WriteWord(static_cast<uint16_t>(m.Bottom));
      rec.WriteWord(static_cast<uint16_t>(m.Left));
      rec.WriteWord(static_cast<uint16_t>(m.Right));
    }
  }
  Stream->AddEOF();
}
