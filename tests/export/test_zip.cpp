/*
 * Checks the compression code at three levels: bare zlib streams, gzip members, and zip archives
 * built from files, memory or ready-made deflate segments. Results are verified by offsets into
 * the raw bytes, which Bytes, U16 and U32 extract, and by unpacking, either with the library's own
 * functions or with the gzip and unzip tools. An archive collects its entries first and writes
 * them on SaveToStream or SaveToFile, so sources on disk must still exist then.
 */
#include <gtest/gtest.h>

#include "tests/pv_readers.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "export/zip/pvxgzip.h"
#include "export/zip/pvxzip.h"
#include "support_kittools.h"

using namespace kittest;

namespace {

std::string Bytes(TMemoryStream& s) {
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

// The casts through uint8_t stop a negative char from being sign-extended, which would set the
// bits above its own byte.
uint32_t U32(const std::string& s, size_t off) {
  return uint32_t(uint8_t(s[off])) | uint32_t(uint8_t(s[off + 1])) << 8 | uint32_t(uint8_t(s[off + 2])) << 16 |
         uint32_t(uint8_t(s[off + 3])) << 24;
}
uint16_t U16(const std::string& s, size_t off) { return uint16_t(uint8_t(s[off]) | uint8_t(s[off + 1]) << 8); }

// ---------------------------------------------------------------- deflate

TEST(Deflate, RoundTripAtEveryLevel) {
  const std::string text = PseudoRandom(3000, 3) + std::string(20000, 'x') + "tail";
  for (TpvxCompressionLevel level : {gzNone, gzFastest, gzDefault, gzMax}) {
    TStringStream src(text);
    src.SetPosition(100);  // the whole source is taken whatever its position
    TMemoryStream z, back;
    pvxDeflateStream(&src, &z, level);
    const std::string zs = Bytes(z);
    ASSERT_GE(zs.size(), 6u);
    EXPECT_EQ(uint8_t(zs[0]) & 0x0F, 8);  // zlib header: deflate
    if (level == gzNone) {
      EXPECT_GT(zs.size(), text.size());  // stored blocks
    }
    if (level == gzMax) {
      EXPECT_LT(zs.size(), text.size() / 2);
    }
    // No rewind is needed here, as the source is taken whole; pvxDecompressStream in the gzip
    // tests reads from the current position and needs SetPosition(0).
    pvxInflateStream(&z, &back);
    EXPECT_TRUE(Bytes(back) == text) << int(level);
  }
}

TEST(Deflate, EmptyStreamIsValidZlib) {
  TMemoryStream empty, z, back;
  pvxDeflateStream(&empty, &z, gzDefault);
  const std::string zs = Bytes(z);
  ASSERT_GE(zs.size(), 6u);
  EXPECT_EQ(zs.substr(zs.size() - 4), std::string("\0\0\0\1", 4));  // Adler-32 of nothing
  pvxInflateStream(&z, &back);
  EXPECT_EQ(back.Size(), 0);
}

TEST(Deflate, DecompressBufGrowsToExactLength) {
  const std::string text(100000, 'a');  // expands far beyond 3x
  TStringStream src(text);
  TMemoryStream z;
  pvxDeflateStream(&src, &z, gzMax);
  void* out = nullptr;
  uint32_t n = 0;
  // Allocates the result itself, stores pointer and exact length in out and n, and leaves the
  // buffer to the caller, who releases it with std::free.
  DecompressBuf(z.Memory(), static_cast<uint32_t>(z.Size()), 0, out, n);
  ASSERT_EQ(n, text.size());
  EXPECT_EQ(std::string(static_cast<char*>(out), n), text);
  std::free(out);
}

TEST(Deflate, CorruptOrTruncatedDataRaise) {
  const std::string text = PseudoRandom(5000, 4);
  TStringStream src(text);
  TMemoryStream z;
  pvxDeflateStream(&src, &z, gzDefault);
  std::string zs = Bytes(z);
  std::string truncated = zs.substr(0, zs.size() / 2);
  std::string flipped = zs;
  // The checksum fills the last four bytes, so this leaves the compressed data intact and lets
  // only the final comparison fail.
  flipped[zs.size() - 2] ^= 0x55;  // Adler-32
  std::string garbage = "not a zlib stream at all";
  for (const std::string& bad : {truncated, flipped, garbage, std::string()}) {
    TStringStream in(bad);
    TMemoryStream out;
    EXPECT_THROW(pvxInflateStream(&in, &out), EDecompressionError);
  }
}

// ---------------------------------------------------------------- gzip

TEST(Gzip, MemberLayoutAndRoundTrip) {
  const std::string text = "Hello, gzip member!\n" + PseudoRandom(1000, 5);
  TStringStream src(text);
  TMemoryStream gz;
  pvxCompressStream(&src, &gz, gzDefault, "a.txt");
  const std::string g = Bytes(gz);
  // The second 08 is the flag for a stored file name, which starts at byte 10 and ends with a
  // zero. Bytes 4 to 7 hold the time stamp and are left out of the comparison.
  EXPECT_EQ(g.substr(0, 4), "\x1F\x8B\x08\x08");
  EXPECT_EQ(g.substr(8, 2), std::string("\0\0", 2));
  EXPECT_EQ(g.substr(10, 6), std::string("a.txt\0", 6));
  EXPECT_EQ(U32(g, g.size() - 4), text.size());

  gz.SetPosition(0);
  TMemoryStream back;
  EXPECT_EQ(pvxDecompressStream(&gz, &back), "a.txt");
  EXPECT_TRUE(Bytes(back) == text);

  TStringStream empty;
  TMemoryStream gz2, back2;
  pvxCompressStream(&empty, &gz2, gzFastest, "");
  // An empty name is replaced by "1", so the member still carries one.
  EXPECT_EQ(Bytes(gz2).substr(10, 2), std::string("1\0", 2));
  gz2.SetPosition(0);
  EXPECT_EQ(pvxDecompressStream(&gz2, &back2), "1");
  EXPECT_EQ(back2.Size(), 0);
}

TEST(Gzip, GzipToolAcceptsMembers) {
  PV_SKIP_WITHOUT_READER(HaveTool("gzip"), "gzip");
  TempDir td;
  const std::string text = PseudoRandom(70000, 6) + std::string(5000, 'z');
  {
    TStringStream src(text);
    TFileStream f(td.File("data.gz"), fmCreate);
    pvxCompressStream(&src, &f, gzMax, "data.bin");
  }
  std::string out;
  EXPECT_EQ(RunTool("gzip -t " + td.File("data.gz"), out), 0) << out;
  ASSERT_EQ(RunTool("zcat " + td.File("data.gz"), out, false), 0);
  EXPECT_TRUE(out == text);
  ASSERT_EQ(RunTool("gzip -l -N " + td.File("data.gz"), out), 0);
  EXPECT_NE(out.find("data.bin"), std::string::npos) << out;

  // And members written by gzip itself (real time stamp, no name) read back.
  WriteFile(td.File("plain"), text);
  ASSERT_EQ(RunTool("gzip -n -9 " + td.File("plain"), out), 0) << out;
  TFileStream in(td.File("plain.gz"), fmOpenRead);
  TMemoryStream back;
  // gzip -n stores no name, and a member without one gives an empty result, not "1".
  EXPECT_EQ(pvxDecompressStream(&in, &back), "");
  EXPECT_TRUE(Bytes(back) == text);
}

TEST(Gzip, BadMembersRaiseAndWriteNothing) {
  const std::string text = PseudoRandom(4000, 7);
  TStringStream src(text);
  TMemoryStream gz;
  pvxCompressStream(&src, &gz, gzDefault, "x");
  const std::string g = Bytes(gz);
  std::string badCrc = g;
  // The trailer is a four-byte CRC-32 and a four-byte length, so size - 8 is the first CRC byte.
  // Byte 20 lies in the compressed data, as the header ends after 10 + 2 bytes with the name "x".
  badCrc[g.size() - 8] ^= 1;
  std::string badData = g;
  badData[20] ^= 0x40;
  const std::string cases[] = {g.substr(0, g.size() - 3), g.substr(0, 14), badCrc, badData, "PK\3\4 not gzip data"};
  for (const std::string& bad : cases) {
    TStringStream in(bad);
    TMemoryStream out;
    EXPECT_THROW(pvxDecompressStream(&in, &out), EDecompressionError);
    // A wrong CRC shows only after all data is unpacked, so the output has to be held back until
    // the check has passed.
    EXPECT_EQ(out.Size(), 0);
  }
}

// ---------------------------------------------------------------- zip

class ZipTree : public ::testing::Test {
protected:
  void SetUp() override {
    root = td.File("pkg") + "/";
    std::filesystem::create_directories(root + "sub/deeper");
    // The files of 128 and 129 bytes stand on both sides of the size limit for compression: the
    // first is stored, the second deflated.
    files = {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
             {"content.xml", "<office:document-content>" + std::string(5000, 'c') + "</office:document-content>"},
             {"exact128", std::string(128, 'e')},
             {"just129", std::string(129, 'j')},
             {"empty", ""},
             {"sub/styles.xml", PseudoRandom(20000, 11)},
             {"sub/deeper/leaf.bin", PseudoRandom(300, 12)}};
    for (auto& [name, data] : files) WriteFile(root + name, data);
  }

  TempDir td;
  std::string root;
  std::vector<std::pair<std::string, std::string>> files;
};

// Finds the local header of an entry by name in the archive bytes.
size_t LocalHeader(const std::string& zip, const std::string& name) {
  size_t pos = 0;
  while ((pos = zip.find(std::string("PK\3\4", 4), pos)) != std::string::npos) {
    // The name length is at offset 26 and the name at 30. The signature can also occur by chance
    // inside packed data, so a mismatch moves on by one byte.
    if (zip.compare(pos + 30, U16(zip, pos + 26), name) == 0 && U16(zip, pos + 26) == name.size()) return pos;
    ++pos;
  }
  return std::string::npos;
}

TEST_F(ZipTree, ArchivePassesUnzipAndUnpacksToSameBytes) {
  TpvxZipArchive zip;
  zip.RootFolder = root;
  zip.AddDir(td.File("pkg"));  // without trailing slash
  EXPECT_EQ(zip.GetCount(), static_cast<int>(files.size()));
  EXPECT_TRUE(zip.Errors.empty());
  int progress = 0;
  zip.OnProgress = [&](TObject*) { ++progress; };
  zip.SaveToFile(td.File("out.zip"));
  EXPECT_EQ(progress, static_cast<int>(files.size()));

  const std::string z = ReadFile(td.File("out.zip"));
  size_t h = LocalHeader(z, "exact128");
  ASSERT_NE(h, std::string::npos);
  EXPECT_EQ(U16(z, h + 8), 0);  // stored
  EXPECT_EQ(U32(z, h + 18), 128u);
  EXPECT_EQ(U32(z, h + 22), 128u);
  h = LocalHeader(z, "just129");
  ASSERT_NE(h, std::string::npos);
  EXPECT_EQ(U16(z, h + 8), 8);  // deflated
  EXPECT_LT(U32(z, h + 18), 129u);
  h = LocalHeader(z, "empty");
  ASSERT_NE(h, std::string::npos);
  EXPECT_EQ(U32(z, h + 14), 0u);
  EXPECT_EQ(U32(z, h + 18), 0u);
  EXPECT_NE(LocalHeader(z, "sub/deeper/leaf.bin"), std::string::npos);  // "/" names, no root
  EXPECT_EQ(z.find(root), std::string::npos);

  PV_SKIP_WITHOUT_READER(HaveTool("unzip"), "unzip");
  std::string out;
  EXPECT_EQ(RunTool("unzip -t " + td.File("out.zip"), out), 0) << out;
  EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
  ASSERT_EQ(RunTool("unzip -q " + td.File("out.zip") + " -d " + td.File("x"), out), 0) << out;
  for (auto& [name, data] : files) EXPECT_TRUE(ReadFile(td.File("x/" + name)) == data) << name;
}

TEST_F(ZipTree, AddFileFixesRootAndRecordsMissingFiles) {
  TpvxZipArchive zip;
  // RootFolder is still empty, so the first file sets it to its own folder; entry names are cut
  // relative to it, giving "styles.xml".
  zip.AddFile(root + "sub/styles.xml");
  EXPECT_EQ(zip.RootFolder, root + "sub/");
  zip.AddFile(root + "nope.txt");
  EXPECT_EQ(zip.GetCount(), 1);
  ASSERT_EQ(zip.Errors.size(), 1u);
  EXPECT_EQ(zip.Errors[0], "File " + root + "nope.txt not found!");
  // A missing folder adds neither an entry nor an error, unlike a missing file.
  zip.AddDir(root + "no-such-folder");
  EXPECT_EQ(zip.GetCount(), 1);
  EXPECT_EQ(zip.Errors.size(), 1u);

  TMemoryStream ms;
  const std::string prefix = "JUNK";
  ms.WriteBuffer(prefix.data(), 4);
  zip.SaveToStream(&ms);
  const std::string z = Bytes(ms);
  EXPECT_EQ(U32(z, 4), 0x04034B50u);  // local header right after the junk
  EXPECT_EQ(z.substr(4 + 30, 10), "styles.xml");
  // The central directory's offset of the entry counts from the stream start.
  size_t c = z.find(std::string("PK\1\2", 4));
  ASSERT_NE(c, std::string::npos);
  EXPECT_EQ(U32(z, c + 42), 4u);

  zip.Clear();
  EXPECT_EQ(zip.GetCount(), 0);
  EXPECT_TRUE(zip.RootFolder.empty());
  EXPECT_TRUE(zip.Errors.empty());
}

TEST(Zip, EmptyArchiveIsTheEndRecordAlone) {
  TpvxZipArchive zip;
  TMemoryStream ms;
  ms.WriteBuffer("abc", 3);
  zip.SaveToStream(&ms);
  const std::string z = Bytes(ms).substr(3);
  // 22 bytes is the fixed part of the end record. The counts and directory size are 0, and the
  // directory offset is 3 because "abc" precedes the archive.
  ASSERT_EQ(z.size(), 22u);
  EXPECT_EQ(U32(z, 0), 0x06054B50u);
  EXPECT_EQ(U16(z, 8), 0);
  EXPECT_EQ(U16(z, 10), 0);
  EXPECT_EQ(U32(z, 12), 0u);
  EXPECT_EQ(U32(z, 16), 3u);

  zip.Comment = "note";
  TMemoryStream ms2;
  zip.SaveToStream(&ms2);
  EXPECT_EQ(Bytes(ms2).substr(20), std::string("\4\0note", 6));
}

TEST(Zip, EntriesFromMemoryKeepTheirOrderAndUnpack) {
  TempDir td;
  WriteFile(td.File("file.txt"), std::string(500, 'f'));
  TpvxZipArchive zip;
  zip.AddData("mimetype", "application/x-test", 0);
  zip.AddFile(td.File("file.txt"));
  const std::string big = PseudoRandom(1000, 5) + std::string(4000, 'z');
  zip.AddData("dir/big.bin", big, 1700000000);
  EXPECT_EQ(zip.GetCount(), 3);
  // Files() covers only the entry added from disk, while GetCount() takes in the memory ones too.
  EXPECT_EQ(zip.Files().size(), 1u);
  TMemoryStream ms;
  zip.SaveToStream(&ms);
  const std::string z = Bytes(ms);
  // The first entry is stored, its name and bytes at fixed offsets.
  EXPECT_EQ(U32(z, 0), 0x04034B50u);
  EXPECT_EQ(U16(z, 8), 0);
  // The fixed part of a local header is 30 bytes. The eight letters of the name end at 38, where
  // the data begins, so there is no extra field between.
  EXPECT_EQ(z.substr(30, 8), "mimetype");
  EXPECT_EQ(z.substr(38, 18), "application/x-test");
  WriteFile(td.File("out.zip"), z);
  PV_SKIP_WITHOUT_READER(HaveTool("unzip"), "unzip");
  std::string out;
  EXPECT_EQ(RunTool("unzip -t '" + td.File("out.zip") + "'", out), 0) << out;
  EXPECT_EQ(RunTool("unzip -Z1 '" + td.File("out.zip") + "'", out, false), 0);
  EXPECT_EQ(out, "mimetype\nfile.txt\ndir/big.bin\n");
  EXPECT_EQ(RunTool("unzip -p '" + td.File("out.zip") + "' dir/big.bin", out, false), 0);
  EXPECT_EQ(out, big);
}

TEST(Zip, DeflatedSegmentsJoinIntoOneEntry) {
  // Made out of order: the middle first, then the head and the tail.
  const std::string head = "<head>" + std::string(300, 'h');
  std::string middle;
  for (int i = 0; i < 20000; ++i) middle += "<row n=\"" + std::to_string(i) + "\"/>";
  const std::string tail = "</end>";
  TpvxRawDeflater b;
  for (size_t at = 0; at < middle.size(); at += 7000) b.Write(std::string_view(middle).substr(at, 7000));
  // Finish(false) ends on a whole byte without marking the last block, so another segment may
  // follow. Just the tail uses Finish(true), which closes the joined stream.
  b.Finish(false);
  TpvxRawDeflater a, c;
  a.Write(head);
  a.Finish(false);
  c.Write(tail);
  c.Finish(true);
  EXPECT_EQ(b.Size(), static_cast<int64_t>(middle.size()));
  // CRCs combine in reading order, left part first, with the plain length of the right part: head
  // and middle, then the tail. Size() counts uncompressed bytes, so the three sizes add up to the
  // entry's plain size.
  const uint32_t crc = pvxCombineCRC32(pvxCombineCRC32(a.CRC32(), b.CRC32(), b.Size()), c.CRC32(), c.Size());
  TpvxZipArchive zip;
  zip.AddDeflated("joined.xml", a.Output() + b.Output() + c.Output(), crc, a.Size() + b.Size() + c.Size(), 0);
  TMemoryStream ms;
  zip.SaveToStream(&ms);
  TempDir td;
  WriteFile(td.File("j.zip"), Bytes(ms));
  PV_SKIP_WITHOUT_READER(HaveTool("unzip"), "unzip");
  std::string out;
  EXPECT_EQ(RunTool("unzip -t '" + td.File("j.zip") + "'", out), 0) << out;
  EXPECT_EQ(RunTool("unzip -p '" + td.File("j.zip") + "' joined.xml", out, false), 0);
  EXPECT_TRUE(out == head + middle + tail) << out.size();
}

TEST(Zip, VanishedFileRaisesAndLeavesNoOutputFile) {
  TempDir td;
  WriteFile(td.File("a"), "alpha");
  TpvxZipArchive zip;
  zip.AddFile(td.File("a"));
  std::remove(td.File("a").c_str());
  // AddFile does not keep the content, which is read while saving, so the loss is noticed here,
  // and no output file may be left afterwards.
  EXPECT_THROW(zip.SaveToFile(td.File("out.zip")), EFOpenError);
  EXPECT_FALSE(std::filesystem::exists(td.File("out.zip")));
}

TEST(Zip, SymlinkLoopsAreNotFollowed) {
  TempDir td;
  std::filesystem::create_directories(td.File("d"));
  WriteFile(td.File("d/f"), "x");
  std::filesystem::create_directory_symlink(td.Path() + "/d", td.File("d/loop"));
  TpvxZipArchive zip;
  zip.AddDir(td.File("d"));
  EXPECT_EQ(zip.GetCount(), 1);
}

TEST(Zip, DosDateTime) {
  // Times before 1980 cannot be expressed: 1980-01-01 00:00.
  EXPECT_EQ(pvxUnixTimeToDosDateTime(0), (1u << 21 | 1u << 16));
  // The conversion uses local time, so the zone is fixed to make the result the same on every
  // machine.
  setenv("TZ", "UTC", 1);
  tzset();
  // 2024-02-29 13:45:58 UTC
  uint32_t v = pvxUnixTimeToDosDateTime(1709214358);
  EXPECT_EQ(v >> 16, (44u << 9) | (2u << 5) | 29u);
  // Seconds are kept in steps of two: 58 / 2 = 29. An odd second loses one.
  EXPECT_EQ(v & 0xFFFF, (13u << 11) | (45u << 5) | 29u);
}

}  // namespace
