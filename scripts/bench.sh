#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmarks (preset linux-bench: Release, in build-bench/ or $BUILD_DIR) and runs
# the main ones: workbook reading and writing beside openpyxl, the bulk check on a virtual
# clock, the answer store and the change report. reply_bench, pacing_bench and write_outputs
# are built for bench/compare_figures.sh and bench/compare_outputs.sh.
# Options for each program go in WORKBOOK_ARGS, BULK_ARGS, STORE_ARGS and CHANGES_ARGS, e.g.
#   WORKBOOK_ARGS="--codes 20000" BULK_ARGS="--sizes 10000 --repeats 1" scripts/bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-bench}
# Debian's interpreter: it is the one python3-openpyxl installs into.
PYTHON=${PYTHON:-/usr/bin/python3}

cmake --preset linux-bench -B "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" -j "$(( $(nproc) < 8 ? $(nproc) : 8 ))" \
  --target workbook_bench bulk_bench store_bench changes_bench reply_bench pacing_bench \
  write_outputs

echo "== Workbooks: read and write, engine beside openpyxl =="
# shellcheck disable=SC2086
"$BUILD_DIR/bin/workbook_bench" --python "$PYTHON" ${WORKBOOK_ARGS:-}
echo
echo "== Bulk check against the fake service, virtual clock =="
# shellcheck disable=SC2086
"$BUILD_DIR/bin/bulk_bench" ${BULK_ARGS:-}
echo
echo "== The answer store: recording, resume lookups, size after two runs =="
# shellcheck disable=SC2086
"$BUILD_DIR/bin/store_bench" ${STORE_ARGS:-}
echo
echo "== The change report: 100,000 codes against their previous answers in the store =="
# shellcheck disable=SC2086
"$BUILD_DIR/bin/changes_bench" ${CHANGES_ARGS:-}
echo
echo "== Ledger runs and proofs: requests against the floor of the pairs, a proof of 10,000 codes =="
# shellcheck disable=SC2086
"$BUILD_DIR/bin/proof_bench" ${PROOF_ARGS:-}
echo
echo "== The office server: shared pace of 50 clients, 100,000 codes queued, /health =="
# shellcheck disable=SC2086
"$BUILD_DIR/bin/server_bench" ${SERVER_ARGS:-}
