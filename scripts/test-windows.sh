#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The test suite built for Windows and run under Wine (as root: it makes network namespaces):
# the test programs cross-built beside the release (scripts/build-windows.sh with the tests),
# then every test_*.exe under Wine, WINE_JOBS at a time, each in a network namespace of its own
# with its own prefix, without what tests/windows/exclusions.txt lists. Prints each program's
# count and time and the total of tests passed.
#
#   WINDOWS_BUILD_DIR   the cross build (default build-windows)
#   ANAF_SKIP_BUILD=1   run what is built already
#   ANAF_KEEP_LOGS=1    keep each program's log (the folder is printed)
#   JOBS                the build's jobs (build-windows.sh's default without it: 8)
#   WINE_JOBS           programs run at once (default JOBS, 4 without it, at most 6: each is a
#                       prefix, a wineserver and a display, and the timed tests need processor
#                       time)
set -euo pipefail
cd "$(dirname "$0")/.."
export BUILD_DIR=${WINDOWS_BUILD_DIR:-build-windows}
JOBS=${JOBS:-4}
WINE_JOBS=${WINE_JOBS:-$((JOBS < 6 ? JOBS : 6))}
if [ "${ANAF_SKIP_BUILD:-0}" != 1 ]; then
  ANAF_WINDOWS_TESTS=1 scripts/build-windows.sh
fi
log() { printf '[test-windows %(%H:%M:%S)T] %s\n' -1 "$*"; }

# With mingw-w64 a thread_local object's destructor runs at thread exit on TLS storage already
# freed (a crash in free() now and then): no program of ours may register one. The import
# shows it whatever the source (ours, a header-only library, a test helper).
for exe in "$BUILD_DIR"/bin/*.exe; do
  if x86_64-w64-mingw32-objdump -p "$exe" | grep -F __cxa_thread_atexit >/dev/null; then
    echo "test-windows: $(basename "$exe") has a thread_local object with a destructor" \
      "(it imports __cxa_thread_atexit); lend the object from a pool" \
      "(engine/util/lending_pool.h) instead" >&2
    exit 1
  fi
done

prefix=$(sed -n 's/^ANAF_MINGW_PREFIX:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt")
runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
# The DLLs the test programs load (they are not installed beside them) and Qt's plugins.
export WINEPATH="Z:$prefix/bin;Z:$runtime;Z:/usr/x86_64-w64-mingw32/lib"
# Qt's Windows platform plugin (the only one built) draws on the namespace's Xvfb.
export QT_PLUGIN_PATH="Z:$prefix/plugins"
unset QT_QPA_PLATFORM

# The programs left out (a build folder may still hold one built earlier).
not_built=$(awk '$1 == "program" {print $2}' tests/windows/exclusions.txt)
programs=()
for exe in "$BUILD_DIR"/bin/test_*.exe; do
  grep -qxF "$(basename "$exe" .exe)" <<<"$not_built" || programs+=("$exe")
done
# The single tests left out, as one GoogleTest negative filter.
excluded=$(awk '$1 == "case" {printf "%s%s", sep, $2; sep = ":"}' tests/windows/exclusions.txt)
# Each program's output stays in $results (ANAF_KEEP_LOGS=1 keeps it after the run).
results=$(mktemp -d /tmp/verificare-cif-test-windows.XXXXXX)
if [ "${ANAF_KEEP_LOGS:-0}" = 1 ]; then
  log "logs kept in $results"
else
  trap 'rm -rf "$results"' EXIT
fi

# shellcheck source=scripts/windows/wine-namespace.sh
. scripts/windows/wine-namespace.sh

# The arguments that leave out a program's listed tests: a GoogleTest negative filter, or for a
# Qt test program ("qtcase PROGRAM FUNCTION" lines) the names of its other test functions.
selection() {
  local exe=$1 name=$2
  if grep -qa -- gtest_filter "$exe"; then
    echo "--gtest_filter=*${excluded:+-$excluded}"
    return
  fi
  local left_out
  left_out=$(awk -v p="$name" '$1 == "qtcase" && $2 == p {print $3}' tests/windows/exclusions.txt)
  [ -n "$left_out" ] || return 0
  in_namespace wine "$exe" -functions >"$results/$name.functions" 2>/dev/null
  tr -d '\r' <"$results/$name.functions" | sed -n 's/()$//p' | grep -vxF "$left_out"
}

# One test program in a namespace and prefix of its own; its log and count go to $results.
# A GoogleTest program passes when it ends with 0 after its summary ("[==========] ... ran."),
# a Qt test program when it ends with 0 after its "Totals:" line: a crash under Wine can end
# with 0 too.
run_one() (
  local exe=$1 name count
  name=$(basename "$exe" .exe)
  trap wine_namespace_stop EXIT
  wine_namespace_start
  local args=()
  mapfile -t args < <(selection "$exe" "$name")
  # Qt's test log under Wine reaches a file, not a pipe.
  local kind=plain
  if grep -qa -- gtest_filter "$exe"; then
    kind=gtest
  elif grep -qa Qt6Test.dll "$exe"; then
    kind=qtest
    args+=(-o "Z:$results/$name.qt,txt")
  fi
  # Into a file, not a pipe: Wine's desktop process keeps the output open after the program.
  local status=0 started=$SECONDS
  timeout 900 ip netns exec "$WINE_NS" wine "$exe" "${args[@]}" >"$results/$name.raw" 2>&1 ||
    status=$?
  echo $((SECONDS - started)) >"$results/$name.seconds"
  tr -d '\r' <"$results/$name.raw" >"$results/$name.log"
  [ ! -f "$results/$name.qt" ] || tr -d '\r' <"$results/$name.qt" >>"$results/$name.log"
  case $kind in
    gtest) grep -qE '^\[==========\] .* ran\.' "$results/$name.log" || status=1 ;;
    qtest) grep -qE '^Totals: ' "$results/$name.log" || status=1 ;;
  esac
  echo "$status" >"$results/$name.status"
  count=$(sed -n -e 's/^\[  PASSED  \] \([0-9]*\) tests\?\.$/\1/p' \
    -e 's/^Totals: \([0-9]*\) passed.*/\1/p' "$results/$name.log")
  # A plain program (no test framework) is one test, passed when it ends with 0.
  [ "$kind" != plain ] || [ "$status" -ne 0 ] || count=1
  echo "${count:-0}" >"$results/$name.passed"
)

