/*
 * Turns values, bits and text into bytes on a TStream and reads the typed ones back. The writing
 * classes take a target stream and are streams themselves, so they can be stacked, and the data
 * runs from the outermost Write inwards. Cache, Base64 encoder and line splitter carry a partial
 * block, group or line from one call to the next, so how the caller cuts up its input does not
 * change the resulting bytes. A pending remainder reaches the target only through FlushCache or
 * Finalise, at the latest in the destructor, so the target must outlive the filter. The proxy
 * instead keeps its own position and puts the base stream's back after each transfer.
 */
#include "export/storage/pvxstoragestreams.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "export/storage/pvxstorage.h"
#include "foundation/pvxstreams.h"
#include "rtl/scopeguard.h"
#include "rtl/unicode.h"

// ---------------------------------------------------------------- extended

void DoubleToExtended(double Value, uint8_t (&Out)[10]) {
  uint64_t bits;
  std::memcpy(&bits, &Value, 8);
  const uint16_t sign = (bits >> 63) ? 0x8000 : 0;
  const int exp = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t frac = bits & ((uint64_t(1) << 52) - 1);
  uint64_t mant = 0;
  int e = 0;
  // Infinity keeps only the explicit integer bit 63; a NaN also gets bit 62, the quiet bit, and
  // keeps its payload shifted by 11.
  if (exp == 0x7FF) {
    e = 0x7FFF;
    mant = (uint64_t(1) << 63) | (frac ? (uint64_t(1) << 62) | (frac << 11) : 0);
  } else if (exp == 0 && frac == 0) {
    e = 0;
  } else if (exp == 0) {  // subnormal double: normalise
    // The value has no implicit leading 1, so shift until bit 52 is set and lower the exponent
    // once per shift. frac is not zero here, so the loop ends. The smallest subnormal, frac 1,
    // takes 52 shifts: ee = -1074 and e = 15309.
    int ee = -1022;
    while (!(frac & (uint64_t(1) << 52))) {
      frac <<= 1;
      --ee;
    }
    mant = frac << 11;
    e = ee + 16383;
  } else {
    // The extended form stores the leading 1 explicitly, so it is added at bit 63 and the 52
    // fraction bits move up right below it. For 1.0, exp is 1023, e becomes 16383 and the bytes
    // are seven 00, then 80 FF 3F.
    mant = (uint64_t(1) << 63) | (frac << 11);
    e = exp - 1023 + 16383;
  }
  for (int k = 0; k < 8; ++k) Out[k] = static_cast<uint8_t>(mant >> (8 * k));
  const uint16_t se = static_cast<uint16_t>(sign | e);
  Out[8] = static_cast<uint8_t>(se);
  Out[9] = static_cast<uint8_t>(se >> 8);
}

// The value is mant * 2^(e - 16383 - 63), as mant is read as an integer whose top bit weighs 2^63;
// 1.0 gives 2^63 * 2^-63. A mantissa with more than 53 significant bits is rounded. Exponent 0
// scales like exponent 1, the rule for extended subnormals.
double ExtendedToDouble(const uint8_t (&In)[10]) {
  uint64_t mant = 0;
  for (int k = 7; k >= 0; --k) mant = (mant << 8) | In[k];
  const uint16_t se = static_cast<uint16_t>(In[8] | (In[9] << 8));
  const bool neg = (se & 0x8000) != 0;
  const int e = se & 0x7FFF;
  double v;
  if (e == 0x7FFF)
    v = (mant << 1) ? std::nan("") : INFINITY;
  else if (e == 0 && mant == 0)
    v = 0.0;
  else
    v = std::ldexp(static_cast<double>(mant), (e == 0 ? 1 : e) - 16383 - 63);
  // The sign is applied last, so a negative zero keeps its sign.
  return neg ? -v : v;
}

// ---------------------------------------------------------------- TStreamRW

TStreamRW::TStreamRW(TStream* Stream, bool Secure) : FStream(Stream), FSecure(Secure) {
  if (!Stream) throw Exception("Invalid stream");
}

