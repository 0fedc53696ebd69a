/*
 * Gathers property values as bytes in memory and writes them out as an OLE property set stream.
 * Each property is a memory stream of its own, and properties are grouped into sets under a
 * 16-byte format id. Flushing works from the outside in: the stream flushes its sets into a work
 * buffer, and each set flushes its properties into another. Each set and property notes its Offset
 * on the way, because the tables that precede the data need those positions. Values therefore have
 * to be complete before the flush.
 */
#include "export/ole/pvxoleps.h"

#include <cmath>

#include "export/pvxbytes.h"
#include "foundation/pvxstreams.h"
#include "rtl/unicode.h"

const TOlepsFMTID FMTID_SummaryInformation = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                              0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
const TOlepsFMTID FMTID_DocSummaryInformation = {0x02, 0xD5, 0xCD, 0xD5, 0x9C, 0x2E, 0x1B, 0x10,
                                                 0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE};

namespace {

// Days from 1601-01-01 to 1899-12-30, the start of TDateTime.
constexpr int64_t kDaysTo1899 = 109205;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kSecondsTo1970 = 11644473600LL;

TFileTime Split(uint64_t v) {
  TFileTime t;
  t.dwLowDateTime = static_cast<uint32_t>(v);
  t.dwHighDateTime = static_cast<uint32_t>(v >> 32);
  return t;
}

void Write32(TStream* S, uint32_t v) { WriteInteger(S, static_cast<int32_t>(v)); }

// From is the position that counts as aligned, so a value is padded relative to its own start: 10
// bytes leave a remainder of 2 and get 2 zeros, while 12 bytes get none.
void PadTo4(TStream* S, int64_t From) {
  static const uint8_t zeros[4] = {};
  int64_t rest = (S->Size() - From) % 4;
  if (rest) S->WriteBuffer(zeros, 4 - rest);
}

}  // namespace

TFileTime DateTimeToFileTime(TDateTime Value) {
  // Whole days plus the milliseconds of the day; for times before 1899 the
  // fraction is the time of day itself.
  double days = std::floor(Value);
  // Measuring from the truncated value keeps the time of day positive on both sides of zero: -1.25
  // is day -1 at 06:00.
  double frac = std::fabs(Value - std::trunc(Value));
  if (Value < 0) days = std::trunc(Value);
  // Rounding can yield a full 86400000 ms; the sum below then carries it into the next midnight.
  int64_t ms = static_cast<int64_t>(std::llround(frac * 86400000.0));
  int64_t totalDays = static_cast<int64_t>(days) + kDaysTo1899;
  // A date before 1601 has no unsigned representation and becomes a zero time.
  if (totalDays < 0) return TFileTime{};
  return Split(static_cast<uint64_t>(totalDays) * 864000000000ULL + static_cast<uint64_t>(ms) * 10000ULL);
}

TFileTime UnixTimeToFileTime(std::time_t Value) {
  int64_t s = static_cast<int64_t>(Value) + kSecondsTo1970;
  if (s < 0) return TFileTime{};
  return Split(static_cast<uint64_t>(s) * 10000000ULL);
}

// ---------------------------------------------------------------- TOlepsProp

void TOlepsProp::WriteVal(uint32_t Value, int BytesCount) {
  uint8_t b[4];
  // The low byte comes first, so writing only part of the buffer keeps the low bytes of Value.
  PutLE32(b, Value);
  WriteBuffer(b, static_cast<int64_t>(CheckBounds(BytesCount, 1, 4)));
}

void TOlepsProp::WriteAnsi(const std::string& S) {
  const int64_t start = Size();
  Seek(0, soEnd);
  if (S.empty()) {
    WriteVal(0, 4);
    return;
  }
  WriteVal(static_cast<uint32_t>(S.size() + 1), 4);
  WriteBuffer(S.data(), static_cast<int64_t>(S.size()));
  WriteVal(0, 1);
  // The count leaves the padding out: "Sales" has count 6, takes 4 + 6 = 10 bytes and is padded to
  // 12.
  PadTo4(this, start);
}

void TOlepsProp::WriteUCS(const std::string& S) {
  const int64_t start = Size();
  Seek(0, soEnd);
  std::u16string w = UTF8ToUTF16(S);
  // Counts UTF-16 units, so a surrogate pair counts as two. "Sale" gives (4 + 1) * 2 = 10, and its
  // 14 bytes are padded to 16.
  WriteVal(static_cast<uint32_t>((w.size() + 1) * 2), 4);
  for (char16_t c : w) WriteVal(static_cast<uint16_t>(c), 2);
  WriteVal(0, 2);
  PadTo4(this, start);
}

void TOlepsProp::Flush(TStream* Out) {
  // Relative to Out, which is the set's work buffer when the set flushes; the set adds its header
  // length afterwards.
  Offset = static_cast<uint32_t>(Out->Position());
  Write32(Out, PropType);  // 16-bit type, then 16-bit zero
  if (Size() > 0) Out->WriteBuffer(Memory(), Size());
}

