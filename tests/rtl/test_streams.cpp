#include <gtest/gtest.h>

#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "rtl/workerpool.h"

using enum TCompressionLevel;

namespace {

std::string TempPath(const std::string& stem) {
  return ::testing::TempDir() + "pv_streams_" + std::to_string(::getpid()) + "_" + stem;
}

std::vector<uint8_t> RandomBytes(size_t n, unsigned seed, bool compressible) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = compressible ? static_cast<uint8_t>("abcdefgh"[rng() % 8]) : static_cast<uint8_t>(rng());
  return v;
}

// A stream that hands out at most a few bytes per read, as pipes do.
class TTrickleStream : public TStream {
public:
  explicit TTrickleStream(std::string d) : FData(std::move(d)) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    int64_t n = std::min<int64_t>({Count, 3, static_cast<int64_t>(FData.size()) - FPos});
    if (n <= 0) return 0;
    std::memcpy(Buffer, FData.data() + FPos, static_cast<size_t>(n));
    FPos += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    FPos = Origin == soBeginning ? Offset
           : Origin == soCurrent ? FPos + Offset
                                 : static_cast<int64_t>(FData.size()) + Offset;
    return FPos;
  }

private:
  std::string FData;
  int64_t FPos = 0;
};

}  // namespace

TEST(MemoryStream, WriteReadSeekAndGrowth) {
  TMemoryStream ms;
  EXPECT_EQ(ms.Size(), 0);
  auto data = RandomBytes(100000, 1, false);
  // Many small writes exercise the growth path.
  for (size_t i = 0; i < data.size(); i += 7) ms.WriteBuffer(data.data() + i, std::min<size_t>(7, data.size() - i));
  EXPECT_EQ(ms.Size(), 100000);
  EXPECT_EQ(ms.Position(), 100000);
  EXPECT_EQ(0, std::memcmp(ms.Memory(), data.data(), data.size()));

  ms.SetPosition(10);
  uint8_t b[4];
  ms.ReadBuffer(b, 4);
  EXPECT_EQ(0, std::memcmp(b, data.data() + 10, 4));
  EXPECT_EQ(ms.Seek(-4, soEnd), 99996);
  EXPECT_EQ(ms.Read(b, 100), 4);
  EXPECT_EQ(ms.Read(b, 100), 0);

  // Writing past the end fills the gap with zeros.
  ms.SetPosition(100010);
  ms.WriteBuffer("x", 1);
  EXPECT_EQ(ms.Size(), 100011);
  EXPECT_EQ(ms.Memory()[100005], 0);

  ms.SetSize(5);
  EXPECT_EQ(ms.Position(), 5);
  ms.Clear();
  EXPECT_EQ(ms.Size(), 0);
  EXPECT_EQ(ms.Position(), 0);
  EXPECT_EQ(ms.Memory(), nullptr);
}

TEST(MemoryStream, ShortReadRaisesReadError) {
  TMemoryStream ms;
  ms.WriteBuffer("abc", 3);
  ms.SetPosition(0);
  char buf[8];
  try {
    ms.ReadBuffer(buf, 4);
    FAIL() << "no error";
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
  // A negative position reads and writes nothing.
  ms.SetPosition(-3);
  EXPECT_EQ(ms.Read(buf, 1), 0);
  EXPECT_EQ(ms.Write("a", 1), 0);
}

TEST(MemoryStream, ReadOnlyStreamRefusesWrites) {
  const char text[] = "hello";
  TReadOnlyMemoryStream ro(text, 5);
  EXPECT_EQ(ro.Size(), 5);
  char buf[5];
  ro.ReadBuffer(buf, 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_EQ(ro.Write("x", 1), 0);
  try {
    ro.WriteBuffer("x", 1);
    FAIL() << "no error";
  } catch (const EWriteError& e) {
    EXPECT_STREQ(e.what(), "Stream write error");
  }
}

TEST(StringStream, ReadWriteAndSize) {
  TStringStream ss("abcdef");
  char b[3];
  ss.ReadBuffer(b, 3);
  EXPECT_EQ(std::string(b, 3), "abc");
  ss.WriteBuffer("XYZW", 4);
  EXPECT_EQ(ss.DataString(), "abcXYZW");
  ss.SetSize(2);
  EXPECT_EQ(ss.DataString(), "ab");
  EXPECT_EQ(ss.Position(), 2);
}

TEST(Stream, CopyFromWholeAndPartAndTrickle) {
  TMemoryStream src;
  src.WriteBuffer("0123456789", 10);
  TMemoryStream dst;
  EXPECT_EQ(dst.CopyFrom(&src, 0), 10);  // from the start, whatever the position
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(dst.Memory()), 10), "0123456789");
  src.SetPosition(2);
  TStringStream part;
  EXPECT_EQ(part.CopyFrom(&src, 5), 5);
  EXPECT_EQ(part.DataString(), "23456");
  src.SetPosition(8);
  EXPECT_THROW(part.CopyFrom(&src, 5), EReadError);

  // ReadBuffer gathers short reads; only a read of nothing is the end.
  TTrickleStream t("abcdefghij");
  char buf[10];
  t.ReadBuffer(buf, 10);
  EXPECT_EQ(std::string(buf, 10), "abcdefghij");
  TStringStream all;
  EXPECT_EQ(all.CopyFrom(&t, 0), 10);
  EXPECT_EQ(all.DataString(), "abcdefghij");
}

