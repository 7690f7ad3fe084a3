#!/usr/bin/env bash
# RDP desktop benchmark (not run by CI): a full-screen animation of stamped frames painted on the
# display of FreeRDP's shadow server, received through our RDP session (event pump and frame
# pacing, a panel acknowledging at once) and through xfreerdp on an Xvfb display of its own
# (bitmaps, and the graphics pipeline), the same server in the same run, taking turns; prints
# frames per second and paint-to-arrival latency of each, the click-to-answer echo of each, the bytes
# per second our session sends to the panel, the medians, and ours / theirs.
#   scripts/bench-rdp.sh
# Knobs: BENCH_SIZE (1024x768), BENCH_FPS (60, painted), BENCH_SECONDS (10 per turn), BENCH_ROUNDS (3),
# BENCH_SCENE (animation, or small: only a clock-sized area and a blinking cursor change),
# BENCH_CLICK_MS (250, a click on the desktop this often, its echo timed on each side; 0: none),
# BENCH_GFX (1; 0: bitmaps only), BENCH_PAGE (1: also the real page in headless Chromium, see
# scripts/bench-rdp-page.sh), PRESET (default), BENCH_NO_BUILD=1. Needs freerdp2-shadow-x11,
# freerdp2-x11, Xvfb, winpr-utils.
# Goal: both ratios at least 0.9.
exec "$(dirname "$0")/bench-desktop.sh" "$@" rdp
