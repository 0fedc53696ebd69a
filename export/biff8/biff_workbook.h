// The model of an Excel 97-2003 workbook and its BIFF8 writer: the
// workbook with its shared fonts, cell formats (XF), number formats,
// styles, palette and shared strings, and its worksheets of rows and cells.
// Flush writes the "Workbook" stream: the globals substream, then one
// substream per worksheet, encrypted when a password is set.
//
// What grows with the rows is not held in memory: the shared strings'
// texts wait in a temporary store (memory keeps a hash and a position per
// string), and a sheet whose rows are committed (CommitRows) writes their
// cell records to a temporary store block by block, keeping only the rows
// not yet committed as objects.
//
// Shared objects are found through their 32-bit hash codes, and a hash hit
// is confirmed by comparing contents, so two different texts (or fonts, or
// formats) that happen to share a hash code stay two objects.
//
// Colours are platform colours: 0x00BBGGRR (red in the low byte).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "export/biff8/biff_rc4.h"
#include "export/biff8/biff_stream.h"
#include "export/escher/pvxescher.h"
#include "export/storage/pvxspill.h"

class TBiffWorkbook;

// Hash code -> list position, chained per 16-bit bucket; the caller confirms
// a hit by comparing contents.
class TBiffShareTable {
public:
  TBiffShareTable() : FHeads(65536, -1) {}
  template <class Same>
  int Find(uint32_t Hash, Same SameAt) const {
    for (int32_t i = FHeads[Hash & 0xFFFF]; i >= 0; i = FNext[static_cast<size_t>(i)])
      if (FHashes[static_cast<size_t>(i)] == Hash && SameAt(FPos[static_cast<size_t>(i)]))
        return FPos[static_cast<size_t>(i)];
    return -1;
  }
  void Add(uint32_t Hash, int Pos) {
    auto e = static_cast<int32_t>(FNext.size());
    FNext.push_back(FHeads[Hash & 0xFFFF]);
    FHashes.push_back(Hash);
    FPos.push_back(Pos);
    FHeads[Hash & 0xFFFF] = e;
  }

private:
  std::vector<int32_t> FHeads;
  std::vector<int32_t> FNext;
  std::vector<uint32_t> FHashes;
  std::vector<int32_t> FPos;
};

struct TBiffFontData {
  int32_t Height = 240;  // twips
  uint16_t Options = 0;  // 0x02 italic, 0x08 strike-out
  uint16_t Color = 0;    // palette index
  uint16_t Weight = 400;
  uint16_t Esc = 0;
  int32_t Underline = 0;
  uint8_t Family = 0;
  uint8_t Charset = 0;
  friend bool operator==(const TBiffFontData&, const TBiffFontData&) = default;
};

class TBiffFont : public TBiffObject {
public:
  TBiffFontData Data;
  std::u16string Name = u"Arial";
  int32_t Hash = 0;
  int32_t FontIndex = 0;

  void SetName(const std::string& S) { Name = BiffUtf8ToUtf16(S); }
  void Flush(TBiffStream* Stream) override;
  int32_t GetHashCode() override;
  bool Equals(TBiffObject* S) override;
  bool SameContents(const TBiffFont& F) const { return Data == F.Data && Name == F.Name; }
  // Text width in pixels on the screen; 0 here, where no screen device
  // context is available.
  int32_t StrWidth(const std::u16string& Str) const;
};

struct TBiffLine {
  uint8_t Style = 0;
  uint8_t Color = 0;
  friend bool operator==(const TBiffLine&, const TBiffLine&) = default;
};

struct TBiffXFData {
  int32_t Font = 0;
  int32_t Format = 0;
  uint8_t Prot = 1;  // bit 0 locked, bit 1 hidden, bit 2 style XF
  int32_t Parent = 0xFFF;
  uint8_t HAlign = 1;
  uint8_t WordWrap = 1;
  uint8_t VAlign = 0;
  uint8_t Justify = 0;
  uint8_t Rotation = 0;
  uint8_t Indent = 0;
  uint8_t Shrink = 0;
  uint8_t Direction = 0;
  uint8_t UsedAttrs = 0;
  TBiffLine L, T, R, B, D;
  uint8_t LTRB = 0;
  uint8_t LBRT = 0;
  uint8_t Patt = 0;
  uint16_t PattColor = 0;
  uint16_t PattBgColor = 0;
  friend bool operator==(const TBiffXFData&, const TBiffXFData&) = default;
};

