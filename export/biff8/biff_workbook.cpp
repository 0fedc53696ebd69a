/*
 * Collects the shared parts of a BIFF8 workbook (fonts, cell formats, texts, colours, pictures,
 * sheets) and writes them out as one record stream. Adding a font, cell format or text first looks
 * for an equal entry by hash and content, and the returned index is what other records refer to.
 * Texts are kept in a spill store with only their offsets in a list. Flush writes the globals,
 * then each sheet, filling in that sheet's position in its BOUNDSHEET record, and encrypts last.
 * The lists have their own locks while they are filled, but writing walks them unlocked, so adding
 * must be finished before Flush.
 */
#include "export/biff8/biff_workbook.h"

#include <algorithm>
#include <cstring>

#include "export/pvxbytes.h"

namespace {

// The entry at Index of a workbook list, read under its lock; nil outside it.
template <class T>
T* LockedAt(std::mutex& Lock, const std::vector<std::unique_ptr<T>>& List, int Index) {
  // The lock covers the lookup only. The pointer returned still belongs to the list; it survives
  // later growth because the vector moves its unique_ptrs, not the objects they own.
  std::lock_guard<std::mutex> lock(Lock);
  if (Index < 0 || Index >= static_cast<int>(List.size())) return nullptr;
  return List[static_cast<size_t>(Index)].get();
}

template <class T>
int LockedCount(std::mutex& Lock, const std::vector<std::unique_ptr<T>>& List) {
  std::lock_guard<std::mutex> lock(Lock);
  return static_cast<int>(List.size());
}

// The position of an entry with the same contents as Item, or Item appended
// (SetIndex gets its new position first). The caller holds the list's lock.
template <class T, class TSetIndex>
int ShareOrAppend(std::vector<std::unique_ptr<T>>& List, TBiffShareTable& Table, std::unique_ptr<T>& Item,
                  TSetIndex SetIndex) {
  // The hash only narrows the search and SameContents decides, so a hash collision cannot merge
  // different entries. When an equal entry exists, Item is not moved from and stays with the
  // caller, who drops it.
  auto h = static_cast<uint32_t>(Item->GetHashCode());
  int pos = Table.Find(h, [&](int p) { return List[static_cast<size_t>(p)]->SameContents(*Item); });
  if (pos < 0) {
    pos = static_cast<int>(List.size());
    // Must run before the push_back: moving Item into the list leaves the reference null.
    SetIndex(*Item, pos);
    List.push_back(std::move(Item));
    Table.Add(h, pos);
  }
  return pos;
}

}  // namespace

// ---------------------------------------------------------------------------
// Helpers

int NearestColor(const uint32_t* Colors, int Count, uint32_t Color) {
  // The distance is the sum of the XORed bytes, not a numeric difference: 0x80 against 0x7F counts
  // 255, while 0x80 against 0x81 counts 1. The strict comparison lets the lowest index win a tie,
  // and a Count of zero gives 0.
  int best = 0;
  uint32_t bestDist = UINT32_MAX;
  for (int i = 0; i < Count; ++i) {
    uint32_t x = Colors[i] ^ Color;
    uint32_t d = (x & 0xFF) + ((x >> 8) & 0xFF) + ((x >> 16) & 0xFF) + (x >> 24);
    if (d < bestDist) {
      bestDist = d;
      best = i;
    }
  }
  return best;
}

void SetBit(uint8_t* P, int N, bool V) {
  // Bits are numbered from the lowest bit of the first byte: N = 10 is mask 0x04 in P[1]. N must
  // not be negative, and P must reach byte N / 8.
  uint8_t mask = static_cast<uint8_t>(1u << (N % 8));
  if (V)
    P[N / 8] |= mask;
  else
    P[N / 8] &= static_cast<uint8_t>(~mask);
}

// Drops every carriage return, so CR LF becomes a plain LF; a CR standing alone disappears without
// a replacement.
std::u16string ValidateLineBreaks(const std::u16string& S) {
  std::u16string r;
  r.reserve(S.size());
  for (char16_t c : S)
    if (c != 13) r.push_back(c);
  return r;
}

