#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The figures bench/README.md keeps, for two builds in one session, the two run in turn:
# one reply's read and the heap held per service row (reply_bench), peak RSS, rise and engine
# time of bulk runs of 100,000 and 1,047,000 codes (bulk_bench), and the change report
# (changes_bench). Each program takes its own medians; the lines are printed as they come.
#
#   bench/compare_figures.sh BEFORE_BIN_DIR AFTER_BIN_DIR
#       e.g. BEFORE/build-bench/bin build-bench/bin (Release builds, scripts/bench.sh's)
#   ROUNDS=3 (reply_bench runs per build), CPU=5 (the core reply_bench is pinned to),
#   FULL_SHEET=0 skips the 1,047,000-code runs.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 BEFORE_BIN_DIR AFTER_BIN_DIR" >&2; exit 2; }
before=$1 after=$2
ROUNDS=${ROUNDS:-3}
CPU=${CPU:-5}
FULL_SHEET=${FULL_SHEET:-1}

pin() {
  if command -v taskset >/dev/null; then taskset -c "$CPU" "$@"; else "$@"; fi
}

echo "== One reply of 100 records (simdjson), and heap per service row; $ROUNDS rounds =="
for round in $(seq "$ROUNDS"); do
  for side in before after; do
    dir=$before
    [ $side = after ] && dir=$after
    out=$(pin "$dir/reply_bench")
    read_ms=$(printf '%s\n' "$out" | grep '^| simdjson' | cut -d'|' -f3 | xargs)
    heap=$(printf '%s\n' "$out" | grep -o '[0-9]* bytes$')
    echo "round $round $side: reply read $read_ms, heap per row $heap"
  done
done

bulk() {
  local sizes=$1 repeats=$2
  echo
  echo "== bulk_bench --sizes $sizes --table-sizes 1000 --repeats $repeats =="
  for side in before after; do
    dir=$before
    [ $side = after ] && dir=$after
    "$dir/bulk_bench" --sizes "$sizes" --table-sizes 1000 --repeats "$repeats" |
      grep -E "^\| (codes|$sizes) " | sed "s/^/$side /"
  done
}
bulk 100000 3
[ "$FULL_SHEET" = 1 ] && bulk 1047000 1

echo
echo "== changes_bench (100,000 codes, 5 % changed) =="
for side in before after; do
  dir=$before
  [ $side = after ] && dir=$after
  "$dir/changes_bench" | grep -E '^\| 100000 ' | sed "s/^/$side /"
done
