#!/usr/bin/env bash
# The back end's memory (not run by CI): builds quorv, then runs it headless after unlock with one
# SSH terminal (a throw-away sshd on 127.0.0.1) and one local terminal, idle and under a flood of
# `yes`, and prints /proc's figures beside the goals (bench/memory/backend.mjs).
#   scripts/bench-memory.sh                                   3 runs, 60 s floods in the SSH terminal
#   BENCH_RUNS=1 BENCH_FLOOD_SECONDS=20 BENCH_FLOOD_TERMINAL=local scripts/bench-memory.sh
# QUORV_PROGRAM runs another build of quorv: its modules (libquorv_*.so) must sit beside it.
# Other knobs: BENCH_REPORT (the figures as JSON), PRESET (default), BENCH_NO_BUILD=1. Run as root, the
# runs share the terminal benchmarks' throw-away login user: one run at a time.
set -euo pipefail
# --quick: the short form (one run, a 10 s flood; knobs set in the environment still win), the reference
# measured in the same run as always.
if [ "${1:-}" = --quick ]; then
  shift
  export BENCH_RUNS="${BENCH_RUNS:-1}" BENCH_FLOOD_SECONDS="${BENCH_FLOOD_SECONDS:-10}"
fi
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PRESET=${PRESET:-default}
BUILD_DIR="$ROOT/build/$PRESET"
# The update check at the window's start asks a loopback address where nothing listens: nothing leaves
# the machine (QUORV_UPDATE_FEED set by the caller wins).
export QUORV_UPDATE_FEED="${QUORV_UPDATE_FEED:-https://127.0.0.1:9/latest.json}"
if [ "${BENCH_NO_BUILD:-}" != 1 ]; then
  (cd "$ROOT/frontend" && npm run build)
  export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
  cmake --preset "$PRESET" -DQUORV_BUILD_BENCH=ON >/dev/null
  cmake --build --preset "$PRESET" -j "${BENCH_JOBS:-3}" --target quorv
fi
export QUORV_PROGRAM="${QUORV_PROGRAM:-$BUILD_DIR/src/app/quorv}"
export QUORV_FRONTEND_DIR="$ROOT/frontend"
exec node "$ROOT/bench/memory/backend.mjs"
