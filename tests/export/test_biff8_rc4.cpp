// The RC4 encryption of workbook streams, checked against an independent
// derivation of the standard scheme (MD5 key derivation, re-keying every
// 1024 bytes of stream position).
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "biff8_rc4_reader.h"
#include "biff8_reader.h"
#include "export/biff8/biff_workbook.h"
#include "export/crypto/pvxcrypto.h"
#include "rtl/streams.h"

namespace {

using biffread::Decrypt;
using biffread::Md5;

std::vector<uint8_t> Bytes(TBiffStream& s) {
  TMemoryStream m;
  s.SaveToStream(&m);
  return std::vector<uint8_t>(m.Memory(), m.Memory() + m.Size());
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
  biffread::ApplyKeyStream(biffread::TruncKey(pw, c.Salt()), 1000, expect.data(), 2000);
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
