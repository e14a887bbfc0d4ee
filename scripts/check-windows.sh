#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What can be built for Windows here, with mingw-w64 (no download: Debian's cross compiler):
#  1. every engine, console and server source compiles for Windows (-fsyntax-only, the project's
#     warnings), except the few that include a C library's headers (ICU, libcurl, expat, libzip,
#     SQLite), which have no Windows build on this machine (zlib has one, libz-mingw-w64-dev);
#     the header-only JSON libraries, CLI11 and cpp-httplib's header come from the system;
#  2. the Windows replace of a workbook is built and run under Wine: a target that another
#     program holds open keeps its old content and gets the Romanian message; and the
#     workbook writer writes to a folder and name outside the ANSI code page.
# The window (Qt) is not built here.
set -euo pipefail
cd "$(dirname "$0")/.."
CXX=${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
command -v "$CXX" >/dev/null || { echo "check-windows: $CXX not found (Debian: mingw-w64)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/include/anaf" "$work/json"
sed 's/@PROJECT_VERSION@/0.0.0/' cmake/version.h.in >"$work/include/anaf/version.h"
ln -s /usr/include/nlohmann "$work/json/nlohmann"
ln -s /usr/include/simdjson.h "$work/json/simdjson.h"
ln -s /usr/include/CLI "$work/json/CLI"
ln -s /usr/include/httplib.h "$work/json/httplib.h"
flags=(-std=c++20 -Wall -Wextra -Wpedantic -Werror -Iengine -Iengine/include -Iconsole
       -Iserver -Iserver/client -Ireport -Iengine/front -I"$work/include" -isystem "$work/json")

c_libraries='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(unicode/|curl/|expat\.h|zip\.h|sqlite3\.h)'
sources=()
skipped=()
while read -r src; do
  if [[ $src == *_posix.cpp ]]; then
    continue  # the POSIX side of a platform pair (CMake builds its _windows.cpp instead)
  elif grep -qE "$c_libraries" "$src"; then
    skipped+=("$src")
  else
    sources+=("$src")
  fi
done < <(git ls-files 'engine/*.cpp' 'console/*.cpp' 'server/*.cpp')
printf '%s\0' "${sources[@]}" |
  xargs -0 -n 1 -P "${JOBS:-6}" "$CXX" "${flags[@]}" -fsyntax-only
compiled=${#sources[@]}
echo "check-windows: $compiled sources compile for Windows; not here (C libraries): ${skipped[*]}"

"$CXX" "${flags[@]}" -O1 -static -o "$work/test_replace_held_file.exe" \
  tests/windows/test_replace_held_file.cpp engine/workbook/atomic_replace.cpp \
  engine/workbook/pending_file_windows.cpp
"$CXX" "${flags[@]}" -O1 -static -o "$work/test_write_wide_path.exe" \
  tests/windows/test_write_wide_path.cpp engine/workbook/atomic_replace.cpp \
  engine/workbook/pending_file_windows.cpp \
  engine/workbook/xlsx/zip_writer.cpp engine/workbook/xlsx/zip_write_thread.cpp \
  engine/workbook/xlsx/sheet_stream_writer.cpp engine/core/cell_value.cpp -lz
if command -v wine >/dev/null; then
  # Wine maps file names through the locale's character set: without a UTF-8 locale (a bare
  # CI shell) the test's Romanian file name cannot be created at all.
  export WINEPREFIX="$work/wine" WINEDEBUG=-all LC_ALL=C.UTF-8
  status=0
  timeout 300 wine "$work/test_replace_held_file.exe" 2>/dev/null || status=$?
  timeout 300 wine "$work/test_write_wide_path.exe" 2>/dev/null || status=$?
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  exit $status
else
  echo "check-windows: wine not found; the replace test was built, not run"
fi
