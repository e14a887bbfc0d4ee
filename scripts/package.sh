#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the release (preset linux-package, in build-package/ or $BUILD_DIR) and makes the Debian package in dist/.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-package}
JOBS=${JOBS:-$(($(nproc) < 8 ? $(nproc) : 8))}
# Debian's hardening flags (fortify, stack protector, full RELRO, bind now).
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake --preset linux-package -B "$BUILD_DIR" -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" "$@"
cmake --build "$BUILD_DIR" -j "$JOBS"
rm -rf "$BUILD_DIR/cpack"
(cd "$BUILD_DIR" && cpack -G DEB -B "$PWD/cpack")
mkdir -p dist
rm -f dist/verificare-cif_*.deb
mv "$BUILD_DIR"/cpack/verificare-cif_*.deb dist/
ls -l dist/verificare-cif_*.deb
