#!/usr/bin/env bash
# Runs the front end's keyboard, clipboard and unavailable-control checks in headless Chromium
# against `quorv --headless`, which the checks start themselves (QUORV_COMMAND) in a private home.
set -euo pipefail
quorv=$1
frontend=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")"/harness.sh
private_home "$work"
unset DISPLAY WAYLAND_DISPLAY
cd "$frontend"
QUORV_COMMAND=$quorv QUORV_SCREENSHOT_DIR=${QUORV_SCREENSHOT_DIR:-$work} node e2e/honest-controls.mjs
