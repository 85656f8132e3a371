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
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
  # GStreamer's stock elements, which the pipelines create by name
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly
  gstreamer1.0-libav gstreamer1.0-tools
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # real peers and tools used by tests
  sqlite3 openssl curl unzip iproute2 procps dbus-daemon ffmpeg nginx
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
