#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is needed (nothing when it is all there), builds and runs every test (window
# tests offscreen). PRESET picks the build (default linux, in build/; linux-debug in
# build-debug/, ...) as for scripts/build.sh. The sanitizer build is scripts/sanitize.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
PRESET=${PRESET:-linux}
[ "$PRESET" = linux ] && folder=build || folder=build-${PRESET#linux-}
export PRESET BUILD_DIR=${BUILD_DIR:-$folder}
scripts/install-deps.sh
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "${JOBS:-$(nproc)}"
