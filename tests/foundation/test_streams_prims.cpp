/*
 * Checks how strings, numbers, nested streams and variants are laid out as bytes in a stream and
 * read back. A typical test writes values into a memory stream, compares the raw bytes with a
 * literal list, rewinds, and reads the values in the order they were written, since plain fields
 * carry no tag to tell them apart. A final position equal to the size, or a marker byte that still
 * reads correctly, shows that the readers consumed exactly what was written. Other tests feed
 * hand-made bytes to the readers to pin down truncated, negative or unknown input. Streams are
 * local to each test, so the tests share no state.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/pvxstreams.h"
#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "rtl/variant.h"

namespace {

// Copies the whole content from the first byte, whatever the current position is, and leaves that
// position alone.
std::vector<uint8_t> Bytes(TMemoryStream& m) { return std::vector<uint8_t>(m.Memory(), m.Memory() + m.Size()); }

// The caller owns the returned stream. It is rewound after filling, since writing leaves the
// position at the end, where a read would find nothing.
TMemoryStream* FromBytes(const std::vector<uint8_t>& b) {
  auto* m = new TMemoryStream();
  if (!b.empty()) m->WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
  m->SetPosition(0);
  return m;
}

// Hands out at most 3 bytes per read, as inflaters and pipes may.
class TTrickleStream : public TStream {
public:
  explicit TTrickleStream(std::vector<uint8_t> d) : Data(std::move(d)) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    // The smallest of the request, 3 and the bytes left wins: with 5 bytes left, a request for 8
    // gets 3 and the next one gets 2. At or beyond the end the last term is zero or negative,
    // which the next line turns into a count of 0.
    int64_t n = std::min<int64_t>({Count, 3, static_cast<int64_t>(Data.size()) - Pos});
    if (n <= 0) return 0;
    std::memcpy(Buffer, Data.data() + Pos, static_cast<size_t>(n));
    Pos += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  // The position is not clamped. A seek past the end is accepted and later reads return 0.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    if (Origin == soBeginning) Pos = Offset;
    if (Origin == soCurrent) Pos += Offset;
    if (Origin == soEnd) Pos = static_cast<int64_t>(Data.size()) + Offset;
    return Pos;
  }
  std::vector<uint8_t> Data;
  int64_t Pos = 0;
};

}  // namespace

TEST(StreamPrims, StringLayouts) {
  TMemoryStream m;
  WriteString(&m, "");
  WritePvString(&m, "abc");
  // The 16-bit count in front, low byte first, counts bytes and not characters, so this single
  // accented letter is stored with count 2.
  WriteString(&m, "\xC3\xA9");
  EXPECT_EQ(Bytes(m), (std::vector<uint8_t>{0, 0, 3, 0, 0x61, 0x62, 0x63, 2, 0, 0xC3, 0xA9}));
  m.SetPosition(0);
  EXPECT_EQ(ReadString(&m), "");
  EXPECT_EQ(ReadPvString(&m), "abc");
  EXPECT_EQ(ReadString(&m), "\xC3\xA9");
  EXPECT_EQ(m.Position(), m.Size());

  TMemoryStream w;
  // Wide text is stored as UTF-8, so two UTF-16 units become three bytes and the count is 3.
  WriteWideString(&w, u"\u00e9x");
  EXPECT_EQ(Bytes(w), (std::vector<uint8_t>{3, 0, 0xC3, 0xA9, 'x'}));
  w.SetPosition(0);
  EXPECT_EQ(ReadWideString(&w), u"\u00e9x");
}

TEST(StreamPrims, OldStringKeepsBytesNewStringDecodes) {
  std::unique_ptr<TMemoryStream> m(FromBytes({2, 0, 0xC3, 0xA9}));
  EXPECT_EQ(ReadOldString(m.get()), "\xC3\xA9");
  m->SetPosition(0);
  EXPECT_EQ(ReadWideString(m.get()), u"\u00e9");
  // Bytes that are no UTF-8: the old reader keeps them, the new one repairs.
  std::unique_ptr<TMemoryStream> latin(FromBytes({3, 0, 'c', 0xE9, 'a'}));
  // The literal is split because a hex escape takes every hex digit that follows it, and the
  // letter a would become part of the escape.
  EXPECT_EQ(ReadOldString(latin.get()),
            "c\xE9"
            "a");
  latin->SetPosition(0);
  // The lone byte 0xE9 comes back as U+FFFD, which is EF BF BD in UTF-8, and the valid letters
  // around it survive.
  EXPECT_EQ(ReadString(latin.get()),
            "c\xEF\xBF\xBD"
            "a");
}

TEST(StreamPrims, TextStopsAtEmbeddedZeroButConsumesAllBytes) {
  // The count of 3 covers a, the zero and b. The text ends at the zero, but b must still be
  // skipped, or the next field would start one byte early and not at the 7.
  std::unique_ptr<TMemoryStream> m(FromBytes({3, 0, 'a', 0, 'b', 7}));
  EXPECT_EQ(ReadString(m.get()), "a");
  EXPECT_EQ(ReadByte(m.get()), 7);
}

TEST(StreamPrims, CharBuffers) {
  TMemoryStream m;
  // A null pointer and an empty text both become a zero count, so the difference is lost and both
  // read back as null.
  WritePChar(&m, nullptr);
  WritePChar(&m, "");
  WritePChar(&m, "hi");
  // For wide buffers the count is in UTF-16 units, not bytes: "ok" has count 2 followed by four
  // bytes.
  WritePWideChar(&m, u"ok");
  WritePWideChar(&m, nullptr);
  EXPECT_EQ(Bytes(m), (std::vector<uint8_t>{0, 0, 0, 0, 2, 0, 'h', 'i', 2, 0, 'o', 0, 'k', 0, 0, 0}));
  m.SetPosition(0);
  EXPECT_EQ(ReadPChar(&m), nullptr);
  EXPECT_EQ(ReadPChar(&m), nullptr);
  char* hi = ReadPChar(&m);
  ASSERT_NE(hi, nullptr);
  EXPECT_STREQ(hi, "hi");
  // The reader hands over a buffer that the caller must release with free, not delete.
  std::free(hi);
  char16_t* ok = ReadPWideChar(&m);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(std::u16string(ok), u"ok");
  std::free(ok);
  EXPECT_EQ(ReadPWideChar(&m), nullptr);
}

TEST(StreamPrims, NumberLayoutsRoundTrip) {
  TMemoryStream m;
  WriteSmallint(&m, -2);
  WriteInteger(&m, 5);
  WriteInt64(&m, -1234567890123LL);
  WriteSingle(&m, 1.5f);
  WriteDouble(&m, -0.25);
  WriteCurrency(&m, Currency::FromRaw(123456));
  WriteBoolean(&m, true);
  WriteBoolean(&m, false);
  WriteByte(&m, 200);
  auto b = Bytes(m);
  // The fields are packed without padding, 37 bytes in all. The single therefore starts at 2 + 4 +
  // 8 = 14 and the first boolean at 14 + 4 + 8 + 8 = 34, the offsets used below.
  ASSERT_EQ(b.size(), 2u + 4 + 8 + 4 + 8 + 8 + 1 + 1 + 1);
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 6), (std::vector<uint8_t>{0xFE, 0xFF, 5, 0, 0, 0}));
  // 1.5f is 0x3FC00000, stored low byte first.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 14, b.begin() + 18), (std::vector<uint8_t>{0, 0, 0xC0, 0x3F}));
  EXPECT_EQ(b[34], 1);
  EXPECT_EQ(b[35], 0);
  m.SetPosition(0);
  EXPECT_EQ(ReadSmallint(&m), -2);
  EXPECT_EQ(ReadInteger(&m), 5);
  EXPECT_EQ(ReadInt64(&m), -1234567890123LL);
  EXPECT_EQ(ReadSingle(&m), 1.5f);
  EXPECT_EQ(ReadDouble(&m), -0.25);
  // Comparing the raw scaled integer keeps floating-point rounding out of the check.
  EXPECT_EQ(ReadCurrency(&m).Raw, 123456);
  EXPECT_TRUE(ReadBoolean(&m));
  EXPECT_FALSE(ReadBoolean(&m));
  EXPECT_EQ(ReadByte(&m), 200);
}

// A stream that ends inside a field raises instead of returning a partial
// value; this holds for every kind of field.
TEST(StreamPrims, ShortReadsRaise) {
  struct Case {
    std::vector<uint8_t> Data;
    std::function<void(TStream*)> Read;
  };
  // The cut falls either inside the count, as with the single byte 5, or inside the content, as
  // with count 5 and only two letters. For wide text the count must be doubled first: count 2
  // needs four bytes and finds two.
  const std::vector<Case> cases = {
      {{1}, [](TStream* s) { ReadSmallint(s); }},
      {{1, 2, 3}, [](TStream* s) { ReadInteger(s); }},
      {{1, 2, 3, 4, 5, 6, 7}, [](TStream* s) { ReadInt64(s); }},
      {{1, 2}, [](TStream* s) { ReadSingle(s); }},
      {{1, 2, 3}, [](TStream* s) { ReadDouble(s); }},
      {{1}, [](TStream* s) { ReadCurrency(s); }},
      {{}, [](TStream* s) { ReadBoolean(s); }},
      {{}, [](TStream* s) { ReadByte(s); }},
      {{5}, [](TStream* s) { ReadString(s); }},
      {{5, 0, 'a', 'b'}, [](TStream* s) { ReadString(s); }},
      {{5, 0, 'a'}, [](TStream* s) { ReadOldString(s); }},
      {{2, 0, 'a'}, [](TStream* s) { std::free(ReadPChar(s)); }},
      {{2, 0, 'a', 0}, [](TStream* s) { std::free(ReadPWideChar(s)); }},
      {{1, 0, 0}, [](TStream* s) { ReadOleText(s); }},
      {{10, 0, 0, 0, 1, 2},
       [](TStream* s) {
         TMemoryStream t;
         ReadStream(s, &t);
       }},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    std::unique_ptr<TMemoryStream> m(FromBytes(cases[i].Data));
    EXPECT_THROW(cases[i].Read(m.get()), EReadError) << "case " << i;
  }
}

TEST(StreamPrims, NegativeEmbeddedCountRaises) {
  // These four bytes are -1 as a signed 32-bit count. It has to be rejected before anything is
  // copied, so the target stays empty.
  std::unique_ptr<TMemoryStream> m(FromBytes({0xFF, 0xFF, 0xFF, 0xFF}));
  TMemoryStream t;
  EXPECT_THROW(ReadStream(m.get(), &t), EReadError);
  EXPECT_EQ(t.Size(), 0);
}

TEST(StreamPrims, ReadsAcrossShortTransfers) {
  TMemoryStream m;
  WriteString(&m, "hello world");
  WriteInt64(&m, 42);
  // The eleven letters arrive as 3, 3, 3 and 2 bytes, so the readers must loop until the field is
  // complete and may take only a transfer of 0 as the end.
  TTrickleStream t(Bytes(m));
  EXPECT_EQ(ReadString(&t), "hello world");
  EXPECT_EQ(ReadInt64(&t), 42);
}

TEST(StreamPrims, OverlongTextsAreRefusedBeforeWriting) {
  TMemoryStream m;
  // 65535 is the largest value a 16-bit count can hold, giving 65537 bytes with the count itself.
  // One more would wrap to 0 and put every later field out of step.
  EXPECT_NO_THROW(WriteString(&m, std::string(65535, 'x')));
  EXPECT_EQ(m.Size(), 65537);
  m.Clear();
  EXPECT_THROW(WriteString(&m, std::string(65536, 'x')), EWriteError);
  EXPECT_THROW(WritePChar(&m, std::string(70000, 'x').c_str()), EWriteError);
  EXPECT_THROW(WriteOleText(&m, std::u16string(65536, u'x')), EWriteError);
  EXPECT_THROW(WritePWideChar(&m, std::u16string(65536, u'x').c_str()), EWriteError);
  // The size is still 0 after four refusals, so not even the count was written before the length
  // check.
  EXPECT_EQ(m.Size(), 0);
}

TEST(StreamPrims, EmbeddedStreams) {
  TMemoryStream src;
  std::vector<uint8_t> payload(20000);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7);
  src.WriteBuffer(payload.data(), static_cast<int64_t>(payload.size()));
  src.SetPosition(0);
  TMemoryStream outer;
  WriteByte(&outer, 9);
  WriteStream(&outer, &src);
  WriteByte(&outer, 8);
  EXPECT_EQ(outer.Size(), 1 + 4 + 20000 + 1);
  outer.SetPosition(1);
  TMemoryStream target;
  WriteByte(&target, 0xAA);  // the block is appended at the target's position
  ReadStream(&outer, &target);
  // The target is rewound after the copy, ready to be read from its start, including the byte that
  // was there before.
  EXPECT_EQ(target.Position(), 0);
  ASSERT_EQ(target.Size(), 20001);
  EXPECT_EQ(target.Memory()[0], 0xAA);
  EXPECT_EQ(std::memcmp(target.Memory() + 1, payload.data(), payload.size()), 0);
  // Reading the 8 shows that the copy stopped at the end of the block and left the outer stream's
  // remaining data alone.
  EXPECT_EQ(ReadByte(&outer), 8);

  TMemoryStream empty, out2;
  WriteStream(&out2, &empty);
  EXPECT_EQ(Bytes(out2), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(StreamPrims, ReadStreamFromPositionCopiesTheRest) {
  // The sizes cover nothing to copy, less than 8192, exactly 8192, and several times that with a
  // remainder of 5.
  for (size_t size : {0u, 100u, 8192u, 8192u * 3 + 5}) {
    std::vector<uint8_t> data(size + 10);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    TTrickleStream src(data);  // short reads inside a block do not end the copy
    src.Seek(10, soBeginning);
    TMemoryStream target;
    ReadStreamFromPosition(&src, &target);
    EXPECT_EQ(target.Position(), 0);
    ASSERT_EQ(static_cast<size_t>(target.Size()), size);
    // Keeps memcmp away from the buffer of an empty stream.
    if (size) {
      EXPECT_EQ(std::memcmp(target.Memory(), data.data() + 10, size), 0);
    }
  }
}

// ---------------------------------------------------------------- variants

TEST(StreamVariants, ExactLayouts) {
  // A variant starts with its type code as four bytes, low byte first, followed by a value whose
  // layout depends on the code. Null and Unassigned have no value, so they end after the code.
  TMemoryStream m;
  WriteVariant(&m, Variant::FromInteger(5));
  EXPECT_EQ(Bytes(m), (std::vector<uint8_t>{3, 0, 0, 0, 5, 0, 0, 0}));
  m.Clear();
  WriteVariant(&m, Null());
  EXPECT_EQ(Bytes(m), (std::vector<uint8_t>{1, 0, 0, 0}));
  m.Clear();
  WriteVariant(&m, Unassigned());
  EXPECT_EQ(Bytes(m), (std::vector<uint8_t>{0, 0, 0, 0}));
  m.Clear();
  WriteVariant(&m, Variant("ab"));
  // The code here is 256, hence the 1 in the second byte. The string that follows has the usual
  // 16-bit byte count.
  EXPECT_EQ(Bytes(m), (std::vector<uint8_t>{0, 1, 0, 0, 2, 0, 'a', 'b'}));
  m.Clear();
  WriteVariant(&m, Variant(u"\u00e9"));
  EXPECT_EQ(Bytes(m), (std::vector<uint8_t>{8, 0, 0, 0, 1, 0, 0xE9, 0}));
  m.Clear();
  WriteVariant(&m, Variant::FromDate(1.5));
  auto b = Bytes(m);
  ASSERT_EQ(b.size(), 12u);
  EXPECT_EQ(b[0], 7);
  double d;
  // Copied out with memcpy, which needs no alignment of the bytes in the vector.
  std::memcpy(&d, b.data() + 4, 8);
  EXPECT_EQ(d, 1.5);
}

// Every type code of the table round-trips with its type and value; types
// outside the table are written as their code alone and read back as Null,
// keeping the stream in step for what follows.
TEST(StreamVariants, CodeTableRoundTrips) {
  const std::vector<Variant> values = {
      Unassigned(),
      Null(),
      Variant::FromSmallInt(-300),
      Variant::FromInteger(-70000),
      Variant::FromSingle(2.5f),
      Variant::FromDouble(3.25),
      Variant::FromCurrency(Currency::FromRaw(-12345678)),
      Variant::FromDate(45000.75),
      Variant(u"wide \u4e2d"),
      Variant::FromBoolean(true),
      Variant::FromBoolean(false),
      Variant::FromByte(250),
      Variant::FromInt64(-(1LL << 40)),
      Variant("utf-8 \xC3\xA9"),
  };
  TMemoryStream m;
  for (const Variant& v : values) {
    WriteVariant(&m, v);
    // If a reader takes too few or too many bytes, the marker check fails at that very value and
    // not somewhere later.
    WriteByte(&m, 0x5A);  // a marker after each value
  }
  // Types without a layout: 16- and 32-bit unsigned, 8-bit signed, UInt64.
  const std::vector<Variant> unknown = {Variant::FromWord(7), Variant::FromLongWord(8), Variant::FromShortInt(-1),
                                        Variant::FromUInt64(9)};
  for (const Variant& v : unknown) {
    WriteVariant(&m, v);
    WriteByte(&m, 0x5A);
  }
  EXPECT_EQ(m.Size() - m.Position(), 0);
  m.SetPosition(0);
  for (const Variant& v : values) {
    Variant r = ReadVariant(&m);
    EXPECT_EQ(r.VType(), v.VType()) << VarTypeAsText(v.VType());
    if (!v.IsEmptyOrNull()) {
      // Wide strings are compared in their own form, without a conversion to narrow text in
      // between.
      if (v.VType() == varOleStr)
        EXPECT_EQ(r.AsOleStr(), v.AsOleStr());
      else
        EXPECT_EQ(r.AsString(), v.AsString()) << VarTypeAsText(v.VType());
    }
    // An assertion that stops the test, because once the stream is out of step the later results
    // mean nothing.
    ASSERT_EQ(ReadByte(&m), 0x5A);
  }
  for (const Variant& v : unknown) {
    Variant r = ReadVariant(&m);
    EXPECT_TRUE(r.IsNull()) << VarTypeAsText(v.VType());
    ASSERT_EQ(ReadByte(&m), 0x5A);
  }
  EXPECT_EQ(m.Position(), m.Size());
}

TEST(StreamVariants, UnknownAndNegativeCodesConsumeNothing) {
  for (int32_t code : {19, -1, 9, 258, 0x2003, 12345}) {
    TMemoryStream m;
    WriteInteger(&m, code);
    WriteByte(&m, 0x77);
    m.SetPosition(0);
    EXPECT_TRUE(ReadVariant(&m).IsNull()) << code;
    // Only the four bytes of the code are consumed. The length of an unknown value cannot be
    // known, so the byte after the code is left for the next read.
    EXPECT_EQ(m.Position(), 4) << code;
  }
}

TEST(StreamVariants, ExplicitTypeCodeAndOldStrings) {
  TMemoryStream m;
  WriteVariant(&m, Variant::FromInteger(7), varDouble);  // converted to the code's layout
  WriteVariant(&m, Variant(42), varSmallint);
  // This must add no bytes at all, since the string written next is read directly after the small
  // integer.
  WriteVariant(&m, Variant("x"), varNull);  // nothing
  WriteVariant(&m, Variant("\xC3\xA9"), varString);
  WriteVariant(&m, Variant::FromDouble(1.0), varString);
  m.SetPosition(0);
  EXPECT_EQ(ReadVariant(&m, varDouble).AsDouble(), 7.0);
  Variant s = ReadVariant(&m, varSmallint);
  EXPECT_EQ(s.VType(), varSmallint);
  EXPECT_EQ(s.AsInteger(), 42);
  // Remembered so that the same bytes can be read twice, first by the old reader and then by the
  // new one.
  int64_t pos = m.Position();
  Variant old = ReadOldVariant(&m, varString);
  EXPECT_EQ(old.VType(), varString);
  EXPECT_EQ(old.AsString(), "\xC3\xA9");
  m.SetPosition(pos);
  EXPECT_EQ(ReadVariant(&m, varString).AsString(), "\xC3\xA9");
  // The double was turned into text when it was written as a string, so it is compared with the
  // variant's own text form.
  EXPECT_EQ(ReadVariant(&m, varString).AsString(), Variant::FromDouble(1.0).AsString());
  EXPECT_EQ(m.Position(), m.Size());
  EXPECT_THROW(WriteVariant(&m, Variant("not a number"), varInteger), EVariantTypeCastError);
}

TEST(StreamVariants, OleStrings) {
  TMemoryStream m;
  // No type code is written here, only the count in UTF-16 units and the units. The two UTF-8
  // bytes of the next value become one unit, so its count is 1.
  WriteOleString(&m, Variant(u"hi"));
  WriteOleString(&m, Variant("\xC3\xA9"));  // converted to UTF-16
  EXPECT_EQ(Bytes(m), (std::vector<uint8_t>{2, 0, 'h', 0, 'i', 0, 1, 0, 0xE9, 0}));
  m.SetPosition(0);
  Variant a = ReadOleString(&m);
  EXPECT_EQ(a.VType(), varOleStr);
  EXPECT_EQ(a.AsOleStr(), u"hi");
  EXPECT_EQ(ReadOleString(&m).AsOleStr(), u"\u00e9");
}

TEST(StreamVariants, TruncatedValueRaises) {
  // The code is complete but only three bytes of its value follow. Unlike an unknown code, which
  // gives Null, this raises, and so does the second stream, which ends inside the code itself.
  std::unique_ptr<TMemoryStream> m(FromBytes({5, 0, 0, 0, 1, 2, 3}));
  EXPECT_THROW(ReadVariant(m.get()), EReadError);
  std::unique_ptr<TMemoryStream> c(FromBytes({3, 0}));
  EXPECT_THROW(ReadVariant(c.get()), EReadError);
}
