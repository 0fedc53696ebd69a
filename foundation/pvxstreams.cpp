/*
 * Turns strings, numbers, variants and nested streams into bytes on a TStream and back.
 * Fixed-width values go through WriteRaw and ReadRaw, counted text through helpers that join the
 * 16-bit count and the payload in one buffer. Apart from a variant's type code nothing in the
 * bytes tells what a field is, so a reader has to call the matching functions in the order of the
 * writes. Variants sit on top: their code selects which of the simpler functions handles the
 * value.
 */
#include "foundation/pvxstreams.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rtl/exceptions.h"
#include "rtl/scopeguard.h"
#include "rtl/unicode.h"

// WriteRaw and the memcpy calls copy values exactly as they lie in memory, so a big-endian host
// would put out each count and number byte-reversed.
static_assert(std::endian::native == std::endian::little, "the byte layouts are written in host order");

namespace {

constexpr size_t MaxShortCount = 65535;
constexpr int64_t BlockSize = 8192;
// Embedded blocks are read in pieces so that a corrupt count cannot make us
// allocate gigabytes before the stream runs out.
constexpr int64_t EmbeddedPiece = 1 << 20;

// The size on the stream is sizeof T, so the argument's type is part of the format. T has to be a
// plain value without pointers, since its memory is written as it stands.
template <class T>
void WriteRaw(TStream* Stream, T V) {
  Stream->WriteBuffer(&V, sizeof V);
}

template <class T>
T ReadRaw(TStream* Stream) {
  // Can stay uninitialised because ReadBuffer either fills all of it or raises.
  T v;
  Stream->ReadBuffer(&v, sizeof v);
  return v;
}

// Checks before the cast, which would otherwise wrap: 65536 would become 0, and a reader would
// take the text for the next fields. Both counted writers call it ahead of their write, so a
// refused text puts out neither count nor bytes.
uint16_t CheckedShortCount(size_t n, const char* what) {
  if (n > MaxShortCount)
    throw EWriteError(std::string(what) + " too long for a 16-bit count (" + std::to_string(n) + ")");
  return static_cast<uint16_t>(n);
}

// The count is in bytes and excludes itself: "abc" becomes the five bytes 03 00 61 62 63.
void WriteCountedBytes(TStream* Stream, const std::string& Bytes) {
  uint16_t n = CheckedShortCount(Bytes.size(), "String");
  // One write for count and bytes together.
  std::string buf;
  buf.resize(2 + Bytes.size());
  std::memcpy(buf.data(), &n, 2);
  if (n != 0) std::memcpy(buf.data() + 2, Bytes.data(), n);
  Stream->WriteBuffer(buf.data(), static_cast<int64_t>(buf.size()));
}

std::string ReadCountedBytes(TStream* Stream) {
  uint16_t n = ReadRaw<uint16_t>(Stream);
  std::string s(n, '\0');
  if (n != 0) Stream->ReadBuffer(s.data(), n);
  // The cut comes after all n bytes are consumed, so the stream already stands at the next field:
  // count 5 with a, b, 0, c, d returns "ab" and advances 7 bytes.
  auto z = s.find('\0');
  if (z != std::string::npos) s.resize(z);
  return s;
}

// The count is in 16-bit units, so twice as many bytes follow. Unlike ReadCountedBytes, this keeps
// zero units inside the text.
std::u16string ReadCountedWide(TStream* Stream) {
  uint16_t n = ReadRaw<uint16_t>(Stream);
  std::u16string s(n, u'\0');
  if (n != 0) Stream->ReadBuffer(s.data(), static_cast<int64_t>(n) * 2);
  return s;
}

// n counts UTF-16 units, so a surrogate pair takes two of the 65535. Three units give a buffer of
// 2 + 6 = 8 bytes.
void WriteCountedWide(TStream* Stream, const char16_t* P, size_t n) {
  uint16_t count = CheckedShortCount(n, "Text");
  std::vector<uint8_t> buf(2 + n * 2);
  std::memcpy(buf.data(), &count, 2);
  if (n != 0) std::memcpy(buf.data() + 2, P, n * 2);
  Stream->WriteBuffer(buf.data(), static_cast<int64_t>(buf.size()));
}

}  // namespace

