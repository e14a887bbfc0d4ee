#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer (preset linux-asan) into
# build-asan/ (or $BUILD_DIR) and runs the tests there; any report stops the test that raised
# it. The fuzz targets' seeds and saved findings replay too, and the window tests run offscreen.
# Extra arguments go to cmake (-DANAF_BUILD_GUI=OFF leaves the window out).
set -euo pipefail
cd "$(dirname "$0")/.."
export BUILD_DIR=${BUILD_DIR:-build-asan}
export JOBS=${JOBS:-$(($(nproc) < 8 ? $(nproc) : 8))}
PRESET=linux-asan scripts/build.sh "$@"
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export QT_QPA_PLATFORM=offscreen
# The proof's PDF starts Qt Gui outside the window tests too (report, console).
LSAN_OPTIONS=suppressions=$PWD/scripts/lsan_qt.supp \
  ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" -LE gui
# The window tests: Qt's own frames need the slow unwinder for the suppressions to match.
ASAN_OPTIONS=$ASAN_OPTIONS:fast_unwind_on_malloc=0 \
  LSAN_OPTIONS=suppressions=$PWD/scripts/lsan_qt.supp \
  ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" -L gui --no-tests=ignore