TEST(FileStream, CreateWriteReopenAndTruncate) {
  std::string path = TempPath("file.bin");
  auto data = RandomBytes(200000, 2, false);
  {
    TFileStream fs(path, fmCreate);
    fs.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(fs.Size(), 200000);
  }
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777 & ~0022u, 0644u & ~0022u);
  {
    TMemoryStream ms;
    ms.LoadFromFile(path);
    ASSERT_EQ(ms.Size(), 200000);
    EXPECT_EQ(0, std::memcmp(ms.Memory(), data.data(), data.size()));
    EXPECT_EQ(ms.Position(), 0);
  }
  {
    TFileStream fs(path, fmOpenReadWrite);
    fs.Seek(-10, soEnd);
    fs.WriteBuffer("ZZ", 2);
    fs.SetSize(100);
    EXPECT_EQ(fs.Size(), 100);
    EXPECT_EQ(fs.Position(), 100);
  }
  {
    // fmCreate truncates an existing file.
    TFileStream fs(path, fmCreate);
    EXPECT_EQ(fs.Size(), 0);
    // A read-only handle refuses writes with an error, not a silent zero.
    TFileStream ro(path, fmOpenRead);
    EXPECT_THROW(ro.WriteBuffer("a", 1), EWriteError);
  }
  std::remove(path.c_str());
}

TEST(FileStream, OpenAndCreateErrorsNameTheFile) {
  std::string missing = TempPath("no/such/dir/x.bin");
  try {
    TFileStream fs(missing, fmOpenRead);
    FAIL() << "no error";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"" + missing + "\".", 0), 0u) << e.what();
  }
  try {
    TFileStream fs(missing, fmCreate);
    FAIL() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"" + missing + "\".", 0), 0u) << e.what();
  }
  // A folder is no file.
  EXPECT_THROW(TFileStream(::testing::TempDir(), fmOpenRead), EFOpenError);
  // Saving a memory stream to an unreachable place raises the create error.
  TMemoryStream ms;
  EXPECT_THROW(ms.SaveToFile(missing), EFCreateError);
}

class ZlibLevels : public ::testing::TestWithParam<TCompressionLevel> {};