// ---- strings

void WriteString(TStream* Stream, const std::string& S) { WriteCountedBytes(Stream, S); }
void WritePvString(TStream* Stream, const std::string& S) { WriteCountedBytes(Stream, S); }
// The 16-bit limit applies to the UTF-8 form: 30000 characters of three bytes each make 90000
// bytes and are refused.
void WriteWideString(TStream* Stream, const std::u16string& S) { WriteCountedBytes(Stream, UTF16ToUTF8(S)); }

std::string ReadString(TStream* Stream) {
  std::string s = ReadCountedBytes(Stream);
  // Well-formed text skips the conversion; only damaged text pays for the round trip through
  // UTF-16 that replaces the bad sequences.
  if (IsValidUTF8(s)) return s;
  return UTF16ToUTF8(UTF8ToUTF16(s));
}

std::string ReadPvString(TStream* Stream) { return ReadString(Stream); }

std::u16string ReadWideString(TStream* Stream) { return UTF8ToUTF16(ReadCountedBytes(Stream)); }

std::string ReadOldString(TStream* Stream) { return ReadCountedBytes(Stream); }

void WritePChar(TStream* Stream, const char* P) {
  if (P == nullptr) {
    // The explicit type matters: a bare 0 would deduce int and write four bytes instead of the
    // two-byte count.
    WriteRaw<uint16_t>(Stream, 0);
    return;
  }
  WriteCountedBytes(Stream, std::string(P));
}

char* ReadPChar(TStream* Stream) {
  uint16_t n = ReadRaw<uint16_t>(Stream);
  // A null pointer and an empty string both have the count 0 on the stream, so both come back as
  // nullptr.
  if (n == 0) return nullptr;
  auto* buf = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
  if (buf == nullptr) throw EOutOfMemory("Out of memory");
  // Frees the buffer if ReadBuffer raises. Dismiss follows the read, and from then on the buffer
  // belongs to the caller.
  TScopeExit release([&] { std::free(buf); });
  Stream->ReadBuffer(buf, n);
  release.Dismiss();
  buf[n] = '\0';
  return buf;
}

void WritePWideChar(TStream* Stream, const char16_t* P) {
  if (P == nullptr) {
    WriteRaw<uint16_t>(Stream, 0);
    return;
  }
  size_t n = std::char_traits<char16_t>::length(P);
  WriteCountedWide(Stream, P, n);
}

char16_t* ReadPWideChar(TStream* Stream) {
  uint16_t n = ReadRaw<uint16_t>(Stream);
  if (n == 0) return nullptr;
  // One unit more than the count, for the terminator that is not on the stream.
  auto* buf = static_cast<char16_t*>(std::malloc((static_cast<size_t>(n) + 1) * sizeof(char16_t)));
  if (buf == nullptr) throw EOutOfMemory("Out of memory");
  TScopeExit release([&] { std::free(buf); });
  Stream->ReadBuffer(buf, static_cast<int64_t>(n) * 2);
  release.Dismiss();
  buf[n] = u'\0';
  return buf;
}

void WriteOleText(TStream* Stream, const std::u16string& S) { WriteCountedWide(Stream, S.data(), S.size()); }

std::u16string ReadOleText(TStream* Stream) { return ReadCountedWide(Stream); }

// ---- numbers

