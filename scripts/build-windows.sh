#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows release, built on Debian 12 (as root on a fresh machine: it installs what it
# needs): the Windows libraries from Debian's source packages into a cache, both programs
# cross-built with mingw-w64, then dist/verificare-cif-<version>-win64.exe (NSIS installer) and
# dist/verificare-cif-<version>-win64.zip (portable).
#
#   VERIFICARE_CIF_WIN_CACHE  the libraries' prefix (default /var/cache/verificare-cif/
#                             mingw-<hash of the recipe>; reused when complete)
#   BUILD_DIR                 the cross build (default build-windows)
#   ANAF_WINDOWS_TESTS=1      also build the test programs (scripts/test-windows.sh)
#   JOBS                      parallel jobs (default 8)
set -euo pipefail
cd "$(dirname "$0")/.."
export JOBS=${JOBS:-8}
BUILD_DIR=${BUILD_DIR:-build-windows}

log() { printf '[build-windows %(%H:%M:%S)T] %s\n' -1 "$*"; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  else
    sudo "$@"
  fi
}

# The first address of the configured lists that ends in /ROOT (debian, debian-security), or
# nothing. A machine with only deb822 lists (Debian 12's images) has no /etc/apt/sources.list:
# grep's complaint about it must not end the script (set -e, pipefail).
configured_uri() {
  { grep -rhoE "https?://[^ ]+/$1/?( |\$)" /etc/apt/sources.list /etc/apt/sources.list.d/ \
    2>/dev/null || true; } | head -1 | tr -d ' '
}

# A deb-src entry for the Debian mirror already configured, so that `apt-get source` works.
add_source_index() {
  local list=/etc/apt/sources.list.d/verificare-cif-src.sources
  if apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx Sources; then
    return 0
  fi
  local mirror security
  mirror=$(configured_uri debian)
  security=$(configured_uri debian-security)
  mirror=${mirror:-http://deb.debian.org/debian}
  log "adding deb-src for $mirror"
  {
    printf 'Types: deb-src\nURIs: %s\nSuites: bookworm bookworm-updates\nComponents: main\n' "$mirror"
    printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
    if [ -n "$security" ]; then
      printf '\nTypes: deb-src\nURIs: %s\nSuites: bookworm-security\nComponents: main\n' "$security"
      printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
    fi
  } | as_root tee "$list" >/dev/null
  as_root apt-get update -q >/dev/null
}

# The cross compiler, NSIS, Qt's host tools (moc, rcc, uic, lrelease) and what the libraries'
# builds run on this machine (tclsh for SQLite's amalgamation, perl for OpenSSL).
install_tools() {
  local packages=(
    build-essential cmake ninja-build pkg-config dpkg-dev git ca-certificates xz-utils
    mingw-w64 libz-mingw-w64-dev nsis zip tcl perl
    qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
    nlohmann-json3-dev libcli11-dev
  )
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    log "installing ${missing[*]}"
    as_root apt-get update -q >/dev/null
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
      "${missing[@]}" >/dev/null
  fi
  add_source_index
}

# The cache's name follows the recipe: a changed version, flag or toolchain is a new cache.
recipe_hash() {
  cat scripts/windows/deps.sh cmake/mingw-w64.cmake | sha256sum | cut -c1-12
}

build_libraries() {
  local cache=$1
  mkdir -p "$(dirname "$cache")"
  # One build of a cache at a time (CI and a developer may start together).
  exec 9>"$cache.lock"
  flock 9
  if [ -e "$cache/.stamps/complete" ]; then
    log "libraries: $cache (cached)"
  else
    log "libraries: building into $cache"
    scripts/windows/deps.sh "$cache"
    touch "$cache/.stamps/complete"
    rm -rf "$cache.src"
  fi
  flock -u 9
}

build_programs() {
  local cache=$1 tests=OFF
  [ "${ANAF_WINDOWS_TESTS:-0}" = 1 ] && tests=ON
  log "programs: configuring $BUILD_DIR (tests $tests)"
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
    -DANAF_MINGW_PREFIX="$cache" -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DCMAKE_BUILD_TYPE=Release \
    -DANAF_BUILD_GUI=ON -DANAF_BUILD_TESTING=$tests >"$BUILD_DIR.configure.log" 2>&1 ||
    { cat "$BUILD_DIR.configure.log"; return 1; }
  log "programs: building"
  cmake --build "$BUILD_DIR" -j "$JOBS"
}

package() {
  log "packages: NSIS installer and ZIP"
  rm -rf "$BUILD_DIR/cpack"
  (cd "$BUILD_DIR" && cpack -B "$PWD/cpack" >cpack.log 2>&1) || { cat "$BUILD_DIR/cpack.log"; return 1; }
  mkdir -p dist
  rm -f dist/verificare-cif-*-win64.exe dist/verificare-cif-*-win64.zip
  mv "$BUILD_DIR"/cpack/verificare-cif-*-win64.exe "$BUILD_DIR"/cpack/verificare-cif-*-win64.zip dist/
  ls -l dist/verificare-cif-*-win64.*
}

install_tools
cache=${VERIFICARE_CIF_WIN_CACHE:-/var/cache/verificare-cif/mingw-$(recipe_hash)}
build_libraries "$cache"
build_programs "$cache"
package
