#!/usr/bin/env bash
# Starts `quorv --headless` in a private home, waits for the page address it prints, and runs the
# front end's end-to-end checks in headless Chromium against it (the script named by the third
# argument, e2e/run.mjs by default).
set -euo pipefail
quorv=$1
frontend=$2
script=${3:-e2e/run.mjs}
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
. "$(dirname "$0")"/harness.sh
private_home "$work"
unset DISPLAY WAYLAND_DISPLAY
start_headless "$quorv" "$work"
cd "$frontend"
QUORV_URL=$url QUORV_SCREENSHOT_DIR=${QUORV_SCREENSHOT_DIR:-$work} node "$script"
