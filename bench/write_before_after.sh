#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The workbook write before and after our own writer, in one session: builds the last commit
# that wrote with libxlsxwriter (449926c; it needs libxlsxwriter-dev, which install-deps no
# longer installs) into $BEFORE_DIR, then runs this tree's workbook_bench with --before, so
# libxlsxwriter, our writer and the zlib-1 sketch alternate, five rounds, medians:
# 100,000 x 59 with the reads and openpyxl, then a full sheet (1,047,000 x 59, the write alone).
#   bench/write_before_after.sh [CODES...]      (default: 100000 1047000)
set -euo pipefail
cd "$(dirname "$0")/.."
BEFORE_COMMIT=${BEFORE_COMMIT:-449926c}
BEFORE_DIR=${BEFORE_DIR:-build-bench-before}
BUILD_DIR=${BUILD_DIR:-build-bench}
JOBS=$(($(nproc) < 8 ? $(nproc) : 8))

# shellcheck source=bench/build_before_after.sh
source bench/build_before_after.sh
build_before_and_after workbook_bench

before=$(realpath "$BEFORE_DIR/build/bin/workbook_bench")
for codes in "${@:-100000 1047000}"; do
  for n in $codes; do
    steps=all
    [ "$n" -gt 200000 ] && steps=write
    echo "== $n codes =="
    "$BUILD_DIR/bin/workbook_bench" --codes "$n" --repeats 5 --steps "$steps" --before "$before" \
      --python "${PYTHON:-/usr/bin/python3}"
  done
done
