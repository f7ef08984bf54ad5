#!/usr/bin/env bash
# The demo that scripts/run.sh starts without arguments: the service with
# the simulated pen, and zelpractl watch reading the terminal (or a pipe).
#
#   scripts/demo.sh BIN        BIN: the folder of tursep2, pensim and zelpractl
#
# From the environment:
#   ZELPRA_DEMO_PORTS="S C H"  the service's port, the client's and the HTTP
#                              port (default: the first three free UDP ports
#                              from 27000 on, 27000-27002 when they are free)
#   ZELPRA_DEMO_OUT=DIR        where recordings/ and demo/ go (default build/)
#
# The demo's service gets folders of its own under DIR/demo/: a runtime
# folder for its single-instance lock and a data folder for its log file.
# So it neither meets nor disturbs a service the user runs; only another
# demo with the same DIR shares its lock, and then this one stops.
set -euo pipefail
bin=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
out=${ZELPRA_DEMO_OUT:-$root/build}
recordings=$out/recordings
home=$out/demo
runtime=$home/run  # the service's XDG_RUNTIME_DIR
data=$home/data    # its XDG_DATA_HOME: zelpra/log/zel_pra_manager.log
# Upper bounds, in seconds: the service's start, and the end of each program
# (the service's includes finishing a recording).
start_limit=10 service_end_limit=15 pen_end_limit=5
service='' pen='' scratch='' logs=''

fail() {
  echo "demo: $*" >&2
  exit 1
}

# True when $1 is a port number no lower than $2.
is_port() {
  [[ $1 =~ ^[0-9]{1,5}$ ]] && (($1 >= $2 && $1 <= 65535))
}

