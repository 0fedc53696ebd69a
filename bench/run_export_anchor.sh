#!/bin/sh
# Exports the customer by category pivot of the 1,000,000-row orders table
# to .xls and .ods in one run and prints the ratio of the two times.
#
# usage: bench/run_export_anchor.sh [BUILD_DIR] [ANCHORS_DIR]
#   BUILD_DIR    the build folder holding bench/bench_export_pivot_anchor
#                (default: build)
#   ANCHORS_DIR  the reference folder (default: ../shared/anchors beside the
#                source tree); it is copied to a temporary folder first.
# ROWS (environment) changes the table size (default 1000000).
# REFERENCE (environment): the same program built from another tree; its
# workbook of the same table must equal this build's byte for byte.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
if [ -n "${REFERENCE:-}" ]; then
  REFERENCE=$(cd "$(dirname "$REFERENCE")" && pwd)/$(basename "$REFERENCE")
fi
. "$here/anchor_table.sh"
anchor_table bench_export_pivot_anchor "${1:-}" "${2:-}"

status=0
"$bench" --sqlite data/orders.sqlite --xls "$work/this.xls" || status=$?
if [ -n "${REFERENCE:-}" ]; then
  "$REFERENCE" --sqlite data/orders.sqlite --xls "$work/reference.xls" --runs 1 --only xls >/dev/null
  if cmp -s "$work/this.xls" "$work/reference.xls"; then
    echo "xls: byte-identical to the reference build's ($(stat -c %s "$work/this.xls") bytes)"
  else
    echo "xls: DIFFERS from the reference build's" >&2
    status=1
  fi
fi
exit $status
