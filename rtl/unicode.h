// UTF-8 <-> UTF-16 conversion. Valid input round-trips losslessly; an
// ill-formed sequence (bad lead byte, truncated or overlong sequence,
// surrogate code point, lone surrogate) becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

std::u16string UTF8ToUTF16(std::string_view S);
std::string UTF16ToUTF8(std::u16string_view S);

// Appends the UTF-8 form of one code point (U+FFFD for an invalid one).
void AppendUTF8(std::string& Dest, char32_t CodePoint);

// True when S is well-formed UTF-8.
bool IsValidUTF8(std::string_view S);
