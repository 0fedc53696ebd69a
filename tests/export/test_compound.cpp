/*
 * Writes compound files and property sets, then checks them twice: by reading fixed byte offsets
 * from the raw output, and by letting olefile and gsf open the saved files. The byte checks come
 * first in tests that do both, so they still run where a reader is absent. In a compound file,
 * sector n starts at 512 + n * 512, after the header, and directory entries take 128 bytes each,
 * with entry 0 as the root. The property set tests look at single values, then at a bare set, and
 * finally at a whole stream stored inside a document.
 */
#include <gtest/gtest.h>

#include "tests/pv_readers.h"

#include <cstring>
#include <string>

#include "export/ole/pvxcbff.h"
#include "export/ole/pvxoleps.h"
#include "support_kittools.h"

using namespace kittest;

namespace {

// Assembles little-endian bytes whatever the host order. The inner uint8_t cast is needed where
// char is signed: a byte 0xFF would otherwise widen to 0xFFFFFFFF and overwrite the higher bytes.
uint32_t U32(const std::string& s, size_t off) {
  return uint32_t(uint8_t(s[off])) | uint32_t(uint8_t(s[off + 1])) << 8 | uint32_t(uint8_t(s[off + 2])) << 16 |
         uint32_t(uint8_t(s[off + 3])) << 24;
}
// Signed reading suits sector and entry ids, where -1 means free or none and -2 ends a chain.
int32_t I32(const std::string& s, size_t off) { return static_cast<int32_t>(U32(s, off)); }
uint16_t U16(const std::string& s, size_t off) { return uint16_t(uint8_t(s[off]) | uint8_t(s[off + 1]) << 8); }

std::string Flushed(TCbffDocument& doc) {
  TMemoryStream ms;
  doc.Flush(&ms);
  return std::string(reinterpret_cast<const char*>(ms.Memory()), static_cast<size_t>(ms.Size()));
}

void Put(TCbffDir* d, const std::string& data) {
  if (!data.empty()) d->Stream->WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
}

// Rewinds first, because a stream just written to stands at its end. The position is left at the
// end again.
std::string StreamBytes(TStream& s) {
  std::string out(static_cast<size_t>(s.Size()), '\0');
  s.SetPosition(0);
  if (!out.empty()) s.ReadBuffer(out.data(), static_cast<int64_t>(out.size()));
  return out;
}

// Builds the two summary streams of a workbook export.
void AddSummaries(TCbffDir* root) {
  TOlepsStream si;
  TOlepsPropSet* s = si.Add(FMTID_SummaryInformation);
  s->AddAnsi(PIDSI_TITLE, "Quarterly sales");
  s->AddAnsi(PIDSI_AUTHOR, "Pivora");
  s->AddAnsi(PIDSI_SUBJECT, "");  // adds nothing
  s->AddTime(PIDSI_CREATE_DTM, UnixTimeToFileTime(1700000000));
  // The set lives in the local si, so it has to be flushed into the directory entry's stream
  // before this function returns.
  si.Flush(root->Add("\x05SummaryInformation")->Stream);
  TOlepsStream dsi;
  dsi.Add(FMTID_DocSummaryInformation)->AddAnsi(PIDDSI_COMPANY, "Example Ltd");
  // The literal is split because a hex escape takes as many hex digits as follow: "\x05D" would be
  // the single character 0x5D. The S in the other name is no hex digit, so that one can stay
  // whole.
  dsi.Flush(root->Add("\x05"
                      "DocumentSummaryInformation")
                ->Stream);
}

// Lists every stream with its size and MD5 through olefile in strict mode.
std::string OlefileListing(const std::string& py, const std::string& file) {
  // raise_defects makes olefile throw on structures it would otherwise tolerate, which turns a
  // malformed file into a non-zero exit code. The \x05 prefix is printed as # to keep the listing
  // searchable as plain text.
  std::string script =
      "import olefile,hashlib,sys\n"
      "ole=olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)\n"
      "for e in ole.listdir(streams=True, storages=False):\n"
      "  d=ole.openstream(e).read()\n"
      "  print('/'.join(e).replace('\\x05','#'), len(d), hashlib.md5(d).hexdigest())\n";
  TempDir td;
  WriteFile(td.File("list.py"), script);
  std::string out;
  int rc = RunTool(py + " " + td.File("list.py") + " " + file, out);
  EXPECT_EQ(rc, 0) << out;
  return out;
}

TEST(CompoundFile, WorkbookWithSummariesReadByOlefileAndGsf) {
  TempDir td;
  // Streams of 4096 bytes or more go to regular sectors, here ten of them; the short summary
  // streams go to the mini stream instead.
  const std::string workbook = PseudoRandom(5000, 1);  // regular sectors
  {
    TCbffDocument doc;
    Put(doc.Root->Add("Workbook"), workbook);
    AddSummaries(doc.Root);
    doc.SaveToFile(td.File("book.xls"));
  }
  const std::string file = ReadFile(td.File("book.xls"));
  ASSERT_GT(file.size(), 512u);
  // 4 entries fill exactly one directory sector.
  const int32_t dirSec = I32(file, 48);
  const std::string dir = file.substr(512 + size_t(dirSec) * 512, 512);
  // Byte 66 of an entry is its type: 5 for the root, 2 for a stream, 1 for a storage, 0 for an
  // unused entry. Offset 116 holds the start sector and 120 the size; for the root these describe
  // the mini stream.
  EXPECT_EQ(dir[66], 5);
  EXPECT_EQ(dir[128 + 66], 2);
  EXPECT_GT(I32(dir, 120), 0);  // mini stream of the two summary streams
  EXPECT_EQ(I32(dir, 120) % 64, 0);
  EXPECT_EQ(I32(dir, 128 + 116), 0);  // Workbook data first
  EXPECT_EQ(U32(dir, 128 + 120), 5000u);
  EXPECT_EQ(U32(file, 72), 0u);  // no master SAT sectors

  std::string py = PythonWith("olefile");
  PV_SKIP_WITHOUT_READER(!py.empty(), "python3-olefile");
  std::string listing = OlefileListing(py, td.File("book.xls"));
  EXPECT_NE(listing.find("Workbook 5000 " + Md5Hex(workbook)), std::string::npos) << listing;
  EXPECT_NE(listing.find("#SummaryInformation"), std::string::npos) << listing;
  EXPECT_NE(listing.find("#DocumentSummaryInformation"), std::string::npos) << listing;

  // olefile's own property set parser reads the values back.
  std::string script =
      "import olefile,sys\n"
      "ole=olefile.OleFileIO(sys.argv[1])\n"
      "m=ole.get_metadata()\n"
      "t=lambda v: v.decode() if isinstance(v, bytes) else v\n"
      "print(t(m.title), t(m.author), t(m.company), m.create_time, m.subject)\n";
  WriteFile(td.File("meta.py"), script);
  std::string out;
  ASSERT_EQ(RunTool(py + " " + td.File("meta.py") + " " + td.File("book.xls"), out), 0) << out;
  // The subject prints as None because the empty string was never stored. The creation time is
  // 1700000000 seconds after 1970 in UTC.
  EXPECT_EQ(out, "Quarterly sales Pivora Example Ltd 2023-11-14 22:13:20 None\n");

  if (pvtest::ReaderPresent(HaveTool("gsf"), "gsf")) {
    ASSERT_EQ(RunTool("gsf list " + td.File("book.xls"), out), 0) << out;
    EXPECT_NE(out.find("Workbook"), std::string::npos) << out;
    ASSERT_EQ(RunTool("gsf cat " + td.File("book.xls") + " Workbook", out, false), 0);
    EXPECT_EQ(out, workbook);
  }
}

TEST(CompoundFile, MoreThan109SatSectorsUseMasterSat) {
  TempDir td;
  // 14000 sectors of data need 111 SAT sectors, so one master SAT sector.
  const std::string big = PseudoRandom(14000 * 512 - 100, 7);
  const std::string small1 = PseudoRandom(100, 8), small2 = PseudoRandom(4095, 9);
  {
    TCbffDocument doc;
    Put(doc.Root->Add("Big"), big);
    Put(doc.Root->Add("Small"), small1);
    Put(doc.Root->Add("Border"), small2);  // 4095 bytes: still mini
    doc.SaveToFile(td.File("big.cfb"));
  }
  const std::string file = ReadFile(td.File("big.cfb"));
  // Header offset 44 counts the SAT sectors and 72 the master SAT sectors; 68 gives the first
  // master SAT sector.
  const uint32_t S = U32(file, 44), M = U32(file, 72);
  EXPECT_EQ(S, 111u);
  EXPECT_EQ(M, 1u);
  const int32_t msat = I32(file, 68);
  // The header holds 109 ids; the master SAT sector holds the last two,
  // then free slots, and ends the chain.
  const size_t msatOff = 512 + size_t(msat) * 512;
  // Slot 108 is the last of the header's list, which starts at offset 76. The id after it
  // continues in the master SAT sector without a gap, as SAT sectors lie side by side.
  EXPECT_EQ(I32(file, 76 + 108 * 4) + 1, I32(file, msatOff));
  EXPECT_EQ(I32(file, msatOff + 4), I32(file, msatOff) + 1);
  EXPECT_EQ(I32(file, msatOff + 8), -1);
  // The last of the 128 slots links to the next master SAT sector and is no SAT id; -2 ends the
  // chain.
  EXPECT_EQ(I32(file, msatOff + 127 * 4), -2);
  // Holds only while the master SAT sector is the last one in the file.
  EXPECT_EQ(file.size(), 512 + size_t(msat + 1) * 512);

  std::string py = PythonWith("olefile");
  PV_SKIP_WITHOUT_READER(!py.empty(), "python3-olefile");
  std::string listing = OlefileListing(py, td.File("big.cfb"));
  EXPECT_NE(listing.find("Big " + std::to_string(big.size()) + " " + Md5Hex(big)), std::string::npos) << listing;
  EXPECT_NE(listing.find("Small 100 " + Md5Hex(small1)), std::string::npos) << listing;
  EXPECT_NE(listing.find("Border 4095 " + Md5Hex(small2)), std::string::npos) << listing;
  if (pvtest::ReaderPresent(HaveTool("gsf"), "gsf")) {
    std::string out;
    ASSERT_EQ(RunTool("gsf cat " + td.File("big.cfb") + " Big", out, false), 0);
    // Compared as a bool so that a mismatch doesn't print some 7 MB of binary data.
    EXPECT_TRUE(out == big);
  }
}

TEST(CompoundFile, DirectoryPaddingNamesAndSmallStreams) {
  TCbffDocument doc;
  Put(doc.Root->Add("A"), "x");
  Put(doc.Root->Add("BB"), "yy");
  Put(doc.Root->Add("CCC"), "zzz");
  Put(doc.Root->Add(std::string(40, 'N')), "long name");
  const std::string file = Flushed(doc);
  // Only small streams: the mini stream is the first sector.
  const int32_t dirSec = I32(file, 48);
  // The four streams share the mini stream in sector 0, which moves the directory to sector 1.
  EXPECT_EQ(dirSec, 1);
  const std::string dir = file.substr(512 + 512, 1024);
  EXPECT_EQ(I32(dir, 116), 0);
  // Each stream takes a whole 64-byte mini sector, even the one with a single byte.
  EXPECT_EQ(I32(dir, 120), 4 * 64);
  // 5 entries: 3 unused entries complete the second directory sector.
  for (int k = 5; k < 8; ++k) {
    EXPECT_EQ(dir[k * 128 + 66], 0);
    EXPECT_EQ(dir[k * 128 + 67], 0);
    // Offsets 68, 72 and 76 hold the left sibling, right sibling and child. Unused entries need -1
    // there, since 0 would point at the root.
    EXPECT_EQ(I32(dir, k * 128 + 68), -1);
    EXPECT_EQ(I32(dir, k * 128 + 76), -1);
    EXPECT_EQ(I32(dir, k * 128 + 116), 0);
  }
  // 40 characters are cut to 31 with name size 64.
  EXPECT_EQ(U16(dir, 4 * 128 + 64), 64);
  EXPECT_EQ(U16(dir, 4 * 128 + 60), 'N');
  EXPECT_EQ(U16(dir, 4 * 128 + 62), 0);
  // Siblings chained to the left, the parent points at the last child.
  EXPECT_EQ(I32(dir, 76), 4);
  EXPECT_EQ(I32(dir, 4 * 128 + 68), 3);
  EXPECT_EQ(I32(dir, 2 * 128 + 68), 1);
  EXPECT_EQ(I32(dir, 1 * 128 + 68), -1);
  EXPECT_EQ(I32(dir, 1 * 128 + 72), -1);
  // No mini SAT beyond one sector, SAT after it.
  EXPECT_EQ(U32(file, 64), 1u);
  EXPECT_EQ(I32(file, 68), -2);
}

TEST(CompoundFile, EmptyStreamsAndStoragesStayInTheTree) {
  TempDir td;
  {
    TCbffDocument doc;
    doc.Root->Add("Empty");
    // Added by the same call as the empty stream above; having a child is what sets it apart, and
    // it must come out as type 1 and not 2.
    TCbffDir* sub = doc.Root->Add("Storage");
    Put(sub->Add("Inner"), std::string(5000, 'q'));
    doc.SaveToFile(td.File("tree.cfb"));
  }
  const std::string file = ReadFile(td.File("tree.cfb"));
  const std::string dir = file.substr(512 + size_t(I32(file, 48)) * 512, 512);
  EXPECT_EQ(dir[128 + 66], 2);  // empty stream
  EXPECT_EQ(dir[256 + 66], 1);  // storage
  EXPECT_EQ(I32(dir, 256 + 76), 3);
  EXPECT_EQ(I32(dir, 120), 0);  // no mini stream
  // Inner has 5000 bytes and Empty has none, so nothing is left for the mini stream and its start
  // is the end-of-chain mark.
  EXPECT_EQ(I32(dir, 116), -2);
  std::string py = PythonWith("olefile");
  PV_SKIP_WITHOUT_READER(!py.empty(), "python3-olefile");
  std::string listing = OlefileListing(py, td.File("tree.cfb"));
  EXPECT_NE(listing.find("Empty 0 " + Md5Hex("")), std::string::npos) << listing;
  EXPECT_NE(listing.find("Storage/Inner 5000 " + Md5Hex(std::string(5000, 'q'))), std::string::npos) << listing;
}

TEST(CompoundFile, SaveToFileLeavesNothingOnFailure) {
  TempDir td;
  TCbffDocument doc;
  Put(doc.Root->Add("S"), "data");
  EXPECT_THROW(doc.SaveToFile(td.File("missing-dir/x.cfb")), EFCreateError);
  std::string out;
  // With -A, ls also lists hidden names, so a leftover temporary file would show up too.
  RunTool("ls -A " + td.Path(), out);
  EXPECT_EQ(out, "");
}

// ---------------------------------------------------------------- property sets

TEST(PropertySets, TitleValueBytesAndOmittedEmptyStrings) {
  TOlepsStream ps;
  TOlepsPropSet* set = ps.Add(FMTID_SummaryInformation);
  EXPECT_EQ(set->AddAnsi(PIDSI_TITLE, ""), nullptr);
  EXPECT_EQ(set->AddUnicode(PIDSI_AUTHOR, ""), nullptr);
  TOlepsProp* title = set->AddAnsi(PIDSI_TITLE, "abc");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->PropType, 30);
  // The length 4 counts the terminator. The explicit size 8 is needed because the string
  // constructor would otherwise stop at the first zero byte.
  EXPECT_EQ(StreamBytes(*title), std::string("\x04\0\0\0abc\0", 8));
  EXPECT_EQ(set->Count(), 1);

