// The BIFF8 record stream, strings, workbook model and sheets, checked
// byte-wise and through an independent reader of the written stream.
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <cstdlib>
#include <map>
#include <unordered_map>

#include "biff8_reader.h"
#include "export/biff8/biff_workbook.h"
#include "export/crypto/pvxcrypto.h"
#include "rtl/streams.h"

namespace {

// Returns the whole stream as saved, record headers included, so a body starts 4 bytes after its
// record's offset. The bytes are copied before the memory stream goes away.
std::vector<uint8_t> Bytes(TBiffStream& s) {
  TMemoryStream m;
  s.SaveToStream(&m);
  return std::vector<uint8_t>(m.Memory(), m.Memory() + m.Size());
}

// With cached set, the output stream uses the file-backed store; the workbook itself is built the
// same way.
std::vector<uint8_t> FlushBook(TBiffWorkbook& wb, bool cached = false) {
  TBiffStream s(cached);
  wb.Flush(&s);
  return Bytes(s);
}

// Lists the id and body size of each record in order. The sizes leave out the 4-byte header.
std::vector<std::pair<uint16_t, uint16_t>> Layout(TBiffStream& s) {
  std::vector<std::pair<uint16_t, uint16_t>> out;
  for (int i = 0; i < s.GetRecCount(); ++i) out.emplace_back(s.GetRecord(i).GetRecID(), s.GetRecord(i).GetSize());
  return out;
}

using Pairs = std::vector<std::pair<uint16_t, uint16_t>>;

}  // namespace

// ---------------------------------------------------------------------------
// Record stream

TEST(BiffStream, LongBodyContinuesAt8224Bytes) {
  for (bool cached : {false, true}) {
    TBiffStream s(cached);
    std::vector<uint8_t> data(20000);
    // The pattern repeats every 256 bytes, and 8224 is 32 more than a multiple of 256. Each part
    // therefore starts at a different point of the pattern, and a part copied from the wrong place
    // is noticed.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    TBiffRecord r = s.Add(0x00FC);
    r.Write(data.data(), 20000);
    EXPECT_EQ(Layout(s), (Pairs{{0x00FC, 8224}, {0x003C, 8224}, {0x003C, 3552}}));
    EXPECT_EQ(s.LastRec(), r);  // CONTINUE records never become the last record
    auto bytes = Bytes(s);
    // The extra 12 bytes are three 4-byte headers. The bodies therefore start at 4, at 4 + 8224 +
    // 4 = 8232 and at 8232 + 8224 + 4 = 16460.
    ASSERT_EQ(bytes.size(), 20000u + 12);
    EXPECT_EQ(0, std::memcmp(bytes.data() + 4, data.data(), 8224));
    EXPECT_EQ(0, std::memcmp(bytes.data() + 8232, data.data() + 8224, 8224));
    EXPECT_EQ(0, std::memcmp(bytes.data() + 16460, data.data() + 16448, 3552));
  }
}

TEST(BiffStream, BofEofAndInPlaceRewrites) {
  TBiffStream s;
  TBiffRecord bof = s.AddBOF(BIFF_BOF_GLOBALS);
  TBiffRecord x = s.Add(0x0085);
  x.WriteDWord(0);
  x.WriteWord(0x1234);
  s.AddEOF();
  EXPECT_EQ(bof.GetSize(), 16);
  // Offset 4 skips the header. The little-endian value holds version 0x0600 in its low half and
  // substream type 0x0005, the globals, in its high half.
  EXPECT_EQ(s.ReadBytes(4, 4), 0x00050600u);
  // WriteBytes counts from the start of the record's body, while ReadBytes counts from the start
  // of the stream, hence the + 4 for the header in the next check.
  x.WriteBytes(0, 0xCAFEBABE, 4);
  EXPECT_EQ(s.ReadBytes(x.Offset() + 4, 4), 0xCAFEBABEu);
  EXPECT_THROW(x.WriteBytes(4, 1, 4), EBiffError);  // beyond the 6-byte body
  EXPECT_EQ(s.GetRecord(2).GetRecID(), 0x000A);
  EXPECT_EQ(s.GetRecord(2).GetSize(), 0);
  // Asking for a record past the end gives an unassigned one instead of raising.
  EXPECT_FALSE(s.GetRecord(3).Assigned());

  TMemoryStream body;
  x.SaveToStream(&body);
  EXPECT_EQ(body.Size(), 6);
  uint8_t repl[6] = {1, 2, 3, 4, 5, 6};
  TReadOnlyMemoryStream src(repl, 6);
  x.LoadFromStream(&src);
  // Header 4 plus body offset 4 gives 8; the last two bytes, 5 and 6, read as 0x0605. The load
  // replaces the body where it stands.
  EXPECT_EQ(s.ReadBytes(x.Offset() + 8, 2), 0x0605u);

  // The serialiser stores the offset only; the reader names the owner.
  TMemoryStream ser;
  SerialiseBiffRecord(&ser, x);
  EXPECT_EQ(ser.Size(), 4);
  ser.SetPosition(0);
  EXPECT_EQ(DeserialiseBiffRecord(&ser, &s), x);
  TMemoryStream bad;
  // An offset far beyond the stream must be refused on reading, not turned into a record.
  uint32_t far = 1u << 30;
  bad.Write(&far, 4);
  bad.SetPosition(0);
  EXPECT_THROW(DeserialiseBiffRecord(&bad, &s), EReadError);
}