void WriteSmallint(TStream* Stream, int16_t V) { WriteRaw(Stream, V); }
// WriteRaw deduces its width from the parameter type here, so changing a signature in this group
// changes the file format.
void WriteInteger(TStream* Stream, int32_t V) { WriteRaw(Stream, V); }
void WriteInt64(TStream* Stream, int64_t V) { WriteRaw(Stream, V); }
void WriteSingle(TStream* Stream, float V) { WriteRaw(Stream, V); }
void WriteDouble(TStream* Stream, double V) { WriteRaw(Stream, V); }
void WriteCurrency(TStream* Stream, Currency V) { WriteRaw(Stream, V.Raw); }
// Stored as a byte of exactly 0 or 1, independent of the compiler's size for bool.
void WriteBoolean(TStream* Stream, bool V) { WriteRaw<uint8_t>(Stream, V ? 1 : 0); }
void WriteByte(TStream* Stream, uint8_t V) { WriteRaw(Stream, V); }
void WriteWord(TStream* Stream, uint16_t V) { WriteRaw(Stream, V); }

int16_t ReadSmallint(TStream* Stream) { return ReadRaw<int16_t>(Stream); }
int32_t ReadInteger(TStream* Stream) { return ReadRaw<int32_t>(Stream); }
int64_t ReadInt64(TStream* Stream) { return ReadRaw<int64_t>(Stream); }
float ReadSingle(TStream* Stream) { return ReadRaw<float>(Stream); }
double ReadDouble(TStream* Stream) { return ReadRaw<double>(Stream); }
Currency ReadCurrency(TStream* Stream) { return Currency::FromRaw(ReadRaw<int64_t>(Stream)); }
bool ReadBoolean(TStream* Stream) { return ReadRaw<uint8_t>(Stream) != 0; }
uint8_t ReadByte(TStream* Stream) { return ReadRaw<uint8_t>(Stream); }
uint16_t ReadWord(TStream* Stream) { return ReadRaw<uint16_t>(Stream); }

// ---- embedded streams

void WriteStream(TStream* Stream, TStream* Source) {
  int64_t size = Source != nullptr ? Source->Size() : 0;
  if (size > INT32_MAX) throw EWriteError("Stream too large for a 32-bit count (" + std::to_string(size) + ")");
  // Has to precede the cast to size_t below, where a negative size would turn into a huge
  // allocation.
  if (size < 0) size = 0;
  // Read the source first so that a short source leaves nothing written.
  std::vector<uint8_t> buf(static_cast<size_t>(size));
  if (size != 0) Source->ReadBuffer(buf.data(), size);
  WriteRaw<int32_t>(Stream, static_cast<int32_t>(size));
  if (size != 0) Stream->WriteBuffer(buf.data(), size);
}

void ReadStream(TStream* Stream, TStream* Target) {
  int32_t n = ReadRaw<int32_t>(Stream);
  if (n < 0) throw EReadError("Invalid embedded stream size (" + std::to_string(n) + ")");
  // The buffer never exceeds 1 MiB whatever the count claims. A count of 2621440 is copied as two
  // pieces of 1048576 and one of 524288; a count of 0 gives an empty buffer and skips the loop.
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(n, EmbeddedPiece)));
  int64_t left = n;
  while (left > 0) {
    int64_t piece = std::min<int64_t>(left, static_cast<int64_t>(buf.size()));
    Stream->ReadBuffer(buf.data(), piece);
    Target->WriteBuffer(buf.data(), piece);
    left -= piece;
  }
  Target->SetPosition(0);
}

// There is no count, so this fits only data that runs to the end of Stream. 20000 remaining bytes
// are written as 8192, 8192 and 3616; with exactly 16384 a third pass gets nothing, writes nothing
// and ends the loop.
void ReadStreamFromPosition(TStream* Stream, TStream* Target) {
  std::vector<uint8_t> buf(BlockSize);
  for (;;) {
    // Fill a whole block where the stream hands out less at a time; a
    // short block means the end.
    int64_t got = 0;
    while (got < BlockSize) {
      int64_t n = Stream->Read(buf.data() + got, BlockSize - got);
      if (n <= 0) break;
      got += n;
    }
    if (got > 0) Target->WriteBuffer(buf.data(), got);
    if (got < BlockSize) break;
  }
  Target->SetPosition(0);
}