// ---------------------------------------------------------------------------
// Fonts

int32_t TBiffFont::GetHashCode() {
  // Digests a fixed 20-byte image of the numeric fields followed by the UTF-16 name. The buffer
  // starts zeroed because bytes 18 and 19 are never set and must not vary. The hash is computed
  // anew on each call, so a font changed in between gets a new one.
  uint8_t buf[20] = {};
  PutLE32(buf, static_cast<uint32_t>(Data.Height));
  PutLE16(buf + 4, Data.Options);
  PutLE16(buf + 6, Data.Color);
  PutLE16(buf + 8, Data.Weight);
  PutLE16(buf + 10, Data.Esc);
  PutLE32(buf + 12, static_cast<uint32_t>(Data.Underline));
  buf[16] = Data.Family;
  buf[17] = Data.Charset;
  std::vector<uint8_t> all(buf, buf + 20);
  all.insert(all.end(), reinterpret_cast<const uint8_t*>(Name.data()),
             reinterpret_cast<const uint8_t*>(Name.data()) + Name.size() * 2);
  Hash = static_cast<int32_t>(BiffJenkinsHash(all.data(), all.size()));
  return Hash;
}

bool TBiffFont::Equals(TBiffObject* S) {
  auto* f = dynamic_cast<TBiffFont*>(S);
  return f != nullptr && f->GetHashCode() == GetHashCode();
}

int32_t TBiffFont::StrWidth(const std::u16string& /*Str*/) const { return 0; }

void TBiffFont::Flush(TBiffStream* Stream) {
  TBiffRecord rec = Stream->Add(0x0031);
  // The record holds the height in twentieths of a point, so 200 is 10 pt. Values under 20 are
  // written as 0 and values over 8191 as 8191; Data itself keeps the original.
  int32_t h = Data.Height < 20 ? 0 : (Data.Height > 8191 ? 8191 : Data.Height);
  uint8_t b[14] = {};
  PutLE16(b, static_cast<uint32_t>(h));
  PutLE16(b + 2, Data.Options);
  PutLE16(b + 4, Data.Color);
  PutLE16(b + 6, Data.Weight);
  PutLE16(b + 8, Data.Esc & 0xFF);
  b[10] = static_cast<uint8_t>(Data.Underline);
  b[11] = Data.Family;
  b[12] = Data.Charset;
  rec.Write(b, 14);
  // Appended to the FONT record just started, as writing goes to the stream's last record.
  // Compression is switched off so that the name is not written with 8-bit characters.
  TBiffUCS name(Name, false);
  name.SetCompress(false);
  name.Flush(Stream);
}

// ---------------------------------------------------------------------------
// Cell formats

int32_t TBiffXF::GetHashCode() {
  // Zero means not computed yet. Once hashed, the value is kept, so Data has to be complete before
  // the first call; later changes would not show in the hash.
  if (Hash != 0) return Hash;
  const TBiffXFData& d = Data;
  // The image covers whole fields, whereas Flush masks them to their bit widths. Formats that
  // differ only in bits the record drops therefore remain separate entries. The gaps at 9 to 11
  // and 42 to 43 stay zero to keep the digest stable.
  uint8_t b[44] = {};
  PutLE32(b, static_cast<uint32_t>(d.Font));
  PutLE32(b + 4, static_cast<uint32_t>(d.Format));
  b[8] = d.Prot;
  PutLE32(b + 12, static_cast<uint32_t>(d.Parent));
  const uint8_t mid[9] = {d.HAlign, d.WordWrap, d.VAlign,    d.Justify,  d.Rotation,
                          d.Indent, d.Shrink,   d.Direction, d.UsedAttrs};
  std::memcpy(b + 16, mid, 9);
  const TBiffLine* lines[5] = {&d.L, &d.T, &d.R, &d.B, &d.D};
  for (int i = 0; i < 5; ++i) {
    b[25 + 2 * i] = lines[i]->Style;
    b[26 + 2 * i] = lines[i]->Color;
  }
  b[35] = d.LTRB;
  b[36] = d.LBRT;
  b[37] = d.Patt;
  PutLE16(b + 38, d.PattColor);
  PutLE16(b + 40, d.PattBgColor);
  Hash = static_cast<int32_t>(BiffJenkinsHash(b, sizeof b));
  return Hash;
}