TEST(BiffStream, CachedStoreMatchesMemoryAndLeavesNoFiles) {
  char tmpl[] = "/tmp/pvbifftestXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  const char* old = std::getenv("TMPDIR");
  // Keeps a copy, because the pointer from getenv may not survive the setenv below. Later, old
  // only tells whether the variable was set.
  std::string oldTmp = old ? old : "";
  // Sends temporary files to a folder of this test's own, so whatever is counted there came from
  // the streams below.
  setenv("TMPDIR", dir.c_str(), 1);
  auto countFiles = [&] {
    int n = 0;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
  };
  std::vector<uint8_t> plain, cached;
  {
    TBiffStream a(false), b(true);
    // Enough records to page the record index and the data store out.
    for (int i = 0; i < 60000; ++i) {
      // Both streams get identical records of 18 to 47 bytes with their headers, almost 2 MB in
      // all.
      for (TBiffStream* s : {&a, &b}) {
        TBiffRecord r = s->Add(0x0203);
        r.WriteDWord(static_cast<uint32_t>(i));
        r.WriteZeros(10 + i % 30);
      }
    }
    EXPECT_EQ(countFiles(), 0);  // the temporary files are already unlinked
    ASSERT_EQ(a.GetRecCount(), b.GetRecCount());
    for (int i : {0, 1, 4095, 4096, 30000, 59999}) EXPECT_EQ(a.GetRecord(i).Offset(), b.GetRecord(i).Offset());
    // Rewrites reach bytes already paged out.
    a.GetRecord(1).WriteBytes(0, 0xABCD, 2);
    b.GetRecord(1).WriteBytes(0, 0xABCD, 2);
    // Saved before the scope ends, so that the streams are already destroyed when the files are
    // counted again.
    plain = Bytes(a);
    cached = Bytes(b);
  }
  EXPECT_EQ(plain, cached);
  EXPECT_EQ(countFiles(), 0);
  if (old)
    setenv("TMPDIR", oldTmp.c_str(), 1);
  else
    unsetenv("TMPDIR");
  rmdir(dir.c_str());
}

// ---------------------------------------------------------------------------
// Strings

TEST(BiffUCS, WideStringSplitsAcrossContinueRecords) {
  TBiffStream s;
  TBiffRecord sst = s.Add(0x00FC);
  sst.WriteZeros(8000);
  std::u16string text;
  // These characters lie above 0xFF, so the text cannot be stored in 8 bits and each character
  // takes two bytes.
  for (int i = 0; i < 5000; ++i) text.push_back(static_cast<char16_t>(0x0400 + i % 200));
  TBiffUCS u(text, true);
  u.Flush(&s);
  // After 8000 zeros 224 bytes are free: 3 for the string header and 220 for 110 characters, which
  // leaves one byte unused because a character is not split. A CONTINUE holds an option byte and
  // 4111 characters, 8223 bytes. The last has 5000 - 110 - 4111 = 779 characters, 1559 bytes.
  EXPECT_EQ(Layout(s), (Pairs{{0x00FC, 8223}, {0x003C, 8223}, {0x003C, 1559}}));
  auto b = Bytes(s);
  // Header (count, option 0x01) and the first character in the SST record.
  EXPECT_EQ(biffread::U16(&b[4 + 8000]), 5000);
  EXPECT_EQ(b[4 + 8002], 0x01);
  EXPECT_EQ(biffread::U16(&b[4 + 8003]), text[0]);
  // 109 more characters, one byte left free, then CONTINUE with 0x01.
  size_t c1 = 4 + 8223;
  EXPECT_EQ(b[c1 + 4], 0x01);
  EXPECT_EQ(biffread::U16(&b[c1 + 5]), text[110]);
  size_t c2 = c1 + 4 + 8223;
  EXPECT_EQ(b[c2 + 4], 0x01);
  EXPECT_EQ(biffread::U16(&b[c2 + 5]), text[110 + 4111]);
  EXPECT_EQ((1559 - 1) / 2, 779);
}

