// Message digests, the RC4 and AES ciphers and a multiply-with-carry
// generator for the export writers (workbook encryption, object sharing,
// picture hashes).
//
// Usage of a digest:
//   std::unique_ptr<TCryptoHash> h = TCryptoHash::Create("MD5");   // empty for unknown names
//   h->Push(data, size); ... h->GetDigest(out, 16);
// or in one call: TCryptoHash::Hash("MD5", out, 16, data, size).
//
// Every table is built on first use (thread-safe static initialisation).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtl/classes.h"
#include "rtl/exceptions.h"

class TStream;

PV_DECLARE_EXCEPTION(ECryptoHash, Exception)

// Raised by TCryptoHash::Hash for a name the factory does not know.
class ECryptoHashUnknown : public ECryptoHash {
public:
  explicit ECryptoHashUnknown(const std::string& Name);
};

// Base of the digests: collects bytes into chunks and hands every full chunk
// to Process. The byte count is 64-bit, so long messages get the standard
// digests.
class TCryptoHash : public TObject {
public:
  explicit TCryptoHash(int ChunkSize);
  ~TCryptoHash() override = default;

  // The factory: exact names "MD5", "SHA1", "Whirlpool", "Jenkins";
  // anything else gives an empty pointer.
  static std::unique_ptr<TCryptoHash> Create(const std::string& Name);
  // Hashes Size bytes of Data with the named hash into Digest
  // (GetDigest(Digest, DigestSize)); unknown names raise ECryptoHashUnknown.
  static void Hash(const std::string& Name, void* Digest, int DigestSize, const void* Data, int64_t Size);
  static void Hash(const std::string& Name, void* Digest, int DigestSize, const std::string& S);

  int ChunkSize() const { return static_cast<int>(FChunk.size()); }
  void Push(uint8_t B);
  void Push(const void* Data, int64_t Size);
  // Hashes the whole stream from its start, one chunk per read.
  void Push(TStream* Stream);

  virtual void Reset();
  // Pads the message (0x80, zeros, then a LengthSize-byte bit count,
  // little-endian when Straight) and processes the last chunk.
  virtual void Finish(int LengthSize, bool Straight);
  // Finishes and writes the digest. A second call without Reset pads again.
  virtual void GetDigest(void* Digest, int Size) = 0;
  virtual int DigestSize() const = 0;

protected:
  virtual void Process(const uint8_t* Chunk) = 0;

  std::vector<uint8_t> FChunk;
  int64_t FLength = 0;  // bytes pushed, padding included
};

// RFC 1321. GetDigest writes the first min(Size, 16) bytes.
class TCryptoMD5 : public TCryptoHash {
public:
  TCryptoMD5();
  void Reset() override;
  void GetDigest(void* Digest, int Size) override;
  int DigestSize() const override { return 16; }

protected:
  void Process(const uint8_t* Chunk) override;

private:
  uint32_t FState[4];
};

// FIPS 180. GetDigest writes min(Size, 20) bytes.
class TCryptoSHA1 : public TCryptoHash {
public:
  TCryptoSHA1();
  void Reset() override;
  void GetDigest(void* Digest, int Size) override;
  int DigestSize() const override { return 20; }

protected:
  void Process(const uint8_t* Chunk) override;

private:
  uint32_t FState[5];
};

using TCryptoWhirlpoolMatrix = std::array<std::array<uint8_t, 8>, 8>;

// ISO/IEC 10118-3 (final Whirlpool). GetDigest writes min(Size, 64) bytes.
class TCryptoWhirlpool : public TCryptoHash {
public:
  TCryptoWhirlpool();
  void Reset() override;
  void GetDigest(void* Digest, int Size) override;
  int DigestSize() const override { return 64; }

protected:
  void Process(const uint8_t* Chunk) override;

private:
  TCryptoWhirlpoolMatrix FState;
};

// Jenkins one-at-a-time over the message and its padding chunk; used only
// to give equal inputs equal 4-byte codes.
class TCryptoJenkins : public TCryptoHash {
public:
  TCryptoJenkins();
  void Reset() override;
  void Finish(int LengthSize, bool Straight) override;
  void GetDigest(void* Digest, int Size) override;
  int DigestSize() const override { return 4; }

protected:
  void Process(const uint8_t* Chunk) override;

private:
  uint32_t FState = 0;
};

// RC4 stream cipher. Init keys it; Encrypt XORs the keystream into Data
// (decryption is the same call); Encrypt(nullptr, n) skips n keystream bytes.
class TCryptoRC4 : public TObject {
public:
  void Init(const void* Key, int Len);
  void Encrypt(void* Data, int64_t Size);

private:
  uint8_t S[256] = {};
  uint8_t i = 0;
  uint8_t j = 0;
};

PV_DECLARE_EXCEPTION(ECryptoAESException, Exception)
PV_DECLARE_EXCEPTION(ECryptoAESInvalidKeyLength, ECryptoAESException)
PV_DECLARE_EXCEPTION(ECryptoAESInvalidBlockSize, ECryptoAESException)

// 4 x 4 bytes [row][column]; byte n of a block is row n % 4, column n / 4.
using TCryptoAESMatrix = std::array<std::array<uint8_t, 4>, 4>;

// FIPS 197 block cipher; key of 16, 24 or 32 bytes, else
// ECryptoAESInvalidKeyLength ("AES-%d is undefined").
class TCryptoAES : public TObject {
public:
  TCryptoAES(const uint8_t* Key, int KeyLen);
  explicit TCryptoAES(const std::vector<uint8_t>& Key) : TCryptoAES(Key.data(), static_cast<int>(Key.size())) {}

  virtual void Encrypt(TCryptoAESMatrix& A);
  virtual void Decrypt(TCryptoAESMatrix& A);
  // One 16-byte block; Output may be Input.
  void Encrypt(void* Output, const void* Input);
  void Decrypt(void* Output, const void* Input);
  int Rounds() const { return FNr; }

protected:
  void EncryptBlock(TCryptoAESMatrix& A) const;
  void DecryptBlock(TCryptoAESMatrix& A) const;

private:
  int FNr = 0;
  std::vector<TCryptoAESMatrix> FW;
};

// Cipher-block chaining over TCryptoAES; whole blocks only, no padding.
class TCryptoAES_CBC : public TCryptoAES {
public:
  TCryptoAES_CBC(const uint8_t* Key, int KeyLen, const void* IV);
  using TCryptoAES::Decrypt;
  using TCryptoAES::Encrypt;
  void Encrypt(TCryptoAESMatrix& A) override;
  void Decrypt(TCryptoAESMatrix& A) override;

private:
  TCryptoAESMatrix C{};
};

// Lag-R multiply-with-carry generator of 32-bit words. The lag state is
// seeded from the operating system's random source, so salts drawn from it
// cannot be guessed from the clock. The second constructor takes explicit
// seed words (reproducible sequences for tests).
class TCryptoCMWC : public TObject {
public:
  TCryptoCMWC(uint32_t A, int R);
  TCryptoCMWC(uint32_t A, const std::vector<uint32_t>& Seed);
  uint32_t Next();

private:
  uint32_t FMultiplier;
  std::vector<uint32_t> FSeed;
  uint32_t FCarry = 0;
  int FNext = 0;
};

// Fills Size bytes from the operating system's random source (getrandom,
// then /dev/urandom); raises ECryptoHash when neither answers.
void CryptoRandomBytes(void* Buffer, size_t Size);
