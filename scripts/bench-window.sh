#!/usr/bin/env bash
# The native window's benchmarks (not run by CI): builds quorv and the window helpers, then, under
# a private Xvfb, measures start-up to the lock screen's first paint and the PSS of the program and
# its WebKit processes, each beside a bare WebKitGTK window in the same run (bench/window/window.sh).
#   scripts/bench-window.sh                         start-up and memory, 5 runs each
#   BENCH_PARTS=startup,memory,fps BENCH_RUNS=3 scripts/bench-window.sh
# QUORV_PROGRAM runs another build of quorv: its modules (libquorv_*.so) must sit beside it.
# Other knobs: BARE_ARGS (options of the bare window), BENCH_REPORT, PRESET (default), BENCH_NO_BUILD=1.
# Needs Xvfb, node, and an X client library; one run at a time is best (the machine's load is in the figures).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PRESET=${PRESET:-default}
BUILD_DIR="$ROOT/build/$PRESET"
if [ "${BENCH_NO_BUILD:-}" != 1 ]; then
  (cd "$ROOT/frontend" && npm run build)
  export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
  cmake --preset "$PRESET" >/dev/null
  cmake --build --preset "$PRESET" -j "${BENCH_JOBS:-3}" --target quorv window_bare_webkit window_first_paint
fi
exec "$ROOT/bench/window/window.sh" "${QUORV_PROGRAM:-$BUILD_DIR/src/app/quorv}" "$BUILD_DIR/bench" "$ROOT/frontend"