TEST(BiffUCS, HeaderThatDoesNotFitStartsContinueWithoutOptionByte) {
  TBiffStream s;
  s.Add(0x00FC).WriteZeros(8222);  // 2 bytes free: not enough for header + first char
  TBiffUCS u(std::string("abc"), true);
  u.Flush(&s);
  // The header takes 3 bytes and the first character one more, so 4 are needed. The whole string
  // moves to the CONTINUE, 3 + 3 = 6 bytes, beginning with its length like an unsplit string.
  EXPECT_EQ(Layout(s), (Pairs{{0x00FC, 8222}, {0x003C, 6}}));
  auto b = Bytes(s);
  const uint8_t expect[] = {3, 0, 0x00, 'a', 'b', 'c'};
  EXPECT_EQ(0, std::memcmp(&b[4 + 8222 + 4], expect, 6));
}

TEST(BiffUCS, EncodingTable) {
  // runs holds pairs of character position and font index; bytes is the expected record body.
  // len16 chooses a 16-bit length field instead of an 8-bit one.
  struct Case {
    std::u16string text;
    bool len16;
    std::vector<int> runs;
    std::vector<uint8_t> bytes;
  };
  // A text whose characters all fit in 8 bits is written with one byte each, as with 0xE9. One
  // larger character, such as 0x20AC, puts the whole text into 16 bits and sets option 0x01.
  // Formatting runs set option 0x08, with their count before the text and the runs after it.
  const Case cases[] = {
      {u"", false, {}, {0, 0}},
      {u"", true, {1, 2}, {0, 0, 0}},  // an empty text drops its runs
      {u"\u00e9t\u00e9", false, {}, {3, 0x00, 0xE9, 't', 0xE9}},
      {u"a\u20ac", false, {}, {2, 0x01, 'a', 0, 0xAC, 0x20}},
      {u"ab", true, {1, 5}, {2, 0, 0x08, 1, 0, 'a', 'b', 1, 0, 5, 0}},
  };
  for (const Case& c : cases) {
    TBiffStream s;
    s.Add(0x0031);
    TBiffUCS u(c.text, c.len16);
    for (size_t i = 0; i < c.runs.size(); i += 2)
      u.AddFormat(static_cast<uint16_t>(c.runs[i]), static_cast<uint16_t>(c.runs[i + 1]));
    u.Flush(&s);
    auto b = Bytes(s);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 4, b.end()), c.bytes) << BiffUtf16ToUtf8(c.text);
  }
  TBiffUCS forced(std::string("ab"), false);
  // Turning compression off wins over the content, since "ab" alone would fit in 8 bits.
  forced.SetCompress(false);
  EXPECT_FALSE(forced.IsCompressible());
}

TEST(BiffUCS, TooLongForItsLengthFieldRaises) {
  TBiffStream s;
  s.Add(0x0085);
  // An 8-bit length ends at 255 and a 16-bit one at 65535, so both texts are one character too
  // long. The 255-character text below is the largest that fits the short field.
  TBiffUCS shortLen(std::u16string(256, u'x'), false);
  EXPECT_THROW(shortLen.Flush(&s), EBiffError);
  TBiffUCS longLen(std::u16string(65536, u'x'), true);
  EXPECT_THROW(longLen.Flush(&s), EBiffError);
  TBiffUCS ok(std::u16string(255, u'x'), false);
  EXPECT_NO_THROW(ok.Flush(&s));
}

TEST(BiffUCS, HashMatchesTheJenkinsDigestAndEqualsComparesText) {
  std::u16string t = u"Grüße";
  uint8_t d[4];
  // The digest covers the UTF-16 code units, two bytes each, and the hash code is that digest read
  // as a little-endian number.
  TCryptoHash::Hash("Jenkins", d, 4, t.data(), static_cast<int64_t>(t.size() * 2));
  TBiffUCS u(t, true);
  EXPECT_EQ(static_cast<uint32_t>(u.GetHashCode()), biffread::U32(d));
  TBiffUCS same(std::string("Grüße"), false), other(std::string("Gruse"), false);
  // The two strings differ in the width of their length fields, which equality ignores.
  EXPECT_TRUE(u.Equals(&same));
  EXPECT_FALSE(u.Equals(&other));
  EXPECT_EQ(TBiffUCS(std::u16string(), true).GetHashCode(), 0);
}

// ---------------------------------------------------------------------------
// Workbook

