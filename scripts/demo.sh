#!/usr/bin/env bash
# The main job on the embedded default (SQLite): installs what is missing, builds, prepares a
# configuration and a database of its own in demo/ and starts Foxfetch headless for one run.
# Safe to repeat: the database is kept, the configuration is written afresh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-demo"
demo="$root/demo"
data="$demo/Ledgerfox"          # the per-user storage folder under XDG_DATA_HOME=demo
db="$data/Ledgerfox.db"

"$root/scripts/install-deps.sh"
echo "demo: building in $build"
"$root/scripts/build.sh" "$build" -DFOXFETCH_BUILD_TESTS=OFF -DFOXFETCH_BUILD_BENCH=OFF

mkdir -p "$data/LOGS"
if [ ! -s "$db" ]; then
  rm -f "$db"
  # TODO: create the tables and the demo rows with the setup tool (tools/setup, target
  # foxfetch-setup) once it is in the tree.
  if [ -f "$root/schema/sqlite.sql" ]; then
    echo "demo: creating the database from schema/sqlite.sql"
    sqlite3 "$db" <"$root/schema/sqlite.sql"
  else
    echo "demo: creating an empty database"
    sqlite3 "$db" "CREATE TABLE demo_created(x); DROP TABLE demo_created;"
  fi
fi

# UpdateChars names the characters to download; the demo lists one so the list is not empty.
cat >"$data/Ledgerfox.ini" <<INI
[General]
TraceLevel=1
[EVEApi]
DeveloperContact=foxfetch-demo@example.invalid
[Database]
Connection=Provider=SQLite;Data Source=$db
DatabasePath=$data
[Foxfetch]
QueryPause=3
UpdateChars=1,3
INI

echo "demo: starting foxfetch --Headless --Once --CurrentUser (XDG_DATA_HOME=$demo)"
status=0
XDG_DATA_HOME="$demo" "$build/foxfetch" --Headless --Once --CurrentUser || status=$?
if [ "$status" -ne 0 ]; then
  echo "demo: foxfetch ended with exit status $status" >&2
  exit "$status"
fi

log=$(ls -t "$data/LOGS"/LFXAD*.txt 2>/dev/null | head -n1 || true)
if [ -z "$log" ]; then
  echo "demo: no log file in $data/LOGS" >&2
  exit 1
fi
echo "demo: log file $log"
grep -a "Init success." "$log" | tail -n1 | tr -d '\r'
