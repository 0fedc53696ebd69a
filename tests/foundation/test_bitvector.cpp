#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/pvxbitvector.h"

// The layout is what callers and documents read: bit i is bit i mod 8 of
// byte i div 8.
TEST(BitVector, BitsLieInTheirBytesLowestFirst) {
  TpvxBitVector v;
  v.Assign(3, 0);
  EXPECT_EQ(v.BitCount(), 24u);
  for (size_t i : {0u, 3u, 7u, 8u, 15u, 16u, 23u}) v.Set(i);
  EXPECT_EQ(v.Byte(0), 0x89);
  EXPECT_EQ(v.Byte(1), 0x81);
  EXPECT_EQ(v.Byte(2), 0x81);
  EXPECT_EQ(v.Count(), 7u);
  for (size_t i = 0; i < v.BitCount(); ++i) {
    const bool on = i == 0 || i == 3 || i == 7 || i == 8 || i == 15 || i == 16 || i == 23;
    EXPECT_EQ(v.Test(i), on) << i;
  }
  // Clearing a bit at each side of a byte boundary leaves its neighbours.
  v.Reset(7);
  v.Reset(8);
  EXPECT_EQ(v.Byte(0), 0x09);
  EXPECT_EQ(v.Byte(1), 0x80);
  EXPECT_TRUE(v.Test(3) && v.Test(15) && !v.Test(7) && !v.Test(8));
  v.Put(8, true);
  v.Put(3, false);
  EXPECT_EQ(v.Byte(0), 0x01);
  EXPECT_EQ(v.Byte(1), 0x81);
  EXPECT_EQ(v.Count(), 5u);
}

// Sizes that are no multiple of 8 get whole bytes; the spare bits of the
// last byte are the caller's: filling and flipping reach them, as the
// filter arrays have always had it.
TEST(BitVector, WholeByteOperationsAndOddSizes) {
  struct Case {
    size_t Bits, Bytes;
  };
  for (Case c : {Case{0, 0}, Case{1, 1}, Case{7, 1}, Case{8, 1}, Case{9, 2}, Case{17, 3}, Case{64, 8}, Case{65, 9}}) {
    EXPECT_EQ(pvxBitBytes(c.Bits), c.Bytes) << c.Bits;
    TpvxBitVector v;
    v.Assign(pvxBitBytes(c.Bits), 0);
    EXPECT_EQ(v.Empty(), c.Bits == 0);
    if (c.Bits == 0) continue;
    v.Set(c.Bits - 1);
    EXPECT_EQ(v.Count(), 1u);
    v.Flip();
    EXPECT_EQ(v.Count(), c.Bytes * 8 - 1) << c.Bits;
    EXPECT_FALSE(v.Test(c.Bits - 1));
    v.Fill(0);
    EXPECT_EQ(v.Count(), 0u);
  }

  TpvxBitVector v;
  v.Assign(1, 0xFF);
  v.Resize(3, 0);  // kept bits stay, new ones take the fill
  EXPECT_EQ(v.Count(), 8u);
  EXPECT_TRUE(v.Test(7));
  EXPECT_FALSE(v.Test(8));
  TpvxBitVector copy = v;
  EXPECT_TRUE(copy == v);
  copy.Set(20);
  EXPECT_FALSE(copy == v);
  v.Clear();
  EXPECT_TRUE(v.Empty());
  EXPECT_EQ(v.BitCount(), 0u);
  copy.Release();
  EXPECT_TRUE(copy.Empty());
}

// The plain-byte forms share the layout and work in constant expressions
// (the enumeration sets are built with them).
TEST(BitVector, PlainBytesShareTheLayout) {
  constexpr std::array<uint8_t, 2> bits = [] {
    std::array<uint8_t, 2> b{};
    pvxSetBit(b.data(), 1);
    pvxSetBit(b.data(), 9);
    pvxSetBit(b.data(), 10);
    pvxResetBit(b.data(), 10);
    return b;
  }();
  static_assert(bits[0] == 0x02 && bits[1] == 0x02);
  static_assert(pvxTestBit(bits.data(), 9) && !pvxTestBit(bits.data(), 10));
  static_assert(pvxCountBits(bits.data(), 2) == 2);

  std::vector<uint8_t> raw(5, 0);
  TpvxBitVector v;
  v.Assign(5, 0);
  for (size_t i = 0; i < 40; i += 3) {
    pvxSetBit(raw.data(), i);
    v.Set(i);
  }
  EXPECT_EQ(std::vector<uint8_t>(v.Data(), v.Data() + v.ByteCount()), raw);
}