void TStreamRW::WriteType(uint32_t T) { WriteInteger(FStream, static_cast<int32_t>(T)); }

// The code is consumed even when it does not match, so after the exception the stream stands
// behind it.
void TStreamRW::ReadType(uint32_t T) {
  if (static_cast<uint32_t>(ReadInteger(FStream)) != T) throw Exception("Incorrect data type");
}

void TStreamRW::WriteBool(bool Value) {
  if (FSecure) WriteType(GetBoolType());
  WriteBoolean(FStream, Value);
}

void TStreamRW::WriteInt(int32_t Value) {
  if (FSecure) WriteType(GetIntType());
  WriteInteger(FStream, Value);
}

void TStreamRW::WriteExt(double Value) {
  if (FSecure) WriteType(GetExtType());
  uint8_t b[10];
  DoubleToExtended(Value, b);
  FStream->WriteBuffer(b, 10);
}

void TStreamRW::WriteStr(const std::string& Value) {
  std::u16string w = UTF8ToUTF16(Value);
  // Checked on the UTF-16 form, where a character beyond U+FFFF counts as two units, and before
  // the type code goes out, so a refused text leaves the stream untouched.
  if (w.size() > 0xFFFF) throw EWriteError("Text too long for a 16-bit length field");
  if (FSecure) WriteType(GetStrType());
  WriteOleText(FStream, w);
}

bool TStreamRW::ReadBool() {
  if (FSecure) ReadType(GetBoolType());
  return ReadBoolean(FStream);
}

int32_t TStreamRW::ReadInt() {
  if (FSecure) ReadType(GetIntType());
  return ReadInteger(FStream);
}

double TStreamRW::ReadExt() {
  if (FSecure) ReadType(GetExtType());
  uint8_t b[10];
  FStream->ReadBuffer(b, 10);
  return ExtendedToDouble(b);
}

std::string TStreamRW::ReadStr() {
  if (FSecure) ReadType(GetStrType());
  return UTF16ToUTF8(ReadOleText(FStream));
}

// ---------------------------------------------------------------- TBitArray

void TBitArray::SetBitsLength(int NewLength) {
  if (NewLength < 0) NewLength = 0;
  // New bytes start as 0. Trunc then clears what shrinking leaves behind: going from 16 to 10 bits
  // keeps two bytes but zeroes bits 10 to 15, which would otherwise reappear on the next growth.
  FData.Resize(pvxBitBytes(static_cast<size_t>(NewLength)), 0);
  FLength = NewLength;
  Trunc();
}

bool TBitArray::GetBit(int Index) const {
  // With an empty array the range is 0 to -1, so every index raises.
  CheckBounds(Index, 0, FLength - 1);
  return FData.Test(static_cast<size_t>(Index));
}

void TBitArray::SetBit(int Index, bool Value) {
  CheckBounds(Index, 0, FLength - 1);
  FData.Put(static_cast<size_t>(Index), Value);
}

void TBitArray::SetBits() {
  FData.Fill(0xFF);
  Trunc();
}

void TBitArray::ResetBits() { FData.Fill(0); }

void TBitArray::CheckSrc(const TBitArray& Src) const {
  // Compares bytes, not bits: a 9-bit source fits a 16-bit target, and its clear spare bits act as
  // zeros.
  if (Src.FData.ByteCount() < FData.ByteCount()) throw Exception("The source bit array is shorter than the target");
}

void TBitArray::BitAnd(const TBitArray& Src) {
  CheckSrc(Src);
  for (size_t k = 0; k < FData.ByteCount(); ++k) FData.Byte(k) &= Src.FData.Byte(k);
  Trunc();
}

void TBitArray::BitOr(const TBitArray& Src) {
  CheckSrc(Src);
  for (size_t k = 0; k < FData.ByteCount(); ++k) FData.Byte(k) |= Src.FData.Byte(k);
  // A longer source can bring in set bits beyond this array's length in the last byte; without
  // Trunc, GetNumOfSetBits would count them.
  Trunc();
}

