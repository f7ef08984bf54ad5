#!/usr/bin/env bash
# Installs what is missing, builds, and starts the service in the foreground.
# Usage: scripts/run.sh [SERVER_PORT CLIENT_PORT HTTP_PORT]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" build -DZELPRA_BUILD_TESTS=OFF -DZELPRA_BUILD_BENCH=OFF
if [ $# -eq 0 ]; then
  set -- 27000 27001 27002
fi
exec "$root/build/bin/tursep2" "$@"
