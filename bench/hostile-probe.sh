#!/usr/bin/env bash
# Each hostile file alone through the intake, one process each: time to its row, peak memory,
# then the same file with the intake closed 300 ms into its reading.
# Usage: bash bench/hostile-probe.sh [build dir]
set -euo pipefail
build="${1:-build}"
probe="$build/host/tests/engine/hostile_probe"
echo "cores: $(nproc)"
for c in pages annotations stamps images fonts paths deep-zip; do "$probe" "$c"; done
for c in pages annotations paths; do "$probe" "$c" close; done
