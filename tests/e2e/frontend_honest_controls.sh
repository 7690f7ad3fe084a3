#!/usr/bin/env bash
# Runs the front end's keyboard, clipboard and unavailable-control checks in headless Chromium
# against `quorv --headless`, which the checks start themselves (QUORV_COMMAND) in a private home.
set -euo pipefail
quorv=$1
frontend=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config \
       XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/run NO_COLOR=1
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
cd "$frontend"
QUORV_COMMAND=$quorv QUORV_SCREENSHOT_DIR=${QUORV_SCREENSHOT_DIR:-$work} node e2e/honest-controls.mjs
