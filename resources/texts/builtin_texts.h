// The three built-in text tables (run-time, designer and export texts) as
// XML documents of the text-table form, in the order they are loaded.
#pragma once

#include <string_view>

constexpr int pvxBuiltinTextTableCount = 3;
std::string_view pvxBuiltinTextTable(int Index);
