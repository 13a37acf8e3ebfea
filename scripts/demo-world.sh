# shellcheck shell=bash
# Sourced by scripts/demo.sh and scripts/screenshot.sh: the demo world they share. A SQLite
# database made by the setup tool from the world of a local eveapi-sim (two accounts, three
# characters), the simulator on a kept loopback port, and a configuration pointing at it, all in
# demo/ under XDG_DATA_HOME=demo. The sourcing script sets `me`, the prefix of its lines.
: "${me:?the sourcing script sets me}"
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-demo"
demo="$root/demo"
data="$demo/Ledgerfox"          # the per-user storage folder under XDG_DATA_HOME=demo
db="$data/Ledgerfox.db"
# The simulator dates its history back from an anchor that the first run fixes, so later runs
# see the same rows (and store none of them again), while its clock, and so the documents'
# cached-until times, follow the real time.
anchor_file="$demo/sim-anchor"
port_file="$demo/sim-port"      # the cache key is the full URL: the port is kept between runs
# The region market's depth of the last start, so that a simulator started by hand (see the
# README's "The window against the demo database") serves the market the demo prices from.
region_file="$demo/sim-region-orders"
# EVE SSO's signing key and refresh tokens (mode 0600): a simulator started again accepts the
# login that an earlier one issued and the database keeps.
sso_state_file="$demo/sim-sso-state"
mkdir -p "$demo"
[ -s "$anchor_file" ] || date -u +%Y-%m-%dT%H:00:00 >"$anchor_file"
world=(--seed 1 --size small --anchor "$(cat "$anchor_file")")
sim_bin="$build/tools/eveapi-sim/eveapi-sim"
setup_bin="$build/tools/setup/foxfetch-setup"
sim_out=""
sim_pid=""
base=""

# Installs the packages (options go to install-deps.sh) and builds the program without tests.
demo_build() {
  "$root/scripts/install-deps.sh" "$@"
  echo "$me: building in $build"
  "$root/scripts/build.sh" "$build" -DFOXFETCH_BUILD_TESTS=OFF -DFOXFETCH_BUILD_BENCH=OFF
}

# Creates the database from the simulator's world unless it is there; a kept one keeps its
# rows and its XML cache.
demo_database() {
  mkdir -p "$data/LOGS"
  if [ ! -s "$db" ]; then
    rm -f "$db"
    echo "$me: creating $db from the simulator's world (setup tool)"
    "$sim_bin" "${world[@]}" --describe | "$setup_bin" --database "$db" --world -
  else
    # A database kept from an older demo gains the tables of ESI (nothing when it has them).
    "$setup_bin" --upgrade --database "$db" | sed "s/^/$me: /"
  fi
}

# Stops the simulator if it runs. The sourcing script calls it from its exit trap.
demo_stop_sim() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  sim_pid=""
  [ -z "$sim_out" ] || rm -f "$sim_out"
  sim_out=""
}

# Starts the simulator on a port (0: a free one); sets base to its address, empty on failure.
demo_try_sim() {
  sim_out=$(mktemp)
  # a region market of some depth, so that the prices walk The Forge's pages as they would ESI's
  echo "${FOXFETCH_DEMO_REGION_ORDERS:-20000}" >"$region_file"
  "$sim_bin" "${world[@]}" --region-orders "$(cat "$region_file")" \
    --sso-state "$sso_state_file" --port "$1" >"$sim_out" 2>&1 &
  sim_pid=$!
  base=""
  for _ in $(seq 1 100); do
    base=$(sed -n 's/^eveapi-sim listening on \([0-9.:]*\).*/http:\/\/\1/p' "$sim_out" | head -n1)
    [ -n "$base" ] && return
    kill -0 "$sim_pid" 2>/dev/null || return
    sleep 0.1
  done
}

# Starts the simulator on the kept port, or on a free one when that is taken, and keeps the port.
demo_start_sim() {
  demo_try_sim "$(cat "$port_file" 2>/dev/null || echo 0)"
  if [ -z "$base" ]; then
    demo_stop_sim
    demo_try_sim 0
  fi
  if [ -z "$base" ]; then
    echo "$me: eveapi-sim did not start:" >&2
    cat "$sim_out" >&2
    exit 1
  fi
  echo "${base##*:}" >"$port_file"
  echo "$me: eveapi-sim listening at $base"
}

# Points the demo configuration at the simulator. An empty UpdateChars lists every real
# character with an API key, both sides.
demo_write_ini() {
  cat >"$data/Ledgerfox.ini" <<INI
[General]
TraceLevel=1
[EVEApi]
DeveloperContact=foxfetch-demo@example.invalid
EVEApiBaseURL=$base
ECBaseURL=$base
EMBaseURL=$base
FuzzworkBaseURL=$base
PriceSource=${FOXFETCH_DEMO_PRICE_SOURCE:-ESI}
[Database]
Connection=Provider=SQLite;Data Source=$db
DatabasePath=$data
[Foxfetch]
QueryPause=3
UpdateChars=
[ESI]
ClientID=foxfetch-demo
BaseURL=$base
SSOBaseURL=$base
CallbackPort=$(demo_free_port)
Contact=foxfetch-demo@example.invalid
INI
}

# A port of 127.0.0.1 that is free now.
demo_free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Logs the simulator's first character in through its EVE SSO. The simulator's authorize address
# consents at once and redirects to the loopback address that "foxfetch --Login" listens on, so
# following it with curl completes the login without a person. Every run logs in afresh (the new
# login replaces the stored one), so that a demo folder of any age works; the simulator keeps the
# logins it issued in demo/sim-sso-state, so a simulator started again by hand accepts it too.
demo_login() {
  local out pid address=""
  out=$(mktemp)
  echo "$me: logging in through the simulator's EVE SSO (foxfetch --Login)"
  XDG_DATA_HOME="$demo" "$build/foxfetch" --Login --CurrentUser </dev/null >"$out" 2>&1 &
  pid=$!
  for _ in $(seq 1 200); do
    address=$(sed -n 's/^Open this address in a browser to log in: //p' "$out" | head -n1)
    [ -n "$address" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -z "$address" ] || curl -s -L -o /dev/null "$address" || true
  local status=0
  wait "$pid" || status=$?
  sed "s/^/$me:   /" "$out"
  rm -f "$out"
  if [ "$status" -ne 0 ]; then
    echo "$me: the login failed (status $status)" >&2
    return "$status"
  fi
}
