#!/usr/bin/env bash
# Runs the SSH terminal checks in headless Chromium against `quorv --headless` (started by the
# checks in a private home) and a root sshd with a throw-away user (frontend/e2e/sshd.mjs).
# Exits 77 (skipped) when not root or without sshd.
set -euo pipefail
quorv=$1
frontend=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config \
       XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/run NO_COLOR=1
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY SSH_AUTH_SOCK
cd "$frontend"
QUORV_COMMAND=$quorv QUORV_SCREENSHOT_DIR=${QUORV_SCREENSHOT_DIR:-$work} node e2e/ssh-terminal.mjs