# Runs "$2..." every tenth of a second until it succeeds, for $1 seconds at
# most; false when it never did.
poll() {
  local limit=$1 tries
  shift
  for ((tries = 0; tries < limit * 10; tries++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

has_ended() {
  ! kill -0 "$1" 2>/dev/null
}

# The local port of every UDP socket on this machine, one a line.
udp_ports_in_use() {
  local hex
  awk 'FNR > 1 { sub(/.*:/, "", $2); print $2 }' /proc/net/udp /proc/net/udp6 2>/dev/null |
    while read -r hex; do echo $((16#$hex)); done
}

choose_ports() {
  if [ -n "${ZELPRA_DEMO_PORTS:-}" ]; then
    local extra=''
    read -r server_port client_port http_port extra <<<"$ZELPRA_DEMO_PORTS"
    if [ -n "$extra" ] || ! is_port "${server_port:-}" 1 || ! is_port "${client_port:-}" 1 ||
      ! is_port "${http_port:-}" 0; then
      fail "ZELPRA_DEMO_PORTS takes three ports, e.g. ZELPRA_DEMO_PORTS='27000 27001 27002'"
    fi
    return
  fi
  local in_use first
  in_use=" $(udp_ports_in_use | tr '\n' ' ') "
  for ((first = 27000; first + 2 <= 27999; first += 3)); do
    if [[ $in_use != *" $first "* && $in_use != *" $((first + 1)) "* &&
      $in_use != *" $((first + 2)) "* ]]; then
      server_port=$first client_port=$((first + 1)) http_port=$((first + 2))
      return
    fi
  done
  fail "no three free UDP ports from 27000 to 27999; choose them: ZELPRA_DEMO_PORTS='S C H'"
}

# Makes a new folder in $1 named after the time (then -2, -3, ... within one
# second) and prints its path.
new_stamped_folder() {
  local base folder n
  base=$1/$(date +%Y-%m-%d_%H-%M-%S)
  folder=$base
  for ((n = 2; n <= 100; n++)); do
    if mkdir -m 0700 "$folder" 2>/dev/null; then
      echo "$folder"
      return 0
    fi
    folder=$base-$n
  done
  return 1
}

prepare_folders() {
  mkdir -p "$recordings" "$runtime" "$data"
  # The service keeps its lock in the runtime folder only when that is
  # private (ours, a real folder, writable by nobody else, in a parent that
  # nobody else can write either); else it would fall back to the user's
  # shared one and meet the user's own service there.
  chmod 0700 "$home" "$runtime"
  mkdir -p "$home/logs"
  logs=$(new_stamped_folder "$home/logs") || fail "cannot make a folder for the logs in $home/logs"
  # The pen's socket and control: short paths, gone with the demo.
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelpra-demo.XXXXXX")
}

pen_listens_or_ended() {
  [ -S "$scratch/pen.sock" ] || has_ended "$pen"
}

start_pen() {
  control=$scratch/pen-control
  mkfifo "$control"
  exec 3<>"$control"  # held open, so the simulator never sees its input end
  "$bin/pensim" --socket "$scratch/pen.sock" <&3 >"$logs/pensim.log" 2>&1 &
  pen=$!
  poll "$start_limit" pen_listens_or_ended && ! has_ended "$pen" && return 0
  sed 's/^/  | /' "$logs/pensim.log" >&2
  fail "the simulated pen did not start (its output above, in $logs/pensim.log)"
}

# True when process $1 holds a UDP socket bound to port $2.
owns_udp_port() {
  local pid=$1 port inode
  port=$(printf ':%04X' "$2")
  while read -r inode; do
    [ -n "$(find "/proc/$pid/fd" -lname "socket:\[$inode\]" -print -quit 2>/dev/null)" ] && return 0
  done < <(awk -v port="$port" 'FNR > 1 && substr($2, length($2) - 4) == port { print $10 }' \
    /proc/net/udp /proc/net/udp6 2>/dev/null)
  return 1
}

# Says why the service ended before it listened, with its output.
explain_early_end() {
  local status=$1
  case $status in
    0) echo "demo: the service ended at once: another service holds the demo's runtime" \
      "folder $runtime, so another demo of $out runs. End that one first ('quit' there)." ;;
    112) echo "demo: the service ended at once (status 112): it cannot listen on port" \
      "$server_port. Choose other ports: ZELPRA_DEMO_PORTS='S C H' scripts/run.sh" ;;
    *) echo "demo: the service ended at once with status $status." ;;
  esac
  echo "Its output ($logs/tursep2.log):"
  sed 's/^/  | /' "$logs/tursep2.log"
}

service_listens_or_ended() {
  owns_udp_port "$service" "$server_port" || has_ended "$service"
}

# Starts the service and waits until it listens on its own port: never
# goes on to a console that would talk to another process on that port.
start_service() {
  XDG_RUNTIME_DIR=$runtime XDG_DATA_HOME=$data ZELPRA_PENSIM=$scratch/pen.sock \
    "$bin/tursep2" "$server_port" "$client_port" "$http_port" >"$logs/tursep2.log" 2>&1 &
  service=$!
  local status=0
  if poll "$start_limit" service_listens_or_ended; then
    has_ended "$service" || return 0
    wait "$service" || status=$?
    service=''
    explain_early_end "$status" >&2
    exit 1
  fi
  sed 's/^/  | /' "$logs/tursep2.log" >&2
  fail "the service did not listen on port $server_port within $start_limit s (its output above)"
}

introduce() {
  cat <<EOT
The demo's service listens on 127.0.0.1:$server_port and answers the console on
port $client_port; the simulated pen's dongle arrives in a few seconds
("hck_dev_arrival"). Type requests below ('help' lists them; 'quit' or Ctrl-C
ends the demo). To record the pen's microphones (two test tones), type
  record
It makes a new folder named after the time in $recordings/
and sends start_recorder into it, as you could type yourself:
  start_recorder {"data_path":"$recordings/NEW-FOLDER","record_settings":{"compress":0,"noise":0,"gain":1,"autoTran":0}}
A while later type
  stop_recorder
and the console names the file. 'quit' or Ctrl-C finishes a recording first.
  service output:      $logs/tursep2.log
  service log file:    $data/zelpra/log/zel_pra_manager.log
  commands to the pen: $logs/pensim.log
  pen controls:        echo 'unplug' > $control   (also plug, battery 20,
                       signal 0, record-key start, link down, link up, ...)
EOT
}

# Asks process $1 to end and waits for it, $2 seconds at most before killing
# it ($3 names it then). Returns its exit status.
stop_process() {
  local pid=$1 limit=$2 name=$3 status=0
  kill -TERM "$pid" 2>/dev/null || true
  if ! poll "$limit" has_ended "$pid"; then
    echo "demo: $name did not end within $limit s: killed" >&2
    kill -KILL "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || status=$?
  return "$status"
}

# " (12.345 s)", the length of MP3 file $1, when ffprobe can tell it.
duration_of() {
  local seconds
  seconds=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$1" 2>/dev/null) || return 0
  [ -n "$seconds" ] && printf ' (%.3f s)' "$seconds"
}

report() {
  local file
  echo "The demo has ended. Its logs stay: $logs/ (tursep2.log, pensim.log) and"
  echo "the service's log file $data/zelpra/log/zel_pra_manager.log."
  # Recordings written since the logs' folder was filled, at the start.
  while IFS= read -r file; do
    echo "  recorded: $file$(duration_of "$file")"
  done < <(find "$recordings" -mindepth 2 -maxdepth 2 -name audio.mp3 -newer "$logs" 2>/dev/null | sort)
}

# At the end, whatever ends it: the service first, so that it finishes a
# running recording while the pen still plays, then the pen.
finish() {
  local status=$? service_status=0
  trap '' INT TERM HUP
  if [ -n "$service" ]; then
    stop_process "$service" "$service_end_limit" "the service" || service_status=$?
    [ "$service_status" -eq 0 ] ||
      echo "demo: the service ended with status $service_status (see $logs/tursep2.log)" >&2
  fi
  [ -z "$pen" ] || stop_process "$pen" "$pen_end_limit" "the simulated pen" || true
  [ -z "$scratch" ] || rm -rf "$scratch"
  [ -z "$logs" ] || report
  exit "$status"
}

trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

choose_ports
prepare_folders
start_pen
start_service
introduce
"$bin/zelpractl" --server-port "$server_port" --client-port "$client_port" --wait 5 \
  --recordings "$recordings" watch
