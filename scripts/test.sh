#!/usr/bin/env bash
# Passes the tests from a fresh clone: installs what is missing, builds, starts a throw-away
# PostgreSQL cluster for the database suites, runs every suite, then runs them once more in a
# build with AddressSanitizer and UndefinedBehaviorSanitizer and without Qt Widgets (the headless
# program and every suite but the windows').
#   FOXFETCH_SKIP_SANITIZE=1   skip the sanitizer pass (quicker local runs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

pgdir=$(mktemp -d /tmp/foxfetch-pg.XXXXXX)
cleanup() { "$root/scripts/pg-cluster.sh" stop "$pgdir"; }
trap cleanup EXIT
if port=$("$root/scripts/pg-cluster.sh" start "$pgdir"); then
  export FOXFETCH_TEST_PG="Provider=PostgreSQL;Host=127.0.0.1;Port=$port;Database=postgres;User ID=postgres;Password="
  echo "test: PostgreSQL on 127.0.0.1:$port"
else
  echo "test: no PostgreSQL cluster could be started; its suites will report themselves skipped" >&2
fi

run_suites() {
  local build=$1; shift
  echo "test: building $build"
  "$root/scripts/build.sh" "$build" "$@"
  ctest --test-dir "$build" --output-on-failure -j2
}

run_suites "$root/build"
if [ "${FOXFETCH_SKIP_SANITIZE:-0}" != 1 ]; then
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  run_suites "$root/build-sanitize" -DFOXFETCH_SANITIZE=ON -DFOXFETCH_WITH_UI=OFF \
    -DFOXFETCH_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
fi
echo "test: all suites passed"
