#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is needed, builds, and runs every test (window tests offscreen).
# In CI (CI set, as .ci/run does) or with SANITIZE=1 a second build runs the tests again
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j "$(nproc)"
if [ -n "${CI:-}" ] || [ "${SANITIZE:-0}" = 1 ]; then
  scripts/sanitize.sh -DANAF_BUILD_GUI=ON
fi
