#!/usr/bin/env bash
# The channel latency benchmark (not run by CI): round trips of an inline command through the real
# back end's /ipc WebSocket and dispatcher, with 1 and 8 clients, against bare Boost.Beast
# WebSocket echo servers on loopback in the same run; prints each round and the medians.
#   scripts/bench-channel.sh
# Knobs: BENCH_ROUNDS (5), BENCH_CALLS (20000 per client; 8 clients make half each), PRESET
# (default), BENCH_NO_BUILD=1. Goals: one client at least 20,000 calls/s and 0.5x the echo; 8
# clients at least 100,000 calls/s, p99 under 1 ms and 0.5x the echo.
# BENCH_PARTS (latency): "burst" measures instead a burst of small stream messages (a log's lines)
# to the page against a bare Beast writer of one write per message (bench_channel_burst;
# BENCH_MESSAGES, 1000000); goal at least 1.0x.
set -euo pipefail
# --quick: the short form (two rounds of 5,000 calls per client; knobs set in the environment still win), the reference
# measured in the same run as always.
if [ "${1:-}" = --quick ]; then
  shift
  export BENCH_ROUNDS="${BENCH_ROUNDS:-2}" BENCH_CALLS="${BENCH_CALLS:-5000}"
fi
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PRESET=${PRESET:-default}
TARGET=bench_channel
[ "${BENCH_PARTS:-latency}" = burst ] && TARGET=bench_channel_burst
PROGRAM="$ROOT/build/$PRESET/bench/$TARGET"

if [ "${BENCH_NO_BUILD:-}" != 1 ]; then
  export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
  cmake --preset "$PRESET" -DQUORV_BUILD_BENCH=ON >/dev/null
  cmake --build --preset "$PRESET" -j "${BENCH_JOBS:-3}" --target "$TARGET"
fi
if [ "$TARGET" = bench_channel_burst ]; then
  exec "$PROGRAM" "${BENCH_ROUNDS:-5}" "${BENCH_MESSAGES:-1000000}"
fi
exec "$PROGRAM" "${BENCH_ROUNDS:-5}" "${BENCH_CALLS:-20000}"
