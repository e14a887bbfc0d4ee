#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Regenerates engine/core/unicode_tables.inc from ICU (Debian: libicu-dev). The Linux tests
# compare the tables with ICU, so a newer ICU shows when to run this again.
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O1 -o "$work/generate" scripts/unicode/generate_tables.cpp -licuuc
"$work/generate" >"$work/unicode_tables.inc"
mv "$work/unicode_tables.inc" engine/core/unicode_tables.inc
