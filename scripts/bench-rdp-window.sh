#!/usr/bin/env bash
# The RDP view in the real window (not run by CI): scripts/bench-rdp-page.sh with its window turns
# instead of the headless page: quorv's own GTK/WebKitGTK window on a private Xvfb (with openbox),
# sized so that the view's box is the desktop's, an RDP tab on freerdp-shadow, clicks as real X input
# (xdotool) on the middle of the view (bench/desktop/rdp_window.mjs). Per size, scene and round:
# pictures the view shows per second and their paint-to-seen latency read on the window's X screen
# (bench/desktop/screen_watch_main.cpp, the reader of xfreerdp's screen, at the canvas's place), the
# same read in the page's canvas (a row beside it) and the time from the canvas to the screen, the
# longest gap between pictures and between the page's animation frames, the bytes per second on the
# page's WebSocket, clicks answered and their echo (median, p95), a call's reply time; beside it, in
# the same run, our session with an acknowledging panel and xfreerdp (bitmaps) read on its own Xvfb's
# screen. Prints the load average before and after each size and scene.
#   scripts/bench-rdp-window.sh [--quick]
#   QUORV_WINDOW_PROGRAMS="region=/tmp/a/quorv full=/tmp/b/quorv" BENCH_NO_BUILD=1 scripts/bench-rdp-window.sh
#     two builds (each with its libquorv_*.so modules beside it) take turns in every round.
# Knobs: BENCH_SIZES ("1920x1080 3840x2160"), BENCH_SCENES ("small animation"), QUORV_WINDOW_PROGRAMS
# (default: the build's quorv alone), QUORV_SCREENSHOT_DIR (a picture of the whole Xvfb screen at each
# window turn's end, and the series behind its figures), and those of scripts/bench-rdp-page.sh and
# scripts/bench-desktop.sh (BENCH_SECONDS, BENCH_ROUNDS, BENCH_CLICK_MS, BENCH_PAGE=1 for the headless
# page's turn too, PRESET, BENCH_NO_BUILD=1), QUORV_RDP_WINDOW_CANVAS=0 (the page stops reading its
# canvas when the measuring starts). --quick: 1920x1080 only, one round of 4 s turns.
# Needs what bench-rdp-page.sh needs, and Xvfb, openbox, xdotool, xprop, xwd and ImageMagick's convert.
# The window's update check asks a loopback address; every process and folder ends with the run.
set -euo pipefail
if [ "${1:-}" != --quick ]; then export BENCH_SIZES="${BENCH_SIZES:-1920x1080 3840x2160}"; fi
export BENCH_WINDOW=1 BENCH_PAGE="${BENCH_PAGE:-0}"
exec "$(dirname "$0")/bench-rdp-page.sh" "$@"