TEST(BiffWorkbook, SharedObjectsAndIndexes) {
  TBiffWorkbook wb;
  auto font = [](int height) {
    auto f = std::make_unique<TBiffFont>();
    f->Data.Height = height;
    return f;
  };
  EXPECT_EQ(wb.AddFont(font(240)), 0);  // equal to the default font
  // Four fonts exist from the start with indexes 0 to 3, so the first added one gets 5 and the
  // next 6. Equal fonts share an index.
  EXPECT_EQ(wb.AddFont(font(200)), 5);  // index 4 does not exist in BIFF8
  EXPECT_EQ(wb.AddFont(font(300)), 6);
  EXPECT_EQ(wb.AddFont(font(200)), 5);
  EXPECT_EQ(wb.GetFontsCount(), 6);
  // GetFont goes by position in the list. Six fonts fill positions 0 to 5, although the last of
  // them has index 6.
  EXPECT_EQ(wb.GetFont(6), nullptr);

  // Own formats are numbered from 164, and a repeated text returns its first number. An empty text
  // means format 0. A caller may name a free number such as 200, but a number already in use
  // raises.
  EXPECT_EQ(wb.AddFormat(std::string("0.00")), 164);
  EXPECT_EQ(wb.AddFormat(std::string("yyyy-mm-dd")), 165);
  EXPECT_EQ(wb.AddFormat(std::string("0.00")), 164);
  EXPECT_EQ(wb.AddFormat(std::string("")), 0);
  EXPECT_EQ(wb.AddFormat(std::string("#,##0"), 200), 200);
  try {
    wb.AddFormat(std::string("0%"), 164);
    FAIL();
  } catch (const EBiffError& e) {
    EXPECT_STREQ(e.what(), "Format #164 already exists");
  }

  TBiffXFData d;
  d.Font = 5;
  int a = wb.AddXF(d);
  // Sixteen XFs, 0 to 15, are there from the start, so the first new one is 16. Equal data returns
  // the existing index, and a changed alignment makes a new entry.
  EXPECT_EQ(a, 16);
  EXPECT_EQ(wb.AddXF(d), 16);
  d.HAlign = 3;
  EXPECT_EQ(wb.AddXF(d), 17);
  TBiffXFData cellDefault;
  cellDefault.Parent = 0;
  // With parent 0 and nothing else set, the data equals the default cell XF, so 15 comes back.
  EXPECT_EQ(wb.AddXF(cellDefault), 15);

  TBiffSheet* sh = wb.NewSheet("S");
  sh->AddText(0, 0, 15, "one");
  sh->AddText(1, 0, 15, "one");
  sh->AddText(2, 0, 15, "two");
  // Two distinct texts are stored but three uses are counted; the file format records both
  // numbers. The second distinct text has table index 1.
  EXPECT_EQ(wb.SSTCount(), 2);
  EXPECT_EQ(wb.StringsCount(), 3);
  EXPECT_EQ(wb.GetString(1)->SSTIndex, 1);
}

TEST(BiffWorkbook, Palette) {
  TBiffWorkbook wb;
  EXPECT_EQ(wb.PaletteUsed(), 8);
  EXPECT_EQ(wb.AddColor(0xFFFFFF), 8);  // indexes 0 to 6 are not searched
  EXPECT_EQ(wb.AddColor(0xFFFF00), 7);  // equal to entry 7 (cyan)
  EXPECT_EQ(wb.AddColor(0x123456), 9);
  EXPECT_EQ(wb.AddColor(0x123456), 9);
  // Fills the 54 places left after index 9 with colours that all differ, so the next request finds
  // the palette full.
  for (uint32_t i = 0; wb.PaletteUsed() < 64; ++i) wb.AddColor(0x010000 * (i + 1) + 0x40);
  // Differs from entry 9 by one in a single component, so that entry is the nearest.
  int n = wb.AddColor(0x123457);  // full: the nearest entry
  EXPECT_EQ(n, 9);
  EXPECT_EQ(wb.PaletteUsed(), 64);
  uint32_t colors[3] = {0x000000, 0x0F0F0F, 0x0F0F0E};
  EXPECT_EQ(NearestColor(colors, 3, 0x0F0F0F), 1);
  // Both colours are equally far from black, and the first one wins.
  uint32_t ties[2] = {0x000001, 0x000100};
  EXPECT_EQ(NearestColor(ties, 2, 0x000000), 0);
}

