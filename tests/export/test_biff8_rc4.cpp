// The RC4 encryption of workbook streams, checked against an independent
// derivation of the standard scheme (MD5 key derivation, re-keying every
// 1024 bytes of stream position).
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "biff8_reader.h"
#include "export/biff8/biff_workbook.h"
#include "export/crypto/pvxcrypto.h"
#include "rtl/streams.h"

namespace {

std::vector<uint8_t> Bytes(TBiffStream& s) {
  TMemoryStream m;
  s.SaveToStream(&m);
  return std::vector<uint8_t>(m.Memory(), m.Memory() + m.Size());
}

std::array<uint8_t, 16> Md5(const void* p, size_t n) {
  std::array<uint8_t, 16> d{};
  TCryptoHash::Hash("MD5", d.data(), 16, p, static_cast<int64_t>(n));
  return d;
}

std::array<uint8_t, 5> TruncKey(const std::u16string& password, const uint8_t* salt) {
  std::vector<uint8_t> pw;
  for (char16_t c : password) {
    pw.push_back(static_cast<uint8_t>(c));
    pw.push_back(static_cast<uint8_t>(c >> 8));
  }
  auto h0 = Md5(pw.data(), pw.size());
  std::vector<uint8_t> buf;
  for (int i = 0; i < 16; ++i) {
    buf.insert(buf.end(), h0.begin(), h0.begin() + 5);
    buf.insert(buf.end(), salt, salt + 16);
  }
  auto h1 = Md5(buf.data(), buf.size());
  std::array<uint8_t, 5> t{};
  std::memcpy(t.data(), h1.data(), 5);
  return t;
}

void BlockCipher(TCryptoRC4& rc4, const std::array<uint8_t, 5>& t, uint32_t block) {
  uint8_t k[9];
  std::memcpy(k, t.data(), 5);
  for (int i = 0; i < 4; ++i) k[5 + i] = static_cast<uint8_t>(block >> (8 * i));
  auto key = Md5(k, 9);
  rc4.Init(key.data(), 16);
}

// XORs the key stream of stream positions [pos, pos + n) into data.
void ApplyKeyStream(const std::array<uint8_t, 5>& t, uint32_t pos, uint8_t* data, size_t n) {
  for (size_t i = 0; i < n;) {
    uint32_t p = pos + static_cast<uint32_t>(i);
    TCryptoRC4 rc4;
    BlockCipher(rc4, t, p / 1024);
    rc4.Encrypt(nullptr, p % 1024);
    size_t take = std::min<size_t>(n - i, 1024 - p % 1024);
    rc4.Encrypt(data + i, static_cast<int64_t>(take));
    i += take;
  }
}

// Checks the password against FILEPASS and decrypts every record body.
bool Decrypt(std::vector<uint8_t>& bytes, const std::u16string& password) {
  auto recs = biffread::Records(bytes);
  const biffread::Rec* fp = nullptr;
  for (auto& r : recs)
    if (r.id == 0x002F) fp = &r;
  if (fp == nullptr || fp->body.size() != 54) return false;
  auto t = TruncKey(password, fp->body.data() + 6);
  uint8_t verifier[16], hash[16];
  std::memcpy(verifier, fp->body.data() + 22, 16);
  std::memcpy(hash, fp->body.data() + 38, 16);
  TCryptoRC4 rc4;
  BlockCipher(rc4, t, 0);
  rc4.Encrypt(verifier, 16);
  rc4.Encrypt(hash, 16);
  auto check = Md5(verifier, 16);
  if (std::memcmp(check.data(), hash, 16) != 0) return false;
  for (auto& r : recs) {
    size_t keep = 0;
    switch (r.id) {
      case 0x0809:
      case 0x002F:
      case 0x00E1:
      case 0x0138:
      case 0x0194:
      case 0x0195:
      case 0x0196: keep = r.body.size(); break;
      case 0x0085: keep = 4; break;
    }
    if (r.body.size() > keep)
      ApplyKeyStream(t, r.offset + 4 + static_cast<uint32_t>(keep), bytes.data() + r.offset + 4 + keep,
                     r.body.size() - keep);
  }
  return true;
}

void Fill(TBiffWorkbook& wb) {
  TBiffSheet* a = wb.NewSheet("Verschlüsselt");
  for (int r = 0; r < 300; ++r) {
    a->AddText(r, 0, 15, "Zeile " + std::to_string(r) + " – geheim");
    a->AddNumber(r, 1, 15, r * 0.5);
  }
  wb.NewSheet("Leer");
}

}  // namespace

