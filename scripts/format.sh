#!/usr/bin/env bash
# Formats every C++ file of the tree (outside build folders) with
# clang-format 14 and the settings in .clang-format.
# With --check it changes nothing: it lists each line that formatting would
# change and fails when there is one (test.sh runs it so).
# Usage: scripts/format.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
case "${1:-}" in
  "") ;;
  --check) check=1 ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac
# Another version lays the same settings out differently, so it must be 14.
CLANG_FORMAT=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$CLANG_FORMAT" >/dev/null 2>&1; then
  echo "format: $CLANG_FORMAT is missing (Debian package clang-format-14)" >&2
  exit 1
fi
# Build folders (build*/ and any folder holding a CMakeCache.txt) hold
# generated code and are left alone, as is .git.
mapfile -d '' files < <(
  find . -type d \( -name .git -o -name 'build*' -o -name node_modules \) -prune -o \
    -type d -exec test -e '{}/CMakeCache.txt' \; -prune -o \
    -type f \( -name '*.cpp' -o -name '*.cc' -o -name '*.c' -o -name '*.h' -o -name '*.hpp' \) -print0 |
    sort -z)
if [ ${#files[@]} -eq 0 ]; then
  echo "format: no C++ files" >&2
  exit 1
fi
if [ "$check" = 1 ]; then
  # One process per batch of files, several at a time; any file off the
  # layout fails the batch, and so the check.
  if printf '%s\0' "${files[@]}" |
      xargs -0 -n 50 -P "$(nproc)" "$CLANG_FORMAT" --style=file --dry-run -Werror --ferror-limit=5; then
    echo "format: ${#files[@]} files follow .clang-format"
  else
    echo "format: files above differ from .clang-format; run scripts/format.sh" >&2
    exit 1
  fi
else
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" "$CLANG_FORMAT" --style=file -i
  echo "format: ${#files[@]} files formatted"
fi
