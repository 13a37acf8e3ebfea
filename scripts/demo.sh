#!/usr/bin/env bash
# The main job on the embedded default (SQLite): installs what is missing, builds, creates a demo
# database with the setup tool from the world of a local eveapi-sim, starts the simulator on a
# free loopback port, points a demo configuration at it and runs Foxfetch headless for one
# download cycle. Safe to repeat: the database (and its XML cache) is kept, so a second run within
# the hour serves the documents from the cache.
set -euo pipefail
me=demo
# shellcheck source=scripts/demo-world.sh
source "$(dirname "$0")/demo-world.sh"

demo_build
start=$(date +%s)
demo_database
# The simulator runs for the length of the demo; the trap stops it whatever happens.
trap demo_stop_sim EXIT
demo_start_sim
demo_write_ini
demo_login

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
