#!/usr/bin/env bash
# The main job on the embedded default (SQLite): installs what is missing, builds, creates a demo
# database with the setup tool from the world of a local eveapi-sim, starts the simulator on a
# free loopback port, points a demo configuration at it and runs Foxfetch headless for one
# download cycle. Safe to repeat: the database (and its XML cache) is kept, so a second run within
# the hour serves the documents from the cache.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-demo"
demo="$root/demo"
data="$demo/Ledgerfox"          # the per-user storage folder under XDG_DATA_HOME=demo
db="$data/Ledgerfox.db"
# Two accounts, three characters. The simulator dates its history back from an anchor that the
# first run fixes, so later runs see the same rows (and store none of them again), while its clock,
# and so the documents' cached-until times, follow the real time.
anchor_file="$demo/sim-anchor"
port_file="$demo/sim-port"      # the cache key is the full URL: the port is kept between runs
mkdir -p "$demo"
[ -s "$anchor_file" ] || date -u +%Y-%m-%dT%H:00:00 >"$anchor_file"
world=(--seed 1 --size small --anchor "$(cat "$anchor_file")")

"$root/scripts/install-deps.sh"
echo "demo: building in $build"
"$root/scripts/build.sh" "$build" -DFOXFETCH_BUILD_TESTS=OFF -DFOXFETCH_BUILD_BENCH=OFF
sim_bin="$build/tools/eveapi-sim/eveapi-sim"
setup_bin="$build/tools/setup/foxfetch-setup"
start=$(date +%s)

mkdir -p "$data/LOGS"
if [ ! -s "$db" ]; then
  rm -f "$db"
  echo "demo: creating $db from the simulator's world (setup tool)"
  "$sim_bin" "${world[@]}" --describe | "$setup_bin" --database "$db" --world -
fi

# The simulator runs for the length of the demo; the trap stops it whatever happens.
sim_out=$(mktemp)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -f "$sim_out"
}
trap cleanup EXIT
# Starts the simulator on a port (0: a free one); sets base to its address, empty on failure.
start_sim() {
  "$sim_bin" "${world[@]}" --port "$1" >"$sim_out" 2>&1 &
  sim_pid=$!
  base=""
  for _ in $(seq 1 100); do
    base=$(sed -n 's/^eveapi-sim listening on \([0-9.:]*\).*/http:\/\/\1/p' "$sim_out" | head -n1)
    [ -n "$base" ] && return
    kill -0 "$sim_pid" 2>/dev/null || return
    sleep 0.1
  done
}
start_sim "$(cat "$port_file" 2>/dev/null || echo 0)"
if [ -z "$base" ]; then
  cleanup
  sim_out=$(mktemp)
  start_sim 0
fi
if [ -z "$base" ]; then
  echo "demo: eveapi-sim did not start:" >&2
  cat "$sim_out" >&2
  exit 1
fi
echo "${base##*:}" >"$port_file"
echo "demo: eveapi-sim listening at $base"

# An empty UpdateChars lists every real character with an API key, both sides.
cat >"$data/Ledgerfox.ini" <<INI
[General]
TraceLevel=1
[EVEApi]
DeveloperContact=foxfetch-demo@example.invalid
EVEApiBaseURL=$base
ECBaseURL=$base
EMBaseURL=$base
[Database]
Connection=Provider=SQLite;Data Source=$db
DatabasePath=$data
[Foxfetch]
QueryPause=3
UpdateChars=
INI

echo "demo: starting foxfetch --Headless --Once --CurrentUser (XDG_DATA_HOME=$demo)"
status=0
XDG_DATA_HOME="$demo" "$build/foxfetch" --Headless --Once --CurrentUser || status=$?
if [ "$status" -ne 0 ]; then
  echo "demo: foxfetch ended with exit status $status" >&2
  exit "$status"
fi

echo "demo: rows in each table of $db"
for table in $(sqlite3 "$db" "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;"); do
  printf '  %-28s %8s\n' "$table" "$(sqlite3 "$db" "SELECT COUNT(*) FROM \"$table\";")"
done
log=$(ls -t "$data/LOGS"/LFXAD*.txt 2>/dev/null | head -n1 || true)
[ -n "$log" ] && echo "demo: log file $log"
echo "demo: done in $(( $(date +%s) - start )) s after the build"
