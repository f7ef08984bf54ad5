#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang-14, ASan and UBSan, in build-fuzz/)
# and runs each for SECONDS on its seed corpus (fuzz/corpus/NAME, read only:
# what a run finds goes to a scratch corpus). Prints each harness's
# executions per second; a crash, leak or time-out stops that harness, its
# input is kept in build-fuzz/findings/ and the script fails.
# Usage: fuzz/run.sh SECONDS [HARNESS...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:?usage: fuzz/run.sh SECONDS [HARNESS...]}
shift
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=(hid_audio_fuzz device_events_fuzz file_store_fuzz
                                        firmware_package_fuzz udp_request_fuzz log_profile_fuzz
                                        transcription_protocol_fuzz asr_stream_fuzz
                                        orna_config_fuzz settings_fuzz)
command -v clang++-14 >/dev/null || { echo "fuzz: clang-14 is not installed"; exit 1; }

"$root/scripts/build.sh" build-fuzz -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DZELPRA_FUZZ=ON -DZELPRA_BUILD_TESTS=ON -DZELPRA_BUILD_BENCH=OFF -- "${harnesses[@]}"

findings="$root/build-fuzz/findings"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$findings"
failed=0
for harness in "${harnesses[@]}"; do
  mkdir -p "$scratch/$harness"
  log="$scratch/$harness.log"
  status=0
  "$root/build-fuzz/fuzz/$harness" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$findings/$harness-" "$scratch/$harness" "$root/fuzz/corpus/$harness" \
    >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  elapsed=$(sed -n 's/^stat::.*//; s/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\2/p' "$log" | tail -1)
  if [ "$status" -ne 0 ]; then
    failed=1
    echo "$harness: FINDING (status $status); input kept in $findings"
    grep -E 'ERROR|SUMMARY|runtime error' "$log" | head -5
  else
    echo "$harness: ${runs:-0} executions in ${elapsed:-$seconds} s, $(( ${runs:-0} / ${elapsed:-$seconds} )) per second"
  fi
done
exit "$failed"
