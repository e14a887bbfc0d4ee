#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configures with a preset of CMakePresets.json (PRESET, default linux) and builds. The folder is
# the preset's (linux: build/, linux-NAME: build-NAME/) or $BUILD_DIR; JOBS jobs (all cores).
# Extra arguments go to cmake, e.g. PRESET=linux-debug scripts/build.sh -DANAF_BUILD_GUI=OFF
set -euo pipefail
cd "$(dirname "$0")/.."
PRESET=${PRESET:-linux}
[ "$PRESET" = linux ] && folder=build || folder=build-${PRESET#linux-}
BUILD_DIR=${BUILD_DIR:-$folder}
cmake --preset "$PRESET" -B "$BUILD_DIR" "$@"
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}"