  TMemoryStream out;
  ps.Flush(&out);
  const std::string s = StreamBytes(out);
  EXPECT_EQ(U16(s, 0), 0xFFFE);
  EXPECT_EQ(U32(s, 4), 0x00020001u);
  EXPECT_EQ(U32(s, 24), 1u);
  EXPECT_EQ(s.substr(28, 16), std::string(reinterpret_cast<const char*>(FMTID_SummaryInformation.data()), 16));
  EXPECT_EQ(U32(s, 44), 48u);  // one set starts at 48
  // Size and count (8), one id and offset pair (8), the type (4) and the value (8) make 28. The
  // offset 16 checked below is relative to the start of the set, not of the stream.
  EXPECT_EQ(U32(s, 48), 8u + 8 + 4 + 8);
  EXPECT_EQ(U32(s, 52), 1u);
  EXPECT_EQ(U32(s, 56), 2u);
  EXPECT_EQ(U32(s, 60), 16u);
  EXPECT_EQ(U32(s, 64), 30u);
  EXPECT_EQ(s.size(), 48u + 28);
}

TEST(PropertySets, OffsetsAndStringForms) {
  TOlepsPropSet set(FMTID_SummaryInformation);
  set.AddTime(2, TFileTime{1, 2});
  set.AddTime(3, TFileTime{3, 4});
  TMemoryStream out;
  set.Flush(&out);
  const std::string s = StreamBytes(out);
  // Two id and offset pairs end at 8 + 2 * 8 = 24, where the first value starts. Each time takes 4
  // bytes of type and 8 of data, so the second starts at 36 and the set ends at 48. The low half
  // of the time is stored first.
  EXPECT_EQ(U32(s, 0), 48u);
  EXPECT_EQ(U32(s, 12), 24u);
  EXPECT_EQ(U32(s, 20), 36u);
  EXPECT_EQ(U32(s, 24), 64u);
  EXPECT_EQ(U32(s, 28), 1u);
  EXPECT_EQ(U32(s, 32), 2u);

  TOlepsProp p(2, 31);
  p.WriteUCS("ab");
  // The length is in bytes with the terminator, 3 * 2 = 6. Padding to a multiple of four brings 4
  // + 6 to 12 and isn't counted in it.
  EXPECT_EQ(StreamBytes(p), std::string("\x06\0\0\0a\0b\0\0\0\0\0", 12));
  TOlepsProp q(2, 30);
  q.WriteAnsi("abcd");  // 4 + 5 bytes, padded to 12
  EXPECT_EQ(StreamBytes(q), std::string("\x05\0\0\0abcd\0\0\0\0", 12));
}

