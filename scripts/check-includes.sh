#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The engine's include direction, one way down:
#   workbook/ never includes service/ or check/; util/ includes no other room, core/ only util/
#   (the shared helpers) and no JSON library; record/ stands on core/ and util/; changes/ and store/ reach the
#   record through record/, never service/; only record/ names a v9 section or member;
#   the public headers (engine/include/anaf/) include only <anaf/...> and system headers;
#   the front ends (gui/, console/, server/) and the proof (report/) reach the engine only
#   through <anaf/...> and the texts they share with it beyond its API, <anaf_front/...>
#   (engine/front/, not installed), which public headers never include;
#   and no two engine files define a class of one qualified name (scripts/check-class-names.py).
# Prints every violation and exits 1 if there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

rooms='core|record|service|check|changes|workbook|util|store'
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
forbid engine/core '"(record|service|check|changes|workbook|store)/' 'core/ includes only util/'
forbid engine/core '<(nlohmann|simdjson)' 'core/ holds no JSON'
forbid engine/record '"(service|check|changes|workbook|store)/' 'record/ stands on core/ and util/ only'
forbid engine/changes '"service/' 'changes/ reads records through record/, not service/'
forbid engine/store '"(service|check|changes)/' 'store/ reads records through record/, not service/'
forbid engine/util '"(core|service|check|changes|workbook|store)/' 'util/ includes no other room'
forbid engine/include/anaf '"' 'public headers include only <anaf/...> and system headers'
forbid engine/include/anaf "<($rooms|anaf_front)/" 'public headers include only <anaf/...> and system headers'
forbid engine/front '"' 'front-end texts include only <anaf/...> and system headers'
for front in gui console server report; do
  forbid "$front" "[\"<]($rooms|engine)/" "$front/ reaches the engine only through <anaf/...>"
done

# The record's shape has one home: a v9 section's name in quotes anywhere else in the engine
# is a second one.
sections='"(date_generale|inregistrare_scop_Tva|perioade_TVA|inregistrare_RTVAI|stare_inactiv|inregistrare_SplitTVA|adresa_sediu_social|adresa_domiciliu_fiscal|found|notFound)"'
hits=$(grep -rnE --include='*.h' --include='*.cpp' "$sections" engine --exclude-dir=record || true)
if [ -n "$hits" ]; then
  printf '%s\n' "$hits" | sed 's|$|    <- only engine/record/ names the v9 record'"'"'s sections|' >&2
  status=1
fi

[ $status -eq 0 ] && echo "check-includes: include direction holds"
# No two engine files define a class of the same name (the one-definition rule).
python3 scripts/check-class-names.py || status=1
exit $status
