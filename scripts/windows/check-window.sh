#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The installed window under Wine and Xvfb, in the namespace of scripts/windows/check-installer.sh
# (which sources wine-namespace.sh and runs this with the same environment): it starts, a code is
# typed and checked (the fake service's log shows the request), then a workbook is chosen in the
# file dialog and checked in bulk (the fake sees its codes); a screenshot of the window after the
# bulk run is kept in WORK/window.png (SCREENSHOT=path copies it there too); last, the bulk run's
# proof is saved through the window's button and read back (check-proof.py).
#
#   check-window.sh PROGRAM.exe WORK
set -euo pipefail
cd "$(dirname "$0")/../.."
exe=$1
work=$2
fail() { echo "check-window: FAILED: $*" >&2; exit 1; }
# shellcheck source=scripts/windows/wine-namespace.sh
. scripts/windows/wine-namespace.sh
WINE_NS=${WINE_NS:?run from check-installer.sh}

# The namespace's display (wine_namespace_start made it before the prefix).
: "${DISPLAY:?run from check-installer.sh}"
finish() {
  in_namespace wine taskkill /f /im verificare-cif.exe >/dev/null 2>&1 || true
}
trap finish EXIT

# A window named $1 (a pattern), if one is there. Bounded: under load a search was seen never to
# end.
find_window() {
  timeout 5 ip netns exec "$WINE_NS" xdotool search --name "$1" 2>/dev/null | head -1
}

in_namespace wine "$exe" >"$work/window.log" 2>&1 &
window=
for _ in $(seq 300); do
  window=$(find_window "Verificare CIF ANAF - TVA") || true
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || fail "the window did not open within a minute: $(cat "$work/window.log")"
sleep 2  # the first paint

# The code entry has the focus when the window opens; Enter checks it.
code=4221306
in_namespace xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
in_namespace xdotool type --delay 50 "RO $code"
in_namespace xdotool key Return
for _ in $(seq 100); do grep -q "request $code\$" "$work/fake.log" && break; sleep 0.2; done
grep -q "request $code\$" "$work/fake.log" || fail "the typed code never reached the fake service"
sleep 2  # the answer shown

# A bulk run of a workbook chosen in the file dialog (Wine's own). Its path is typed in ASCII:
# xdotool cannot type every Romanian letter, and the console's check covers those names. Codes
# the console's runs did not ask: the store would offer their answers of today again.
/usr/bin/python3 - "$work/coduri.xlsx" <<'EOF'
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["CUI"])
for code in ["RO 28164640", "30272805", "  18700198 ", "RO39503601"]:
    ws.append([code])
wb.save(sys.argv[1])
EOF
# The window named TITLE within 20 s, or nothing.
wait_for_window() {
  local found=
  for _ in $(seq 100); do
    found=$(find_window "$1") || true
    [ -n "$found" ] && break
    sleep 0.2
  done
  echo "$found"
}
in_namespace xdotool key Tab Tab space  # from the code entry to "Alege fișier Excel..."
dialog=$(wait_for_window "Selectează fișierul Excel")
[ -n "$dialog" ] || fail "the file dialog did not open"
sleep 1
# The file name field has the focus; whatever it holds is replaced.
in_namespace xdotool key End shift+Home Delete
in_namespace xdotool type --delay 30 "$(in_namespace winepath -w "$work/coduri.xlsx" | tr -d '\r')"
in_namespace xdotool key Return
for _ in $(seq 50); do [ -z "$(find_window "Selectează fișierul Excel")" ] && break; sleep 0.2; done
sleep 1
in_namespace xdotool key Tab space  # "Rulează bulk", beside the button the dialog returned to
bulk="request 28164640 30272805 18700198 39503601"
for _ in $(seq 100); do grep -q "$bulk\$" "$work/fake.log" && break; sleep 0.2; done
grep -q "$bulk\$" "$work/fake.log" || fail "the bulk run never reached the fake service"
sleep 3  # the table shown
in_namespace xdotool mousemove 0 0  # no hover frame on a button in the picture
in_namespace xwd -id "$window" -silent | xwdtopnm 2>/dev/null | pnmtopng >"$work/window.png"
[ -z "${SCREENSHOT:-}" ] || cp "$work/window.png" "$SCREENSHOT"

# The bulk run's proof through "Salvează dovada...", clicked where the window lays it out under
# Xvfb (beside "Export rezultate Excel..."; after a run the focus is not on a button), and the
# save dialog.
in_namespace xdotool mousemove --window "$window" 213 215 click 1
dialog=$(wait_for_window "Salvează dovada")
[ -n "$dialog" ] || fail "the proof's save dialog did not open (is \"Salvează dovada...\" still at 213,215?)"
sleep 1
in_namespace xdotool key End shift+Home Delete
in_namespace xdotool type --delay 30 "$(in_namespace winepath -w "$work/dovada fereastra.zip" | tr -d '\r')"
in_namespace xdotool key Return
saved=$(wait_for_window "^OK$")
[ -n "$saved" ] || fail "the window did not say the proof was saved"
in_namespace xdotool key Return
in_namespace /usr/bin/python3 scripts/windows/check-proof.py "$work/dovada fereastra.zip" ||
  fail "the window's proof"
echo "check-window: the window opened, a typed code was checked, a chosen workbook checked in bulk"\
  "and its proof saved"
