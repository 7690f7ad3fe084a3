#!/usr/bin/env bash
# Cloud database client throughput (not run by CI): BENCH_N inserts and point reads through our
# client and through the database's own JavaScript client against one sqld, taking turns; prints
# each run and the median ratios (ours / reference). Goal: at least 0.8.
#   scripts/bench-sync.sh
# Knobs: BENCH_N (1000), BENCH_RUNS (3), PRESET (default), BENCH_NO_BUILD=1.
set -euo pipefail
# --quick: the short form (one run of 200 of each; knobs set in the environment still win), the reference
# measured in the same run as always.
if [ "${1:-}" = --quick ]; then
  shift
  export BENCH_N="${BENCH_N:-200}" BENCH_RUNS="${BENCH_RUNS:-1}"
fi
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PRESET=${PRESET:-default}
PROGRAM="$ROOT/build/$PRESET/bench/bench_sync"

if [ "${BENCH_NO_BUILD:-}" != 1 ]; then
  export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
  cmake --preset "$PRESET" -DQUORV_BUILD_BENCH=ON >/dev/null
  cmake --build --preset "$PRESET" -j "${BENCH_JOBS:-3}" --target bench_sync
fi
"$PROGRAM" "${BENCH_N:-1000}" "${BENCH_RUNS:-3}"
