#include "export/biff8/biff_rc4.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "export/biff8/biff_stream.h"
#include "export/crypto/pvxcrypto.h"

void BiffSecureZero(void* Data, size_t Size) {
  volatile auto* p = static_cast<volatile uint8_t*>(Data);
  for (size_t i = 0; i < Size; ++i) p[i] = 0;
}

namespace {

// MD5 through the hash factory; the hash object's chunk buffer is
// overwritten before it is freed, since it may have held password bytes.
void SecretMD5(void* Digest, const void* Data, uint32_t Size) {
  std::unique_ptr<TCryptoHash> h = TCryptoHash::Create("MD5");
  if (!h) throw ECryptoHashUnknown("MD5");
  h->Push(Data, Size);
  h->GetDigest(Digest, 16);
  h->Reset();
  uint8_t zeros[64] = {};
  h->Push(zeros, sizeof zeros);
}

}  // namespace

TBiffRC4::TBiffRC4() : FCipher(std::make_unique<TCryptoRC4>()) {
  // Salt and verifier come from the operating system's random source: a
  // generator seeded from the clock would make them guessable.
  CryptoRandomBytes(FSalt, sizeof FSalt);
  CryptoRandomBytes(FVerifier, sizeof FVerifier);
  std::memset(FHash, 0, sizeof FHash);
  std::memset(FTruncHash, 0, sizeof FTruncHash);
}

TBiffRC4::~TBiffRC4() {
  BiffSecureZero(FTruncHash, sizeof FTruncHash);
  BiffSecureZero(FVerifier, sizeof FVerifier);
  BiffSecureZero(FHash, sizeof FHash);
  // Leave no key-dependent permutation behind in freed memory.
  uint8_t zero = 0;
  FCipher->Init(&zero, 1);
}

void TBiffRC4::MD5(void* Hash, const void* Data, uint32_t Size) { SecretMD5(Hash, Data, Size); }

void TBiffRC4::Prepare(const void* Password, uint32_t PassLen) {
  uint8_t h0[16];
  MD5(h0, Password, PassLen);
  uint8_t buf[336];
  for (int i = 0; i < 16; ++i) {
    std::memcpy(buf + 21 * i, h0, 5);
    std::memcpy(buf + 21 * i + 5, FSalt, 16);
  }
  uint8_t h1[16];
  MD5(h1, buf, sizeof buf);
  std::memcpy(FTruncHash, h1, 5);
  BiffSecureZero(h0, sizeof h0);
  BiffSecureZero(buf, sizeof buf);
  BiffSecureZero(h1, sizeof h1);

  // The verifier is kept in the clear between Prepare calls; re-derive its
  // hash from the clear copy so that preparing twice gives one result.
  uint8_t verifier[16];
  std::memcpy(verifier, FVerifier, 16);
  Initialize(0);
  MD5(FHash, verifier, 16);
  std::memcpy(FEncVerifier, verifier, 16);
  std::memcpy(FEncHash, FHash, 16);
  Encrypt(FEncVerifier, 16);
  Encrypt(FEncHash, 16);
  BiffSecureZero(verifier, sizeof verifier);
}

void TBiffRC4::Initialize(uint32_t BlockID) {
  uint8_t key[9];
  std::memcpy(key, FTruncHash, 5);
  key[5] = static_cast<uint8_t>(BlockID);
  key[6] = static_cast<uint8_t>(BlockID >> 8);
  key[7] = static_cast<uint8_t>(BlockID >> 16);
  key[8] = static_cast<uint8_t>(BlockID >> 24);
  uint8_t digest[16];
  MD5(digest, key, sizeof key);
  Init(digest, 16);
  BiffSecureZero(key, sizeof key);
  BiffSecureZero(digest, sizeof digest);
  FTail = 1024;
  FBlockID = BlockID;
}

void TBiffRC4::Init(const void* Key, int Len) { FCipher->Init(Key, Len); }

void TBiffRC4::Encrypt(void* Data, uint32_t Size) { FCipher->Encrypt(Data, Size); }

void TBiffRC4::EncryptEx(void* Data, uint32_t Size) {
  auto* p = static_cast<uint8_t*>(Data);
  while (Size > 0) {
    uint32_t n = std::min(Size, FTail);
    Encrypt(p, n);
    if (p != nullptr) p += n;
    Size -= n;
    FTail -= n;
    if (FTail == 0) Initialize(FBlockID + 1);
  }
}

void TBiffRC4::EncryptStream(TBiffStream* Stream) {
  Initialize(0);
  // Records lie back to back from position 0 and the key stream follows the
  // stream position, so one sequential pass in large chunks covers every
  // record (CONTINUE records and all substreams included).
  const uint32_t total = Stream->GetSize();
  std::vector<uint8_t> buf(64 * 1024);
  uint32_t pos = 0;
  while (pos < total) {
    const uint32_t len = std::min<uint32_t>(static_cast<uint32_t>(buf.size()), total - pos);
    Stream->ReadAt(pos, buf.data(), len);
    uint32_t p = 0;
    while (p + 4 <= len) {
      const uint16_t id = static_cast<uint16_t>(buf[p] | (buf[p + 1] << 8));
      const uint32_t size = buf[p + 2] | (buf[p + 3] << 8);
      if (p + 4 + size > len) break;  // the rest comes with the next chunk
      uint32_t keep;
      switch (id) {
        case 0x0809:
        case 0x002F:
        case 0x00E1:
        case 0x0138:
        case 0x0194:
        case 0x0195:
        case 0x0196: keep = size; break;
        case 0x0085: keep = std::min<uint32_t>(4, size); break;
        default: keep = 0;
      }
      EncryptEx(nullptr, 4 + keep);
      EncryptEx(buf.data() + p + 4 + keep, size - keep);
      p += 4 + size;
    }
    if (p == 0) throw EBiffError("Broken record at stream position " + std::to_string(pos));
    Stream->WriteAt(pos, buf.data(), p);
    pos += p;
  }
}

void TBiffRC4::Flush(TBiffStream* Stream) {
  TBiffRecord rec = Stream->Add(0x002F);
  rec.WriteWord(1);  // RC4
  rec.WriteDWord(0x00010001);
  rec.Write(FSalt, 16);
  rec.Write(FEncVerifier, 16);
  rec.Write(FEncHash, 16);
}