bool TBiffXF::Equals(TBiffObject* S) {
  auto* x = dynamic_cast<TBiffXF*>(S);
  return x != nullptr && x->GetHashCode() == GetHashCode();
}

void TBiffXF::Flush(TBiffStream* Stream) {
  const TBiffXFData& d = Data;
  uint8_t b[20] = {};
  PutLE16(b, static_cast<uint32_t>(d.Font));
  PutLE16(b + 2, static_cast<uint32_t>(d.Format));
  // The low three bits are the protection and style flags, and the parent index fills the upper
  // twelve: Prot 5 with parent 0xFFF gives 0xFFF5.
  PutLE16(b + 4, (d.Prot & 7u) | ((static_cast<uint32_t>(d.Parent) & 0xFFF) << 4));
  b[6] =
      static_cast<uint8_t>((d.HAlign & 7) | (d.WordWrap ? 0x08 : 0) | ((d.VAlign & 7) << 4) | ((d.Justify & 1) << 7));
  b[7] = d.Rotation;
  b[8] = static_cast<uint8_t>((d.Indent & 15) | ((d.Shrink & 1) << 4) | ((d.Direction & 3) << 6));
  // The attribute flags occupy bits 2 to 7. In a style XF (Prot bit 2) the format reverses their
  // meaning, a clear bit marking an attribute as used, hence the inversion: UsedAttrs 2 becomes
  // 0x08 and is written as 0xF7.
  uint8_t used = static_cast<uint8_t>(d.UsedAttrs << 2);
  if (d.Prot & 4) used = static_cast<uint8_t>(~used);
  b[9] = used;
  // Line styles take four bits each in the order left, right, top, bottom, and colours seven bits
  // each. A left line of style 1 and colour 8 alone gives 0x00080001. The top, bottom and diagonal
  // colours no longer fit and go to the second word.
  uint32_t d1 = (d.L.Style & 15u) | ((d.R.Style & 15u) << 4) | ((d.T.Style & 15u) << 8) | ((d.B.Style & 15u) << 12) |
                ((d.L.Color & 0x7Fu) << 16) | ((d.R.Color & 0x7Fu) << 23) | ((d.LTRB ? 1u : 0u) << 30) |
                ((d.LBRT ? 1u : 0u) << 31);
  uint32_t d2 = (d.T.Color & 0x7Fu) | ((d.B.Color & 0x7Fu) << 7) | ((d.D.Color & 0x7Fu) << 14) |
                ((d.D.Style & 15u) << 21) | ((d.Patt & 63u) << 26);
  PutLE32(b + 10, d1);
  PutLE32(b + 14, d2);
  PutLE16(b + 18, (d.PattColor & 0x7Fu) | ((d.PattBgColor & 0x7Fu) << 7));
  Stream->Add(0x00E0).Write(b, 20);
}

void TBiffStyle::Flush(TBiffStream* Stream) {
  TBiffRecord rec = Stream->Add(0x0293);
  // An empty name marks a built-in style: bit 15 is set and the id and outline level follow, so
  // the Normal style set up in the constructor is written as 0x8000, 0, 0xFF. A named style leaves
  // the bit clear and carries its text instead.
  if (Name.empty()) {
    rec.WriteWord(static_cast<uint16_t>((XF & 0x0FFF) | 0x8000));
    rec.WriteByte(StyleID);
    rec.WriteByte(Level);
  } else {
    rec.WriteWord(static_cast<uint16_t>(XF & 0x0FFF));
    TBiffUCS(Name, true).Flush(Stream);
  }
}

// ---------------------------------------------------------------------------
// TBiffWorkbook

