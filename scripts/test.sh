#!/usr/bin/env bash
# Installs, builds and runs every test: host (GoogleTest through CTest), a bounded run of the
# host's fuzz targets, and page (Vitest, then browser tests in Chromium).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
source scripts/env.sh

# The real samples beside the repository: where they are, every test of them must find its file.
if [ -d ../shared/fixtures/invoices ] && [ -d ../shared/fixtures/ofd ]; then
  export FP_REQUIRE_SAMPLES=1
else
  echo "WARNING: no shared samples in ../shared/fixtures; the tests of the real samples are skipped"
fi

status=0
echo "== host tests"
(cd build && ctest --output-on-failure --timeout 600) || status=1
echo "== fuzz targets"
scripts/fuzz.sh || status=1
echo "== page tests"
# The browser tests serve the page the CMake build just made instead of building another.
(cd frontend && PAGE_DIST_DIR="$PWD/../build/frontend/dist" npm test --silent) || status=1
exit $status
