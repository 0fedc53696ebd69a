// The standard RC4 encryption of BIFF8 workbook streams: a FILEPASS record
// with salt and encrypted verifier, and every record body after it
// encrypted with an RC4 key stream re-keyed every 1024 bytes of stream
// position.
#pragma once

#include <cstdint>
#include <memory>

#include "rtl/classes.h"

class TBiffStream;
class TCryptoRC4;

class TBiffRC4 : public TObject {
public:
  // Draws a new salt and verifier from the operating system's random source.
  TBiffRC4();
  ~TBiffRC4() override;

  // Derives the key from the password bytes (UTF-16LE) and the salt and
  // encrypts the verifier. The password is not kept.
  void Prepare(const void* Password, uint32_t PassLen);
  void Initialize(uint32_t BlockID);
  void Init(const void* Key, int Len);
  // RC4 in place; a null Data only advances the key stream.
  void Encrypt(void* Data, uint32_t Size);
  // Encrypts across 1024-byte block boundaries, re-keying as it goes.
  void EncryptEx(void* Data, uint32_t Size);
  // Encrypts every record body of the stream (the readable ones excepted).
  void EncryptStream(TBiffStream* Stream);
  // Appends the FILEPASS record.
  void Flush(TBiffStream* Stream);
  static void MD5(void* Hash, const void* Data, uint32_t Size);

  const uint8_t* Salt() const { return FSalt; }

private:
  uint8_t FSalt[16];
  uint8_t FVerifier[16];     // random password verifier, in the clear
  uint8_t FHash[16];         // MD5 of the verifier
  uint8_t FEncVerifier[16];  // both as FILEPASS carries them, encrypted
  uint8_t FEncHash[16];
  uint8_t FTruncHash[5];
  std::unique_ptr<TCryptoRC4> FCipher;
  uint32_t FTail = 0;
  uint32_t FBlockID = 0;
};

// Overwrites memory that held secrets in a way the optimiser keeps.
void BiffSecureZero(void* Data, size_t Size);