class TBiffXF : public TBiffObject {
public:
  int32_t XFIndex = 0;
  TBiffXFData Data;
  int32_t Hash = 0;

  void Flush(TBiffStream* Stream) override;
  int32_t GetHashCode() override;
  bool Equals(TBiffObject* S) override;
  bool SameContents(const TBiffXF& X) const { return Data == X.Data; }
};

class TBiffStyle : public TBiffObject {
public:
  int32_t XF = 0;
  uint8_t StyleID = 0;
  uint8_t Level = 0xFF;
  std::u16string Name;  // empty for a built-in style
  void Flush(TBiffStream* Stream) override;
};

struct TBiffWindow {
  uint16_t HPos = 0, VPos = 0, Width = 15600, Height = 8190;
  uint16_t ActiveSheet = 0, FirstTab = 0, SelSheet = 1, TabWidth = 400;
  bool Visible = true, Open = true, HSBVisible = true, VSBVisible = true, TabVisible = true;
};

// ---------------------------------------------------------------------------
// Cells, rows and sheets

// BIFF8 worksheet limits.
constexpr int32_t BIFF_MAX_ROW = 65535;
constexpr int32_t BIFF_MAX_COL = 255;

// A blank cell; the base of the cell kinds.
class TBiffCell : public TBiffObject {
public:
  TBiffCell() = default;
  TBiffCell(int32_t ARow, int32_t ACol, int32_t AXF) : Row(ARow), Col(ACol), XF(AXF) {}
  int32_t Row = 0;
  int32_t Col = 0;
  int32_t XF = 15;
  void Flush(TBiffStream* Stream) override;
  virtual bool IsText() const { return false; }
};

class TBiffNumberCell : public TBiffCell {
public:
  TBiffNumberCell() = default;
  TBiffNumberCell(int32_t ARow, int32_t ACol, int32_t AXF, double AValue) : TBiffCell(ARow, ACol, AXF), Value(AValue) {}
  double Value = 0;
  void Flush(TBiffStream* Stream) override;
};

class TBiffTextCell : public TBiffCell {
public:
  TBiffTextCell() = default;
  TBiffTextCell(int32_t ARow, int32_t ACol, int32_t AXF, int32_t ASST) : TBiffCell(ARow, ACol, AXF), SST(ASST) {}
  int32_t SST = 0;
  void Flush(TBiffStream* Stream) override;
  bool IsText() const override { return true; }
};

class TBiffRow : public TBiffObject {
public:
  int32_t Row = 0;
  std::vector<std::unique_ptr<TBiffCell>> Cells;  // in order of addition
  int32_t FirstCol = 0;
  int32_t LastCol = 0;
  int32_t Height = 0;  // twips; 0 = default
  int32_t Outline = 0;
  int32_t XF = 15;
  bool Hidden = false;
  uint32_t FirstCell = 0;
  uint32_t Offset = 0;
  void Flush(TBiffStream* Stream) override;  // the ROW record
};

class TBiffColInfo : public TBiffObject {
public:
  TBiffColInfo(int32_t ACol, int32_t AXF, int32_t AWidth) : First(ACol), Last(ACol), XF(AXF), Width(AWidth) {}
  int32_t First, Last, XF, Width;  // width in 1/256 of a character
  bool Hidden = false;
  bool Collapsed = false;
  int32_t Outline = 0;
  void Flush(TBiffStream* Stream) override;
};

struct TBiffRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;  // columns and rows, inclusive
};

struct TBiffMargin {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
};

struct TBiffPageSetup {
  uint16_t Size = 9;    // A4
  uint16_t Orient = 1;  // portrait
  uint16_t Copies = 1;
  bool Colored = true;
  uint16_t XDPI = 300, YDPI = 300;
  bool PrintInRows = false, Draft = false, CellNotes = false, SheetNotes = false;
};

struct TBiffWindow2 {
  uint16_t Options = 0x06B6;  // 0x0002: grid lines
  uint16_t FirstRow = 0, FirstCol = 0;
  uint16_t GridCol = 64;
  uint16_t MFPBP = 0, CMFNV = 0;
};

struct TBiffBounds {
  int32_t FirstRow = -1, LastRow = -1, FirstCol = -1, LastCol = -1;
};

class TBiffSheet : public TBiffObject {
public:
  explicit TBiffSheet(TBiffWorkbook* Owner);
  ~TBiffSheet() override;