TBiffWorkbook::TBiffWorkbook() {
  // The fixed colours of indexes 0 to 7.
  static const uint32_t base[8] = {0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00};
  for (uint32_t c : base) Palette[PalUsed++] = c;

  // XFs 0 to 14 are style formats (Prot 5 includes the style bit 4) and 15 is the default cell
  // format, the index AddXF returns when it is given nothing. These positions are relied on, so
  // they must be filled before any other XF is added.
  for (int i = 0; i < 16; ++i) {
    auto xf = std::make_unique<TBiffXF>();
    xf->XFIndex = i;
    if (i == 15) {
      xf->Data.Parent = 0;
      xf->Data.Prot = 1;
      xf->Data.UsedAttrs = 0;
    } else {
      xf->Data.Prot = 5;
      xf->Data.UsedAttrs = i == 0 ? 255 : 2;
    }
    XFs.push_back(std::move(xf));
  }
  // Only the default cell format is offered for sharing: the style XFs 1 to
  // 14 are equal by design and must stay distinct.
  XFHash.Add(static_cast<uint32_t>(XFs[15]->GetHashCode()), 15);

  auto normal = std::make_unique<TBiffStyle>();
  normal->XF = 0;
  normal->StyleID = 0;
  normal->Level = 0xFF;
  Styles.push_back(std::move(normal));

  // Four equal fonts take indexes 0 to 3, so the first font added lands past the missing index 4.
  // Only font 0 enters the hash table, which makes a font equal to the default resolve to 0.
  for (int i = 0; i < 4; ++i) {
    auto f = std::make_unique<TBiffFont>();
    f->FontIndex = i;
    Fonts.push_back(std::move(f));
  }
  FontHash.Add(static_cast<uint32_t>(Fonts[0]->GetHashCode()), 0);
}

TBiffWorkbook::~TBiffWorkbook() = default;

int TBiffWorkbook::AddSheet(std::unique_ptr<TBiffSheet> Sheet) {
  std::lock_guard<std::mutex> lock(FSheetsLock);
  Sheets.push_back(std::move(Sheet));
  return static_cast<int>(Sheets.size()) - 1;
}

TBiffSheet* TBiffWorkbook::NewSheet(const std::string& Name) {
  auto sheet = std::make_unique<TBiffSheet>(this);
  sheet->SetName(Name);
  TBiffSheet* p = sheet.get();
  AddSheet(std::move(sheet));
  return p;
}

TBiffSheet* TBiffWorkbook::GetSheet(int Index) { return LockedAt(FSheetsLock, Sheets, Index); }

// Returns the byte range the block occupies, end exclusive, in the form TBiffStream::AppendRecords
// takes. Size, append and size again happen under one lock, so blocks appended from several
// threads cannot mix or misreport their ranges.
std::pair<uint64_t, uint64_t> TBiffWorkbook::AppendRowBlocks(const std::vector<uint8_t>& ABytes) {
  std::lock_guard<std::mutex> lock(FRowBlocksLock);
  const uint64_t from = FRowBlocks.Size();
  FRowBlocks.Append(ABytes.data(), ABytes.size());
  return {from, FRowBlocks.Size()};
}

int TBiffWorkbook::GetSheetsCount() { return LockedCount(FSheetsLock, Sheets); }

int TBiffWorkbook::AddFont(std::unique_ptr<TBiffFont> Font) {
  if (!Font) return 0;
  std::lock_guard<std::mutex> lock(FFontsLock);
  int pos = ShareOrAppend(Fonts, FontHash, Font, [](TBiffFont& F, int p) { F.FontIndex = p >= 4 ? p + 1 : p; });
  // BIFF8 has no font index 4.
  return pos >= 4 ? pos + 1 : pos;
}

// Takes a list position, not the index AddFont returns: from position 4 on they differ by one, so
// font index 5 is found at position 4.
TBiffFont* TBiffWorkbook::GetFont(int Position) { return LockedAt(FFontsLock, Fonts, Position); }

int TBiffWorkbook::GetFontsCount() { return LockedCount(FFontsLock, Fonts); }

int TBiffWorkbook::AddXF(std::unique_ptr<TBiffXF> XF) {
  if (!XF) return 15;
  std::lock_guard<std::mutex> lock(FXFsLock);
  return ShareOrAppend(XFs, XFHash, XF, [](TBiffXF& X, int p) { X.XFIndex = p; });
}

