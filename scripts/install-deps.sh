#!/usr/bin/env bash
# Installs every Debian package the project needs: build tools, libraries and
# the real peers the tests start. Packages already present are skipped.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config ccache lld
  # the libFuzzer targets (-DQUILLON_FUZZ=ON)
  clang libclang-rt-14-dev
  # libraries
  libpoco-dev libjsoncpp-dev libssl-dev libmbedtls-dev libutfcpp-dev
  libglib2.0-dev libxml2-dev libsqlite3-dev zlib1g-dev libstrophe-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev libass-dev libfontconfig-dev libuchardet-dev libturbojpeg0-dev
  libavahi-compat-libdnssd-dev libnatpmp-dev libminiupnpc-dev
  libtag1-dev libplist-dev
  # codec elements: decoders, AAC and H.264 encoders
  libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libx264-dev
  # VLC 3.0, loaded at run time by the VLC codec bridges (headers for its
  # structures; libvlc-bin keeps its plug-in cache, without which every
  # start scans and keeps some plug-ins loaded)
  libvlc-dev libvlccore-dev vlc-plugin-base libvlc-bin
  # GStreamer's stock elements, which the pipelines create by name
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly
  gstreamer1.0-libav gstreamer1.0-tools
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # real peers and tools used by tests
  sqlite3 openssl curl unzip iproute2 procps dbus-daemon ffmpeg nginx prosody python3
  # the browser player: hls.js (from npm, below) in headless Chromium
  chromium nodejs
  # the JSON-call benchmark's load generator; the GObject bindings of the
  # system's python3, for the item-stream benchmark's stand-in for logind
  wrk python3-gi
  # the desktop application and its tests (a private X server and bus)
  libgtk-3-dev libayatana-appindicator3-dev librsvg2-common xvfb xdotool xdg-utils dbus-x11 at-spi2-core
  # fonts libass draws with; X.Org's colour names (rgb.txt)
  fonts-liberation2 x11-common
  # binary property lists for the iTunes tests
  libplist-utils
  avahi-daemon avahi-utils miniupnpd-nftables nftables natpmpc miniupnpc
)

# Daemons that tests start themselves, in network namespaces: installing them
# must not start them on the host, nor leave them to start at boot.
DAEMON_UNITS=(avahi-daemon.service avahi-daemon.socket miniupnpd.service prosody.service)

# npm packages of the browser tests, installed from their lock file into
# the project's own folder; run again when the lock file changes.
install_npm_packages() {
  local dir=tests/Support/Browser
  local stamp=$dir/node_modules/.package-lock.json
  if [ -f "$stamp" ] && [ ! "$dir/package-lock.json" -nt "$stamp" ]; then
    return 0
  fi
  if ! command -v npm >/dev/null 2>&1; then
    # Debian's npm; a Node.js from elsewhere brings its own.
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends npm
  fi
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
}

cd "$(dirname "$0")/.."
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  install_npm_packages
  exit 0
fi

echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
new_daemons=false
case " ${missing[*]} " in *" avahi-daemon "*|*" miniupnpd-nftables "*|*" prosody "*) new_daemons=true ;; esac
policy_added=false
if $new_daemons && [ ! -e /usr/sbin/policy-rc.d ]; then
  # Debian's standard way to keep maintainer scripts from starting services.
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
  $SUDO chmod 755 /usr/sbin/policy-rc.d
  policy_added=true
fi
status=0
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" || status=$?
if $policy_added; then $SUDO rm -f /usr/sbin/policy-rc.d; fi
if $new_daemons && [ -d /run/systemd/system ]; then
  $SUDO systemctl disable --now "${DAEMON_UNITS[@]}" >/dev/null 2>&1 || true
  $SUDO systemctl mask "${DAEMON_UNITS[@]}" >/dev/null 2>&1 || true
fi
[ $status -eq 0 ] && { install_npm_packages || status=$?; }
exit $status
