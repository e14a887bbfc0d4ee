#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Compares every output two builds write from the benchmark data sets, file for file.
#
#   bench/compare_outputs.sh BEFORE_DIR AFTER_DIR
#       compares two folders written by write_outputs
#   bench/compare_outputs.sh --run BEFORE_BIN AFTER_BIN [write_outputs options]
#       runs both builds' write_outputs (e.g. BEFORE/build-bench/bin/write_outputs and
#       build-bench/bin/write_outputs) one after the other, then compares their folders
#
# Texts, CSV and JSON must be the same bytes. A workbook is a zip whose entries carry the time
# they were written, so each .xlsx is unzipped and its parts compared byte for byte instead:
# the same part names, the same bytes in each, but for the creation and modification times in
# docProps/core.xml, which are cut out first. The answer stores (.sqlite3, store/) keep the
# wall-clock time of each answer and are not compared. Exits 1 on the first difference
# listed, after listing them all.
set -euo pipefail

if [ "${1:-}" = "--run" ]; then
  [ $# -ge 3 ] || { echo "usage: $0 --run BEFORE_BIN AFTER_BIN [options]" >&2; exit 2; }
  before_bin=$2 after_bin=$3
  shift 3
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  "$before_bin" "$work/before" "$@" >/dev/null
  "$after_bin" "$work/after" "$@" >/dev/null
  "$0" "$work/before" "$work/after"
  exit $?
fi

[ $# -eq 2 ] || { echo "usage: $0 BEFORE_DIR AFTER_DIR" >&2; exit 2; }
before=$1 after=$2
unzipped=$(mktemp -d)
trap 'rm -rf "$unzipped"' EXIT

# The file names to compare: everything but the answer stores.
listing() {
  (cd "$1" && find . -type f ! -name '*.sqlite3*' ! -path './store/*' | LC_ALL=C sort)
}

# A workbook's parts, unzipped into $2, with core.xml's times cut out.
unpack() {
  mkdir -p "$2"
  unzip -q -o "$1" -d "$2"
  if [ -f "$2/docProps/core.xml" ]; then
    sed -i -E 's#<dcterms:(created|modified)[^>]*>[^<]*</dcterms:(created|modified)>##g' \
      "$2/docProps/core.xml"
  fi
}

status=0
if ! diff <(listing "$before") <(listing "$after") >"$unzipped/names.diff"; then
  echo "the two folders hold different files:"
  cat "$unzipped/names.diff"
  status=1
fi

files=0 parts=0
while IFS= read -r name; do
  [ -f "$after/$name" ] || continue
  files=$((files + 1))
  case "$name" in
    *.xlsx)
      unpack "$before/$name" "$unzipped/b/$name"
      unpack "$after/$name" "$unzipped/a/$name"
      if ! diff <(cd "$unzipped/b/$name" && find . -type f | LC_ALL=C sort) \
        <(cd "$unzipped/a/$name" && find . -type f | LC_ALL=C sort) >/dev/null; then
        echo "differ: $name (the parts of the workbook)"
        status=1
        continue
      fi
      while IFS= read -r part; do
        parts=$((parts + 1))
        if ! cmp -s "$unzipped/b/$name/$part" "$unzipped/a/$name/$part"; then
          echo "differ: $name: $part"
          status=1
        fi
      done < <(cd "$unzipped/b/$name" && find . -type f | LC_ALL=C sort)
      ;;
    *)
      if ! cmp -s "$before/$name" "$after/$name"; then
        echo "differ: $name"
        status=1
      fi
      ;;
  esac
done < <(listing "$before")

if [ $status -eq 0 ]; then
  echo "compare_outputs: $files files the same ($parts workbook parts compared byte for byte)"
fi
exit $status
