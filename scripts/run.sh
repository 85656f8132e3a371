#!/usr/bin/env bash
# Installs what is missing, builds, and runs the server in the foreground
# until Ctrl-C (SIGINT) or SIGTERM.
#
# The server keeps its settings, certificate and logs under HOME (the XDG
# folders). QUILLON_HOME=<folder> runs it with that folder as HOME instead
# (created when missing), for a throw-away server:
#     QUILLON_HOME=$(mktemp -d) bash scripts/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ -n "${QUILLON_HOME:-}" ]; then
  mkdir -p "$QUILLON_HOME"
  export HOME="$QUILLON_HOME"
  unset XDG_DATA_HOME XDG_STATE_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
fi
echo "HOME: $HOME (logs in ${XDG_STATE_HOME:-$HOME/.local/state}/Quillon/Logs)"
echo "Once it prints its ports, try for example:"
echo "  curl -k https://127.0.0.1:<public port>/"
echo "  curl -k https://127.0.0.1:<local port>/"
echo "  curl -k -X POST https://127.0.0.1:<local port>/json-1.0 -d '{\"method\":\"GetServerState\"}'"
exec build/bin/Quillon "$@"
