#!/usr/bin/env bash
# Installs what building and running the programs need and is missing,
# builds every program the package ships, and runs.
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
"$root/scripts/install-deps.sh" --run
# Every program the package ships, with its manual pages and changelog, so
# that "cmake --install build" works after this and a real pen's pointer
# effects find their programs beside the service.
shipped=(tursep2 pensim zelpractl zelpra_asr_server zelpra_spot zelpra_magnifier zelpra
         manual_pages package_changelog)
# A fresh build folder leaves out the tests and benchmarks, whose libraries
# the --run set does not install; one configured already (by scripts/test.sh)
# keeps its options.
options=()
[ -f "$root/build/CMakeCache.txt" ] || options=(-DZELPRA_BUILD_TESTS=OFF -DZELPRA_BUILD_BENCH=OFF)
"$root/scripts/build.sh" build "${options[@]}" -- "${shipped[@]}"
bin=$root/build/bin

if [ $# -gt 0 ]; then
  exec "$bin/tursep2" "$@"
fi
exec "$root/scripts/demo.sh" "$bin"