int TBiffWorkbook::AddXF(const TBiffXFData& Data) {
  auto xf = std::make_unique<TBiffXF>();
  xf->Data = Data;
  return AddXF(std::move(xf));
}

int TBiffWorkbook::GetXFsCount() { return LockedCount(FXFsLock, XFs); }

TBiffXF* TBiffWorkbook::GetXF(int Index) { return LockedAt(FXFsLock, XFs, Index); }

int TBiffWorkbook::AddString(std::unique_ptr<TBiffUCS> S) {
  if (!S) return -1;
  // The shared string table reads every string with a 16-bit length.
  S->Len16 = true;
  // Its strings are the cells' texts, which readers keep to a limit.
  S->LimitLength(BIFF_MAX_CELL_TEXT);
  // Hashed after the cut, so that the hash belongs to the text actually stored, and before the
  // lock, to keep the locked part short.
  const uint32_t h = static_cast<uint32_t>(S->GetHashCode());
  std::lock_guard<std::mutex> lock(FStringsLock);
  return ShareText(S->Data(), h, S->RunBytes(), S->Compress());
}

int TBiffWorkbook::AddString(const std::u16string& S) {
  // Only a text over the limit needs the object, which can cut it. Shorter ones are hashed
  // directly without an allocation; both ways feed the same table, so equal plain texts are shared
  // only if their hashes agree.
  if (S.size() > BIFF_MAX_CELL_TEXT) return AddString(std::make_unique<TBiffUCS>(S, true));
  const uint32_t h = S.empty() ? 0 : BiffJenkinsHash(S.data(), S.size() * 2);
  std::lock_guard<std::mutex> lock(FStringsLock);
  return ShareText(S, h, {}, true);
}

int TBiffWorkbook::AddString(const std::string& S) { return AddString(BiffUtf8ToUtf16(S)); }

// The caller must hold FStringsLock, since FCompareBuf is a scratch buffer shared by all calls.
// The stored length is read first, so a text of another length is rejected without fetching its
// characters, which begin after the 9-byte header.
bool TBiffWorkbook::SameText(size_t Index, const std::u16string& S) {
  const uint64_t at = FSSTOffsets[Index];
  uint8_t hdr[4];
  FSSTTexts.ReadAt(at, hdr, 4);
  if (GetLE32(hdr) != S.size()) return false;
  FCompareBuf.resize(S.size());
  if (!S.empty()) FSSTTexts.ReadAt(at + 9, FCompareBuf.data(), S.size() * 2);
  return std::equal(S.begin(), S.end(), FCompareBuf.begin());
}

// Only hash and text are compared; on a match the runs and the compress flag passed in are
// discarded. The caller holds FStringsLock.
int TBiffWorkbook::ShareText(const std::u16string& S, uint32_t Hash, const std::vector<uint8_t>& Runs, bool Compress) {
  int pos = SSTHash.Find(Hash, [&](int p) { return SameText(static_cast<size_t>(p), S); });
  if (pos >= 0) return pos;
  pos = static_cast<int>(FSSTOffsets.size());
  // The offset is taken before the entry is appended. An entry is length in UTF-16 units (4
  // bytes), compress flag (1), run length in bytes (4), text, runs: "ab" with one run takes 9 + 4
  // + 4 = 17 bytes.
  FSSTOffsets.push_back(FSSTTexts.Size());
  uint8_t hdr[9];
  PutLE32(hdr, static_cast<uint32_t>(S.size()));
  hdr[4] = Compress ? 1 : 0;
  PutLE32(hdr + 5, static_cast<uint32_t>(Runs.size()));
  FSSTTexts.Append(hdr, sizeof hdr);
  FSSTTexts.Append(S.data(), S.size() * 2);
  if (!Runs.empty()) FSSTTexts.Append(Runs.data(), Runs.size());
  SSTHash.Add(Hash, pos);
  return pos;
}

int TBiffWorkbook::SSTCount() {
  std::lock_guard<std::mutex> lock(FStringsLock);
  return static_cast<int>(FSSTOffsets.size());
}

