/*
 * Checks digests, ciphers and a random generator against published vectors or independently worked
 * results. Expected bytes are written as lower-case hex; small helpers convert between hex and raw
 * bytes, so comparisons are done on strings and a failure prints readable values. The hash tests
 * compare the one-shot call with objects fed in pieces, and the RC4 and CBC tests depend on call
 * order because those objects carry state from one call to the next. Separate objects are
 * therefore used for the two directions, each fed the same sequence.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "export/crypto/pvxcrypto.h"
#include "rtl/streams.h"

namespace {

// Writes the high four bits first, so each byte gives two digits in reading order: 0x0a becomes
// "0a".
std::string Hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t k = 0; k < n; ++k) {
    s += d[p[k] >> 4];
    s += d[p[k] & 15];
  }
  return s;
}

// Takes digits in pairs. The k + 1 bound handles an empty string and drops a trailing odd digit,
// while std::stoi throws if a pair does not start with a hex digit.
std::vector<uint8_t> Unhex(const std::string& h) {
  std::vector<uint8_t> v;
  for (size_t k = 0; k + 1 < h.size(); k += 2)
    v.push_back(static_cast<uint8_t>(std::stoi(h.substr(k, 2), nullptr, 16)));
  return v;
}

// The object made here only supplies the digest size; the static Hash call does the hashing. Name
// must be one the factory knows, because the pointer is used without a null test.
std::string Digest(const std::string& Name, const std::string& Msg) {
  std::unique_ptr<TCryptoHash> h = TCryptoHash::Create(Name);
  std::vector<uint8_t> out(static_cast<size_t>(h->DigestSize()));
  TCryptoHash::Hash(Name, out.data(), h->DigestSize(), Msg);
  return Hex(out.data(), out.size());
}

// Msg is a std::string because one message, a million characters long, is built at run time.
struct Vector {
  const char* Hash;
  std::string Msg;
  const char* Expected;
};

TEST(CryptoHash, KnownAnswers) {
  // Eighty characters, so the message itself runs past one 64-byte chunk.
  const std::string digits = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
  const Vector vectors[] = {
      // RFC 1321 appendix A.5
      {"MD5", "", "d41d8cd98f00b204e9800998ecf8427e"},
      {"MD5", "a", "0cc175b9c0f1b6a831c399e269772661"},
      {"MD5", "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"MD5", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"MD5", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"MD5", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"MD5", digits, "57edf4a22be3c955ac49da2e2107b67a"},
      // FIPS 180 examples
      {"SHA1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"SHA1", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"SHA1", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      // Whirlpool reference vectors (ISO/IEC 10118-3 final version)
      {"Whirlpool", "",
       "19fa61d75522a4669b44e39c1d2e1726c530232130d407f89afee0964997f7a73e83be698b288febcf88e3e03c4f0757ea8964e59b63d93708b138cc42a66eb3"},
      {"Whirlpool", "a",
       "8aca2602792aec6f11a67206531fb7d7f0dff59413145e6973c45001d0087b42d11bc645413aeff63a42391a39145a591a92200d560195e53b478584fdae231a"},
      {"Whirlpool", "abc",
       "4e2448a4c6f486bb16b6562c73b4020bf3043e3a731bce721ae1b303d97e6d4c7181eebdb6c57e277d0e34957114cbd6c797fc9d95d8b582d225292076d4eef5"},
      {"Whirlpool", "message digest",
       "378c84a4126e2dc6e56dcc7458377aac838d00032230f53ce1f5700c0ffb4d3b8421557659ef55c106b4b52ac5a4aaa692ed920052838f3362e86dbd37a8903e"},
      {"Whirlpool", "abcdefghijklmnopqrstuvwxyz",
       "f1d754662636ffe92c82ebb9212a484a8d38631ead4238f5442ee13b8054e41b08bf2a9251c30b6a0b8aae86177ab4a6f68f673e7207865d5d9819a3dba4eb3b"},
      // exactly 32 bytes: the length field needs a second chunk
      {"Whirlpool", "12345678901234567890123456789012",
       "089df308138da5c5cfe63a602d45fb608de6b1bb037703fa30eb87b7c5e59d339f9efd40f0460ec107247d67288e4b229058115cf2fd6dfb5eff34d32d0e2bb8"},
  };
  // The message is cut to 40 characters in the failure text, which keeps the million-character
  // case readable.
  for (const auto& v : vectors) EXPECT_EQ(Digest(v.Hash, v.Msg), v.Expected) << v.Hash << " of " << v.Msg.substr(0, 40);
}

TEST(CryptoHash, PaddingBoundaries) {
  // 55, 56 and 64 bytes straddle the one-or-two padding chunk border.
  EXPECT_EQ(Digest("MD5", std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
  // After 56 bytes, the 0x80 marker and the 8-byte length make 65 bytes, one more than a chunk
  // holds, so the padding spills into a second chunk.
  EXPECT_EQ(Digest("SHA1", std::string(56, 'a')), "c2db330f6083854c99d4b5bfb6e8f29f201be699");
  // Here the message fills its chunk exactly, and the padding takes up a whole chunk of its own.
  EXPECT_EQ(Digest("SHA1", std::string(64, 'a')), "0098ba824b5c16427bd7a1122a5a442a25ec644d");
}

TEST(CryptoHash, SplitPushesGiveSameDigest) {
  std::string msg;
  // The cast keeps the low eight bits. Since 7 is odd, the first 256 bytes take every byte value
  // once, including zero and values above 127.
  for (int k = 0; k < 300; ++k) msg += static_cast<char>(k * 7 + 3);
  for (const char* name : {"MD5", "SHA1", "Whirlpool", "Jenkins"}) {
    std::unique_ptr<TCryptoHash> whole = TCryptoHash::Create(name), bytes = TCryptoHash::Create(name),
                                 pieces = TCryptoHash::Create(name);
    whole->Push(msg.data(), static_cast<int64_t>(msg.size()));
    for (char c : msg) bytes->Push(static_cast<uint8_t>(c));
    size_t pos = 0;
    // The steps add up to 300. The first two fill a 64-byte chunk exactly (1 + 63); the later ones
    // cross chunk borders from a partly filled buffer, for example from 66 to 166.
    for (size_t step : {1u, 63u, 2u, 100u, 70u, 64u}) {
      pieces->Push(msg.data() + pos, static_cast<int64_t>(step));
      pos += step;
    }
    ASSERT_EQ(pos, msg.size());
    // Whirlpool has the longest digest here, 64 bytes, so these buffers fit every hash in the
    // list.
    std::vector<uint8_t> a(64), b(64), c(64);
    int n = whole->DigestSize();
    whole->GetDigest(a.data(), n);
    bytes->GetDigest(b.data(), n);
    pieces->GetDigest(c.data(), n);
    EXPECT_EQ(Hex(a.data(), n), Hex(b.data(), n)) << name;
    EXPECT_EQ(Hex(a.data(), n), Hex(c.data(), n)) << name;
    // Reset makes the object reusable for the same result.
    whole->Reset();
    whole->Push(msg.data(), static_cast<int64_t>(msg.size()));
    // b is overwritten with the second result, while a still holds the digest from before the
    // reset.
    whole->GetDigest(b.data(), n);
    EXPECT_EQ(Hex(a.data(), n), Hex(b.data(), n)) << name;
  }
}

TEST(CryptoHash, PushStreamHashesWholeStreamFromStart) {
  const std::string msg = std::string(1000, 'q') + "end";
  TStringStream s(msg);
  // Moves away from the start on purpose: hashing from the current position would cover only the
  // last 503 of 1003 bytes and give another digest.
  s.SetPosition(500);
  std::unique_ptr<TCryptoHash> h = TCryptoHash::Create("SHA1");
  h->Push(&s);
  uint8_t d[20];
  h->GetDigest(d, 20);
  EXPECT_EQ(Hex(d, 20), Digest("SHA1", msg));
}

// An independent reference for the Jenkins digest. It mixes in one byte at a time, then applies
// three closing steps; all sums wrap modulo 2^32, so the type must stay uint32_t.
uint32_t OneAtATime(const std::vector<uint8_t>& data) {
  uint32_t h = 0;
  for (uint8_t b : data) {
    h += b;
    h += h << 10;
    h ^= h >> 6;
  }
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  return h;
}

TEST(CryptoHash, JenkinsHashesMessageWithItsPadding) {
  // Empty message: only the 64-byte padding chunk.
  std::vector<uint8_t> chunk(64, 0);
  // The marker byte directly follows the empty message. The bit count is zero, so the rest of the
  // chunk stays zero.
  chunk[0] = 0x80;
  uint8_t d[4];
  TCryptoHash::Hash("Jenkins", d, 4, "");
  // The digest bytes are read lowest first. The casts come before the shifts so that a top byte
  // above 127 is not shifted into the sign of an int.
  uint32_t got = uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24;
  EXPECT_EQ(got, OneAtATime(chunk));

  // "abc": message, 0x80, zeros to offset 32, bit count 24 little-endian.
  std::vector<uint8_t> padded = {'a', 'b', 'c', 0x80};
  padded.resize(32, 0);
  // Three bytes are 24 bits. The count lands at offset 32 because the vector was just resized to
  // that length; the next resize fills the chunk up to 64.
  padded.push_back(24);
  padded.resize(64, 0);
  TCryptoHash::Hash("Jenkins", d, 4, "abc");
  got = uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24;
  EXPECT_EQ(got, OneAtATime(padded));
}

TEST(CryptoHash, FactoryAndUnknownNames) {
  // Names must match exactly, including case and punctuation. Create reports an unknown name with
  // a null pointer, whereas the static Hash throws.
  EXPECT_EQ(TCryptoHash::Create("md5"), nullptr);
  EXPECT_EQ(TCryptoHash::Create("SHA-1"), nullptr);
  uint8_t d[16];
  try {
    TCryptoHash::Hash("md5", d, 16, "x");
    // Reached only if Hash returns normally, so a missing exception fails the test.
    FAIL() << "no exception";
  } catch (const ECryptoHashUnknown& e) {
    EXPECT_STREQ(e.what(), "Hash function md5 is unknown");
  }
  // A short digest size writes only the first bytes.
  uint8_t small[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  TCryptoHash::Hash("MD5", small, 2, "abc");
  // The first two bytes are the start of the MD5 of "abc", and the two 0xEE fillers show that
  // nothing was written past the requested size.
  EXPECT_EQ(Hex(small, 4), "9001eeee");
  uint8_t sha[20];
  TCryptoHash::Hash("SHA1", sha, 4, "abc");
  EXPECT_EQ(Hex(sha, 4), "a9993e36");
}

// RFC 6229 keystreams.
TEST(CryptoRC4, RFC6229Keystreams) {
  // Key is hex text, Offset is a byte position in the keystream, and Stream is the 16 bytes
  // expected from there.
  struct Case {
    std::string Key;
    int Offset;
    const char* Stream;
  } cases[] = {
      {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
      {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
      {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
      {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
      {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
      {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
      {"0102030405060708090a0b0c0d0e0f10", 240, "065902e4b620f6cc36c8589f66432f2b"},
      {"0102030405060708090a0b0c0d0e0f10", 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> key = Unhex(c.Key);
    TCryptoRC4 skip, full;
    skip.Init(key.data(), static_cast<int>(key.size()));
    skip.Encrypt(nullptr, c.Offset);  // skipping advances the keystream only
    // RC4 XORs the keystream into the buffer, so starting from zeros leaves the bare keystream to
    // compare.
    uint8_t buf[16] = {};
    skip.Encrypt(buf, 16);
    EXPECT_EQ(Hex(buf, 16), c.Stream) << c.Key << " @" << c.Offset;

    full.Init(key.data(), static_cast<int>(key.size()));
    // Reaches the same 16 bytes without skipping: for offset 4096 it encrypts 4112 zero bytes in
    // one call and looks at the last 16.
    std::vector<uint8_t> all(static_cast<size_t>(c.Offset) + 16, 0);
    full.Encrypt(all.data(), static_cast<int64_t>(all.size()));
    EXPECT_EQ(Hex(all.data() + c.Offset, 16), c.Stream);
  }
}

TEST(CryptoRC4, DecryptIsEncrypt) {
  const std::string key = "secret";
  std::string text = "The workbook stream goes here.";
  std::string work = text;
  // Two objects with the same key are needed. After encrypting, a stands 30 bytes into its
  // keystream, while decryption has to begin again at byte 0.
  TCryptoRC4 a, b;
  a.Init(key.data(), static_cast<int>(key.size()));
  a.Encrypt(work.data(), static_cast<int64_t>(work.size()));
  EXPECT_NE(work, text);
  b.Init(key.data(), static_cast<int>(key.size()));
  b.Encrypt(work.data(), static_cast<int64_t>(work.size()));
  EXPECT_EQ(work, text);
}

// FIPS 197 appendix C.
TEST(CryptoAES, FIPS197Examples) {
  const std::vector<uint8_t> pt = Unhex("00112233445566778899aabbccddeeff");
  struct Case {
    int KeyLen;
    const char* Cipher;
  } cases[] = {{16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
               {24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
               {32, "8ea2b7ca516745bfeafc49904b496089"}};
  for (const auto& c : cases) {
    std::vector<uint8_t> key(static_cast<size_t>(c.KeyLen));
    for (int k = 0; k < c.KeyLen; ++k) key[k] = static_cast<uint8_t>(k);
    TCryptoAES aes(key);
    // Key lengths of 16, 24 and 32 bytes give 10, 12 and 14 rounds.
    EXPECT_EQ(aes.Rounds(), c.KeyLen / 4 + 6);
    uint8_t out[16];
    aes.Encrypt(out, pt.data());
    EXPECT_EQ(Hex(out, 16), c.Cipher);
    aes.Decrypt(out, out);  // in place
    EXPECT_EQ(Hex(out, 16), Hex(pt.data(), 16));
  }
}

// SP 800-38A F.2.1 / F.2.2 (CBC-AES128).
TEST(CryptoAES, SP800_38A_CBC) {
  const std::vector<uint8_t> key = Unhex("2b7e151628aed2a6abf7158809cf4f3c");
  const std::vector<uint8_t> iv = Unhex("000102030405060708090a0b0c0d0e0f");
  const char* plain[] = {"6bc1bee22e409f96e93d7e117393172a", "ae2d8a571e03ac9c9eb76fac45af8e51",
                         "30c81c46a35ce411e5fbc1191a0a52ef", "f69f2445df4f9b17ad2b417be66c3710"};
  const char* cipher[] = {"7649abac8119b246cee98e9b12e9197d", "5086cb9b507219ee95db113a917678b2",
                          "73bed6b8e3c1743b7116e69e22229516", "3ff1caa1681fac09120eca307586e1a7"};
  // Each object keeps its own chaining block, starting from the IV, so both must see the blocks in
  // the same order. From the second block on, the results match only if the previous ciphertext
  // was carried over.
  TCryptoAES_CBC enc(key.data(), 16, iv.data()), dec(key.data(), 16, iv.data());
  for (int k = 0; k < 4; ++k) {
    std::vector<uint8_t> p = Unhex(plain[k]);
    uint8_t out[16];
    enc.Encrypt(out, p.data());
    EXPECT_EQ(Hex(out, 16), cipher[k]);
    // Input and output are the same buffer, so the ciphertext has to be kept before it is
    // overwritten: it is the chaining block for the next call.
    dec.Decrypt(out, out);
    EXPECT_EQ(Hex(out, 16), plain[k]);
  }
}

TEST(CryptoAES, CBCChainsEqualBlocks) {
  const std::vector<uint8_t> key(32, 7), iv(16, 1), block(16, 0x42);
  TCryptoAES_CBC enc(key.data(), 32, iv.data());
  uint8_t c1[16], c2[16];
  enc.Encrypt(c1, block.data());
  enc.Encrypt(c2, block.data());
  // Equal plaintext blocks must encrypt differently, because the second is mixed with c1 instead
  // of the IV.
  EXPECT_NE(Hex(c1, 16), Hex(c2, 16));
  TCryptoAES_CBC dec(key.data(), 32, iv.data());
  dec.Decrypt(c1, c1);
  dec.Decrypt(c2, c2);
  EXPECT_EQ(Hex(c1, 16), Hex(block.data(), 16));
  EXPECT_EQ(Hex(c2, 16), Hex(block.data(), 16));
}

TEST(CryptoAES, BadKeyLengths) {
  // Covers an empty key, one that is too short, one between two valid sizes and one just over the
  // largest.
  for (int len : {0, 8, 20, 33}) {
    std::vector<uint8_t> key(static_cast<size_t>(len), 1);
    try {
      TCryptoAES aes(key.data(), len);
      FAIL() << len;
    } catch (const ECryptoAESInvalidKeyLength& e) {
      // The message gives the length in bits: 20 bytes are reported as AES-160.
      EXPECT_EQ(std::string(e.what()), "AES-" + std::to_string(len * 8) + " is undefined");
    }
  }
}

TEST(CryptoCMWC, LagStateCyclesAndCarries) {
  // With multiplier 2 every output doubles its word plus the carry.
  TCryptoCMWC g(2, std::vector<uint32_t>{1, 0x80000000u, 3});
  // Next multiplies the current word by the multiplier and adds the carry. The low 32 bits are
  // returned and stored back in place of the word, and the high bits become the new carry.
  EXPECT_EQ(g.Next(), 2u);  // 1*2 + 0
  EXPECT_EQ(g.Next(), 0u);  // 0x80000000*2 = 2^32: word 0, carry 1
  EXPECT_EQ(g.Next(), 7u);  // 3*2 + 1
  EXPECT_EQ(g.Next(), 4u);  // back to word 0: 2*2 + 0
  // The same multiplier and starting words must give the same sequence; 100 calls go round the
  // four words 25 times.
  TCryptoCMWC a(4294957665u, std::vector<uint32_t>{5, 6, 7, 8}), b(4294957665u, std::vector<uint32_t>{5, 6, 7, 8});
  for (int k = 0; k < 100; ++k) ASSERT_EQ(a.Next(), b.Next());
}

TEST(CryptoCMWC, RandomSeedsDiffer) {
  // Seeds come from the system's random source, not the clock: two
  // generators made back to back still differ.
  TCryptoCMWC a(4294957665u, 8), b(4294957665u, 8);
  std::vector<uint32_t> sa, sb;
  for (int k = 0; k < 8; ++k) {
    sa.push_back(a.Next());
    sb.push_back(b.Next());
  }
  // Whole sequences are compared, so a single value that happens to match does not fail the test.
  EXPECT_NE(sa, sb);
}

}  // namespace