TEST(BiffWorkbook, GlobalsSubstream) {
  TBiffWorkbook wb;
  wb.NewSheet("First");
  wb.NewSheet("Zweite");
  TBiffStream s;
  wb.Flush(&s);
  auto bytes = Bytes(s);
  auto book = biffread::Read(bytes);  // checks BOUNDSHEET positions against the BOFs
  ASSERT_EQ(book.sheets.size(), 2u);
  EXPECT_EQ(book.sheets[1].name, u"Zweite");
  std::vector<uint16_t> ids;
  // Collects ids up to the first EOF, which closes the globals; the sheets' records come after it.
  for (auto& r : book.recs) {
    ids.push_back(r.id);
    if (r.id == 0x000A) break;
  }
  // Pins the exact order of the records. The indexes used below depend on it: fonts at 20 to 23,
  // XFs 0 to 15 at 24 to 39, then STYLE and PALETTE. A record added earlier in the list shifts
  // them all.
  const std::vector<uint16_t> expect = {0x0809, 0x00E1, 0x00C1, 0x00E2, 0x005C, 0x0042, 0x0161, 0x013D, 0x0019, 0x0012,
                                        0x0013, 0x01AF, 0x01BC, 0x003D, 0x0040, 0x008D, 0x0022, 0x000E, 0x01B7, 0x00DA,
                                        0x0031, 0x0031, 0x0031, 0x0031, 0x00E0, 0x00E0, 0x00E0, 0x00E0, 0x00E0, 0x00E0,
                                        0x00E0, 0x00E0, 0x00E0, 0x00E0, 0x00E0, 0x00E0, 0x00E0, 0x00E0, 0x00E0, 0x00E0,
                                        0x0293, 0x0092, 0x0160, 0x0085, 0x0085, 0x008C, 0x000A};
  EXPECT_EQ(ids, expect);  // no SST without strings, no FILEPASS without password
  // One 16-bit number per sheet, 1 and 2.
  EXPECT_EQ(book.recs[7].body, (std::vector<uint8_t>{1, 0, 2, 0}));  // RRTABID
  EXPECT_EQ(book.recs[41].body.size(), 2u + 56 * 4);                 // PALETTE
  // XF 0: style XF with every attribute used; XF 15: the default cell XF.
  const auto& xf0 = book.recs[24].body;
  EXPECT_EQ(biffread::U16(&xf0[4]), 0xFFF5);
  // 255 << 2 is 0x3FC, and the low byte of its complement is 0x03.
  EXPECT_EQ(xf0[9], 0x03);  // ~(255 << 2)
  const auto& xf15 = book.recs[39].body;
  EXPECT_EQ(biffread::U16(&xf15[4]), 0x0001);
  EXPECT_EQ(xf15[6], 0x09);                                                       // left, word wrap, top
  EXPECT_EQ(book.recs[40].body, (std::vector<uint8_t>{0x00, 0x80, 0x00, 0xFF}));  // STYLE Normal
  // Font names are always written in 16-bit characters.
  EXPECT_EQ(book.recs[20].body.size(), 14u + 2 + 10);
}

