#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is needed, builds, and starts the desktop program; on a machine without a
# display (no X11, no Wayland) the console menu instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
if [ -x build/bin/verificare-cif ]; then
  if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec build/bin/verificare-cif
  fi
  echo "run.sh: no display here (neither DISPLAY nor WAYLAND_DISPLAY is set): starting the console" >&2
  echo "run.sh: menu. For the window without a screen: xvfb-run -a build/bin/verificare-cif" >&2
fi
exec build/bin/verificare-cif-console
