#!/usr/bin/env bash
# Installs every Debian package the project needs: build tools, libraries and
# the real peers the tests start. Packages already present are skipped.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config ccache
  # libraries
  libpoco-dev libjsoncpp-dev libssl-dev libmbedtls-dev libutfcpp-dev
  libglib2.0-dev libxml2-dev libsqlite3-dev zlib1g-dev
  libgstreamer1.0-dev libass-dev libuchardet-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # real peers and tools used by tests
  sqlite3 openssl curl unzip iproute2 procps dbus-daemon ffmpeg nginx
  # fonts libass draws with; X.Org's colour names (rgb.txt)
  fonts-liberation2 x11-common
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