TEST(BiffRC4, EncryptedStreamDecryptsWithThePasswordOnly) {
  TBiffWorkbook wb;
  Fill(wb);
  TBiffStream plainStream;
  wb.Flush(&plainStream);
  auto plain = biffread::Read(Bytes(plainStream));

  wb.SetPassword(std::string("pässwort"));
  ASSERT_TRUE(wb.Encrypted());
  TBiffStream s;
  wb.Flush(&s);
  auto enc = Bytes(s);
  auto recs = biffread::Records(enc);
  // FILEPASS right after the globals BOF, readable: RC4, version 1.1, salt.
  ASSERT_EQ(recs[1].id, 0x002F);
  ASSERT_EQ(recs[1].body.size(), 54u);
  EXPECT_EQ(biffread::U16(recs[1].body.data()), 1);
  EXPECT_EQ(biffread::U32(recs[1].body.data() + 2), 0x00010001u);
  EXPECT_EQ(0, std::memcmp(recs[1].body.data() + 6, wb.Cipher()->Salt(), 16));
  // Sheet positions stay readable, names do not.
  for (auto& r : recs)
    if (r.id == 0x0085) {
      EXPECT_EQ(enc[biffread::U32(r.body.data())], 0x09);  // points at a BOF
      EXPECT_EQ(enc[biffread::U32(r.body.data()) + 1], 0x08);
    }
  // The stream is long enough for records to span 1024-byte boundaries.
  bool spans = false;
  for (auto& r : recs) spans |= r.offset / 1024 != (r.offset + 4 + r.body.size() - 1) / 1024 && r.body.size() > 8;
  EXPECT_TRUE(spans);

  auto wrong = enc;
  EXPECT_FALSE(Decrypt(wrong, u"passwort"));
  ASSERT_TRUE(Decrypt(enc, u"pässwort"));
  auto back = biffread::Read(enc);
  EXPECT_EQ(back.sst, plain.sst);
  ASSERT_EQ(back.sheets.size(), 2u);
  EXPECT_EQ(back.sheets[0].name, u"Verschlüsselt");
  EXPECT_EQ(back.sheets[0].cells.size(), plain.sheets[0].cells.size());
  EXPECT_EQ(back.Text(0, 299, 0), u"Zeile 299 – geheim");
  EXPECT_EQ(back.sheets[0].cells.at({7, 1}).number, 3.5);
}

TEST(BiffRC4, KeyStreamFollowsStreamPositionAcrossBlocks) {
  TBiffRC4 c;
  const std::u16string pw = u"abc";
  std::vector<uint8_t> pwBytes = {'a', 0, 'b', 0, 'c', 0};
  c.Prepare(pwBytes.data(), 6);
  c.Initialize(0);
  std::vector<uint8_t> data(3000, 0);
  c.EncryptEx(nullptr, 1000);      // positions 0..999 skipped
  c.EncryptEx(data.data(), 2000);  // 1000..2999, two re-keyings
  std::vector<uint8_t> expect(2000, 0);
  ApplyKeyStream(TruncKey(pw, c.Salt()), 1000, expect.data(), 2000);
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 2000), expect);
}

TEST(BiffRC4, SaltLifetimeAndEmptyPassword) {
  TBiffWorkbook wb;
  Fill(wb);
  TBiffStream plain;
  wb.Flush(&plain);

  wb.SetPassword(std::string("x"));
  std::vector<uint8_t> salt1(wb.Cipher()->Salt(), wb.Cipher()->Salt() + 16);
  wb.SetPassword(std::string("y"));  // prepared again, same cipher object
  EXPECT_EQ(std::vector<uint8_t>(wb.Cipher()->Salt(), wb.Cipher()->Salt() + 16), salt1);
  TBiffStream a, b;
  wb.Flush(&a);
  wb.Flush(&b);
  EXPECT_EQ(Bytes(a), Bytes(b));
  auto bytes = Bytes(a);
  EXPECT_TRUE(Decrypt(bytes, u"y"));

  wb.SetPassword(std::string());
  EXPECT_FALSE(wb.Encrypted());
  TBiffStream c;
  wb.Flush(&c);
  EXPECT_EQ(Bytes(c), Bytes(plain));

  wb.SetPassword(std::string("x"));
  std::vector<uint8_t> salt2(wb.Cipher()->Salt(), wb.Cipher()->Salt() + 16);
  EXPECT_NE(salt2, salt1);  // a new cipher object draws a new salt
}
