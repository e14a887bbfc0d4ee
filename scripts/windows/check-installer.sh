#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows installer (dist/, from scripts/build-windows.sh) under Wine, as root, in a network
# namespace of its own with the fake service on ANAF's host name:
#   - installs silently (/S) into a fresh prefix, under Program Files, with its Start-menu entry;
#   - the installed console answers --version, check, and a bulk run of a workbook in a folder
#     with Romanian letters, to an output with Romanian letters, whose cells equal the Linux
#     build's output for the same input;
#   - the console's proofs (--proof: a folder from the bulk run, a zip from the check) hold the
#     replies byte for byte as the fake sends them, and their PDFs read back (pdftotext) with
#     the Romanian letters, every row and reply, the words of the Linux build's proof, and their
#     fonts embedded;
#   - the installed window starts under Xvfb, a code is typed and checked (the fake sees it);
#   - the uninstaller (/S) removes the program files.
# LINUX_BUILD_DIR (default build) holds the Linux build's fake_anaf_server and console_under_test.
set -euo pipefail
cd "$(dirname "$0")/../.."
LINUX_BUILD_DIR=${LINUX_BUILD_DIR:-build}
fail() { echo "check-installer: FAILED: $*" >&2; exit 1; }
log() { printf '[check-installer %(%H:%M:%S)T] %s\n' -1 "$*"; }

installer=$(ls dist/verificare-cif-*-win64.exe)
version=$(basename "$installer" | sed 's/^verificare-cif-\(.*\)-win64\.exe$/\1/')
for program in fake_anaf_server console_under_test; do
  [ -x "$LINUX_BUILD_DIR/bin/$program" ] || fail "$LINUX_BUILD_DIR/bin/$program missing (Linux build)"
done

# shellcheck source=scripts/windows/wine-namespace.sh
. scripts/windows/wine-namespace.sh
trap wine_namespace_stop EXIT
log "namespace and prefix"
wine_namespace_start
work=$WINE_NS_WORK

# The fake service, with a certificate for ANAF's host name. Wine's Schannel does not check
# server certificates, so the installed program takes it as it would take ANAF's.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=webservicesp.anaf.ro \
  -addext subjectAltName=DNS:webservicesp.anaf.ro -keyout "$work/fake.key" \
  -out "$work/fake.crt" 2>/dev/null
in_namespace "$LINUX_BUILD_DIR/bin/fake_anaf_server" "$work/fake.crt" "$work/fake.key" 443 8080 \
  >"$work/fake.log" 2>&1 &
for _ in $(seq 50); do grep -q ready "$work/fake.log" && break; sleep 0.2; done
grep -q ready "$work/fake.log" || fail "the fake service did not start: $(cat "$work/fake.log")"

# Wine's own processes ended (5 to 8 s after an install here). Bounded: the prefix was seen, two
# runs in nine, with two desktop processes that kept wineserver alive for good.
wine_settled() { timeout 30 ip netns exec "$WINE_NS" wineserver -w || true; }

log "installing $installer silently"
in_namespace wine "$installer" /S
wine_settled
program_dir="$WINEPREFIX/drive_c/Program Files/Verificare CIF"
console_exe="$program_dir/bin/verificare-cif-console.exe"
[ -f "$console_exe" ] || fail "no $console_exe after the silent install"
[ -f "$program_dir/bin/verificare-cif.exe" ] || fail "no verificare-cif.exe"
[ -f "$program_dir/bin/platforms/qwindows.dll" ] || fail "no Qt platform plugin"
find "$WINEPREFIX/drive_c" -path '*Start Menu*' -name 'Verificare CIF ANAF - TVA.lnk' | grep -q . ||
  fail "no Start-menu entry \"Verificare CIF ANAF - TVA\""

console() { in_namespace wine "$console_exe" "$@" | tr -d '\r'; }

out=$(console --version)
[ "$out" = "verificare-cif-console $version" ] || fail "console --version printed '$out'"

log "check, its proof in a zip"
out=$(console check 14399840 --proof "$(in_namespace winepath -w "$work" | tr -d '\r')\\dovadă.zip")
grep -q "14399840" <<<"$out" || fail "check printed: $out"
grep -q "request 14399840" "$work/fake.log" || fail "the check did not reach the fake service"

log "bulk run in a folder with Romanian letters"
folder="$work/Facturi țară/Furnizori și clienți"
mkdir -p "$folder"
/usr/bin/python3 - "$folder/coduri clienți.xlsx" <<'EOF'
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["CUI"])
# Codes in several forms, a name where a code should be, and enough codes for two requests and
# a proof of several pages.
codes = ["RO 14399840", "18547290", "  13548146 ", "RO1590082", "0000000", "Țânțăreni"]
for code in codes + [str(20000000 + 7 * i) for i in range(120)]:
    ws.append([code])
wb.save(sys.argv[1])
EOF
# Windows' own form of the paths (Z:\tmp\...): a path starting with / is an option to CLI11 on
# Windows.
win_folder=$(in_namespace winepath -w "$folder" | tr -d '\r')
console bulk "$win_folder\\coduri clienți.xlsx" -o "$win_folder\\rezultat verificări.xlsx" \
  --proof "$win_folder\\dovadă verificări" >"$work/bulk.out" ||
  fail "bulk run: $(cat "$work/bulk.out")"
[ -s "$folder/rezultat verificări.xlsx" ] || fail "no output workbook: $(cat "$work/bulk.out")"
VERIFICARE_CIF_TEST_URL=http://127.0.0.1:8080/api/PlatitorTvaRest/v9/tva \
  VERIFICARE_CIF_HOME="$work/linux-home" in_namespace "$LINUX_BUILD_DIR/bin/console_under_test" \
  bulk "$folder/coduri clienți.xlsx" -o "$work/linux.xlsx" --proof "$work/linux-proof" >/dev/null
/usr/bin/python3 - "$folder/rezultat verificări.xlsx" "$work/linux.xlsx" <<'EOF' || fail "the Windows output differs from Linux's"
import sys, openpyxl
def cells(path):
    return [[ws.title] + [[c for c in row] for row in ws.iter_rows(values_only=True)]
            for ws in openpyxl.load_workbook(path, read_only=True).worksheets]
windows, linux = cells(sys.argv[1]), cells(sys.argv[2])
if windows != linux:
    print("windows:", windows, "\nlinux:", linux, file=sys.stderr)
    sys.exit(1)
rows = sum(len(sheet) - 1 for sheet in windows)
print(f"check-installer: the Windows workbook equals Linux's ({rows} rows)")
EOF
# In the namespace: the replies are asked of the fake again, to be compared.
in_namespace /usr/bin/python3 scripts/windows/check-proof.py --like "$work/linux-proof" \
  "$folder/dovadă verificări" "$work/dovadă.zip" || fail "the console's proofs"

if [ "${ANAF_SKIP_WINDOW:-0}" != 1 ]; then
  scripts/windows/check-window.sh "$program_dir/bin/verificare-cif.exe" "$work"
fi

log "uninstalling silently"
in_namespace wine "$program_dir/Uninstall.exe" /S
wine_settled
for _ in $(seq 50); do [ -e "$program_dir/bin" ] || break; sleep 0.2; done
[ ! -e "$program_dir/bin" ] || fail "program files left after uninstall: $(ls "$program_dir/bin")"
echo "check-installer: $installer installed, checked under Wine and removed"
