#!/usr/bin/env bash
# Installs what is missing, builds, and runs.
#
#   scripts/run.sh                 the demo: the service with the simulated pen,
#                                  and a console client to type requests into
#   scripts/run.sh S C H           the service alone on ports S (its own),
#                                  C (the client's) and H, for a real client
#                                  and dongle
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" build -- tursep2 pensim zelpractl
bin=$root/build/bin

if [ $# -gt 0 ]; then
  exec "$bin/tursep2" "$@"
fi

demo=$(mktemp -d "${TMPDIR:-/tmp}/zelpra-demo.XXXXXX")
control=$demo/pen-control
mkfifo "$control"
exec 3<>"$control"  # held open, so the simulator never sees its input end
pids=()
cleanup() {
  kill "${pids[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$demo"
}
trap cleanup EXIT INT TERM

"$bin/pensim" --socket "$demo/pen.sock" <&3 >"$demo/pensim.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -S "$demo/pen.sock" ] && break; sleep 0.1; done
ZELPRA_PENSIM=$demo/pen.sock "$bin/tursep2" 27000 27001 27002 >"$demo/tursep2.log" 2>&1 &
pids+=($!)

# Recordings outlive the demo.
recordings=$root/build/recordings
mkdir -p "$recordings"

cat <<EOT
The service runs with a simulated pen; the pen's dongle arrives in a few
seconds. Type requests below ('help' lists some; 'quit' ends the demo).
To record the pen's microphones (two test tones) into an MP3, type
  start_recorder {"data_path":"$recordings","record_settings":{"compress":0,"noise":0,"gain":1,"autoTran":0}}
and a while later
  stop_recorder
(the console then prints the MP3's path).
  service output:      $demo/tursep2.log
  commands to the pen: $demo/pensim.log
  pen controls:        echo 'unplug' > $control   (also plug, battery 20,
                       signal 0, record-key start, link down, link up, ...)
EOT
"$bin/zelpractl" --server-port 27000 --client-port 27001 --wait 5 watch
