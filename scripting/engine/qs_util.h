// Small text helpers shared by the script library's units. Names compare
// with ASCII case folding: script texts are UTF-8, and folding only ASCII
// letters keeps byte lengths and positions unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

std::string qsUpperCase(std::string_view S);
std::string qsLowerCase(std::string_view S);
bool qsSameText(std::string_view A, std::string_view B);
// <0, 0, >0 without regard to ASCII letter case.
int qsCompareText(std::string_view A, std::string_view B);
std::string qsTrim(std::string_view S);

// Integer text as the run-time library reads it: optional blanks and sign,
// decimal, or hexadecimal after "$", "0x" or "0X". Raises EConvertError
// ("'%s' is not a valid integer value") when the text is no integer or
// does not fit the range.
int32_t qsStrToInt(const std::string& S);
int64_t qsStrToInt64(const std::string& S);
bool qsTryStrToInt64(const std::string& S, int64_t& Value);

// Splits comma text as the string list's CommaText setter does: items are
// separated by commas (and blanks outside quotes), a double-quoted item may
// hold commas and blanks, "" inside quotes is one quote.
std::vector<std::string> qsSplitCommaText(const std::string& S);
