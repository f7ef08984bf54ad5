#!/usr/bin/env bash
# Installs what is missing, builds, and runs.
#
#   scripts/run.sh                 the demo (scripts/demo.sh): the service with
#                                  the simulated pen, and a console client to
#                                  type requests into
#   scripts/run.sh S C H           the service alone on ports S (its own),
#                                  C (the client's) and H, for a real client
#                                  and dongle
#
# ZELPRA_DEMO_BIN=DIR runs the demo with the programs in DIR and installs and
# builds nothing (the demo's tests have them built already).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -eq 0 ] && [ -n "${ZELPRA_DEMO_BIN:-}" ]; then
  exec "$root/scripts/demo.sh" "$ZELPRA_DEMO_BIN"
fi
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" build -- tursep2 pensim zelpractl
bin=$root/build/bin

if [ $# -gt 0 ]; then
  exec "$bin/tursep2" "$@"
fi
exec "$root/scripts/demo.sh" "$bin"
