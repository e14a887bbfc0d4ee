#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The change report before and after the watched facts were kept beside the records, in one
# session: builds the last commit that read whole records (c6b352b) into $BEFORE_DIR, then runs
# the two changes_bench programs in turn, ROUNDS rounds (default 5) of 100,000 codes with 5 %
# and with every company changed, and prints each round and the medians of run_changes. The
# later build also times the first report over a store whose facts were not kept yet.
#   bench/changes_before_after.sh [CODES]      (default 100000)
set -euo pipefail
cd "$(dirname "$0")/.."
BEFORE_COMMIT=${BEFORE_COMMIT:-c6b352b}
BEFORE_DIR=${BEFORE_DIR:-build-bench-changes-before}
BUILD_DIR=${BUILD_DIR:-build-bench}
ROUNDS=${ROUNDS:-5}
JOBS=${JOBS:-4}
codes=${1:-100000}

# shellcheck source=bench/build_before_after.sh
source bench/build_before_after.sh
build_before_and_after changes_bench

before=$BEFORE_DIR/build/bin/changes_bench
after=$BUILD_DIR/bin/changes_bench

# The seconds of the table row whose step starts with $1, from changes_bench's output.
seconds_of() {
  grep -F "| $1" | cut -d'|' -f6 | grep -o '[0-9.]*' | head -1
}

median() {
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

"$after" --codes 1000 --repeats 1 | sed -n 1p
for changed in 0.05 1.0; do
  echo "== $codes codes, changed $changed: run_changes, $ROUNDS rounds =="
  befores=() afters=() unkepts=()
  for round in $(seq "$ROUNDS"); do
    b=$("$before" --codes "$codes" --changed "$changed" --repeats 1 | seconds_of "run_changes over")
    out=$("$after" --codes "$codes" --changed "$changed" --repeats 1 --unkept yes)
    a=$(printf '%s\n' "$out" | seconds_of "run_changes over")
    u=$(printf '%s\n' "$out" | seconds_of "run_changes, facts not kept")
    echo "round $round: before $b s, after $a s, after with facts not kept yet $u s"
    befores+=("$b") afters+=("$a") unkepts+=("$u")
  done
  echo "median: before $(printf '%s\n' "${befores[@]}" | median) s," \
    "after $(printf '%s\n' "${afters[@]}" | median) s," \
    "after with facts not kept yet $(printf '%s\n' "${unkepts[@]}" | median) s"
done
