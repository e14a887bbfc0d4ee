#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs every Debian package the build, the tests and the benchmarks need.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libcurl4-openssl-dev nlohmann-json3-dev libicu-dev
  libzip-dev zlib1g-dev libexpat1-dev libsimdjson-dev libsqlite3-dev
  qt6-base-dev libgl-dev qt6-tools-dev qt6-l10n-tools
  libcli11-dev jq
  libgtest-dev libgmock-dev libcpp-httplib-dev libssl-dev openssl
  xvfb xauth fonts-dejavu-core poppler-utils python3 python3-openpyxl ca-certificates
  libreoffice-calc-nogui
  clang-format-14 clang-tidy-14 mingw-w64 libz-mingw-w64-dev wine nsis tcl
  xdotool x11-apps x11-utils netpbm iproute2
  dpkg-dev lintian desktop-file-utils appstream git
)

# One question to dpkg for all of them: when everything is there (a second call, as
# scripts/test.sh makes after .ci/run's own) this is all the script does.
mapfile -t installed < <(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null |
  awk '$NF == "installed" && $(NF-1) == "ok" {print $1}')
mapfile -t missing < <(comm -23 <(printf '%s\n' "${PACKAGES[@]}" | sort -u) \
  <(printf '%s\n' "${installed[@]}" | sort -u))
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: run as root or install sudo" >&2; exit 1; }
  SUDO=sudo
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
