#!/usr/bin/env bash
# The Redis key browser through the page (not run by CI): a page of `quorv --headless` walks the
# keys over its WebSocket as the Redis tab does (db_redis_scan, COUNT 500 a call, following the
# cursor; bench/page/redis.mjs) against a client doing the same wire work on the same server in the
# same run (bench/page/redis_walk.mjs: SCAN COUNT 500 and each page's TYPE and PTTL pipeline, which
# carries the next SCAN), both connecting inside the clock; prints each run, the medians with the
# spread and the ratio client / ours (goal at least 1.0), and `redis-cli --scan` once without a
# goal. Starts its own redis-server (DEBUG POPULATE) and stops it when the program ends.
# BENCH_PATH=dispatcher runs the former form instead, db_redis_scan through the dispatcher inside
# the benchmark's process (bench/db/redis_page.cpp) against `redis-cli --scan`, which skips the page.
#   scripts/bench-redis-page.sh [--quick]
# Knobs: BENCH_KEYS (100000), BENCH_RUNS (3), BENCH_CPUS (2-14), BENCH_PATH (page), PRESET (default),
# BENCH_NO_BUILD=1.
set -euo pipefail
# --quick: the same short form (10^5 keys, three runs); knobs set in the environment still win.
if [ "${1:-}" = --quick ]; then shift; fi
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PRESET=${PRESET:-default}
PATH_KIND=${BENCH_PATH:-page}
if [ "${BENCH_NO_BUILD:-}" != 1 ]; then
  export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
  [ "$PATH_KIND" = dispatcher ] || [ -d "$ROOT/frontend/build" ] || (cd "$ROOT/frontend" && npm run build)
  cmake --preset "$PRESET" -DQUORV_BUILD_BENCH=ON >/dev/null
  if [ "$PATH_KIND" = dispatcher ]; then target=db_bench_redis_page; else target=quorv; fi
  cmake --build --preset "$PRESET" -j "${BENCH_JOBS:-3}" --target "$target"
fi
WORK=$(mktemp -d /tmp/quorv-bench-redis-page.XXXXXX)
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
export BENCH_KEYS="${BENCH_KEYS:-100000}" BENCH_RUNS="${BENCH_RUNS:-3}"
if [ "$PATH_KIND" = dispatcher ]; then
  TMPDIR="$WORK" CI=true taskset -c "${BENCH_CPUS:-2-14}" "$ROOT/build/$PRESET/bench/db_bench_redis_page" --gtest_brief=1 &
else
  QUORV_PROGRAM="${QUORV_PROGRAM:-$ROOT/build/$PRESET/src/app/quorv}" QUORV_FRONTEND_DIR="$ROOT/frontend" TMPDIR="$WORK" \
    taskset -c "${BENCH_CPUS:-2-14}" node "$ROOT/bench/page/redis.mjs" &
fi
BENCH_PID=$!
status=0
wait "$BENCH_PID" || status=$?
BENCH_PID=
exit "$status"
