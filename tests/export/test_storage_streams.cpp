/*
 * Checks the stream layers that sit on another stream: typed reading and writing, write-behind
 * caching, Base64, hex and line filters, and a window onto part of a base stream. TBitArray and
 * the ten-byte float conversion are tested beside them. The layers write into a TStringStream,
 * whose bytes are then compared. Some layers hold bytes back, so they must be flushed, finalised
 * or destroyed before the target is complete.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "export/storage/pvxstoragestreams.h"

namespace {

std::string Text(TStringStream& s) { return s.DataString(); }

TEST(StreamRW, SecureAndPlainRoundTrips) {
  for (bool secure : {true, false}) {
    TStringStream s;
    {
      TStreamRW w(&s, secure);
      w.WriteBool(true);
      w.WriteInt(-123456);
      w.WriteExt(3.141592653589793);
      w.WriteStr("Grüße €");
      w.WriteStr("");
    }
    // Secure mode puts a four-byte code before each of the five values. The rest is 1 for the
    // Boolean, 4 for the integer, 10 for the float, and for each text a two-byte count plus two
    // bytes per character: 33 bytes plain, 53 secure.
    EXPECT_EQ(s.Size(), secure ? 5 * 4 + 1 + 4 + 10 + 2 + 7 * 2 + 2 : 1 + 4 + 10 + 2 + 7 * 2 + 2);
    s.SetPosition(0);
    TStreamRW r(&s, secure);
    EXPECT_TRUE(r.ReadBool());
    EXPECT_EQ(r.ReadInt(), -123456);
    EXPECT_EQ(r.ReadExt(), 3.141592653589793);
    EXPECT_EQ(r.ReadStr(), "Grüße €");
    EXPECT_EQ(r.ReadStr(), "");
  }
  // Plain mode: a Boolean is one byte, no code.
  TStringStream p;
  TStreamRW(&p, false).WriteBool(true);
  EXPECT_EQ(Text(p), std::string("\1", 1));
}

TEST(StreamRW, TypeCodeMismatchAndBadInput) {
  TStringStream s;
  TStreamRW(&s, true).WriteBool(false);
  EXPECT_EQ(Text(s).substr(0, 4), "\x81\x73\x92\x31");
  s.SetPosition(0);
  try {
    TStreamRW(&s, true).ReadInt();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Incorrect data type");
  }
  EXPECT_THROW(TStreamRW(nullptr, true), Exception);
  // A truncated value raises instead of returning garbage.
  TStringStream t(
      std::string("\x05\x00"
                  "ab",
                  4));
  EXPECT_THROW(TStreamRW(&t, false).ReadStr(), EReadError);
  TStringStream big;
  // 70000 does not fit the two-byte count, whose limit is 65535. The check comes before the first
  // write, so the stream stays empty.
  EXPECT_THROW(TStreamRW(&big, false).WriteStr(std::string(70000, 'x')), EWriteError);
  EXPECT_EQ(big.Size(), 0);
}

TEST(StreamRW, ExtendedFormat) {
  uint8_t b[10];
  DoubleToExtended(1.0, b);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 10), std::string("\0\0\0\0\0\0\0\x80\xff\x3f", 10));
  DoubleToExtended(-2.5, b);
  // -2.5 is -1.25 * 2, so the exponent is 16383 + 1 = 0x4000 and the sign bit makes the top byte
  // 0xC0.
  EXPECT_EQ(b[9], 0xC0);
  for (double v : {0.0, -0.0, 1e-310, 5e-324, 1.7976931348623157e308, -123.456, 1e100}) {
    DoubleToExtended(v, b);
    double back = ExtendedToDouble(b);
    EXPECT_EQ(back, v);
    EXPECT_EQ(std::signbit(back), std::signbit(v));
  }
  DoubleToExtended(INFINITY, b);
  EXPECT_TRUE(std::isinf(ExtendedToDouble(b)));
  DoubleToExtended(std::nan(""), b);
  EXPECT_TRUE(std::isnan(ExtendedToDouble(b)));
}

TEST(BitArray, LengthTenAndLogic) {
  TBitArray a;
  a.SetBitsLength(10);
  a.SetBits();
  EXPECT_EQ(a.Data(), (std::vector<uint8_t>{0xFF, 0x03}));
  EXPECT_EQ(a.GetNumOfSetBits(), 10);
  EXPECT_EQ(a.GetRightmostBitIndex(), 9);
  a.ResetBits();
  EXPECT_EQ(a.GetRightmostBitIndex(), -1);
  a.SetBit(3, true);
  a.SetBit(8, true);
  EXPECT_TRUE(a.GetBit(8));
  EXPECT_FALSE(a.GetBit(9));
  EXPECT_THROW(a.GetBit(10), Exception);

  TBitArray b;
  b.SetBitsLength(16);
  b.SetBits();
  // Bits 3 and 8 are 08 01. Xor with FF FF gives F7 FE, and masking to ten bits turns FE into 02.
  // A longer operand is accepted, while one shorter than the array, as below, raises.
  a.BitXor(b);  // spare bits stay clear
  EXPECT_EQ(a.Data(), (std::vector<uint8_t>{0xF7, 0x02}));
  a.BitAnd(b);
  EXPECT_EQ(a.GetNumOfSetBits(), 8);
  std::unique_ptr<TBitArray> c(a.Clone());
  EXPECT_EQ(c->Data(), a.Data());
  EXPECT_EQ(c->Length(), 10);
  TBitArray shorter;
  shorter.SetBitsLength(3);
  EXPECT_THROW(a.BitOr(shorter), Exception);
  a.SetBitsLength(4);  // shrinking clears the bits cut off
  EXPECT_EQ(a.Data(), (std::vector<uint8_t>{0x07}));
  TStringStream out;
  a.SaveToStream(&out);
  EXPECT_EQ(Text(out), "\x07");
}

TEST(CachedStream, WritesBehindAndFlushes) {
  TStringStream target;
  {
    TCachedStream c(&target, false);
    c.SetCacheSize(4);
    c.WriteBuffer("abc", 3);
    EXPECT_EQ(target.Size(), 0);
    EXPECT_THROW(c.SetCacheSize(8), EStreamError);
    // With "abc" waiting this makes ten bytes: two full caches of four go out and "ij" stays
    // behind. The size can change only after a flush, as pending bytes block it.
    c.WriteBuffer("defghij", 7);
    EXPECT_EQ(Text(target), "abcdefgh");
    c.FlushCache();
    EXPECT_EQ(Text(target), "abcdefghij");
    c.SetCacheSize(8);
    c.WriteBuffer("k", 1);
    EXPECT_EQ(c.Seek(0, soCurrent), 11);  // seeking flushes
    char buf[2];
    EXPECT_THROW(c.Read(buf, 1), EStreamError);
    c.WriteBuffer("l", 1);
  }
  EXPECT_EQ(Text(target), "abcdefghijkl");  // destructor flushed
}

TEST(Base64, IndependentOfWriteSplits) {
  struct Case {
    std::string In, Out;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"},
               {std::string("\xff\xfe\xfd\x00", 4), "//79AA=="}};
  for (const auto& c : cases) {
    TStringStream whole, bytes;
    {
      TBase64Encoder e(&whole);
      e.WriteBuffer(c.In.data(), static_cast<int64_t>(c.In.size()));
    }
    {
      TBase64Encoder e(&bytes);
      // Single-byte writes leave one or two bytes of an unfinished group between calls; the
      // encoder must carry them, and its destructor writes the padded last group.
      for (char ch : c.In) e.WriteBuffer(&ch, 1);
    }
    EXPECT_EQ(Text(whole), c.Out);
    EXPECT_EQ(Text(bytes), c.Out);
  }
  TStringStream s;
  TBase64Encoder e(&s);
  e.WriteBuffer("ab", 2);
  e.Finalise();
  e.Finalise();  // once only
  EXPECT_EQ(Text(s), "YWI=");
  char b;
  EXPECT_THROW(e.Read(&b, 1), EStreamError);
}

TEST(TextFilters, HexSplitterAndFormattedLines) {
  TStringStream hex;
  THexEncoder h(&hex);
  h.WriteBuffer("\x00\xab\xff", 3);
  EXPECT_EQ(Text(hex), "00abff");
  char b;
  EXPECT_THROW(h.Read(&b, 1), ENotImplemented);

  TStringStream split;
  TLineSplitter ls(&split, 4, "|");
  ls.WriteBuffer("0123456789", 10);
  EXPECT_EQ(Text(split), "0123|4567|89");
  TStringStream split8;
  TLineSplitter ls8(&split8, 4, "|");
  ls8.WriteBuffer("0123", 4);
  ls8.WriteBuffer("45", 2);
  ls8.WriteBuffer("67", 2);
  // A separator follows a line as soon as it is full, so eight characters end in one, and the
  // column is kept from one write to the next.
  EXPECT_EQ(Text(split8), "0123|4567|");
  EXPECT_THROW(ls.Read(&b, 1), ENotSupportedException);

  TStringStream txt;
  TFmtStream f(&txt, false);
  f.Puts("plain");
  f.Formatted = true;
  f.IncIndent(2);
  f.Puts("line");
  f.PutsF("%d-%s", 7, "x");
  f.IncIndent(-2);
  f.PutsRaw("raw");
  f.PutsRaw("");
  EXPECT_EQ(Text(txt), "plain  line\r\n  7-x\r\nraw");
}

TEST(ProxyStream, WindowOnABaseStream) {
  std::string data;
  for (int k = 0; k < 200; ++k) data.push_back(static_cast<char>(k));
  TStringStream base(data);
  base.SetPosition(42);
  TProxyStream p(&base, 100, 10);
  p.Seek(5, soBeginning);
  char buf[20];
  EXPECT_EQ(p.Read(buf, 20), 5);
  EXPECT_EQ(std::string(buf, 5), data.substr(105, 5));
  EXPECT_EQ(base.Position(), 42);  // untouched
  EXPECT_EQ(p.Seek(10, soBeginning), 10);
  EXPECT_EQ(p.Read(buf, 1), 0);
  EXPECT_EQ(p.Seek(-3, soEnd), 7);
  // Only positions 7, 8 and 9 are left in the window, so "Z" is the last byte written and base
  // byte 110 keeps its value.
  EXPECT_EQ(p.Write("XYZW", 4), 3);
  EXPECT_EQ(base.DataString().substr(107, 4), std::string("XYZ") + data[110]);
  // Seeking does not clamp: 10 - 20 gives -10, and a read from there returns 0.
  EXPECT_EQ(p.Seek(-20, soCurrent), -10);
  EXPECT_EQ(p.Read(buf, 1), 0);

  // A window on a window lies on the base stream with the offsets added.
  TProxyStream inner(&p, 2, 4);
  EXPECT_EQ(inner.BaseStream(), &base);
  EXPECT_EQ(inner.Offset(), 102);
  EXPECT_EQ(inner.Read(buf, 10), 4);
  EXPECT_EQ(std::string(buf, 4), data.substr(102, 4));
}

}  // namespace
