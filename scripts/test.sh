#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite.
# Usage: scripts/test.sh [--tsan | --asan]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --test
dir=build options=(-DZELPRA_BUILD_TESTS=ON -DZELPRA_BUILD_BENCH=ON) select=()
# The sanitizer builds leave out the kernel rig: under plain emulation their
# programs would be too slow for it, and the plain build runs it.
case "${1:-}" in
  --tsan) dir=build-tsan options=(-DZELPRA_TSAN=ON -DZELPRA_BUILD_TESTS=ON -DZELPRA_BUILD_BENCH=OFF) select=(-LE kernel) ;;
  --asan) dir=build-asan options=(-DZELPRA_ASAN=ON -DZELPRA_BUILD_TESTS=ON -DZELPRA_BUILD_BENCH=OFF) select=(-LE kernel) ;;
  "") ;;
  *) echo "usage: $0 [--tsan | --asan]" >&2; exit 2 ;;
esac
"$root/scripts/build.sh" "$dir" "${options[@]}"
cd "$root/$dir"
ctest --output-on-failure -j "$(nproc)" --timeout 300 "${select[@]}"
