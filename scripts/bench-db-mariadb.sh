#!/usr/bin/env bash
# MariaDB row streaming (not run by CI): a million four-column rows
# (SELECT seq, seq, seq*2.5, NOW() FROM seq_1_to_1000000) through our driver into a counting sink,
# against `mariadb --batch --quick -e` and a bare Connector/C loop, on one mariadbd started for the
# run, taking turns; prints each run (with the load average), the medians, the rate ratios and the
# peak RSS of each. Leaves nothing running: the bench stops its server and removes its folder on
# every way out, and an interrupted script passes the signal on and waits for that.
#   scripts/bench-db-mariadb.sh [--quick]      (--quick: one run instead of three)
# Knobs: BENCH_RUNS (3), BENCH_CPUS (2-14), PRESET (default), BENCH_NO_BUILD=1. Goal: ours at least
# 1.0x the mariadb tool's rate.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PRESET=${PRESET:-default}
PROGRAM="$ROOT/build/$PRESET/bench/db_bench_mariadb"
RUNS=${BENCH_RUNS:-3}
if [ "${1:-}" = "--quick" ]; then RUNS=1; fi

if [ "${BENCH_NO_BUILD:-}" != 1 ]; then
  export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
  cmake --preset "$PRESET" >/dev/null
  cmake --build --preset "$PRESET" -j "${BENCH_JOBS:-3}" --target db_bench_mariadb
fi
WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorv-bench-db-mariadb.XXXXXX")
BENCH_PID=
cleanup() {
  if [ -n "$BENCH_PID" ] && kill -0 "$BENCH_PID" 2>/dev/null; then
    kill -TERM "$BENCH_PID" 2>/dev/null || true
    wait "$BENCH_PID" 2>/dev/null || true
  fi
  # A server the bench could not stop itself (it was killed outright): by its own pid file.
  for pidfile in "$WORK"/*/mysqld.pid; do
    [ -f "$pidfile" ] || continue
    pid=$(cat "$pidfile")
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
TMPDIR="$WORK" taskset -c "${BENCH_CPUS:-2-14}" "$PROGRAM" "$RUNS" &
BENCH_PID=$!
status=0
wait "$BENCH_PID" || status=$?
BENCH_PID=
exit "$status"
