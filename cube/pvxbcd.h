// Packed decimal numbers as the dataset layer hands them from BCD fields:
// up to 64 digits with a decimal point position. Only what the value
// dictionaries need: conversion from variants and text, to a double, and an
// exact comparison.
#pragma once

#include <cstdint>
#include <string>

class Variant;

#pragma pack(push, 1)
struct TBCD {
  uint8_t Precision = 1;          // number of digits, 1 .. 64
  uint8_t SignSpecialPlaces = 0;  // bit 7 negative, bit 6 special, bits 0-5 digits after the point
  uint8_t Fraction[32] = {};      // two digits a byte, first digit in the high nibble
};
#pragma pack(pop)
static_assert(sizeof(TBCD) == 34, "the byte form of a BCD value is 34 bytes");

// Decimal text ("-12.50", "1e3", "  7 ") to BCD; false for anything else or
// a number that needs more than 64 digits.
bool TryStrToBCD(const std::string& S, TBCD& Value);
// The plain decimal text of a BCD ("-12.5", "0").
std::string BCDToStr(const TBCD& Value);
double BCDToDouble(const TBCD& Value);
// Negative, 0 or positive; equal values with different digit counts (1.0
// and 1.00) compare equal, and so do +0 and -0.
int BCDCompare(const TBCD& A, const TBCD& B);
// Integers and currencies convert exactly, doubles through their shortest
// decimal text, texts by TryStrToBCD. Raises EVariantTypeCastError for a
// value with no decimal form (Null, Empty, a non-number text).
TBCD VarToBCD(const Variant& V);
TBCD IntegerToBCD(int64_t V);