  // The sheet owns the cell. A cell outside rows 0..65535 or columns
  // 0..255 raises EBiffError (the cell is freed).
  void AddCell(std::unique_ptr<TBiffCell> Cell);
  // Shortcuts that build the cell; AddText puts the text into the
  // workbook's shared strings.
  void AddBlank(int32_t Row, int32_t Col, int32_t XF);
  void AddNumber(int32_t Row, int32_t Col, int32_t XF, double Value);
  void AddText(int32_t Row, int32_t Col, int32_t XF, const std::string& Text);

  // Rows not yet written out (see CommitRows); nil for a row that is
  // absent or already written.
  TBiffRow* GetRow(int32_t Index);
  int RowCount() const { return static_cast<int>(FRows.size()); }
  TBiffRow* RowAt(int Position) const { return FRows[static_cast<size_t>(Position)].get(); }
  // The caller adds no more cells to rows before ARow: every block of 32
  // rows that lies wholly before it goes to the sheet's cell store as its
  // records and its row and cell objects are freed. A cell or a row
  // height for a written row raises EBiffError afterwards (merged ranges
  // may still name it). Without a commit every row stays in memory.
  void CommitRows(int32_t ARow);
  // The first row that may still take cells (0 before any commit).
  int32_t CommittedRows() const { return FCommitted; }
  void MergeCells(const TBiffRect& Rect);
  const std::vector<TBiffRect>& MergedCells() const { return FMrgCells; }
  void SetColWidth(int32_t I, int32_t W);
  int32_t GetColWidth(int32_t I) const;
  void SetRowHeight(int32_t I, int32_t H);
  int32_t GetRowHeight(int32_t I);
  int32_t LastRowIndex() const { return Bounds.LastRow; }
  void AddPageBreak(int32_t Row);
  void AddColInfo(std::unique_ptr<TBiffColInfo> Info);
  int32_t StrCount() const { return FStrCount; }
  TBiffWorkbook* Owner() const { return FOwner; }
  void SetName(const std::string& S) { Name = BiffUtf8ToUtf16(S); }
  // Adds a picture shape to the sheet's drawing (created with the first
  // shape in the workbook's drawing storage); set its Image (a blip index
  // from the workbook's AddBlip or AddBitmap) and its cell anchor Pos.
  TEscherShape* AddDrawing();
  TEscherGroup* Drawing() const { return FDGroup; }

  void Flush(TBiffStream* Stream) override;

  int32_t FKind = 0;
  int32_t FVis = 0;
  std::u16string Name = u"Sheet";
  TBiffMargin Margin;
  TBiffPageSetup PageSetup;
  TBiffWindow2 View;
  TBiffBounds Bounds;
  int32_t RecIndex = -1;

private:
  // Writes the block of rows starting at FRows[From]; the position after it.
  size_t WriteRowBlock(TBiffStream* Stream, size_t From);
  void WriteRowBlocks(TBiffStream* Stream);
  void WriteDrawing(TBiffStream* Stream);
  void CheckOpen(int32_t ARow) const;

  std::vector<std::unique_ptr<TBiffRow>> FRows;
  // Where the records of the committed row blocks stand in the workbook's
  // store of them (from, end), and a stream to make them in.
  std::vector<std::pair<uint64_t, uint64_t>> FBlocks;
  std::unique_ptr<TBiffStream> FBlockStream;
  int32_t FCommitted = 0;
  bool FHasRows = false;  // any cell was ever added
  std::vector<std::unique_ptr<TBiffColInfo>> FCols;
  std::vector<TBiffRect> FMrgCells;
  TEscherGroup* FDGroup = nullptr;  // owned by the workbook's drawing storage
  TBiffWorkbook* FOwner;
  std::vector<int32_t> FPB;
  int32_t FStrCount = 0;
  size_t FLastReadRow = 0;
  size_t FLastAddRow = 0;  // position of the row the last added cell joined
};

// ---------------------------------------------------------------------------
// The workbook

class TBiffWorkbook : public TBiffObject {
public:
  TBiffWorkbook();
  ~TBiffWorkbook() override;

  int AddSheet(std::unique_ptr<TBiffSheet> Sheet);
  // Creates, adds and returns a new sheet.
  TBiffSheet* NewSheet(const std::string& Name);
  TBiffSheet* GetSheet(int Index);
  int GetSheetsCount();

