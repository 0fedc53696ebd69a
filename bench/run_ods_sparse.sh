#!/bin/sh
# Compares two builds of bench_export_ods_sparse in one run: first that
# both write the same content documents (--dump), then their export times,
# the two programs taking turns so machine noise falls on both alike.
#
# usage: bench/run_ods_sparse.sh OLD_PROGRAM NEW_PROGRAM [ROUNDS]
set -e
old=$1
new=$2
rounds=${3:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/old" "$work/new"
"$old" --dump "$work/old" --records 20000
"$new" --dump "$work/new" --records 20000
if diff -r -q "$work/old" "$work/new"; then echo "content documents: identical"; else echo "content documents DIFFER"; fi
i=0
while [ "$i" -lt "$rounds" ]; do
  printf 'old: '; "$old" --runs 1 2>/dev/null
  printf 'new: '; "$new" --runs 1 2>/dev/null
  printf 'old --repeat: '; "$old" --runs 1 --repeat 2>/dev/null
  printf 'new --repeat: '; "$new" --runs 1 --repeat 2>/dev/null
  i=$((i + 1))
done
