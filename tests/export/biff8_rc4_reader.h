// The standard RC4 scheme of BIFF8 workbook streams, derived apart from
// the writer for its tests: the key from the MD5 of the password and the
// salt, a new RC4 key every 1024 bytes of stream position, and the record
// headers, BOF, FILEPASS and a BOUNDSHEET's position left readable.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "biff8_reader.h"
#include "export/crypto/pvxcrypto.h"

namespace biffread {

inline std::array<uint8_t, 16> Md5(const void* p, size_t n) {
  std::array<uint8_t, 16> d{};
  TCryptoHash::Hash("MD5", d.data(), 16, p, static_cast<int64_t>(n));
  return d;
}

inline std::array<uint8_t, 5> TruncKey(const std::u16string& password, const uint8_t* salt) {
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

inline void BlockCipher(TCryptoRC4& rc4, const std::array<uint8_t, 5>& t, uint32_t block) {
  uint8_t k[9];
  std::memcpy(k, t.data(), 5);
  for (int i = 0; i < 4; ++i) k[5 + i] = static_cast<uint8_t>(block >> (8 * i));
  auto key = Md5(k, 9);
  rc4.Init(key.data(), 16);
}

// XORs the key stream of stream positions [pos, pos + n) into data.
inline void ApplyKeyStream(const std::array<uint8_t, 5>& t, uint32_t pos, uint8_t* data, size_t n) {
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
inline bool Decrypt(std::vector<uint8_t>& bytes, const std::u16string& password) {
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

}  // namespace biffread