namespace {

// Reads one shared string as ShareText stored it.
void ReadSharedString(TpvxSpillStore::TReader& AIn, TBiffUCS& AOut) {
  // Consumes exactly one entry, leaving the reader at the start of the next, and replaces text,
  // runs and flag so that one object can be reused for many strings.
  uint8_t hdr[9];
  AIn.Read(hdr, sizeof hdr);
  std::u16string text(GetLE32(hdr), u'\0');
  if (!text.empty()) AIn.Read(text.data(), text.size() * 2);
  std::vector<uint8_t> runs(GetLE32(hdr + 5));
  if (!runs.empty()) AIn.Read(runs.data(), runs.size());
  AOut.SetData(std::move(text));
  AOut.SetRunBytes(std::move(runs));
  AOut.SetCompress(hdr[4] != 0);
  AOut.Len16 = true;
}

}  // namespace

// Builds a new object owned by the caller; changing it does not alter the stored string. An index
// outside the table gives nil.
std::unique_ptr<TBiffUCS> TBiffWorkbook::GetString(int Index) {
  std::lock_guard<std::mutex> lock(FStringsLock);
  if (Index < 0 || Index >= static_cast<int>(FSSTOffsets.size())) return nullptr;
  TpvxSpillStore::TReader in(FSSTTexts, FSSTOffsets[static_cast<size_t>(Index)], 4096);
  auto u = std::make_unique<TBiffUCS>();
  ReadSharedString(in, *u);
  u->SSTIndex = Index;
  return u;
}

// Adds up the uses reported by the sheets, repeats included, whereas SSTCount counts distinct
// texts.
int32_t TBiffWorkbook::StringsCount() {
  std::lock_guard<std::mutex> lock(FStringsLock);
  int64_t n = 0;
  for (auto& s : Sheets) n += s->StrCount();
  return static_cast<int32_t>(n);
}

// An empty string means format 0, General. A negative FormatIndex asks for an automatic id,
// counted from 164, where the format's user-defined ids begin. A text already present returns its
// existing id, even if another was requested, but repeating an id that is taken throws.
int TBiffWorkbook::AddFormat(const std::u16string& FormatStr, int32_t FormatIndex) {
  if (FormatStr.empty()) return 0;
  std::lock_guard<std::mutex> lock(FFormatsLock);
  for (auto& f : FFormats) {
    if (FormatIndex >= 0 && f->Tag == FormatIndex)
      throw EBiffError("Format #" + std::to_string(FormatIndex) + " already exists");
    if (f->Data() == FormatStr) return f->Tag;
  }
  auto f = std::make_unique<TBiffUCS>(FormatStr, true);
  f->Tag = FormatIndex >= 0 ? FormatIndex : static_cast<int32_t>(FFormats.size()) + 164;
  int id = f->Tag;
  FFormats.push_back(std::move(f));
  return id;
}

int TBiffWorkbook::AddFormat(const std::string& FormatStr, int32_t FormatIndex) {
  return AddFormat(BiffUtf8ToUtf16(FormatStr), FormatIndex);
}

int TBiffWorkbook::AddStyle(std::unique_ptr<TBiffStyle> Style) {
  std::lock_guard<std::mutex> lock(FStylesLock);
  Styles.push_back(std::move(Style));
  return static_cast<int>(Styles.size()) - 1;
}

int TBiffWorkbook::AddColor(uint32_t C) {
  std::lock_guard<std::mutex> lock(FColorsLock);
  C &= 0xFFFFFF;
  if (PalUsed < 8) {
    Palette[PalUsed] = C;
    return PalUsed++;
  }
  // The search starts at entry 7 and the result is shifted back, so entries 0 to 6 are never
  // chosen: black added first goes to entry 8, although entry 0 is black. An inexact match is
  // accepted only once all 64 entries are used.
  int n = 7 + NearestColor(Palette + 7, PalUsed - 7, C);
  if (Palette[n] == C || PalUsed >= 64) return n;
  Palette[PalUsed] = C;
  return PalUsed++;
}

