#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: scripts/check-style.sh [--fix]
# The tree's style, checked: every C++ file formatted by .clang-format (fails on a diff), and
# clang-tidy's agreed checks (.clang-tidy): on the engine all of them (braces around statement
# bodies, no C-style casts, no narrowing conversions); the brace rule on every other folder
# too. With --fix both are applied to the files instead (then build and test again).
# Compile commands come from a configure-only build folder (preset linux-tidy), build-tidy/ (or
# $BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
FIX=0
[ "${1:-}" = "--fix" ] && FIX=1
BUILD_DIR=${BUILD_DIR:-build-tidy}
JOBS=${JOBS:-$(($(nproc) < 8 ? $(nproc) : 8))}
FORMAT=${CLANG_FORMAT:-clang-format-14}
TIDY_RUNNER=${RUN_CLANG_TIDY:-run-clang-tidy-14}

mapfile -t sources < <(git ls-files '*.cpp' '*.h')

format() {
  if [ $FIX -eq 1 ]; then
    "$FORMAT" -i "${sources[@]}"
  else
    "$FORMAT" --dry-run --Werror "${sources[@]}"
  fi
}

format
echo "check-style: formatting holds"

# Configured with everything on, so that every source has its compile command; the Qt sources'
# moc files are the only things built.
cmake --preset linux-tidy -B "$BUILD_DIR" >/dev/null
mapfile -t autogen < <(ninja -C "$BUILD_DIR" -t targets all | grep -oE '^[A-Za-z0-9_.-]+_autogen:' |
  tr -d : | sort -u)
[ ${#autogen[@]} -eq 0 ] || ninja -C "$BUILD_DIR" "${autogen[@]}" >/dev/null

tidy_args=(-p "$BUILD_DIR" -j "$JOBS" -quiet)
[ $FIX -eq 1 ] && tidy_args+=(-fix -format -style=file)
root=$(pwd)
status=0
"$TIDY_RUNNER" "${tidy_args[@]}" "^$root/engine/.*\\.cpp$" >"$BUILD_DIR/tidy-engine.log" 2>&1 ||
  status=1
if [ $FIX -eq 1 ]; then
  # Two fixes on one line (a brace and a cast) can clash in one pass; a second pass applies the
  # rest. What is left after it (a functional cast to a class type, T(x), which clang-tidy 14
  # reports but cannot rewrite) is fixed by hand as T{x}.
  "$TIDY_RUNNER" "${tidy_args[@]}" "^$root/engine/.*\\.cpp$" >>"$BUILD_DIR/tidy-engine.log" 2>&1 ||
    true
fi
"$TIDY_RUNNER" "${tidy_args[@]}" -checks='-*,readability-braces-around-statements' \
  -header-filter="^$root/(console|gui|tests|bench|fuzz)/.*" \
  "^$root/(console|gui|tests|bench|fuzz)/.*\\.cpp$" >"$BUILD_DIR/tidy-tree.log" 2>&1 || status=1

if [ $FIX -eq 1 ]; then
  format
  echo "check-style: fixes applied; build and run the tests"
  exit 0
fi
if [ $status -ne 0 ]; then
  sed 's/\x1b\[[0-9;]*m//g' "$BUILD_DIR"/tidy-*.log | grep -E ': (warning|error): ' | sort -u >&2
  echo "check-style: clang-tidy found the above (scripts/check-style.sh --fix applies the fixes)" >&2
  exit 1
fi
echo "check-style: clang-tidy's checks hold"
