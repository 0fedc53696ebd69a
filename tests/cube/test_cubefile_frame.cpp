/*
 * Wraps a cube payload in a frame and unwraps it again. Payloads are written by a callback given
 * to pvxWriteCubeFrame, which puts "MDC2" in front and stores the payload plainly for clNone or as
 * a zlib stream for the other levels used here. Reading follows a fixed order on one stream:
 * signature, payload, stream header, then the values. Some damage tests start at position 4, just
 * behind the signature, so that the error comes from the payload reader.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "cube/pvxcubefile.h"
#include "foundation/pvxstreams.h"

using enum TCompressionLevel;

namespace {

// Copies the entire buffer whatever the stream position is. The explicit length keeps the zero
// bytes of a binary payload.
std::string Bytes(TMemoryStream& S) {
  return std::string(reinterpret_cast<const char*>(S.Memory()), static_cast<size_t>(S.Size()));
}

// The size is relied on elsewhere: 12 bytes of stream header, 2 + 7 for the caption and 1000
// integers of 4 bytes. A change here means new numbers in the size checks.
void WritePayload(TStream* P) {
  pvxWriteCubeStreamHeader(P);
  WritePvString(P, "Caption");
  for (int i = 0; i < 1000; ++i) WriteInteger(P, i % 7);
}

TEST(CubeFileFrame, UncompressedStartsWithBothSignatures) {
  TMemoryStream S;
  pvxWriteCubeFrame(&S, clNone, WritePayload);
  const std::string b = Bytes(S);
  EXPECT_EQ(b.substr(0, 16), std::string("MDC2MDCUB2 01.02"));
}

TEST(CubeFileFrame, CompressedPayloadInflatesWithZlibItself) {
  for (TCompressionLevel L : {clFastest, clDefault, clMax}) {
    TMemoryStream S;
    pvxWriteCubeFrame(&S, L, WritePayload);
    const std::string b = Bytes(S);
    ASSERT_EQ(b.substr(0, 4), "MDC2");
    // The 5th byte starts a zlib header (deflate, 32K window).
    EXPECT_EQ(static_cast<uint8_t>(b[4]), 0x78);
    // Capacity must exceed the 4021 payload bytes. outLen goes in as that capacity and comes back
    // as the real length.
    std::string out(8192, '\0');
    uLongf outLen = out.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &outLen, reinterpret_cast<const Bytef*>(b.data() + 4),
                         b.size() - 4),
              Z_OK);
    out.resize(outLen);
    EXPECT_EQ(out.substr(0, 12), "MDCUB2 01.02");
    EXPECT_EQ(out.size(), 12u + 2 + 7 + 4000);
  }
}

// A payload of several compression blocks, written value by value as the
// cube writes it, is deflated while it is written: zlib itself inflates the
// file to the payload of the uncompressed file, and so does the reader.
TEST(CubeFileFrame, LargePayloadDeflatedWhileWrittenInflatesToThePlainPayload) {
  auto write = [](TStream* P) {
    pvxWriteCubeStreamHeader(P);
    // 1,500,000 integers make about 6 MB. The product reaches 1499999 * 7919, beyond 32 bits,
    // hence the 64-bit step before the remainder.
    for (int32_t i = 0; i < 1500000; ++i)
      WriteInteger(P, static_cast<int32_t>(static_cast<int64_t>(i) * 7919 % 50021) + (i & 3) * 100000);
  };
  TMemoryStream plain;
  pvxWriteCubeFrame(&plain, clNone, write);
  const std::string payload = Bytes(plain).substr(4);
  for (TCompressionLevel L : {clFastest, clMax}) {
    SCOPED_TRACE(static_cast<int>(L));
    TMemoryStream S;
    pvxWriteCubeFrame(&S, L, write);
    const std::string b = Bytes(S);
    // The 16 spare bytes let a slightly too long result inflate, so that it fails in the
    // comparison below.
    std::string out(payload.size() + 16, '\0');
    uLongf outLen = out.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &outLen, reinterpret_cast<const Bytef*>(b.data() + 4),
                         b.size() - 4),
              Z_OK);
    out.resize(outLen);
    // Compared as a bool, since a failing EXPECT_EQ would try to print both 6 MB strings.
    EXPECT_TRUE(out == payload);
    S.SetPosition(0);
    ASSERT_TRUE(pvxReadCubeFileSignature(&S));
    auto P = pvxReadCubePayload(&S);
    EXPECT_TRUE(Bytes(*P) == payload);
  }
}

TEST(CubeFileFrame, ReaderTakesEitherFormAndOldSignature) {
  for (TCompressionLevel L : {clNone, clFastest, clMax}) {
    TMemoryStream S;
    pvxWriteCubeFrame(&S, L, WritePayload);
    S.SetPosition(0);
    ASSERT_TRUE(pvxReadCubeFileSignature(&S));
    auto P = pvxReadCubePayload(&S);
    const TpvxCubeStreamVersion V = pvxReadCubeStreamHeader(P.get());
    EXPECT_FALSE(V.OldLayout);
    EXPECT_EQ(V.Major, 1);
    EXPECT_EQ(V.Minor, 2);
    EXPECT_EQ(ReadPvString(P.get()), "Caption");
    EXPECT_EQ(pvxBytesLeft(P.get()), 4000);
  }
  TMemoryStream Old;
  // 4 bytes of signature, then the 10 bytes "MDCube 3.6" as an uncompressed payload.
  Old.WriteBuffer("MDC1MDCube 3.6", 14);
  Old.SetPosition(0);
  ASSERT_TRUE(pvxReadCubeFileSignature(&Old));
  auto P = pvxReadCubePayload(&Old);
  const TpvxCubeStreamVersion V = pvxReadCubeStreamHeader(P.get());
  EXPECT_TRUE(V.OldLayout);
  EXPECT_EQ(V.Major, 3);
  EXPECT_EQ(V.Minor, 6);
}

TEST(CubeFileFrame, BadFramesAndPayloads) {
  for (const char* Sig : {"", "MD", "MDC3", "mdc2", "PK\x03\x04"}) {
    TMemoryStream S;
    S.WriteBuffer(Sig, std::strlen(Sig));
    S.SetPosition(0);
    EXPECT_FALSE(pvxReadCubeFileSignature(&S)) << Sig;
  }
  // A sound zlib stream whose payload is something else.
  {
    TMemoryStream S;
    // The frame writer does not look at what the callback writes, so the mismatch shows only when
    // the stream header is read.
    pvxWriteCubeFrame(&S, clMax, [](TStream* P) { P->WriteBuffer("NOTACUBE.....", 13); });
    S.SetPosition(4);
    auto P = pvxReadCubePayload(&S);
    EXPECT_THROW(pvxReadCubeStreamHeader(P.get()), EpvxUnknownCubeFormat);
  }
  // Truncated and corrupted zlib data.
  TMemoryStream Good;
  pvxWriteCubeFrame(&Good, clMax, WritePayload);
  const std::string g = Bytes(Good);
  // The cuts leave one zlib byte, four zlib bytes, half the file, and all but the last byte of the
  // checksum that ends a zlib stream.
  for (size_t cut : {size_t(5), size_t(8), g.size() / 2, g.size() - 1}) {
    TMemoryStream S;
    S.WriteBuffer(g.data(), static_cast<int64_t>(cut));
    S.SetPosition(4);
    EXPECT_THROW(pvxReadCubePayload(&S), EpvxCubeFileError) << cut;
  }
  {
    std::string bad = g;
    bad[20] ^= 0x55;
    bad[21] ^= 0x55;
    TMemoryStream S;
    S.WriteBuffer(bad.data(), static_cast<int64_t>(bad.size()));
    S.SetPosition(4);
    EXPECT_THROW(pvxReadCubePayload(&S), EpvxCubeFileError);
  }
  // Version texts that are not digits.
  for (const char* H : {"MDCUB2 0x.02", "MDCUB2 01", "MDCube a.1", "MDCube "}) {
    TMemoryStream S;
    S.WriteBuffer(H, std::strlen(H));
    S.SetPosition(0);
    // Texts that stop before the version is complete must raise the same error as wrong digits.
    EXPECT_THROW(pvxReadCubeStreamHeader(&S), EpvxCubeFileError) << H;
  }
  // A stream at its end gives an empty payload.
  TMemoryStream Empty;
  EXPECT_EQ(pvxReadCubePayload(&Empty)->Size(), 0);
}

TEST(CubeFileFrame, CheckedCounts) {
  TMemoryStream S;
  WriteInteger(&S, 3);
  WriteInteger(&S, 1);
  WriteInteger(&S, 2);
  WriteInteger(&S, 3);
  S.SetPosition(0);
  // 3 values of 4 bytes need 12 bytes, exactly what is left, so the count passes.
  EXPECT_EQ(pvxReadCount(&S, 4, "values"), 3);
  EXPECT_EQ(pvxReadIndex(&S, 2, "index"), 1);
  // The next integer is 2, equal to the limit, which is exclusive.
  EXPECT_THROW(pvxReadIndex(&S, 2, "index"), EpvxCubeFileError);
  S.SetPosition(0);
  EXPECT_THROW(pvxReadCount(&S, 8, "values"), EpvxCubeFileError);  // 24 bytes asked, 12 left
  EXPECT_THROW(pvxCheckCount(&S, -1, 1, "values"), EpvxCubeFileError);
  S.SetPosition(S.Size());
  // At the end of the stream the count itself cannot be read, so an element size of 0 does not
  // help.
  EXPECT_THROW(pvxReadCount(&S, 0, "values"), EpvxCubeFileError);
}

}  // namespace