void TBiffWorkbook::SetPassword(const std::u16string& S) {
  // An empty password removes the cipher, and the workbook is then written unencrypted.
  if (S.empty()) {
    FCipher.reset();
    return;
  }
  if (!FCipher) FCipher = std::make_unique<TBiffRC4>();
  // The key is prepared from the UTF-16 text as little-endian bytes, whatever the machine's byte
  // order. The buffer is wiped afterwards so the password does not linger in freed memory.
  std::vector<uint8_t> bytes(S.size() * 2);
  for (size_t i = 0; i < S.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(S[i]);
    bytes[2 * i + 1] = static_cast<uint8_t>(S[i] >> 8);
  }
  FCipher->Prepare(bytes.data(), static_cast<uint32_t>(bytes.size()));
  BiffSecureZero(bytes.data(), bytes.size());
}

void TBiffWorkbook::SetPassword(const std::string& S) {
  std::u16string w = BiffUtf8ToUtf16(S);
  SetPassword(w);
  BiffSecureZero(w.data(), w.size() * 2);
}

// Created on first request; WriteGlobals writes the link records only if someone has asked for the
// table.
TBiffLinkTable* TBiffWorkbook::GetLinkTable() {
  if (!FLinkTbl) FLinkTbl = std::make_unique<TBiffLinkTable>();
  return FLinkTbl.get();
}

int TBiffWorkbook::AddBlip(std::unique_ptr<TEscherPicture> Picture) {
  if (!Picture) throw EBiffError("No picture to add");
  std::lock_guard<std::mutex> lock(FPicturesLock);
  TEscherBlip* blip = FEscher.AddImage(std::move(Picture));
  ++blip->RefCount;
  return blip->Index;
}

int TBiffWorkbook::AddBitmap(uint8_t Kind, TStream* Contents) {
  auto pict = std::make_unique<TEscherBitmap>(Kind);
  // Rewinds first so the whole stream is copied wherever its position was. The stream remains the
  // caller's.
  Contents->Seek(0, soBeginning);
  pict->CopyFrom(Contents, Contents->Size());
  return AddBlip(std::move(pict));
}