start=$SECONDS
# One prefix booted for the run, copied into each program's namespace (its own prefix still).
if wine_prefix_template "$results/prefix"; then
  export WINE_PREFIX_TEMPLATE=$results/prefix
else
  log "the prefix to copy could not be made: each program boots its own"
fi
for exe in "${programs[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$WINE_JOBS" ]; do
    wait -n || true
  done
  run_one "$exe" &
done
wait
# A program whose namespace or prefix could not be made left no status: it gets one more try,
# alone (its own failures still count).
for exe in "${programs[@]}"; do
  name=$(basename "$exe" .exe)
  [ -f "$results/$name.status" ] || { log "$name: not started, once more"; run_one "$exe" || true; }
done
rm -rf "$results/prefix"

passed=0
failed=()
for exe in "${programs[@]}"; do
  name=$(basename "$exe" .exe)
  status=$(cat "$results/$name.status" 2>/dev/null || echo 1)
  count=$(cat "$results/$name.passed" 2>/dev/null || echo 0)
  summary=$(grep -hE '^\[  (PASSED|FAILED)  \] [0-9]|^\[  SKIPPED \] [0-9]|^Totals: ' "$results/$name.log" |
    tr '\n' ' ' || true)
  log "$name: exit $status after $(cat "$results/$name.seconds" 2>/dev/null || echo '?') s;" \
    "${summary:-no GoogleTest summary}"
  passed=$((passed + count))
  if [ "$status" -ne 0 ]; then
    failed+=("$name")
    grep -E '^\[  FAILED  \]|Failure|rror|^FAIL!|crash|xception' "$results/$name.log" |
      head -40 >&2 || true
  fi
done
log "under Wine: $passed tests passed in $((SECONDS - start)) s; left out:" \
  "$(grep -cE '^(program|case|qtcase|part) ' tests/windows/exclusions.txt) entries of tests/windows/exclusions.txt"
[ ${#failed[@]} -eq 0 ] || { echo "test-windows: FAILED: ${failed[*]}" >&2; exit 1; }