void TBitArray::BitXor(const TBitArray& Src) {
  CheckSrc(Src);
  for (size_t k = 0; k < FData.ByteCount(); ++k) FData.Byte(k) ^= Src.FData.Byte(k);
  Trunc();
}

int TBitArray::GetNumOfSetBits() const {
  // The spare bits are kept clear, so every set bit is within the length.
  return static_cast<int>(FData.Count());
}

int TBitArray::GetRightmostBitIndex() const {
  for (int i = FLength - 1; i >= 0; --i)
    if (FData.Test(static_cast<size_t>(i))) return i;
  return -1;
}

TBitArray* TBitArray::Clone() const {
  try {
    // The unique_ptr frees the half-built copy if copying the data runs out of memory. On success
    // the caller owns the result.
    std::unique_ptr<TBitArray> c(new TBitArray);
    c->FLength = FLength;
    c->FData = FData;
    return c.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void TBitArray::SaveToStream(TStream* Stream) const {
  if (!FData.Empty()) Stream->WriteBuffer(FData.Data(), static_cast<int64_t>(FData.ByteCount()));
}

void TBitArray::Trunc() {
  // For length 10 the mask is (1 << 2) - 1 = 3, which keeps bits 8 and 9. A multiple of 8 must be
  // skipped, since its mask would be 0 and wipe a full byte.
  if (FLength % 8 != 0 && !FData.Empty())
    FData.Byte(FData.ByteCount() - 1) &= static_cast<uint8_t>((1u << (FLength % 8)) - 1);
}

// ---------------------------------------------------------------- TCachedStream

TCachedStream::TCachedStream(TStream* Stream, bool DeleteOnDestroy)
    : FStream(Stream), FDeleteOnDestroy(DeleteOnDestroy), FChunk(4096) {}

TCachedStream::~TCachedStream() {
  try {
    FlushCache();
  } catch (...) {
    // A destructor cannot report; callers that care call FlushCache first.
  }
  if (FDeleteOnDestroy) delete FStream;
}

int64_t TCachedStream::Read(void*, int64_t) { throw EStreamError(ClassName() + " does not support reading"); }

int64_t TCachedStream::Write(const void* Buffer, int64_t Count) {
  auto* p = static_cast<const uint8_t*>(Buffer);
  int64_t left = Count;
  while (left > 0) {
    // The chunk is flushed as soon as it is full, so there is room for at least one byte here and
    // the loop advances. With the default 4096, writing 5000 bytes to an empty cache sends 4096 on
    // and keeps 904.
    int64_t n = std::min<int64_t>(left, static_cast<int64_t>(FChunk.size()) - FUsed);
    std::memcpy(FChunk.data() + FUsed, p, static_cast<size_t>(n));
    FUsed += static_cast<int>(n);
    p += n;
    left -= n;
    if (FUsed == static_cast<int>(FChunk.size())) FlushCache();
  }
  return Count;
}

int64_t TCachedStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  // Pending bytes belong at the target's old position, so they must go out before it moves; the
  // returned position then includes them.
  FlushCache();
  return FStream->Seek(Offset, Origin);
}

void TCachedStream::SetCacheSize(int Size) {
  if (FUsed > 0) throw EStreamError("Changing cache size is allowed only when the cache is empty");
  // A size of 0 would leave Write no room and its loop would not end.
  FChunk.resize(static_cast<size_t>(CheckBounds(Size, 1, 0x7FFFFFFF)));
}

void TCachedStream::FlushCache() {
  if (FUsed == 0) return;
  const int n = FUsed;
  // Reset before the write: if the target raises, these bytes are dropped, and the destructor does
  // not send them a second time.
  FUsed = 0;
  FStream->WriteBuffer(FChunk.data(), n);
}

// ---------------------------------------------------------------- write filters

int64_t TWriteFilterStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  // Output is only appended, so current position and end are the same: the number of bytes
  // accepted, not the number passed on.
  if (Offset == 0 && Origin != soBeginning) return FCount;
  throw EStreamError(ClassName() + " does not support seeking");
}

