#!/usr/bin/env bash
# Builds the program and its Debian package (CPack; library dependencies from dpkg-shlibdeps)
# into <build>/package/, then checks the package with lintian and its desktop entry with
# desktop-file-validate. BUILD_DIR chooses the build folder (default build/, made by
# scripts/build.sh). Prints the package's path last.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
if [ "$build_dir" = build ]; then scripts/build.sh >&2; else cmake --build "$build_dir" >&2; fi
rm -f "$build_dir"/package/tovrel-invoice-print_*.deb
(cd "$build_dir" && cpack -G DEB >&2)
deb=$(ls "$build_dir"/package/tovrel-invoice-print_*.deb)
desktop-file-validate packaging/linux/cn.tovrel.InvoicePrint.desktop >&2
lintian --fail-on error,warning "$deb" >&2
echo "$deb"
