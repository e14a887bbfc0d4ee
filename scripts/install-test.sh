#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the .deb, installs it with apt-get, checks the installed programs and files, removes
# it and checks that nothing of it is left in /usr. Needs root (CI runs it as root); as any
# other user it says so and does nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
  echo "install-test: skipped (needs root: it installs the package system-wide)"
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
# apt-get takes dpkg's lock; the lock file keeps parallel jobs on one machine in turn.
apt() { flock /tmp/apt.lock apt-get "$@"; }
fail() { echo "install-test: FAILED: $*" >&2; exit 1; }

scripts/package.sh >/dev/null
deb=$(ls dist/verificare-cif_*.deb)
# Any error lintian reports fails the test; its warnings are printed.
lintian_rc=0
lintian --fail-on error "$deb" 2>&1 | grep -v 'running with root privileges' || lintian_rc=${PIPESTATUS[0]}
[ "$lintian_rc" -eq 0 ] || fail "lintian reports an error"
version=$(dpkg-deb -f "$deb" Version)
# The console draws a proof's PDF with Qt Gui on its offscreen platform, whose plugin
# (libqoffscreen.so) comes with libqt6gui6.
dpkg-deb -f "$deb" Depends | grep -q 'libqt6gui6' || fail "the package does not depend on libqt6gui6"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The package's own paths (directories shared with others, like /usr/share/icons, aside)
# and which of them were there before.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\.||; s|/$||' | grep -v '^$' | sort >"$work/paths"
while read -r p; do [ -e "$p" ] && echo "$p"; done <"$work/paths" >"$work/before" || true

if dpkg-query -W -f='${Status}' verificare-cif 2>/dev/null | grep -q "install ok installed"; then
  apt purge -y -q verificare-cif >/dev/null
fi
apt install -y -q --no-install-recommends "./$deb" >/dev/null

dpkg -L libqt6gui6 | grep -q '/platforms/libqoffscreen.so$' || fail "no offscreen platform plugin"
out=$(/usr/bin/verificare-cif-console --version)
[ "$out" = "verificare-cif-console $version" ] || fail "console --version printed '$out'"
out=$(cd "$work" && echo 9 | env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/verificare-cif-console)
grep -qx "Alege opțiunea: Opțiune invalidă." <<<"$out" || fail "console menu answered '$out'"
out=$(QT_QPA_PLATFORM=offscreen /usr/bin/verificare-cif --version)
[ "$out" = "verificare-cif $version" ] || fail "window --version printed '$out'"
desktop-file-validate /usr/share/applications/verificare-cif.desktop || fail "desktop entry"
appstreamcli validate --no-net /usr/share/metainfo/*verificare_cif*.metainfo.xml >/dev/null ||
  fail "AppStream metainfo"
gzip -t /usr/share/man/man1/verificare-cif-console.1.gz /usr/share/man/man1/verificare-cif.1.gz ||
  fail "man pages"
[ -s /usr/share/doc/verificare-cif/copyright ] || fail "no copyright file"
unit=/usr/lib/systemd/system/verificare-cif.service
[ -s "$unit" ] || fail "no systemd unit"
if command -v systemd-analyze >/dev/null; then
  # (man is not installed in CI's container.)
  problems=$(systemd-analyze verify "$unit" 2>&1 | grep -v "Command 'man " || true)
  [ -z "$problems" ] || fail "systemd unit: $problems"
fi
# Installed, not enabled: nothing starts the office server until an administrator does.
[ ! -e /etc/systemd/system/multi-user.target.wants/verificare-cif.service ] ||
  fail "the office server is enabled by the package"

apt purge -y -q verificare-cif >/dev/null
while read -r p; do [ -e "$p" ] && echo "$p"; done <"$work/paths" >"$work/after" || true
left=$(comm -13 "$work/before" "$work/after")
[ -z "$left" ] || fail "left in /usr after removal: $left"
echo "install-test: $deb installed, checked and removed cleanly"