TEST(BiffWorkbook, SharedStringTableOver8224BytesReadsBack) {
  TBiffWorkbook wb;
  TBiffSheet* sh = wb.NewSheet("S");
  std::vector<std::string> texts;
  for (int i = 0; i < 600; ++i) {
    std::string t = "Zeile " + std::to_string(i) + " ";
    // Characters beyond 8 bits go to every third text, so the table mixes both encodings while
    // texts cross record boundaries. The number in front keeps all texts distinct.
    for (int k = 0; k < i % 40; ++k) t += (i % 3 == 0) ? "€" : "é";
    texts.push_back(t);
    sh->AddText(i, 0, 15, t);
  }
  std::string huge;
  // At 9000 bytes this text is longer than a record body, so it must be split wherever it starts.
  for (int k = 0; k < 9000; ++k) huge += static_cast<char>('a' + k % 26);
  texts.push_back(huge);
  sh->AddText(600, 1, 15, huge);
  auto book = biffread::Read(FlushBook(wb));
  ASSERT_EQ(book.sst.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(BiffUtf16ToUtf8(book.sst[i]), texts[i]) << i;
  EXPECT_EQ(book.Text(0, 600, 1), BiffUtf8ToUtf16(huge));
  // Each text is used by one cell, so the total equals the 601 distinct texts.
  EXPECT_EQ(book.sstTotal, 601u);
}

// ---------------------------------------------------------------------------
// Sheets

TEST(BiffSheet, RowsStayOrderedAndJoin) {
  TBiffWorkbook wb;
  TBiffSheet* sh = wb.NewSheet("S");
  // Rows arrive as 5, 2, 9 and 5 again. The last joins the existing row 5, leaving three rows.
  sh->AddNumber(5, 3, 15, 1);
  sh->AddNumber(2, 1, 15, 2);
  sh->AddNumber(9, 0, 15, 3);
  sh->AddNumber(5, 7, 15, 4);
  ASSERT_EQ(sh->RowCount(), 3);
  EXPECT_EQ(sh->RowAt(0)->Row, 2);
  EXPECT_EQ(sh->RowAt(1)->Row, 5);
  EXPECT_EQ(sh->RowAt(2)->Row, 9);
  EXPECT_EQ(sh->RowAt(1)->Cells.size(), 2u);
  EXPECT_EQ(sh->RowAt(1)->FirstCol, 3);
  EXPECT_EQ(sh->RowAt(1)->LastCol, 7);
  // GetRow searches by row number and gives null when there is no such row, while RowAt above
  // takes a position in the ordered list.
  EXPECT_EQ(sh->GetRow(9)->Row, 9);
  EXPECT_EQ(sh->GetRow(2)->Row, 2);
  EXPECT_EQ(sh->GetRow(4), nullptr);
  EXPECT_EQ(sh->Bounds.FirstRow, 2);
  EXPECT_EQ(sh->Bounds.LastCol, 7);
  sh->SetRowHeight(7, 400);
  EXPECT_EQ(sh->GetRowHeight(7), 400);
  EXPECT_EQ(sh->GetRowHeight(8), 0);
  sh->SetColWidth(3, 3000);
  // A width for column 255 is dropped without an error and reads back as 0, although cells are
  // allowed in that column.
  sh->SetColWidth(255, 1);  // ignored
  EXPECT_EQ(sh->GetColWidth(3), 3000);
  EXPECT_EQ(sh->GetColWidth(255), 0);
}

// Whatever the fill order, the rows come out ordered by number and each
// row holds its cells in the order they were added: the same records as a
// plain ordered map of the cells builds.
TEST(BiffSheet, AnyFillOrderGivesTheSameRows) {
  // Creates all rows through column 0 first, then returns to row 0, so adding data has to find
  // rows that are not the newest.
  auto headersThenData = [] {
    std::vector<std::pair<int32_t, int32_t>> v;
    for (int32_t r = 0; r < 300; ++r) v.emplace_back(r, 0);
    for (int32_t r = 0; r < 300; ++r)
      for (int32_t c = 1; c < 4; ++c) v.emplace_back(r, c);
    return v;
  };
  // Walks down the even rows once per column, so each column restarts at the top.
  auto columnsOutside = [] {
    std::vector<std::pair<int32_t, int32_t>> v;
    for (int32_t c = 0; c < 4; ++c)
      for (int32_t r = 0; r < 200; r += 2) v.emplace_back(r, c);
    return v;
  };
  // Each new row goes in front of those present; then every fifth row is visited again in
  // ascending order.
  auto backwards = [] {
    std::vector<std::pair<int32_t, int32_t>> v;
    for (int32_t r = 250; r >= 0; --r) v.emplace_back(r, r % 7);
    for (int32_t r = 0; r <= 250; r += 5) v.emplace_back(r, 9);
    return v;
  };
  // A small generator with a fixed start gives the same positions on each run. The shifts skip its
  // low bits, which repeat after short periods.
  auto scattered = [] {
    std::vector<std::pair<int32_t, int32_t>> v;
    uint32_t x = 12345;
    for (int i = 0; i < 3000; ++i) {
      x = x * 1103515245u + 12345u;
      v.emplace_back(static_cast<int32_t>((x >> 8) % 700), static_cast<int32_t>((x >> 20) % 50));
    }
    return v;
  };
  auto gapsAndRepeats = [] {
    // Rows skipped, revisited out of order and the same position twice.
    return std::vector<std::pair<int32_t, int32_t>>{{10, 1}, {30, 2}, {20, 3}, {10, 4},      {11, 0}, {31, 1},
                                                    {29, 0}, {30, 2}, {0, 5},  {65535, 255}, {12, 1}, {11, 2}};
  };
  const struct {
    const char* Name;
    std::vector<std::pair<int32_t, int32_t>> Cells;
  } cases[] = {{"headers then data", headersThenData()},
               {"columns outside", columnsOutside()},
               {"backwards", backwards()},
               {"scattered", scattered()},
               {"gaps and repeats", gapsAndRepeats()}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.Name);
    TBiffWorkbook wb;
    TBiffSheet* sh = wb.NewSheet("S");
    // The map orders rows by number, while each vector keeps its cells in the order they were
    // added. The rising value marks each addition, so a swapped pair or a lost repeat is noticed
    // even at the same position.
    std::map<int32_t, std::vector<std::pair<int32_t, double>>> want;
    double value = 0;
    for (const auto& [r, c] : tc.Cells) {
      sh->AddNumber(r, c, 15, ++value);
      want[r].emplace_back(c, value);
    }
    ASSERT_EQ(sh->RowCount(), static_cast<int>(want.size()));
    int pos = 0;
    for (const auto& [r, cells] : want) {
      const TBiffRow* row = sh->RowAt(pos++);
      ASSERT_EQ(row->Row, r);
      ASSERT_EQ(row->Cells.size(), cells.size());
      // The column bounds are worked out from all the cells, since the first and last added need
      // not be the outermost.
      int32_t lo = cells[0].first, hi = cells[0].first;
      for (size_t i = 0; i < cells.size(); ++i) {
        const auto* cell = static_cast<const TBiffNumberCell*>(row->Cells[i].get());
        EXPECT_EQ(cell->Col, cells[i].first);
        EXPECT_EQ(cell->Value, cells[i].second);
        lo = std::min(lo, cells[i].first);
        hi = std::max(hi, cells[i].first);
      }
      EXPECT_EQ(row->FirstCol, lo);
      EXPECT_EQ(row->LastCol, hi);
    }
  }
}

