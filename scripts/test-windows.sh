#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows build proven under Wine (as root: it makes a network namespace): the test programs
# cross-built beside the release (scripts/build-windows.sh with the tests), each run under Wine
# in a namespace of its own with its own prefix, without what tests/windows/exclusions.txt
# lists; then the installer's check (scripts/windows/check-installer.sh), which needs the Linux
# build's fake service program ($LINUX_BUILD_DIR, default build).
set -euo pipefail
cd "$(dirname "$0")/.."
export BUILD_DIR=${WINDOWS_BUILD_DIR:-build-windows}
ANAF_WINDOWS_TESTS=1 scripts/build-windows.sh
log() { printf '[test-windows %(%H:%M:%S)T] %s\n' -1 "$*"; }

prefix=$(sed -n 's/^ANAF_MINGW_PREFIX:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt")
runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
# The DLLs the test programs load (they are not installed beside them) and Qt's plugins.
export WINEPATH="Z:$prefix/bin;Z:$runtime;Z:/usr/x86_64-w64-mingw32/lib"
export QT_PLUGIN_PATH="Z:$prefix/plugins" QT_QPA_PLATFORM=offscreen

# The single tests left out, as one GoogleTest negative filter.
excluded=$(awk '$1 == "case" {printf "%s%s", sep, $2; sep = ":"}' tests/windows/exclusions.txt)

# shellcheck source=scripts/windows/wine-namespace.sh
. scripts/windows/wine-namespace.sh
trap wine_namespace_stop EXIT
wine_namespace_start

passed=0
failed=()
for exe in "$BUILD_DIR"/bin/test_*.exe; do
  name=$(basename "$exe" .exe)
  log "$name"
  out="$WINE_NS_WORK/$name.log"
  status=0
  timeout 900 ip netns exec "$WINE_NS" wine "$exe" --gtest_filter="*${excluded:+-$excluded}" \
    >"$out" 2>&1 || status=$?
  tr -d '\r' <"$out" | grep -E '^\[  (PASSED|FAILED)  \]|^\[  SKIPPED \] [0-9]' || true
  count=$(tr -d '\r' <"$out" | sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\.$/\1/p')
  # A plain test program (no GoogleTest) is one test, passed when it ends with 0.
  if [ -z "$count" ] && [ "$status" -eq 0 ]; then
    count=1
  fi
  passed=$((passed + ${count:-0}))
  if [ "$status" -ne 0 ]; then
    failed+=("$name")
    tr -d '\r' <"$out" | grep -E '^\[  FAILED  \]|Failure|error' | head -40 >&2 || true
  fi
done
wine_namespace_stop
trap - EXIT
log "under Wine: $passed tests passed; left out: $(grep -cE '^(program|case) ' tests/windows/exclusions.txt) (tests/windows/exclusions.txt)"
[ ${#failed[@]} -eq 0 ] || { echo "test-windows: FAILED: ${failed[*]}" >&2; exit 1; }

scripts/windows/check-installer.sh
