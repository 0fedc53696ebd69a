#!/bin/sh
# Compares two builds of bench_export_sparse in one run: first that both
# write the same documents (--dump), then their export times
# (the slice's pivot, and the made-up one with and without repeated axis
# values), the two programs taking turns so machine noise falls on both
# alike. Ends with each case's median processor time and the ratio
# new / old.
#
# usage: bench/run_export_sparse.sh OLD_PROGRAM NEW_PROGRAM [ROUNDS] [--html]
set -e
old=$1
new=$2
rounds=${3:-3}
format=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/old" "$work/new"
"$old" --dump "$work/old" --records 20000
"$new" --dump "$work/new" --records 20000
if diff -r -q "$work/old" "$work/new"; then echo "documents: identical"; else echo "documents DIFFER"; fi
i=0
while [ "$i" -lt "$rounds" ]; do
  for args in "" "--fake" "--fake --repeat"; do
    for which in old new; do
      eval prog=\$$which
      # shellcheck disable=SC2086
      line=$("$prog" --runs 1 $format $args 2>/dev/null)
      echo "$which ${args:-slice}: $line"
      echo "$line" | sed -n "s/.*median cpu \([0-9.]*\) ms.*/$which|${args:-slice}|\1/p" >>"$work/times"
    done
  done
  i=$((i + 1))
done
echo "medians (processor ms):"
for args in "slice" "--fake" "--fake --repeat"; do
  o=$(grep "^old|$args|" "$work/times" | cut -d'|' -f3 | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  n=$(grep "^new|$args|" "$work/times" | cut -d'|' -f3 | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  echo "$args: old $o, new $n, new/old $(awk "BEGIN {printf \"%.2f\", $n / $o}")"
done
