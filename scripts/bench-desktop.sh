#!/usr/bin/env bash
# The desktop benchmarks' common run (bench-rdp.sh, bench-vnc.sh): builds the protocol's benchmark
# and the painter unless BENCH_NO_BUILD=1, then runs it with the knobs below.
#   scripts/bench-desktop.sh [--quick] rdp|vnc
# Knobs: BENCH_SIZE (1024x768), BENCH_FPS (60, painted), BENCH_SECONDS (10 per turn), BENCH_ROUNDS (3),
# BENCH_SCENE (animation: every pixel changes; small: a still desktop where only a clock-sized stamp
# and a blinking cursor change), BENCH_CLICK_MS (250: RDP clicks the desktop this often and times the
# painter's answer on each viewer's side; 0: no clicks), BENCH_JOBS (3, build), PRESET (default), BENCH_NO_BUILD=1.
# RDP only: BENCH_GFX (1: the graphics pipeline turns too; 0: bitmaps only), BENCH_PAGE (1: also a turn of
# quorv --headless and its real page in headless Chromium with an RDP tab, bench/desktop/rdp_page.mjs;
# its pictures go to QUORV_SCREENSHOT_DIR when set), BENCH_WINDOW (1: also turns of quorv's real window on
# a private Xvfb, bench/desktop/rdp_window.mjs, one per program of QUORV_WINDOW_PROGRAMS, "name=path ...";
# its pictures, of the whole screen, go to QUORV_SCREENSHOT_DIR too).
set -euo pipefail
# --quick: the short form (one round of 4 s turns; knobs set in the environment still win), the reference
# measured in the same run as always.
if [ "${1:-}" = --quick ]; then
  shift
  export BENCH_SECONDS="${BENCH_SECONDS:-4}" BENCH_ROUNDS="${BENCH_ROUNDS:-1}"
fi
PROTOCOL=$1
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PRESET=${PRESET:-default}
BENCH_DIR="$ROOT/build/$PRESET/bench"

TARGETS=("desktop_bench_$PROTOCOL" desktop_painter)
# VNC also measures the product path: quorv --headless and a page on its WebSocket
# (bench/desktop/vnc_page.mjs, run by node with the front end's ws module).
if [ "$PROTOCOL" = vnc ]; then
  TARGETS+=(quorv)
  export QUORV_PROGRAM="${QUORV_PROGRAM:-$ROOT/build/$PRESET/src/app/quorv}" QUORV_FRONTEND_DIR="$ROOT/frontend" \
    QUORV_VNC_PAGE_SCRIPT="$ROOT/bench/desktop/vnc_page.mjs"
fi
if [ "$PROTOCOL" = rdp ] && [ "${BENCH_PAGE:-0}" = 1 ]; then
  TARGETS+=(quorv)
  export QUORV_PROGRAM="${QUORV_PROGRAM:-$ROOT/build/$PRESET/src/app/quorv}" QUORV_FRONTEND_DIR="$ROOT/frontend" \
    QUORV_RDP_PAGE_SCRIPT="$ROOT/bench/desktop/rdp_page.mjs"
  # The window's update check and the plugin registry's read stay on the machine.
  export QUORV_UPDATE_FEED="${QUORV_UPDATE_FEED:-https://127.0.0.1:9/latest.json}" \
    QUORV_PLUGIN_REGISTRY="${QUORV_PLUGIN_REGISTRY:-http://127.0.0.1:9/plugins.json}"
fi
# The real window (BENCH_WINDOW=1): quorv's GTK/WebKitGTK window on a private Xvfb with an RDP tab
# (bench/desktop/rdp_window.mjs), a turn per program of QUORV_WINDOW_PROGRAMS ("name=path ...", each
# build's modules beside it) or QUORV_PROGRAM's alone; its pictures read on that Xvfb's screen by
# desktop_screen_watch, as xfreerdp's on its own.
if [ "$PROTOCOL" = rdp ] && [ "${BENCH_WINDOW:-0}" = 1 ]; then
  TARGETS+=(quorv quorv_rdp_driver quorv_window desktop_screen_watch)
  export QUORV_PROGRAM="${QUORV_PROGRAM:-$ROOT/build/$PRESET/src/app/quorv}" QUORV_FRONTEND_DIR="$ROOT/frontend" \
    QUORV_RDP_WINDOW_SCRIPT="$ROOT/bench/desktop/rdp_window.mjs" QUORV_SCREEN_WATCH="$BENCH_DIR/desktop_screen_watch"
  export QUORV_UPDATE_FEED="${QUORV_UPDATE_FEED:-https://127.0.0.1:9/latest.json}"
  if [ "${BENCH_NO_BUILD:-}" != 1 ]; then (cd "$ROOT/frontend" && npm run build); fi
fi
if [ "${BENCH_NO_BUILD:-}" != 1 ]; then
  export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
  cmake --preset "$PRESET" -DQUORV_BUILD_BENCH=ON >/dev/null
  cmake --build --preset "$PRESET" -j "${BENCH_JOBS:-3}" --target "${TARGETS[@]}"
fi
EXTRA=()
if [ "$PROTOCOL" = rdp ]; then EXTRA=(--gfx "${BENCH_GFX:-1}"); fi
"$BENCH_DIR/desktop_bench_$PROTOCOL" --painter "$BENCH_DIR/desktop_painter" --size "${BENCH_SIZE:-1024x768}" \
  --fps "${BENCH_FPS:-60}" --seconds "${BENCH_SECONDS:-10}" --rounds "${BENCH_ROUNDS:-3}" \
  --scene "${BENCH_SCENE:-animation}" --click-ms "${BENCH_CLICK_MS:-250}" "${EXTRA[@]}"
