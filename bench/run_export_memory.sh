#!/bin/sh
# Runs bench_export_memory of two builds side by side on the reference
# orders table: each case once with the old program and once with the new
# (taking turns, so machine noise falls on both alike), checks that both
# wrote the same document (.xls and .html byte for byte, .ods by its
# content.xml, since the zip entries carry the time they were made), and
# prints per case the medians over the rounds of the memory each export
# added and of its processor and wall time, and the new program's
# processor time over the old one's, which should stay at 1.2 or below.
#
# usage: bench/run_export_memory.sh OLD_PROGRAM NEW_PROGRAM [ANCHORS_DIR]
# ROWS (environment): the table size (default 1000000); DATA: a folder
# with a table made before (see anchor_table.sh); CASES: a comma list
# (default every case of the program); ROUNDS: how many times each case
# runs with each program (default 3).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
old=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
new=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
build=$(dirname "$(dirname "$new")")
. "$here/anchor_table.sh"
anchor_table bench_export_memory "$build" "${3:-}"

cases=${CASES:-$("$new" --list | tr '\n' ',' | sed 's/,$//')}
rounds=${ROUNDS:-3}
mkdir -p "$work/old" "$work/new"
status=0
# The document a run wrote, as a hash; the file goes at once, so the next
# run does not meet its pages in the cache.
document() {
  f=$(ls "$work/$1/$2".* 2>/dev/null | head -n 1)
  case "$f" in
    *.ods) unzip -p "$f" content.xml | sha1sum ;;
    ?*) sha1sum <"$f" ;;
    *) echo none ;;
  esac
  rm -f "$work/$1/$2".*
}
for c in $(echo "$cases" | tr ',' ' '); do
  round=1
  while [ "$round" -le "$rounds" ]; do
    # Odd rounds run the old program first, even ones the new.
    order="old new"
    [ $((round % 2)) -eq 0 ] && order="new old"
    for which in $order; do
      eval prog=\$$which
      line=$("$prog" --sqlite data/orders.sqlite --only "$c" --keep "$work/$which" 2>/dev/null) || true
      echo "$which $line"
      echo "$which|$line" >>"$work/lines"
      eval "doc_$which=\$(document $which $c)"
    done
    if [ "$round" -eq 1 ]; then
      if [ "$doc_old" = "$doc_new" ]; then echo "$c: same document"; else echo "$c: documents DIFFER" >&2; status=1; fi
    fi
    round=$((round + 1))
  done
done

# The median of a field over a program's runs of a case.
median() {
  grep "^$1|$2 " "$work/lines" | sed -n "s/.*$3 *\([0-9.]*\) .*/\1/p" | sort -n |
    awk '{a[NR] = $1} END {if (NR) print a[int((NR + 1) / 2)]}'
}
echo
echo "medians of $rounds rounds:"
echo "case            added old MB  added new MB  cpu old ms  cpu new ms  new/old  wall old ms  wall new ms"
for c in $(echo "$cases" | tr ',' ' '); do
  ao=$(median old "$c" added); an=$(median new "$c" added)
  co=$(median old "$c" cpu); cn=$(median new "$c" cpu)
  wo=$(median old "$c" wall); wn=$(median new "$c" wall)
  ratio=$(awk "BEGIN { if (\"$co\" + 0 > 0) printf \"%.2f\", $cn / $co; else print \"-\" }")
  printf "%-15s %12s  %12s  %10s  %10s  %7s  %11s  %11s\n" "$c" "$ao" "$an" "$co" "$cn" "$ratio" "$wo" "$wn"
  awk "BEGIN { exit !($an > 64) }" && { echo "$c: the new export added more than 64 MB" >&2; status=3; }
  awk "BEGIN { exit !($co > 0 && $cn / $co > 1.2) }" && echo "$c: processor time above 1.2 x the old" >&2
done
exit $status
