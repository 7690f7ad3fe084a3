#!/usr/bin/env bash
# VNC desktop benchmark (not run by CI): a full-screen animation of stamped frames painted on an
# Xvnc display, received through our VNC session (RFB client and frame pacing, a panel
# acknowledging at once) and through xtigervncviewer on an Xvfb display of its own, the same
# server in the same run, taking turns; prints the frame update rate and paint-to-arrival latency
# of each, the medians, and ours / theirs; then the time to the first whole desktop, ours against
# vncsnapshot (against x11vnc: vncsnapshot never finishes against TigerVNC's Xvnc). Our variants:
# the application's encodings, with JPEG quality 8, with zlib level 1 (lossless), and the product
# path (quorv --headless, a page on its WebSocket acknowledging each frame message; needs node
# and frontend/node_modules).
#   scripts/bench-vnc.sh
# Knobs: BENCH_SIZE (1024x768), BENCH_FPS (60, painted), BENCH_SECONDS (10 per turn), BENCH_ROUNDS (3),
# PRESET (default), BENCH_NO_BUILD=1. Needs tigervnc-standalone-server, tigervnc-viewer, x11vnc,
# vncsnapshot, Xvfb. Goal: at least 1.0x xtigervncviewer lossless's frames and its latency.
exec "$(dirname "$0")/bench-desktop.sh" "$@" vnc
