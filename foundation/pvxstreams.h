// The byte layouts every binary format of the component set is built from:
// strings, numbers, variants and embedded streams, little-endian at their
// natural width with no padding and no tags. Reads that meet the end of
// the stream before a field is complete raise EReadError; strings too long
// for their 16-bit count and streams too large for their 32-bit count are
// refused with EWriteError before anything is written.
#pragma once

#include <cstdint>
#include <string>

#include "rtl/streams.h"
#include "rtl/types.h"
#include "rtl/variant.h"

// Strings: a 16-bit byte count of the UTF-8 form, then the bytes.
void WriteString(TStream* Stream, const std::string& S);
void WritePvString(TStream* Stream, const std::string& S);
void WriteWideString(TStream* Stream, const std::u16string& S);
// Decodes the UTF-8 bytes up to the first zero byte among them; ill-formed
// sequences become U+FFFD.
std::string ReadString(TStream* Stream);
std::string ReadPvString(TStream* Stream);
std::u16string ReadWideString(TStream* Stream);
// The older files' text: the bytes up to a first zero byte, unchanged.
std::string ReadOldString(TStream* Stream);

// Zero-terminated 8-bit buffer: a 16-bit count, then the characters.
// nil writes the count 0.
void WritePChar(TStream* Stream, const char* P);
// A new zero-terminated buffer of n + 1 bytes (release with std::free), or
// nil for n = 0.
char* ReadPChar(TStream* Stream);
// The same for zero-terminated 16-bit buffers (2n bytes of UTF-16LE).
void WritePWideChar(TStream* Stream, const char16_t* P);
char16_t* ReadPWideChar(TStream* Stream);

// The OLE string layout of a UTF-16 text: a 16-bit count of 16-bit
// characters, then 2n bytes.
void WriteOleText(TStream* Stream, const std::u16string& S);
std::u16string ReadOleText(TStream* Stream);

void WriteSmallint(TStream* Stream, int16_t V);
void WriteInteger(TStream* Stream, int32_t V);
void WriteInt64(TStream* Stream, int64_t V);
void WriteSingle(TStream* Stream, float V);
void WriteDouble(TStream* Stream, double V);
void WriteCurrency(TStream* Stream, Currency V);
void WriteBoolean(TStream* Stream, bool V);
void WriteByte(TStream* Stream, uint8_t V);
void WriteWord(TStream* Stream, uint16_t V);

int16_t ReadSmallint(TStream* Stream);
int32_t ReadInteger(TStream* Stream);
int64_t ReadInt64(TStream* Stream);
float ReadSingle(TStream* Stream);
double ReadDouble(TStream* Stream);
Currency ReadCurrency(TStream* Stream);
// Any non-zero byte reads as true.
bool ReadBoolean(TStream* Stream);
uint8_t ReadByte(TStream* Stream);
uint16_t ReadWord(TStream* Stream);

// A 32-bit count (the size of Source), then that many bytes of Source read
// from its current position; callers hand a source positioned at 0.
void WriteStream(TStream* Stream, TStream* Source);
// Reads such a block, appends it to Target at its position, then sets
// Target's position to 0. A negative count raises EReadError.
void ReadStream(TStream* Stream, TStream* Target);
// Copies the rest of Stream into Target in 8192-byte blocks, then sets
// Target's position to 0.
void ReadStreamFromPosition(TStream* Stream, TStream* Target);

// The OLE string layout from the UTF-16 text of a variant (converted when
// the variant holds something else), and back into an OLE string variant.
void WriteOleString(TStream* Stream, const Variant& V);
Variant ReadOleString(TStream* Stream);

// Variants: a 32-bit type code, then the value in the layout of its type.
// Codes with a layout: 0 empty and 1 null (no value bytes), 2 Smallint,
// 3 Integer, 4 Single, 5 Double, 6 Currency, 7 Date (a Double), 8 OLE
// string, 11 Boolean, 17 Byte, 20 Int64, 256 string. Any other code is
// written alone and reads back as Null without consuming value bytes, so
// the stream stays in step.
void WriteVariant(TStream* Stream, const Variant& V);
// Only the value of V in the layout of type code FT (nothing for codes
// without a layout).
void WriteVariant(TStream* Stream, const Variant& V, int32_t FT);
Variant ReadVariant(TStream* Stream);
Variant ReadVariant(TStream* Stream, int32_t FT);
// As ReadVariant(Stream, FT), with code 256 in the older string layout.
Variant ReadOldVariant(TStream* Stream, int32_t FT);
