#!/usr/bin/env bash
# The native window's benchmarks (not run by CI): builds quorv and the window helpers, then, under
# a private Xvfb, measures start-up to the lock screen's first paint and the PSS of the program and
# its WebKit processes, each beside a bare WebKitGTK window in the same run (bench/window/window.sh).
#   scripts/bench-window.sh                         start-up and memory, 5 runs each
#   BENCH_PARTS=startup,memory,fps BENCH_RUNS=3 scripts/bench-window.sh
#   BENCH_PARTS=timeline BENCH_RUNS=3 scripts/bench-window.sh   where one start's time goes
# QUORV_PROGRAM runs another build of quorv: its modules (libquorv_*.so) must sit beside it.
# Other knobs: BARE_ARGS (options of the bare window), BENCH_REPORT, PRESET (default), BENCH_NO_BUILD=1.
# Needs Xvfb, node, and an X client library; one run at a time is best (the machine's load is in the figures).
set -euo pipefail
# --quick: the short form (one run of each part; knobs set in the environment still win), the reference
# measured in the same run as always.
if [ "${1:-}" = --quick ]; then
  shift
  export BENCH_RUNS="${BENCH_RUNS:-1}"
fi
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PRESET=${PRESET:-default}
BUILD_DIR="$ROOT/build/$PRESET"
# The update check and the plugin registry's read at the window's start ask a loopback address where
# nothing listens: nothing leaves the machine (QUORV_UPDATE_FEED, QUORV_PLUGIN_REGISTRY set by the caller win).
export QUORV_UPDATE_FEED="${QUORV_UPDATE_FEED:-https://127.0.0.1:9/latest.json}" \
  QUORV_PLUGIN_REGISTRY="${QUORV_PLUGIN_REGISTRY:-http://127.0.0.1:9/plugins.json}"
if [ "${BENCH_NO_BUILD:-}" != 1 ]; then
  (cd "$ROOT/frontend" && npm run build)
  export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
  cmake --preset "$PRESET" -DQUORV_BUILD_BENCH=ON >/dev/null
  cmake --build --preset "$PRESET" -j "${BENCH_JOBS:-3}" --target quorv window_bare_webkit window_first_paint
fi
exec "$ROOT/bench/window/window.sh" "${QUORV_PROGRAM:-$BUILD_DIR/src/app/quorv}" "$BUILD_DIR/bench" "$ROOT/frontend"
