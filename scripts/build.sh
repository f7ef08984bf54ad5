#!/usr/bin/env bash
# Configures and builds one build folder.
# Usage: build.sh DIR [cmake options...] [-- targets...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
options=() targets=()
while [ $# -gt 0 ]; do
  if [ "$1" = "--" ]; then shift; targets=("$@"); break; fi
  options+=("$1"); shift
done
# A compiler cache, where there is one, makes a rebuild of an unchanged tree
# (CI's clean clones, the several build folders) cost little. Paths are kept
# relative to the clone so that clones in other folders share it. With debug
# information the compiler also records the folder it ran in, which ccache
# then hashes: mapping the clone's path to "." in the debug information keeps
# that folder out of both, so a hit from another clone is still right here.
if command -v ccache >/dev/null && [[ " ${options[*]-} " != *COMPILER_LAUNCHER* ]]; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  export CFLAGS="${CFLAGS-} -fdebug-prefix-map=$root=."
  export CXXFLAGS="${CXXFLAGS-} -fdebug-prefix-map=$root=."
  options+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
generator=()
[ -f "$root/$dir/CMakeCache.txt" ] || ! command -v ninja >/dev/null || generator=(-G Ninja)
cmake -S "$root" -B "$root/$dir" "${generator[@]}" "${options[@]}" >/dev/null
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$root/$dir" -j "$(nproc)" --target "${targets[@]}"
else
  cmake --build "$root/$dir" -j "$(nproc)"
fi
