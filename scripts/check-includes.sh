#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The engine's include direction, one way down:
#   workbook/ never includes service/ or check/; core/ and util/ include no other room;
#   the public headers (engine/include/anaf/) include only <anaf/...> and system headers;
#   the front ends (gui/, console/) reach the engine only through <anaf/...>;
#   and no two engine files define a class of one qualified name (scripts/check-class-names.py).
# Prints every violation and exits 1 if there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

rooms='core|service|check|changes|workbook|util|store'
status=0

# forbid FOLDER REGEX WHY: every #include line under FOLDER matching REGEX is a violation.
forbid() {
  local folder=$1 regex=$2 why=$3 hits
  hits=$(grep -rnE --include='*.h' --include='*.cpp' "^[[:space:]]*#[[:space:]]*include[[:space:]]*$regex" "$folder" || true)
  if [ -n "$hits" ]; then
    printf '%s\n' "$hits" | sed "s|\$|    <- $why|" >&2
    status=1
  fi
}

forbid engine/workbook '"(service|check)/' 'workbook/ must not include service/ or check/'
forbid engine/core '"(service|check|changes|workbook|util|store)/' 'core/ includes no other room'
forbid engine/util '"(core|service|check|changes|workbook|store)/' 'util/ includes no other room'
forbid engine/include/anaf '"' 'public headers include only <anaf/...> and system headers'
forbid engine/include/anaf "<($rooms)/" 'public headers include only <anaf/...> and system headers'
for front in gui console; do
  forbid "$front" "[\"<]($rooms|engine)/" "$front/ reaches the engine only through <anaf/...>"
done

[ $status -eq 0 ] && echo "check-includes: include direction holds"
# No two engine files define a class of the same name (the one-definition rule).
python3 scripts/check-class-names.py || status=1
exit $status
