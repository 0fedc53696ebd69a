// One bit per index, eight to a byte, index i in bit i mod 8 of byte
// i div 8. Every bit set of the component set (record filters, excluded
// and available values, top-N others, a cell row's presence, the sets of
// enumeration values) keeps this one layout: callers and documents read
// the bytes themselves, so the layout must not change.
//
// The storage unit is a byte, so writers of different bytes never share
// memory: a record pass on workers may write its block's bits without a
// lock as long as its block is a whole number of units (UnitBits records);
// the passes check that of their block size.
//
// The element operations do no range check (only an assert in debug
// builds): they run inside record loops. Callers holding an index from
// outside check it against BitCount() first.
#pragma once

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// ---- the layout on plain bytes, for bits kept in memory of their own
// (a trivially copied record, a fixed array of a constant set).

constexpr bool pvxTestBit(const uint8_t* ABytes, size_t AIndex) { return (ABytes[AIndex >> 3] >> (AIndex & 7)) & 1u; }
constexpr void pvxSetBit(uint8_t* ABytes, size_t AIndex) {
  ABytes[AIndex >> 3] = static_cast<uint8_t>(ABytes[AIndex >> 3] | (1u << (AIndex & 7)));
}
constexpr void pvxResetBit(uint8_t* ABytes, size_t AIndex) {
  ABytes[AIndex >> 3] = static_cast<uint8_t>(ABytes[AIndex >> 3] & ~(1u << (AIndex & 7)));
}
// The bytes that hold ABits bits.
constexpr size_t pvxBitBytes(size_t ABits) { return (ABits + 7) / 8; }
// The set bits in ACount bytes.
constexpr size_t pvxCountBits(const uint8_t* ABytes, size_t ACount) {
  size_t n = 0;
  for (size_t i = 0; i < ACount; ++i) n += static_cast<size_t>(std::popcount(ABytes[i]));
  return n;
}

// A growable bit vector in that layout. Sized in bytes, as its users have
// always sized their bits (some keep a spare byte, some fill whole bytes
// with ones): BitCount() is the byte count times eight.
class TpvxBitVector {
public:
  // Bits per storage unit: a block of records written by one worker must
  // be a multiple of it.
  static constexpr size_t UnitBits = 8;

  TpvxBitVector() = default;

  // ---- size
  bool Empty() const { return FBytes.empty(); }
  size_t ByteCount() const { return FBytes.size(); }
  size_t BitCount() const { return FBytes.size() * 8; }
  // ABytes bytes, each AFill.
  void Assign(size_t ABytes, uint8_t AFill) { FBytes.assign(ABytes, AFill); }
  // Resized to ABytes bytes, new ones AFill; the kept bits stay.
  void Resize(size_t ABytes, uint8_t AFill = 0) { FBytes.resize(ABytes, AFill); }
  // Empty, keeping the memory.
  void Clear() { FBytes.clear(); }
  // Empty, giving the memory back.
  void Release() { std::vector<uint8_t>().swap(FBytes); }

  // ---- bits (no range check in release builds)
  bool Test(size_t AIndex) const {
    assert(AIndex < BitCount());
    return pvxTestBit(FBytes.data(), AIndex);
  }
  void Set(size_t AIndex) {
    assert(AIndex < BitCount());
    pvxSetBit(FBytes.data(), AIndex);
  }
  void Reset(size_t AIndex) {
    assert(AIndex < BitCount());
    pvxResetBit(FBytes.data(), AIndex);
  }
  void Put(size_t AIndex, bool AValue) {
    if (AValue)
      Set(AIndex);
    else
      Reset(AIndex);
  }

  // ---- whole vector
  // Every byte set to AFill.
  void Fill(uint8_t AFill) {
    if (!FBytes.empty()) std::memset(FBytes.data(), AFill, FBytes.size());
  }
  // Every bit inverted, the spare ones of the last byte too.
  void Flip() {
    for (uint8_t& b : FBytes) b = static_cast<uint8_t>(~b);
  }
  // The set bits, the spare ones of the last byte too.
  size_t Count() const { return pvxCountBits(FBytes.data(), FBytes.size()); }

  // ---- the bytes, lowest index first
  const uint8_t* Data() const { return FBytes.data(); }
  uint8_t* Data() { return FBytes.data(); }
  // Byte AIndex of the storage: eight bits at once for the record loops.
  uint8_t& Byte(size_t AIndex) {
    assert(AIndex < FBytes.size());
    return FBytes[AIndex];
  }
  uint8_t Byte(size_t AIndex) const {
    assert(AIndex < FBytes.size());
    return FBytes[AIndex];
  }
  const std::vector<uint8_t>& Bytes() const { return FBytes; }

  friend bool operator==(const TpvxBitVector& A, const TpvxBitVector& B) = default;

private:
  std::vector<uint8_t> FBytes;
};
