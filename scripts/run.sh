#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is needed, builds, and starts the desktop program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
if [ -x build/bin/verificare-cif ]; then
  exec build/bin/verificare-cif
fi
exec build/bin/verificare-cif-console