TEST_P(ZlibLevels, RoundTripIsZlibCompatible) {
  for (bool compressible : {true, false}) {
    auto data = RandomBytes(300000, 3, compressible);
    TMemoryStream packed;
    {
      TCompressionStream cs(GetParam(), &packed);
      // Uneven writes, and one large one.
      cs.WriteBuffer(data.data(), 1);
      cs.WriteBuffer(data.data() + 1, 99999);
      cs.WriteBuffer(data.data() + 100000, 200000);
      EXPECT_EQ(cs.Position(), 300000);
    }
    if (GetParam() == clNone) {
      EXPECT_GT(packed.Size(), 300000);
    } else if (compressible) {
      EXPECT_LT(packed.Size(), 150000);
    }
    // zlib itself reads what we wrote.
    std::vector<uint8_t> check(data.size());
    uLongf len = static_cast<uLongf>(check.size());
    ASSERT_EQ(uncompress(check.data(), &len, packed.Memory(), static_cast<uLong>(packed.Size())), Z_OK);
    ASSERT_EQ(len, data.size());
    EXPECT_EQ(check, data);

    // And we read it back, in odd-sized pieces.
    packed.SetPosition(0);
    TDecompressionStream ds(&packed);
    std::vector<uint8_t> back(data.size());
    int64_t got = 0;
    while (got < static_cast<int64_t>(back.size())) {
      int64_t n = ds.Read(back.data() + got, std::min<int64_t>(12345, static_cast<int64_t>(back.size()) - got));
      ASSERT_GT(n, 0);
      got += n;
    }
    EXPECT_EQ(back, data);
    uint8_t extra;
    EXPECT_EQ(ds.Read(&extra, 1), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(AllLevels, ZlibLevels, ::testing::Values(clNone, clFastest, clDefault, clMax));

TEST(Zlib, EmptyInputAndFlushFinishes) {
  TMemoryStream packed;
  {
    TCompressionStream cs(clDefault, &packed);
    cs.Flush();
    EXPECT_GT(packed.Size(), 0);
    EXPECT_THROW(cs.WriteBuffer("a", 1), ECompressionError);
    EXPECT_THROW(cs.Read(nullptr, 1), ECompressionError);
    EXPECT_THROW(cs.Seek(1, soBeginning), ECompressionError);
  }
  packed.SetPosition(0);
  TDecompressionStream ds(&packed);
  char c;
  EXPECT_EQ(ds.Read(&c, 1), 0);
}

TEST(Zlib, DecompressionLeavesSourceBehindCompressedData) {
  TMemoryStream file;
  file.WriteBuffer("HEAD", 4);
  {
    TCompressionStream cs(clMax, &file);
    cs.WriteBuffer("payload payload payload", 23);
  }
  file.WriteBuffer("TAIL", 4);
  file.SetPosition(4);
  {
    TDecompressionStream ds(&file);
    char buf[64];
    EXPECT_EQ(ds.Read(buf, sizeof buf), 23);
    EXPECT_EQ(std::string(buf, 23), "payload payload payload");
  }
  char tail[4];
  file.ReadBuffer(tail, 4);
  EXPECT_EQ(std::string(tail, 4), "TAIL");
}

TEST(Zlib, SeekForwardBackwardAndReset) {
  auto data = RandomBytes(50000, 4, true);
  TMemoryStream packed;
  packed.WriteBuffer("xx", 2);  // the compressed data need not start at 0
  {
    TCompressionStream cs(clDefault, &packed);
    cs.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  }
  packed.SetPosition(2);
  TDecompressionStream ds(&packed);
  uint8_t b;
  EXPECT_EQ(ds.Seek(40000, soBeginning), 40000);
  ds.ReadBuffer(&b, 1);
  EXPECT_EQ(b, data[40000]);
  EXPECT_EQ(ds.Seek(100, soCurrent), 40101);
  ds.ReadBuffer(&b, 1);
  EXPECT_EQ(b, data[40101]);
  EXPECT_EQ(ds.Seek(0, soBeginning), 0);
  ds.ReadBuffer(&b, 1);
  EXPECT_EQ(b, data[0]);
  EXPECT_EQ(ds.Seek(10, soBeginning), 10);  // backward, through a reset
  ds.ReadBuffer(&b, 1);
  EXPECT_EQ(b, data[10]);
  EXPECT_THROW(ds.Seek(0, soEnd), EDecompressionError);
  EXPECT_THROW(ds.Size(), EDecompressionError);
  EXPECT_THROW(ds.Write("a", 1), EDecompressionError);
  EXPECT_THROW(ds.Seek(60000, soBeginning), EReadError);  // past the end
}

TEST(Zlib, TruncatedAndCorruptDataRaise) {
  auto data = RandomBytes(100000, 5, false);
  TMemoryStream packed;
  {
    TCompressionStream cs(clDefault, &packed);
    cs.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  }
  std::string full(reinterpret_cast<const char*>(packed.Memory()), static_cast<size_t>(packed.Size()));
  auto inflateAll = [&](const std::string& bytes) {
    TStringStream src(bytes);
    TDecompressionStream ds(&src);
    uint8_t out[4096];
    int64_t got = 0;
    for (;;) {
      int64_t n = ds.Read(out, sizeof out);
      if (n == 0) break;
      got += n;
    }
    return got;
  };
  EXPECT_EQ(inflateAll(full), 100000);
  // Truncated at several points, including inside the header and trailer.
  for (size_t cut : {size_t(0), size_t(1), size_t(2), full.size() / 2, full.size() - 4, full.size() - 1})
    EXPECT_THROW(inflateAll(full.substr(0, cut)), EDecompressionError) << "cut at " << cut;
  // A wrong header, and flipped bytes inside the data and the checksum.
  std::string bad = full;
  bad[0] = 0x12;
  EXPECT_THROW(inflateAll(bad), EDecompressionError);
  bad = full;
  bad[full.size() - 2] ^= 0x55;
  EXPECT_THROW(inflateAll(bad), EDecompressionError);
  std::mt19937 rng(6);
  for (int i = 0; i < 20; ++i) {
    bad = full;
    for (int k = 0; k < 4; ++k) bad[2 + rng() % (full.size() - 2)] ^= static_cast<char>(1 + rng() % 255);
    EXPECT_THROW(inflateAll(bad), EDecompressionError) << "try " << i;
  }
  // A broken checksum shows already on a small first read (the inflater
  // works ahead), and the stream stays broken.
  bad = full;
  bad[full.size() - 1] ^= 0x01;
  {
    TStringStream src(bad);
    TDecompressionStream ds(&src);
    uint8_t few[16];
    uint8_t all[4096];
    int64_t got = 0;
    bool raised = false;
    try {
      got += ds.Read(few, sizeof few);
      for (int64_t n; (n = ds.Read(all, sizeof all)) > 0;) got += n;
    } catch (const EDecompressionError&) {
      raised = true;
    }
    EXPECT_TRUE(raised);
    EXPECT_LT(got, 100000);
    EXPECT_THROW(ds.Read(few, 1), EDecompressionError);
  }
  // Plain text is no zlib stream.
  EXPECT_THROW(inflateAll("this is not compressed at all"), EDecompressionError);
}

namespace {

std::vector<uint8_t> Uncompress(TMemoryStream& Z, size_t Size) {
  std::vector<uint8_t> out(Size + 16);
  uLongf len = out.size();
  EXPECT_EQ(uncompress(out.data(), &len, static_cast<const Bytef*>(Z.Memory()), static_cast<uLong>(Z.Size())), Z_OK);
  out.resize(len);
  return out;
}

std::vector<uint8_t> Joined(const std::vector<std::vector<uint8_t>>& Pieces) {
  std::vector<uint8_t> all;
  for (const auto& p : Pieces) all.insert(all.end(), p.begin(), p.end());
  return all;
}

}  // namespace

// Large inputs are deflated in blocks on several threads, yet the result is
// one zlib stream that zlib itself inflates; the block reader splits it
// again and gets the same bytes.
TEST(ZlibParallel, BlocksJoinIntoOneStreamAtEveryLevel) {
  const std::vector<uint8_t> data = RandomBytes(4u << 20, 7, true);
  for (TCompressionLevel L : {clNone, clFastest, clDefault, clMax}) {
    SCOPED_TRACE(static_cast<int>(L));
    TMemoryStream z;
    CompressZlibParallel(data.data(), static_cast<int64_t>(data.size()), L, &z);
    EXPECT_EQ(Uncompress(z, data.size()), data);
    z.WriteBuffer("tail", 4);  // whatever follows the stream is not taken
    std::vector<std::vector<uint8_t>> pieces;
    int64_t used = 0;
    const bool split = InflateZlibParallel(static_cast<const uint8_t*>(z.Memory()), z.Size(), INT64_MAX, pieces, used);
    // The block reader splits only with more than one core to use.
    if (pvxUsableCores() > 1 && L != clNone) {
      ASSERT_TRUE(split);
      EXPECT_GT(pieces.size(), 1u);
    }
    if (split) {
      EXPECT_EQ(used, z.Size() - 4);
      EXPECT_EQ(Joined(pieces), data);
      // Over the limit the block reader gives up (the caller's one-go
      // inflate then refuses the data).
      EXPECT_FALSE(InflateZlibParallel(static_cast<const uint8_t*>(z.Memory()), z.Size(),
                                       static_cast<int64_t>(data.size()) / 2, pieces, used));
    }
  }
  // Small inputs stay one plain stream.
  TMemoryStream small;
  CompressZlibParallel(data.data(), 1000, clMax, &small);
  EXPECT_EQ(Uncompress(small, 1000), std::vector<uint8_t>(data.begin(), data.begin() + 1000));
}

// Written in pieces of every size, across block boundaries, the stream
// deflates on the writer's behalf into one zlib stream that zlib itself
// inflates to the very bytes written; a stream freed before Flush writes
// nothing.
TEST(ZlibParallel, StreamWrittenInPiecesInflatesToTheSameBytes) {
  const std::vector<uint8_t> data = RandomBytes(5u << 20, 11, true);
  for (TCompressionLevel L : {clFastest, clMax}) {
    SCOPED_TRACE(static_cast<int>(L));
    TMemoryStream z;
    {
      TParallelCompressionStream c(L, &z);
      size_t at = 0;
      for (size_t piece = 1; at < data.size(); piece = piece * 3 % 70001 + 1) {
        const size_t n = std::min(piece, data.size() - at);
        c.WriteBuffer(data.data() + at, static_cast<int64_t>(n));
        at += n;
      }
      EXPECT_EQ(c.Seek(0, soCurrent), static_cast<int64_t>(data.size()));
      EXPECT_THROW(c.Seek(0, soBeginning), ECompressionError);
      c.Flush();
      c.Flush();
      EXPECT_THROW(c.WriteBuffer("x", 1), ECompressionError);
    }
    EXPECT_EQ(Uncompress(z, data.size()), data);
    std::vector<std::vector<uint8_t>> pieces;
    int64_t used = 0;
    if (InflateZlibParallel(static_cast<const uint8_t*>(z.Memory()), z.Size(), INT64_MAX, pieces, used)) {
      EXPECT_EQ(used, z.Size());
      EXPECT_EQ(Joined(pieces), data);
    }
  }
  // Nothing written: an empty zlib stream; freed unflushed: no bytes.
  TMemoryStream empty;
  TParallelCompressionStream(clMax, &empty).Flush();
  EXPECT_TRUE(Uncompress(empty, 0).empty());
  TMemoryStream dropped;
  {
    TParallelCompressionStream c(clMax, &dropped);
    c.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  }
  EXPECT_EQ(dropped.Size(), 0);
}

// A stream without flush points, damaged block data, or stored data that
// merely contains the flush marker never yields wrong bytes: the block
// reader declines and the data is left to the one-go inflater.
TEST(ZlibParallel, StreamsThatCannotBeSplitAreDeclined) {
  std::vector<uint8_t> data = RandomBytes(4u << 20, 8, true);
  std::vector<std::vector<uint8_t>> pieces;
  int64_t used = 0;
  {
    TMemoryStream z;
    TCompressionStream c(clMax, &z);
    c.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    c.Flush();
    EXPECT_FALSE(InflateZlibParallel(static_cast<const uint8_t*>(z.Memory()), z.Size(), INT64_MAX, pieces, used));
  }
  {
    TMemoryStream z;
    CompressZlibParallel(data.data(), static_cast<int64_t>(data.size()), clFastest, &z);
    std::vector<uint8_t> bad(static_cast<const uint8_t*>(z.Memory()),
                             static_cast<const uint8_t*>(z.Memory()) + z.Size());
    for (size_t at = bad.size() / 3; at < bad.size(); at += bad.size() / 3) bad[at] ^= 0x55;
    EXPECT_FALSE(InflateZlibParallel(bad.data(), static_cast<int64_t>(bad.size()), INT64_MAX, pieces, used));
    bad = std::vector<uint8_t>(static_cast<const uint8_t*>(z.Memory()),
                               static_cast<const uint8_t*>(z.Memory()) + z.Size());
    bad.resize(bad.size() - 2);  // no whole check sum
    EXPECT_FALSE(InflateZlibParallel(bad.data(), static_cast<int64_t>(bad.size()), INT64_MAX, pieces, used));
  }
  {
    // Stored blocks carry the data as it is: plant the flush marker in it.
    for (size_t at = 1000; at + 4 < data.size(); at += 100003) {
      data[at] = data[at + 1] = 0x00;
      data[at + 2] = data[at + 3] = 0xFF;
    }
    TMemoryStream z;
    CompressZlibParallel(data.data(), static_cast<int64_t>(data.size()), clNone, &z);
    if (InflateZlibParallel(static_cast<const uint8_t*>(z.Memory()), z.Size(), INT64_MAX, pieces, used)) {
      EXPECT_EQ(Joined(pieces), data);
    }
    EXPECT_EQ(Uncompress(z, data.size()), data);
  }
}