TEST(BiffSheet, RowBlocksAndDbCell) {
  // Writes a sheet with the given rows and returns the row numbers grouped by block. ROW records
  // (0x0208) collect until a DBCELL (0x00D7) closes their block.
  auto blocks = [](std::vector<int> rows) {
    TBiffWorkbook wb;
    TBiffSheet* sh = wb.NewSheet("S");
    for (int r : rows) sh->AddNumber(r, 0, 15, r);
    auto book = biffread::Read(FlushBook(wb));
    std::vector<std::vector<int>> out;
    std::vector<int> cur;
    for (auto& rec : book.recs) {
      if (rec.id == 0x0208) cur.push_back(biffread::U16(rec.body.data()));
      if (rec.id == 0x00D7) {
        // A DBCELL body has a 4-byte distance and one 2-byte offset for each row of its block.
        EXPECT_EQ(rec.body.size(), 4 + 2 * cur.size());
        // Offset back from the DBCELL to the first ROW of its block.
        uint32_t back = biffread::U32(rec.body.data());
        auto first = std::find_if(book.recs.begin(), book.recs.end(), [&](const biffread::Rec& r) {
          return r.id == 0x0208 && biffread::U16(r.body.data()) == cur[0];
        });
        // The distance counts backwards, so subtracting it from the DBCELL's own position must
        // land on the block's first ROW.
        EXPECT_EQ(rec.offset - back, first->offset);
        out.push_back(cur);
        cur.clear();
      }
    }
    return out;
  };
  std::vector<int> forty;
  for (int i = 0; i < 40; ++i) forty.push_back(i);
  auto b = blocks(forty);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].size(), 32u);
  EXPECT_EQ(b[1].front(), 32);
  // A block covers 32 row numbers, not 32 rows that exist: 0 and 10 share the first, while 50 lies
  // beyond 31 and opens a second.
  EXPECT_EQ(blocks({0, 10, 50}), (std::vector<std::vector<int>>{{0, 10}, {50}}));
  EXPECT_TRUE(blocks({}).empty());
}

TEST(BiffSheet, EmptySheetMergesAndGridLines) {
  TBiffWorkbook wb;
  TBiffSheet* empty = wb.NewSheet("Empty");
  // Clears the grid line bit for this sheet alone, which is the difference between 0x06B4 and
  // 0x06B6 below.
  empty->View.Options &= static_cast<uint16_t>(~0x0002);
  TBiffSheet* m = wb.NewSheet("Merged");
  m->MergeCells({0, 0, 0, 0});  // one cell: ignored
  m->MergeCells({2, 0, 1, 0});  // empty: ignored
  // The fields are first column, first row, last column, last row, so each range joins two cells
  // of one even row. A record holds at most 1026 ranges, so 1027 need a second one.
  for (int i = 0; i < 1027; ++i) m->MergeCells({0, 2 * i, 1, 2 * i});
  m->AddText(0, 0, 15, "x");
  auto book = biffread::Read(FlushBook(wb));
  EXPECT_EQ(book.sheets[0].window2Options, 0x06B4);
  EXPECT_EQ(book.sheets[1].window2Options, 0x06B6);
  for (uint32_t v : book.sheets[0].dims) EXPECT_EQ(v, 0u);
  EXPECT_EQ(book.sheets[1].merges.size(), 1027u);
  int mergedRecs = 0;
  for (auto& r : book.recs)
    if (r.id == 0x00E5) ++mergedRecs;
  EXPECT_EQ(mergedRecs, 2);
  // The stored end row is one past the last used row, so a single text in row 0 gives 1; the
  // merged ranges do not extend it.
  EXPECT_EQ(book.sheets[1].dims[1], 1u);
  EXPECT_EQ(book.sheets[1].merges[1026].firstRow, 2052);
}

TEST(BiffSheet, CellsBeyondTheSheetLimitsRaise) {
  TBiffWorkbook wb;
  TBiffSheet* sh = wb.NewSheet("S");
  // The last cell of a BIFF8 sheet; one step further in either direction must raise.
  EXPECT_NO_THROW(sh->AddNumber(65535, 255, 15, 1));
  EXPECT_THROW(sh->AddNumber(65536, 0, 15, 1), EBiffError);
  EXPECT_THROW(sh->AddNumber(0, 256, 15, 1), EBiffError);
  EXPECT_THROW(sh->AddNumber(-1, 0, 15, 1), EBiffError);
  EXPECT_THROW(sh->AddText(70000, 0, 15, "lost"), EBiffError);
  EXPECT_EQ(wb.SSTCount(), 0);  // the refused text did not enter the table
  EXPECT_THROW(sh->MergeCells({0, 0, 300, 1}), EBiffError);
  // The refused cells left no trace: the one accepted cell is written, and the end bounds are one
  // past it, 65536 and 256.
  auto book = biffread::Read(FlushBook(wb));
  EXPECT_EQ(book.sheets[0].cells.size(), 1u);
  EXPECT_EQ(book.sheets[0].dims[1], 65536u);
  EXPECT_EQ(book.sheets[0].dims[3], 256u);
}

