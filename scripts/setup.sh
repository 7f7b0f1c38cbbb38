#!/usr/bin/env bash
# Installs everything the program and its tests need on Debian 12 (run as root). Idempotent:
# when everything is already there it only checks and returns.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config clang-format clang libclang-rt-14-dev
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev qt6-pdf-dev libqt6webenginecore6-bin
  qt6-translations-l10n
  libgl1-mesa-dev libcurl4-openssl-dev nlohmann-json3-dev libcpp-httplib-dev libgtest-dev
  libzxing-dev libqpdf-dev libjpeg-dev libzip-dev libjbig2dec0-dev libpoppler-cpp-dev poppler-data
  libxlsxwriter-dev libsqlite3-dev libpq-dev postgresql
  fonts-noto-cjk fonts-arphic-ukai fonts-liberation2 xvfb xauth
  nodejs chromium poppler-utils zbar-tools
  lintian desktop-file-utils librsvg2-bin appstream shared-mime-info
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
# Node.js may come from outside Debian's packages; any node 20 or newer will do.
if command -v node >/dev/null && node -e 'process.exit(+process.versions.node.split(".")[0] >= 20 ? 0 : 1)'; then
  missing=("${missing[@]/nodejs}")
fi
missing=($(printf '%s\n' "${missing[@]}" | grep -v '^$' || true))

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if ! command -v npm >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq npm
fi

# Page libraries from the committed lock; reinstalled only when the lock changes.
stamp=frontend/node_modules/.lock-sha256
want=$(sha256sum frontend/package-lock.json | cut -d' ' -f1)
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  (cd frontend && npm ci --no-audit --no-fund --loglevel=error)
  echo "$want" > "$stamp"
fi
