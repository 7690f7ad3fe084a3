#!/usr/bin/env bash
# Streaming rows out of database servers (not run by CI): a million four-column rows through our
# driver into a counting sink against each server's own command-line client (which turns every
# row into text too) and the bare client library, on the same server in the same run; prints each
# run, the medians, the ratios and the peak resident memory. Needs root (the servers run as their
# own users). Leaves nothing running: each server stops when its program ends (and gets SIGINT when
# the program dies), and the script's folder goes on every way out.
#   scripts/bench-db.sh [--quick]
# Redis: SCAN of BENCH_ROWS keys (DEBUG POPULATE) through our RESP client against
# `redis-cli --scan > /dev/null`, and the key browser's pages for the note (BENCH_REDIS_TLS=1: over TLS).
# "page": the query tab's path through a page of `quorv --headless` over its WebSocket
# (bench/page/query.mjs: db_execute as the tab sends it, the reply read as the page reads it), on
# PostgreSQL and MariaDB: the tab's first 1,000 rows of a BENCH_PAGE_ROWS-row SELECT of a real table
# (made before the runs; a generate_series would be built whole before its first row, LIMIT or not)
# against psql and the mariadb tool with LIMIT 1000 on the same table (goal at least 0.5x), and the
# whole result against the client
# reading every row (each client on a pipe, both sides logged in before the clock, taking turns), with
# the back end's peak memory beside the reply's size. "page-dispatcher": the former form of the same
# cases, db_execute through the dispatcher inside the benchmark's process (and the result kept as
# records first, as the command once did), each case in a process of its own; not in the default list.
# Knobs: BENCH_ROWS (1000000), BENCH_PAGE_ROWS (1000000, in the quick form too), BENCH_RUNS (3),
# BENCH_CPUS (2-14), BENCH_ENGINES ("postgres mariadb export redis page"), PRESET (default), BENCH_NO_BUILD=1. Goal: our rate at least 1.0x the
# command-line client's, per engine; "export" (a query's rows written as CSV against psql's \copy
# ... csv header on PostgreSQL) at least 0.5x.
set -euo pipefail
# --quick: the short form (200,000 rows, three runs; knobs set in the environment still win), the
# references measured in the same run as always.
if [ "${1:-}" = --quick ]; then
  shift
  export BENCH_ROWS="${BENCH_ROWS:-200000}" BENCH_RUNS="${BENCH_RUNS:-3}"
fi
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PRESET=${PRESET:-default}
ENGINES=${BENCH_ENGINES:-postgres mariadb export redis page}

# One program per engine, each with the same arguments (rows, runs) and summary lines: PostgreSQL
# against `psql -X -A -t -c` and a bare libpq loop, MariaDB against `mariadb --batch --quick -e` and
# a bare Connector/C loop; the CSV export of a PostgreSQL query against psql's \copy; Redis against
# `redis-cli --scan`.
declare -A PROGRAMS=([postgres]=db_bench_rows [mariadb]=db_bench_mariadb [export]=db_bench_export [redis]=db_bench_redis
  [page]=quorv [page-dispatcher]=db_bench_page)
# The page path's cases, each in a process of its own (a peak of memory is a process's high-water mark).
PAGE_CASES="PostgresFirstRows PostgresWholeResult PostgresWholeResultAsRecords MariadbFirstRows MariadbWholeResult
  MariadbWholeResultAsRecords"

targets=()
for engine in $ENGINES; do
  [ -n "${PROGRAMS[$engine]:-}" ] || { echo "no benchmark for the engine $engine" >&2; exit 2; }
  targets+=("${PROGRAMS[$engine]}")
done
if [ "${BENCH_NO_BUILD:-}" != 1 ]; then
  export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
  [[ " $ENGINES " != *" page "* ]] || [ -d "$ROOT/frontend/build" ] || (cd "$ROOT/frontend" && npm run build)
  cmake --preset "$PRESET" -DQUORV_BUILD_BENCH=ON >/dev/null
  cmake --build --preset "$PRESET" -j "${BENCH_JOBS:-3}" --target "${targets[@]}"
fi

# Its own folder under /tmp, open for traversal: the servers run as their own users and keep their
# data folders in there. Removed whatever happens.
WORK=$(mktemp -d /tmp/quorv-bench-db-run.XXXXXX)
chmod 755 "$WORK"
BENCH_PID=
cleanup() {
  if [ -n "$BENCH_PID" ] && kill -0 "$BENCH_PID" 2>/dev/null; then
    kill -TERM "$BENCH_PID" 2>/dev/null || true
    wait "$BENCH_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

status=0
for engine in $ENGINES; do
  if [ "$engine" = page ]; then
    BENCH_ROWS="${BENCH_PAGE_ROWS:-1000000}" BENCH_RUNS="${BENCH_RUNS:-3}" TMPDIR="$WORK" \
      QUORV_PROGRAM="${QUORV_PROGRAM:-$ROOT/build/$PRESET/src/app/quorv}" QUORV_FRONTEND_DIR="$ROOT/frontend" \
      taskset -c "${BENCH_CPUS:-2-14}" node "$ROOT/bench/page/query.mjs" &
    BENCH_PID=$!
    wait "$BENCH_PID" || status=$?
    BENCH_PID=
    continue
  fi
  if [ "$engine" = page-dispatcher ]; then
    for case in $PAGE_CASES; do
      BENCH_ROWS="${BENCH_ROWS:-1000000}" BENCH_RUNS="${BENCH_RUNS:-3}" TMPDIR="$WORK" CI=true \
        taskset -c "${BENCH_CPUS:-2-14}" "$ROOT/build/$PRESET/bench/db_bench_page" --gtest_filter="PagePath.$case" \
        --gtest_brief=1 &
      BENCH_PID=$!
      wait "$BENCH_PID" || status=$?
      BENCH_PID=
    done
    continue
  fi
  TMPDIR="$WORK" taskset -c "${BENCH_CPUS:-2-14}" "$ROOT/build/$PRESET/bench/${PROGRAMS[$engine]}" \
    "${BENCH_ROWS:-1000000}" "${BENCH_RUNS:-3}" $([ "$engine" = redis ] && [ "${BENCH_REDIS_TLS:-}" = 1 ] && echo tls) &
  BENCH_PID=$!
  wait "$BENCH_PID" || status=$?
  BENCH_PID=
done
exit "$status"