TBase64Encoder::TBase64Encoder(TStream* Output) : FOutput(Output) { InitMap(); }

TBase64Encoder::~TBase64Encoder() {
  try {
    Finalise();
  } catch (...) {
    // Callers that need the output's errors call Finalise themselves.
  }
}

void TBase64Encoder::InitMap() {
  const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::memcpy(FMap, a, 64);
}

int64_t TBase64Encoder::Read(void*, int64_t) { throw EStreamError("This stream is write-only"); }

void TBase64Encoder::Encode(uint32_t A, int N) {
  if (N < 1 || N > 3) return;
  // A holds the bytes in order of arrival from the low end, whereas Base64 takes the first byte as
  // the highest, so they are swapped. N bytes give N + 1 characters: the single byte 4D makes v =
  // 4D0000, indexes 19 and 16, hence "TQ", to which Finalise adds "==".
  const uint32_t v = ((A & 0xFF) << 16) | (((A >> 8) & 0xFF) << 8) | ((A >> 16) & 0xFF);
  char c[4] = {FMap[(v >> 18) & 63], FMap[(v >> 12) & 63], FMap[(v >> 6) & 63], FMap[v & 63]};
  FOutput->WriteBuffer(c, N + 1);
}

int64_t TBase64Encoder::Write(const void* Buffer, int64_t Count) {
  auto* p = static_cast<const uint8_t*>(Buffer);
  int64_t left = Count;
  FCount += Count;
  // Complete the group left over from the previous call first, or the following groups would be
  // cut at the wrong bytes.
  if (FUsed > 0 && left > 0) {
    while (FUsed < 3 && left > 0) {
      FCache |= uint32_t(*p++) << (8 * FUsed);
      ++FUsed;
      --left;
    }
    if (FUsed < 3) return Count;
    Encode(FCache, 3);
    FCache = 0;
    FUsed = 0;
  }
  // Whole groups go out in one write per call.
  std::string out;
  out.reserve(static_cast<size_t>(left / 3 * 4));
  while (left >= 3) {
    const uint32_t v = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    out.push_back(FMap[(v >> 18) & 63]);
    out.push_back(FMap[(v >> 12) & 63]);
    out.push_back(FMap[(v >> 6) & 63]);
    out.push_back(FMap[v & 63]);
    p += 3;
    left -= 3;
  }
  if (!out.empty()) FOutput->WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
  // At most two bytes remain, and FCache and FUsed are 0 here, so they start a new group.
  while (left > 0) {
    FCache |= uint32_t(*p++) << (8 * FUsed);
    ++FUsed;
    --left;
  }
  return Count;
}

void TBase64Encoder::Finalise() {
  if (FFinalised) return;
  // Set before writing, so the destructor's call does nothing after an explicit one, even if that
  // one raised. Call it after the last Write, as a group begun later is no longer completed.
  FFinalised = true;
  if (FUsed == 0) return;
  Encode(FCache, FUsed);
  FOutput->WriteBuffer(FUsed == 1 ? "==" : "=", FUsed == 1 ? 2 : 1);
  FUsed = 0;
  FCache = 0;
}

int64_t THexEncoder::Read(void*, int64_t) { throw ENotImplemented("THexEncoder does not support reading"); }

int64_t THexEncoder::Write(const void* Buffer, int64_t Count) {
  static const char* d = "0123456789abcdef";
  auto* p = static_cast<const uint8_t*>(Buffer);
  std::string out(static_cast<size_t>(Count) * 2, '\0');
  for (int64_t k = 0; k < Count; ++k) {
    out[2 * k] = d[p[k] >> 4];
    out[2 * k + 1] = d[p[k] & 15];
  }
  if (!out.empty()) FOutput->WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
  FCount += Count;
  return Count;
}

// A Length below 1 becomes 1, because a line without room would keep the loop in Write from
// advancing.
TLineSplitter::TLineSplitter(TStream* Output, int Length, const std::string& Sep)
    : FSep(Sep), FOutput(Output), FLength(Length < 1 ? 1 : Length) {}