// ---- variants

void WriteOleString(TStream* Stream, const Variant& V) {
  if (V.VType() == varOleStr || V.VType() == varUString) {
    // Text that is already UTF-16 is written straight from the variant through a view, without a
    // temporary string.
    std::u16string_view w = V.OleView();
    WriteCountedWide(Stream, w.data(), w.size());
    return;
  }
  WriteOleText(Stream, V.AsOleStr());
}

Variant ReadOleString(TStream* Stream) { return Variant(ReadOleText(Stream)); }

void WriteVariant(TStream* Stream, const Variant& V) {
  // The variant's own type serves as both the stored code and the layout selector, so ReadVariant
  // can choose the same layout from the code alone.
  int32_t code = static_cast<int32_t>(V.VType());
  WriteInteger(Stream, code);
  WriteVariant(Stream, V, code);
}

// FT, not the type held by V, decides the layout; the accessors deliver V as that type. The code
// is not written, so the reader must know FT from elsewhere and pass the same one.
void WriteVariant(TStream* Stream, const Variant& V, int32_t FT) {
  switch (FT) {
    case varSmallint: WriteSmallint(Stream, V.AsSmallInt()); break;
    case varInteger: WriteInteger(Stream, V.AsInteger()); break;
    case varSingle: WriteSingle(Stream, V.AsSingle()); break;
    case varDouble: WriteDouble(Stream, V.AsDouble()); break;
    case varCurrency: WriteCurrency(Stream, V.AsCurrency()); break;
    case varDate: WriteDouble(Stream, V.AsDateTime()); break;
    case varOleStr: WriteOleString(Stream, V); break;
    case varBoolean: WriteBoolean(Stream, V.AsBoolean()); break;
    case varByte: WriteByte(Stream, V.AsByte()); break;
    case varInt64: WriteInt64(Stream, V.AsInt64()); break;
    case varString:
      if (V.VType() == varString)
        WriteString(Stream, std::string(V.StrView()));
      else
        WriteString(Stream, V.AsString());
      break;
    default: break;  // empty, null and codes without a layout: no value bytes
  }
}

namespace {

// Must consume exactly the bytes WriteVariant puts out for the same FT, or the following fields
// shift. A new type code therefore needs a case in both switches. OldStrings affects varString
// alone.
Variant ReadVariantValue(TStream* Stream, int32_t FT, bool OldStrings) {
  switch (FT) {
    case varEmpty: return Unassigned();
    case varNull: return Null();
    case varSmallint: return Variant::FromSmallInt(ReadSmallint(Stream));
    case varInteger: return Variant::FromInteger(ReadInteger(Stream));
    case varSingle: return Variant::FromSingle(ReadSingle(Stream));
    case varDouble: return Variant::FromDouble(ReadDouble(Stream));
    case varCurrency: return Variant::FromCurrency(ReadCurrency(Stream));
    case varDate: return Variant::FromDate(ReadDouble(Stream));
    case varOleStr: return ReadOleString(Stream);
    case varBoolean: return Variant::FromBoolean(ReadBoolean(Stream));
    case varByte: return Variant::FromByte(ReadByte(Stream));
    case varInt64: return Variant::FromInt64(ReadInt64(Stream));
    case varString: return Variant(OldStrings ? ReadOldString(Stream) : ReadString(Stream));
    default: return Null();  // unknown or negative code: nothing to consume
  }
}

}  // namespace

Variant ReadVariant(TStream* Stream) {
  int32_t code = ReadInteger(Stream);
  return ReadVariantValue(Stream, code, false);
}

Variant ReadVariant(TStream* Stream, int32_t FT) { return ReadVariantValue(Stream, FT, false); }

Variant ReadOldVariant(TStream* Stream, int32_t FT) { return ReadVariantValue(Stream, FT, true); }