void TBiffWorkbook::WriteGlobals(TBiffStream* Stream) {
  auto word = [&](uint16_t id, uint16_t v) { Stream->Add(id).WriteWord(v); };

  Stream->AddBOF(BIFF_BOF_GLOBALS);
  // Must directly follow BOF: a reader has to learn of the encryption before it meets the records
  // it affects.
  if (FCipher) FCipher->Flush(Stream);
  word(0x00E1, 1200);   // INTERFACEHDR
  word(0x00C1, 0);      // MMS
  Stream->Add(0x00E2);  // INTERFACEEND
  {
    TBiffRecord rec = Stream->Add(0x005C);  // WRITEACCESS
    uint8_t b[112];
    std::memset(b, 0x20, sizeof b);
    PutLE16(b, 2);
    PutLE16(b + 2, 0);
    rec.Write(b, sizeof b);
  }
  word(0x0042, 1200);  // CODEPAGE
  word(0x0161, 0);     // DSF
  // 4112 ids of two bytes fill exactly 8224 bytes, the largest record body. With more sheets the
  // record is left out rather than continued.
  if (Sheets.size() <= 4112) {
    TBiffRecord rec = Stream->Add(0x013D);  // RRTABID
    for (size_t i = 0; i < Sheets.size(); ++i) rec.WriteWord(static_cast<uint16_t>(i + 1));
  }
  word(0x0019, 0);  // WINDOWPROTECT
  word(0x0012, 0);  // PROTECT
  word(0x0013, 0);  // PASSWORD
  word(0x01AF, 0);  // PROT4REV
  word(0x01BC, 0);  // PROT4REVPASS
  {
    TBiffRecord rec = Stream->Add(0x003D);  // WINDOW1
    const uint16_t v[9] = {Win.HPos,        Win.VPos,     Win.Width,    Win.Height,  0x0038,
                           Win.ActiveSheet, Win.FirstTab, Win.SelSheet, Win.TabWidth};
    for (uint16_t x : v) rec.WriteWord(x);
  }
  word(0x0040, 0);  // BACKUP
  word(0x008D, 0);  // HIDEOBJ
  word(0x0022, 0);  // DATEMODE: 1900
  word(0x000E, 1);  // PRECISION
  word(0x01B7, 0);  // REFRESHALL
  word(0x00DA, 0);  // BOOKBOOL

  // FONT and XF records carry no index of their own; readers number them by order, so both lists
  // must be written in list order.
  for (auto& f : Fonts) f->Flush(Stream);
  for (auto& f : FFormats) {
    Stream->Add(0x041E).WriteWord(static_cast<uint16_t>(f->Tag));
    f->Flush(Stream);
  }
  for (auto& x : XFs) x->Flush(Stream);
  for (auto& s : Styles) s->Flush(Stream);
  {
    TBiffRecord rec = Stream->Add(0x0092);  // PALETTE
    rec.WriteWord(56);
    // Entries 0 to 7 are fixed by the format, so just the 56 from 8 to 63 are stored.
    for (int i = 8; i < 64; ++i) rec.WriteDWord(Palette[i] & 0xFFFFFF);
  }
  word(0x0160, 0);  // USESELFS

  for (auto& s : Sheets) {
    TBiffRecord rec = Stream->Add(0x0085);  // BOUNDSHEET
    // Remembered so that Flush can find this record again; the zero written next holds the place
    // of the sheet's stream position, unknown until the globals are complete.
    s->RecIndex = Stream->GetRecCount() - 1;
    rec.WriteDWord(0);
    rec.WriteByte(static_cast<uint8_t>(s->FVis));
    rec.WriteByte(static_cast<uint8_t>(s->FKind));
    TBiffUCS(s->Name, false).Flush(Stream);
  }
  {
    TBiffRecord rec = Stream->Add(0x008C);  // COUNTRY
    rec.WriteWord(7);
    rec.WriteWord(7);
  }
  if (!FEscher.Empty()) {
    TEscherStream root;
    FEscher.Flush(&root);
    const std::vector<uint8_t> body = EscherRootBytes(root);
    Stream->Add(0x00EB).Write(body.data(), static_cast<uint32_t>(body.size()));  // MSODRAWINGGROUP
  }
  WriteSST(Stream);
  if (FLinkTbl) {
    FLinkTbl->SetSheetsCount(static_cast<int>(Sheets.size()));
    // Formulas may refer to a sheet by name before its position is settled; the names are resolved
    // here, when the sheet list is final.
    for (size_t i = 0; i < Sheets.size(); ++i) FLinkTbl->SetSheetIndex(Sheets[i]->Name, static_cast<int>(i));
    FLinkTbl->Flush(Stream);
  }
  Stream->AddEOF();
}

void TBiffWorkbook::WriteSST(TBiffStream* Stream) {
  if (FSSTOffsets.empty()) return;
  TBiffRecord rec = Stream->Add(0x00FC);
  rec.WriteDWord(static_cast<uint32_t>(StringsCount()));
  rec.WriteDWord(static_cast<uint32_t>(FSSTOffsets.size()));
  // Entries lie back to back in index order, so one sequential pass from the start yields them
  // without using the offsets. Each string is appended to the SST record, which continues in
  // CONTINUE records as needed.
  TpvxSpillStore::TReader in(FSSTTexts);
  TBiffUCS u;
  for (size_t i = 0; i < FSSTOffsets.size(); ++i) {
    ReadSharedString(in, u);
    u.Flush(Stream);
  }
}

void TBiffWorkbook::Flush(TBiffStream* Stream) {
  WriteGlobals(Stream);
  for (auto& s : Sheets) {
    // The current size is where the sheet's first record will land, so this must precede the
    // sheet's own Flush. If the globals end at 5000 and the first sheet takes 3000 bytes, the
    // fields receive 5000 and 8000.
    Stream->GetRecord(s->RecIndex).WriteBytes(0, Stream->GetSize(), 4);
    s->Flush(Stream);
  }
  // Encryption comes last because the position fields are patched in place as plain bytes;
  // encrypting earlier would leave them unencrypted amid encrypted data.
  if (FCipher) FCipher->EncryptStream(Stream);
}