int64_t TLineSplitter::Read(void*, int64_t) { throw ENotSupportedException("TLineSplitter does not support reading"); }

int64_t TLineSplitter::Write(const void* Buffer, int64_t Count) {
  auto* p = static_cast<const uint8_t*>(Buffer);
  int64_t left = Count;
  while (left > 0) {
    int64_t n = std::min<int64_t>(left, FLength - FWritten);
    FOutput->WriteBuffer(p, n);
    p += n;
    left -= n;
    FWritten += static_cast<int>(n);
    // The separator follows a full line at once, so input that ends exactly on a line end is also
    // followed by one. With Length 4, "abcdef" gives "abcd", Sep, "ef", and the next call
    // continues with two bytes of room.
    if (FWritten == FLength) {
      if (!FSep.empty()) FOutput->WriteBuffer(FSep.data(), static_cast<int64_t>(FSep.size()));
      FWritten = 0;
    }
  }
  FCount += Count;
  return Count;
}

// ---------------------------------------------------------------- TFmtStream

TFmtStream::~TFmtStream() {
  if (FOwn) delete FOutput;
}

void TFmtStream::PutsA(const std::string& S) {
  if (!Formatted) {
    PutsRawA(S);
    return;
  }
  // A negative Indent counts as 0; cast to size_t unclamped it would ask for a huge string.
  std::string line(static_cast<size_t>(std::max(Indent, 0)), ' ');
  line += S;
  line += "\r\n";
  FOutput->WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
}

void TFmtStream::PutsRawA(const std::string& S) {
  if (!S.empty()) FOutput->WriteBuffer(S.data(), static_cast<int64_t>(S.size()));
}

// ---------------------------------------------------------------- TProxyStream

void TProxyStream::Init(TStream* Stream, int64_t Offset, int64_t Size) {
  // A window on another proxy is attached directly to that proxy's base stream: offset 100 in a
  // proxy at 50 becomes 150. The inner proxy's position plays no part, and a later Init of it has
  // no effect here.
  if (auto* proxy = dynamic_cast<TProxyStream*>(Stream)) {
    FStream = proxy->FStream;
    FOffset = proxy->FOffset + Offset;
  } else {
    FStream = Stream;
    FOffset = Offset;
  }
  FSize = Size;
  FPos = 0;
}

namespace {

// Runs Op with Stream at Position and puts the stream's own position back,
// also when Op raises.
template <class TOp>
int64_t AtPosition(TStream* Stream, int64_t Position, TOp Op) {
  const int64_t saved = Stream->Position();
  Stream->SetPosition(Position);
  TScopeExit restore([&] { Stream->SetPosition(saved); });
  return Op();
}

}  // namespace

bool TProxyStream::AdjustRange(int64_t& Len) const {
  if (FPos < 0 || FPos >= FSize) return false;
  // Shortens the caller's count in place: with FSize 10 and FPos 8, a request for 5 bytes becomes
  // 2.
  if (FPos + Len > FSize) Len = FSize - FPos;
  return true;
}

int64_t TProxyStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0 || !AdjustRange(Count)) return 0;
  const int64_t n = AtPosition(FStream, FOffset + FPos, [&] { return FStream->Read(Buffer, Count); });
  // Advances by what the base stream really moved, which can be less than Count.
  FPos += n;
  return n;
}

int64_t TProxyStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0 || !AdjustRange(Count)) return 0;
  const int64_t n = AtPosition(FStream, FOffset + FPos, [&] { return FStream->Write(Buffer, Count); });
  FPos += n;
  return n;
}

// Moves only FPos and checks nothing; a position outside the window is accepted, and Read and
// Write then return 0. With FSize 10, soEnd and -4 give 6.
int64_t TProxyStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
    case soBeginning: FPos = Offset; break;
    case soCurrent: FPos += Offset; break;
    case soEnd: FPos = FSize + Offset; break;
  }
  return FPos;
}
