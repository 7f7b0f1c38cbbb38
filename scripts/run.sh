#!/usr/bin/env bash
# Installs, builds and starts the program (under a virtual display when there is none).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
source scripts/env.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" build/tovrel-invoice-print
fi
exec build/tovrel-invoice-print