  // AddFont, AddXF and AddString take the object; when an equal one is
  // already shared the offered object is freed and the shared index returned.
  int AddFont(std::unique_ptr<TBiffFont> Font);
  TBiffFont* GetFont(int Position);
  int GetFontsCount();
  int AddXF(std::unique_ptr<TBiffXF> XF);
  int AddXF(const TBiffXFData& Data);
  int GetXFsCount();
  TBiffXF* GetXF(int Index);
  int AddString(std::unique_ptr<TBiffUCS> S);
  int AddString(const std::u16string& S);
  int AddString(const std::string& S);  // UTF-8
  int SSTCount();
  // A copy of the shared string at Index (its SSTIndex set); nil outside
  // the table.
  std::unique_ptr<TBiffUCS> GetString(int Index);
  int32_t StringsCount();
  int AddFormat(const std::u16string& FormatStr, int32_t FormatIndex = -1);
  int AddFormat(const std::string& FormatStr, int32_t FormatIndex = -1);
  void SetFormat(int32_t I, const std::u16string& S) { AddFormat(S, I); }
  int AddStyle(std::unique_ptr<TBiffStyle> Style);
  int AddColor(uint32_t C);
  uint32_t PaletteColor(int Index) const { return Palette[Index & 63]; }
  int PaletteUsed() const { return PalUsed; }
  // An empty password switches encryption off. The password is used to
  // derive the key at once and is not kept.
  void SetPassword(const std::u16string& S);
  void SetPassword(const std::string& S);
  bool Encrypted() const { return FCipher != nullptr; }
  TBiffRC4* Cipher() const { return FCipher.get(); }
  TBiffLinkTable* GetLinkTable();
  // Stores a picture in the drawing storage (a picture with the same data
  // as a stored one is freed and the stored one shared), counts one more
  // reference to it and returns its blip index.
  int AddBlip(std::unique_ptr<TEscherPicture> Picture);
  // A bitmap of Kind (ESCHER_BLIP_PNG, ESCHER_BLIP_JPEG, ...) with the data
  // of Contents from its start.
  int AddBitmap(uint8_t Kind, TStream* Contents);
  TEscherStorage& Escher() { return FEscher; }
  // The committed row blocks of every sheet, one store for the workbook
  // (one buffer and at most one temporary file however many sheets):
  // appends ABytes and answers where they stand (from, end).
  std::pair<uint64_t, uint64_t> AppendRowBlocks(const std::vector<uint8_t>& ABytes);
  const TpvxSpillStore& RowBlocks() const { return FRowBlocks; }

  void Flush(TBiffStream* Stream) override;

  TBiffWindow Win;

private:
  void WriteGlobals(TBiffStream* Stream);
  void WriteSST(TBiffStream* Stream);
  // The index of a text in the shared strings, added when new; the caller
  // holds the strings' lock.
  int ShareText(const std::u16string& S, uint32_t Hash, const std::vector<uint8_t>& Runs, bool Compress);
  bool SameText(size_t Index, const std::u16string& S);

  // Per shared string: [u32 characters][u8 8-bit allowed][u32 run bytes]
  // [UTF-16 units][runs], and its offset in the store.
  TpvxSpillStore FSSTTexts{"pvbiffsst", size_t(4) << 20};
  TpvxSpillStore FRowBlocks{"pvbiffrows"};
  std::vector<uint64_t> FSSTOffsets;
  std::vector<char16_t> FCompareBuf;
  TBiffShareTable SSTHash;
  std::vector<std::unique_ptr<TBiffSheet>> Sheets;
  std::vector<std::unique_ptr<TBiffStyle>> Styles;
  std::vector<std::unique_ptr<TBiffUCS>> FFormats;
  TEscherStorage FEscher;
  std::unique_ptr<TBiffLinkTable> FLinkTbl;
  std::vector<std::unique_ptr<TBiffFont>> Fonts;
  TBiffShareTable FontHash;
  std::vector<std::unique_ptr<TBiffXF>> XFs;
  TBiffShareTable XFHash;
  uint32_t Palette[64] = {};
  int PalUsed = 0;
  std::unique_ptr<TBiffRC4> FCipher;
  std::mutex FStringsLock, FFontsLock, FXFsLock, FSheetsLock, FStylesLock, FColorsLock, FPicturesLock, FFormatsLock,
      FRowBlocksLock;
};

// The palette entry among Count entries nearest to Color: the distance is
// the sum of the bytes of (entry XOR Color); the lowest index wins ties.
int NearestColor(const uint32_t* Colors, int Count, uint32_t Color);
void SetBit(uint8_t* P, int N, bool V);
std::u16string ValidateLineBreaks(const std::u16string& S);
