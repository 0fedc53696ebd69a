// Small stream tools of the storage kit: typed values with optional type
// codes, a packed bit set, and write filters in front of another stream
// (write-behind cache, Base64, hexadecimal, line splitting, indented text)
// plus a window on part of a stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/pvxbitvector.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/streams.h"

PV_DECLARE_EXCEPTION(ENotImplemented, Exception)

// Typed values on a stream. With Secure, each value is preceded by its
// 32-bit type code, verified on reading ("Incorrect data type").
class TStreamRW : public TObject {
public:
  TStreamRW(TStream* Stream, bool Secure);

  static constexpr uint32_t GetBoolType() { return 0x31927381u; }
  static constexpr uint32_t GetIntType() { return 0xDE756CE0u; }
  static constexpr uint32_t GetExtType() { return 0x11A328B2u; }
  static constexpr uint32_t GetStrType() { return 0x71BCF389u; }

  void WriteType(uint32_t T);
  void ReadType(uint32_t T);

  void WriteBool(bool Value);
  void WriteInt(int32_t Value);
  // 80-bit x87 extended format, 10 bytes.
  void WriteExt(double Value);
  // UTF-8 in, a 16-bit count of UTF-16 units and the units out; more than
  // 65535 units raise EWriteError rather than being cut.
  void WriteStr(const std::string& Value);
  bool ReadBool();
  int32_t ReadInt();
  double ReadExt();
  std::string ReadStr();

private:
  TStream* FStream;
  bool FSecure;
};

// The 10 bytes of the x87 extended form of a double, and back.
void DoubleToExtended(double Value, uint8_t (&Out)[10]);
double ExtendedToDouble(const uint8_t (&In)[10]);

// A growable packed bit set of a checked length; bit i is bit i % 8 of
// byte i / 8, the bit vector's layout.
class TBitArray : public TObject {
public:
  int Length() const { return FLength; }
  void SetBitsLength(int NewLength);
  bool GetBit(int Index) const;
  void SetBit(int Index, bool Value);
  void SetBits();
  void ResetBits();
  // Byte by byte with Src, which must hold at least as many bytes.
  void BitAnd(const TBitArray& Src);
  void BitOr(const TBitArray& Src);
  void BitXor(const TBitArray& Src);
  int GetNumOfSetBits() const;
  // The highest index whose bit is set, or -1.
  int GetRightmostBitIndex() const;
  // A new array with the same bits (nullptr when it cannot be made).
  TBitArray* Clone() const;
  // The data bytes only.
  void SaveToStream(TStream* Stream) const;
  // Clears the bits of the last byte beyond Length.
  void Trunc();
  const std::vector<uint8_t>& Data() const { return FData.Bytes(); }

private:
  void CheckSrc(const TBitArray& Src) const;
  int FLength = 0;
  TpvxBitVector FData;
};

// Write-behind cache in front of a target stream (4096 bytes by default).
// Reading is refused. The destructor flushes; call FlushCache first to see
// the target's write errors.
class TCachedStream : public TStream {
public:
  TCachedStream(TStream* Stream, bool DeleteOnDestroy);
  ~TCachedStream() override;
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetCacheSize(int Size);
  int GetCacheSize() const { return static_cast<int>(FChunk.size()); }
  void FlushCache();

private:
  TStream* FStream;
  bool FDeleteOnDestroy;
  std::vector<uint8_t> FChunk;
  int FUsed = 0;
};

// Write-only filters share this base: Seek(0, soCurrent) tells the bytes
// written to the filter, any other seek is refused.
class TWriteFilterStream : public TStream {
public:
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override { return FCount; }

protected:
  int64_t FCount = 0;
};

// Standard Base64 (RFC 4648) as one unbroken run of characters; the last
// group is completed by Finalise, which the destructor runs.
class TBase64Encoder : public TWriteFilterStream {
public:
  explicit TBase64Encoder(TStream* Output);
  ~TBase64Encoder() override;
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  void Finalise();
  TBase64Encoder* This() { return this; }

private:
  void InitMap();
  void Encode(uint32_t A, int N);
  TStream* FOutput;
  uint32_t FCache = 0;
  int FUsed = 0;
  bool FFinalised = false;
  char FMap[64];
};

// Two lower-case hexadecimal characters per byte.
class THexEncoder : public TWriteFilterStream {
public:
  explicit THexEncoder(TStream* Output) : FOutput(Output) {}
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;

private:
  TStream* FOutput;
};

// Writes Sep after every Length bytes passed on.
class TLineSplitter : public TWriteFilterStream {
public:
  TLineSplitter(TStream* Output, int Length, const std::string& Sep);
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;

private:
  std::string FSep;
  TStream* FOutput;
  int FLength;
  int FWritten = 0;
};

// Text lines, indented and ended with CR LF when Formatted.
class TFmtStream : public TStream {
public:
  TFmtStream(TStream* Output, bool Own) : FOutput(Output), FOwn(Own) {}
  ~TFmtStream() override;
  int64_t Read(void* Buffer, int64_t Count) override { return FOutput->Read(Buffer, Count); }
  int64_t Write(const void* Buffer, int64_t Count) override { return FOutput->Write(Buffer, Count); }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return FOutput->Seek(Offset, Origin); }

  void PutsA(const std::string& S);
  void Puts(const std::string& S) { PutsA(S); }
  void PutsRawA(const std::string& S);
  void PutsRaw(const std::string& S) { PutsRawA(S); }
  // Formatted forms, through the run-time Format (it parses the format
  // text itself; nothing reaches printf).
  template <class... Args>
  void PutsF(const std::string& Fmt, Args... A) {
    PutsA(::Format(Fmt, {TFormatArg(A)...}));
  }
  template <class... Args>
  void PutsRawF(const std::string& Fmt, Args... A) {
    PutsRawA(::Format(Fmt, {TFormatArg(A)...}));
  }
  void IncIndent(int Step) { Indent += Step; }

  bool Formatted = false;
  int Indent = 0;

private:
  TStream* FOutput;
  bool FOwn;
};

// A window of Size bytes at Offset of a base stream. Transfers outside the
// window move nothing; the base stream's position is left as it was.
class TProxyStream : public TStream {
public:
  TProxyStream(TStream* Stream, int64_t Offset, int64_t Size) { Init(Stream, Offset, Size); }
  void Init(TStream* Stream, int64_t Offset, int64_t Size);
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override { return FSize; }
  TStream* BaseStream() const { return FStream; }
  int64_t Offset() const { return FOffset; }

private:
  bool AdjustRange(int64_t& Len) const;
  TStream* FStream = nullptr;
  int64_t FOffset = 0;
  int64_t FPos = 0;
  int64_t FSize = 0;
};
