/*
 * Maps an index to a view of a generated literal without its terminating null; other indexes give
 * an empty view.
 */
#include "resources/texts/builtin_texts.h"

#include "resources/builtin_texts.inc"

std::string_view pvxBuiltinTextTable(int Index) {
  switch (Index) {
    case 0: return {kTable_strings, sizeof(kTable_strings) - 1};
    case 1: return {kTable_designer, sizeof(kTable_designer) - 1};
    case 2: return {kTable_exports, sizeof(kTable_exports) - 1};
    default: return {};
  }
}
