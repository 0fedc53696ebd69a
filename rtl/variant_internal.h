// Internals shared by the variant's translation units: payload access, the
// heap blocks behind strings and arrays, and the platform's error raising.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "rtl/variant.h"

class TVarAccount;

// Header of a string block; the characters (UTF-8 or UTF-16) follow it,
// zero-terminated. The empty string is held as no block at all. Made by
// placement new over storage sized for header and characters together.
struct VarStrBlock {
  VarStrBlock(uint32_t ALen, TVarAccount* AAccount) : Len(ALen), Account(AAccount) {}
  std::atomic<int32_t> Refs{1};
  uint32_t Len;          // in characters of the block's width
  TVarAccount* Account;  // what the block was charged to, or nullptr
  char* Chars8() { return reinterpret_cast<char*>(this + 1); }
  char16_t* Chars16() { return reinterpret_cast<char16_t*>(this + 1); }
};

struct VarArrBlock {
  std::atomic<int32_t> Refs{1};
  TVarType ElemType = varVariant;
  std::vector<int> Lows;
  std::vector<int> Counts;
  std::vector<Variant> Items;       // row-major, the last dimension fastest
  TVarAccount* Account = nullptr;   // what the block was charged to
  int64_t Charged = 0;              // and how much
  VarArrBlock* NextFree = nullptr;  // in the list of blocks waiting to be freed
};

struct VariantAccess {
  static TVarType& Type(Variant& V) { return V.FType; }
  static auto& Data(Variant& V) { return V.FData; }
  static const auto& Data(const Variant& V) { return V.FData; }
  static VarStrBlock* Str(const Variant& V) { return static_cast<VarStrBlock*>(V.FData.VBlock); }
  static VarArrBlock* Arr(const Variant& V) { return static_cast<VarArrBlock*>(V.FData.VBlock); }
  static Variant MakeDate(double D) {
    Variant v;
    v.FType = varDate;
    v.FData.VDouble = D;
    return v;
  }
};

[[noreturn]] void VarCastError(TVarType From, TVarType To);
[[noreturn]] void VarOverflowError(TVarType From, TVarType To);
[[noreturn]] void VarInvalidOp();

// Text of V in UTF-8 for a conversion to type To (named in the error), its
// numbers and dates written with the process-wide settings or with FS.
std::string VarToUTF8(const Variant& V, TVarType To);
std::string VarToUTF8(const Variant& V, TVarType To, const TFormatSettings& FS);
// Round half to even into Int64; out of range raises the overflow error.
int64_t VarRoundToInt64(double D, TVarType From, TVarType To);