// ---------------------------------------------------------------- TOlepsPropSet

TOlepsProp* TOlepsPropSet::Add(uint32_t PropID, uint16_t PropType) {
  auto* p = new TOlepsProp(PropID, PropType);
  Props.Add(p);
  return p;
}

namespace {

// A text property written in the given form; an empty text adds nothing.
TOlepsProp* AddText(TOlepsPropSet* Set, uint32_t PropID, uint16_t PropType, const std::string& S,
                    void (TOlepsProp::*Write)(const std::string&)) {
  if (S.empty()) return nullptr;
  TOlepsProp* p = Set->Add(PropID, PropType);
  (p->*Write)(S);
  return p;
}

}  // namespace

TOlepsProp* TOlepsPropSet::AddAnsi(uint32_t PropID, const std::string& S) {
  return AddText(this, PropID, VT_LPSTR, S, &TOlepsProp::WriteAnsi);
}

TOlepsProp* TOlepsPropSet::AddUCS(uint32_t PropID, const std::string& S) {
  return AddText(this, PropID, VT_LPSTR, S, &TOlepsProp::WriteUCS);
}

TOlepsProp* TOlepsPropSet::AddUnicode(uint32_t PropID, const std::string& S) {
  return AddText(this, PropID, VT_LPWSTR, S, &TOlepsProp::WriteUCS);
}

TOlepsProp* TOlepsPropSet::AddTime(uint32_t PropID, const TFileTime& Time) {
  TOlepsProp* p = Add(PropID, VT_FILETIME);
  p->WriteVal(Time.dwLowDateTime, 4);
  p->WriteVal(Time.dwHighDateTime, 4);
  return p;
}

TOlepsProp* TOlepsPropSet::AddInt(uint32_t PropID, int32_t Value) {
  TOlepsProp* p = Add(PropID, VT_I4);
  p->WriteVal(static_cast<uint32_t>(Value), 4);
  return p;
}

TOlepsProp* TOlepsPropSet::AddCodePage(uint16_t CodePage) {
  TOlepsProp* p = Add(PID_CODEPAGE, VT_I2);
  // The value is stored as a 16-bit pattern: 65001 goes out as E9 FD, although the type is a
  // signed one.
  p->WriteVal(CodePage, 2);
  p->WriteVal(0, 2);  // padding to 4
  return p;
}

void TOlepsPropSet::Flush(TStream* Out) {
  Offset = static_cast<uint32_t>(Out->Position());
  const uint32_t n = static_cast<uint32_t>(Props.Count());
  const uint32_t header = 8 + 8 * n;
  // The table of ids and offsets precedes the values, but the offsets are known only once the
  // values are written, so those go to a buffer first.
  TMemoryStream work;
  for (int k = 0; k < Props.Count(); ++k) {
    // Keeps each property aligned even if its value was filled with WriteVal calls that do not add
    // up to a multiple of 4.
    PadTo4(&work, 0);
    Prop(k)->Flush(&work);
  }
  Write32(Out, static_cast<uint32_t>(header + work.Size()));
  Write32(Out, n);
  for (int k = 0; k < Props.Count(); ++k) {
    Write32(Out, Prop(k)->PropID);
    // Offsets count from the start of the set. With two properties the header is 8 + 16 = 24
    // bytes, so a first property of 16 bytes lies at 24 and the second at 40.
    Write32(Out, Prop(k)->Offset + header);
  }
  if (work.Size() > 0) Out->WriteBuffer(work.Memory(), work.Size());
}

// ---------------------------------------------------------------- TOlepsStream

TOlepsPropSet* TOlepsStream::Add(const TOlepsFMTID& FMTID) {
  auto* s = new TOlepsPropSet(FMTID);
  PropSets.Add(s);
  return s;
}

void TOlepsStream::Flush(TStream* Out) {
  const uint32_t n = static_cast<uint32_t>(PropSets.Count());
  uint8_t h[28] = {};
  h[0] = 0xFE;
  h[1] = 0xFF;
  h[4] = 0x01;  // system identifier 0x00020001
  h[6] = 0x02;
  for (int k = 0; k < 4; ++k) h[24 + k] = static_cast<uint8_t>(n >> (8 * k));
  Out->WriteBuffer(h, 28);
  TMemoryStream work;
  for (int k = 0; k < PropSets.Count(); ++k) Set(k)->Flush(&work);
  for (int k = 0; k < PropSets.Count(); ++k) {
    Out->WriteBuffer(Set(k)->FMTID.data(), 16);
    // Set offsets count from the stream header: a single set starts at 28 + 20 = 48, the first of
    // two at 68.
    Write32(Out, 28 + 20 * n + Set(k)->Offset);
  }
  if (work.Size() > 0) Out->WriteBuffer(work.Memory(), work.Size());
}
