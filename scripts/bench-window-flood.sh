#!/usr/bin/env bash
# Terminal floods in the real window (not run by CI): builds quorv, then under a private Xvfb runs
# `yes` in an SSH tab and a local tab of the GTK/WebKitGTK window while keys are typed into a third
# tab, and again while the window is hidden; prints each figure beside its goal (bench/window/flood.mjs).
#   scripts/bench-window-flood.sh                              3 runs of 60 s shown + 30 s hidden
#   BENCH_RUNS=1 BENCH_FLOOD_SECONDS=10 BENCH_HIDDEN_SECONDS=8 scripts/bench-window-flood.sh   a short run
# Other knobs: BENCH_HIDE (minimize | unmap), BENCH_FLOODED (ssh,local), BENCH_REPORT (a JSON file for the figures), PRESET
# (default), BENCH_NO_BUILD=1, KEEP_WORK=1.
# Needs Xvfb, openbox, xdotool, xprop, OpenSSH's sshd, node. Run as root (the throw-away sshd logs in a
# throw-away user), one run at a time: the machine's load is in the figures.
set -euo pipefail
# --quick: the short form (one run, 10 s shown and 8 s hidden; knobs set in the environment still win), the reference
# measured in the same run as always.
if [ "${1:-}" = --quick ]; then
  shift
  export BENCH_RUNS="${BENCH_RUNS:-1}" BENCH_FLOOD_SECONDS="${BENCH_FLOOD_SECONDS:-10}" BENCH_HIDDEN_SECONDS="${BENCH_HIDDEN_SECONDS:-8}"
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
  cmake --build --preset "$PRESET" -j "${BENCH_JOBS:-3}" --target quorv
fi
export QUORV_PROGRAM="${QUORV_PROGRAM:-$BUILD_DIR/src/app/quorv}"
export QUORV_FRONTEND_DIR="$ROOT/frontend"
exec node "$ROOT/bench/window/flood.mjs"
