#!/usr/bin/env bash
# The RDP view's own cost (not run by CI): scripts/bench-rdp.sh with its page turn, at each desktop
# size and scene: `quorv --headless` and its real page in headless Chromium with an RDP tab on
# freerdp-shadow (bench/desktop/rdp_page.mjs): pictures the view shows per second, its main thread's
# busy share and longest task, the bytes per second on its WebSocket, a call's reply time and a
# click's echo in the canvas; beside it, in the same run, our session with an acknowledging panel
# and xfreerdp (bitmaps, as the page's default). Prints the load average before each size and scene.
#   scripts/bench-rdp-page.sh [--quick]
# Knobs: BENCH_SIZES ("1024x768 1920x1080 3840x2160"), BENCH_SCENES ("small animation"), BENCH_GFX (0:
# bitmaps only; 1: the graphics pipeline turns too), BENCH_PAGE (1; 0: no headless page turn),
# BENCH_WINDOW (0; 1: turns of the real window too, see scripts/bench-rdp-window.sh), QUORV_SCREENSHOT_DIR (a picture of the page and
# the series behind its figures, per turn), QUORV_RDP_PAGE_PROBE (canvas, or socket: the stamps read
# from the messages), and those of scripts/bench-desktop.sh (BENCH_SECONDS, BENCH_ROUNDS,
# BENCH_CLICK_MS, BENCH_FPS, PRESET, BENCH_NO_BUILD=1). --quick: 1920x1080 only, one round of 4 s turns.
# Needs what bench-rdp.sh needs, node and Debian's chromium. Every process started runs in a process
# group of its own, ended on exit, and every folder made lies in a TMPDIR of its own, removed on exit.
set -euo pipefail
QUICK=()
if [ "${1:-}" = --quick ]; then
  shift
  QUICK=(--quick)
  export BENCH_SIZES="${BENCH_SIZES:-1920x1080}"
fi
ROOT=$(cd "$(dirname "$0")/.." && pwd)
export BENCH_PAGE="${BENCH_PAGE:-1}" BENCH_GFX="${BENCH_GFX:-0}"
# A folder of its own for the servers' and browsers' folders, removed with them on exit. Its path is
# short: Chromium makes its socket in TMPDIR and refuses a socket path over 107 bytes, so a TMPDIR
# longer than 40 bytes gives way to /tmp.
base=${TMPDIR:-/tmp}
[ ${#base} -le 40 ] || base=/tmp
TMPDIR=$(mktemp -d "$base/qrp.XXXXXX")
export TMPDIR
group=""
stop() {
  if [ -n "$group" ]; then
    kill -TERM -- "-$group" 2>/dev/null || true
    sleep 2
    kill -KILL -- "-$group" 2>/dev/null || true
  fi
  rm -rf "$TMPDIR"
}
trap stop EXIT
trap 'exit 130' INT TERM
status=0
for size in ${BENCH_SIZES:-1024x768 1920x1080 3840x2160}; do
  for scene in ${BENCH_SCENES:-small animation}; do
    echo "== $size, scene $scene, load average $(cut -d' ' -f1-3 /proc/loadavg)"
    # A background job of this script is no group leader: setsid makes it one without a fork.
    BENCH_SIZE=$size BENCH_SCENE=$scene setsid "$ROOT/scripts/bench-desktop.sh" "${QUICK[@]}" rdp &
    group=$!
    wait "$group" || status=1
    group=""
    echo "   load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
    export BENCH_NO_BUILD=1
  done
done
exit "$status"