// Distinct texts whose 32-bit hash codes collide must stay distinct, each
// in its own cell, among 100,000 strings in one table.
TEST(BiffWorkbook, HashCollisionsKeepTextsApart) {
  // A birthday search finds colliding pairs among generated texts.
  std::unordered_map<uint32_t, std::u16string> seen;
  std::vector<std::pair<std::u16string, std::u16string>> pairs;
  // Among 32-bit hashes a few hundred thousand texts are expected to give eight colliding pairs;
  // the limit only ends the search if they do not turn up.
  for (int i = 0; pairs.size() < 8 && i < 2000000; ++i) {
    std::u16string t = BiffUtf8ToUtf16("k" + std::to_string(i));
    uint32_t h = BiffJenkinsHash(t.data(), t.size() * 2);
    // emplace keeps the existing entry when the hash is taken, so the iterator then points to the
    // earlier text with the same hash.
    auto [it, fresh] = seen.emplace(h, t);
    if (!fresh) pairs.emplace_back(it->second, t);
  }
  ASSERT_GE(pairs.size(), 2u);
  for (auto& [a, b] : pairs) {
    ASSERT_NE(a, b);
    ASSERT_EQ(TBiffUCS(a, true).GetHashCode(), TBiffUCS(b, true).GetHashCode());
  }

  TBiffWorkbook wb;
  TBiffSheet* sh = wb.NewSheet("Strings");
  std::vector<std::u16string> expect;
  for (auto& [a, b] : pairs) {
    expect.push_back(a);
    expect.push_back(b);
  }
  // The filler texts begin with "s" and the colliding ones with "k", so all 100,000 are distinct
  // and the table must hold as many entries.
  for (int i = 0; expect.size() < 100000; ++i) expect.push_back(BiffUtf8ToUtf16("s" + std::to_string(i) + "·"));
  for (size_t i = 0; i < expect.size(); ++i) {
    int idx = wb.AddString(expect[i]);
    // Lays the texts out 200 to a row: text 1234 goes to row 6, column 34. The check at the end
    // uses the same division.
    sh->AddCell(std::make_unique<TBiffTextCell>(static_cast<int>(i / 200), static_cast<int>(i % 200), 15, idx));
  }
  EXPECT_EQ(wb.SSTCount(), 100000);
  auto book = biffread::Read(FlushBook(wb, true));
  ASSERT_EQ(book.sst.size(), 100000u);
  for (size_t i = 0; i < expect.size(); ++i)
    ASSERT_EQ(book.Text(0, static_cast<int>(i / 200), static_cast<int>(i % 200)), expect[i]) << i;
}

TEST(BiffWorkbook, LinkTableAndHelpers) {
  TBiffWorkbook wb;
  wb.NewSheet("A");
  wb.NewSheet("B");
  TBiffLinkTable* lt = wb.GetLinkTable();
  EXPECT_EQ(lt, wb.GetLinkTable());
  // References are numbered in the order they are first asked for, whether or not the sheet
  // exists, and a repeated name keeps its number.
  EXPECT_EQ(lt->GetInternalSheetRef(u"B"), 0);
  EXPECT_EQ(lt->GetInternalSheetRef(u"Missing"), 1);
  EXPECT_EQ(lt->GetInternalSheetRef(u"B"), 0);
  EXPECT_EQ(lt->FindSheet(u"b"), 2);  // exact comparison; absent gives the count
  lt->SetSheetIndex(u"Other", 5);     // unreferenced: ignored
  auto book = biffread::Read(FlushBook(wb));
  const biffread::Rec* sup = nullptr;
  const biffread::Rec* ext = nullptr;
  for (auto& r : book.recs) {
    if (r.id == 0x01AE) sup = &r;
    if (r.id == 0x0017) ext = &r;
  }
  ASSERT_TRUE(sup && ext);
  // The sheet count, 2, followed by the bytes 1 and 4 that mark the workbook itself as the source.
  EXPECT_EQ(sup->body, (std::vector<uint8_t>{2, 0, 1, 4}));
  // Two references: sheet "B" got its index 1; the unknown name stays 0.
  EXPECT_EQ(ext->body, (std::vector<uint8_t>{2, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0}));

  // A string offered for the shared table is written with a 16-bit length.
  auto shortLen = std::make_unique<TBiffUCS>(std::string("kurz"), false);
  int idx = wb.AddString(std::move(shortLen));
  wb.GetSheet(0)->AddCell(std::make_unique<TBiffTextCell>(0, 0, 15, idx));
  EXPECT_EQ(biffread::Read(FlushBook(wb)).sst, std::vector<std::u16string>{u"kurz"});

  uint8_t bits[2] = {0, 0xFF};
  // Bits are counted from the lowest bit of the first byte, so bit 9 is bit 1 of the second byte,
  // and clearing it turns 0xFF into 0xFD.
  SetBit(bits, 9, false);
  SetBit(bits, 3, true);
  EXPECT_EQ(bits[0], 0x08);
  EXPECT_EQ(bits[1], 0xFD);
  // A pair of carriage return and line feed becomes one line feed, as does a carriage return
  // alone.
  EXPECT_EQ(ValidateLineBreaks(u"a\r\nb\rc\n"), u"a\nbc\n");
}