TEST(PropertySets, CodePageMakesUtf8TitlesReadable) {
  TOlepsPropSet set(FMTID_SummaryInformation);
  TOlepsProp* cp = set.AddCodePage(CP_UTF8);
  // 65001 is 0xFDE9, stored low byte first and padded to four bytes. Read as a signed 16-bit
  // number it is -535, which is why the script below masks it with 0xFFFF.
  EXPECT_EQ(StreamBytes(*cp), std::string("\xE9\xFD\0\0", 4));
  TempDir td;
  {
    TCbffDocument doc;
    TOlepsStream si;
    TOlepsPropSet* s = si.Add(FMTID_SummaryInformation);
    s->AddCodePage(CP_UTF8);
    s->AddAnsi(PIDSI_TITLE, "Umsätze");
    si.Flush(doc.Root->Add("\x05SummaryInformation")->Stream);
    doc.SaveToFile(td.File("cp.xls"));
  }
  std::string py = PythonWith("olefile");
  PV_SKIP_WITHOUT_READER(!py.empty(), "python3-olefile");
  WriteFile(td.File("cp.py"),
            "import olefile,sys\n"
            "p=olefile.OleFileIO(sys.argv[1]).getproperties('\\x05SummaryInformation')\n"
            "print(p[1] & 0xFFFF, p[2].decode('utf-8') if isinstance(p[2], bytes) else p[2])\n");
  std::string out;
  ASSERT_EQ(RunTool(py + " " + td.File("cp.py") + " " + td.File("cp.xls"), out), 0) << out;
  EXPECT_EQ(out, "65001 Umsätze\n");
}

TEST(PropertySets, FileTimes) {
  // 1970-01-01 is 11644473600 s after 1601-01-01.
  TFileTime t = UnixTimeToFileTime(0);
  // File times count units of 100 ns, so the seconds are multiplied by 10000000. The high half is
  // widened before the shift, as shifting a 32-bit value by 32 is undefined.
  EXPECT_EQ((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime, 116444736000000000ULL);
  TFileTime d = DateTimeToFileTime(25569.5);  // 1970-01-01 12:00
  // Half a day is 43200 s, or 432000000000 units.
  EXPECT_EQ((uint64_t(d.dwHighDateTime) << 32) | d.dwLowDateTime, 116444736000000000ULL + 432000000000ULL);
}

}  // namespace
