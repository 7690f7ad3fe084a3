#!/usr/bin/env bash
# Runs the SSH terminal checks in headless Chromium against `quorv --headless` (started by the
# checks in a private home) and a root sshd with a throw-away user (frontend/e2e/sshd.mjs).
# Exits 77 (skipped) when not root or without sshd.
set -euo pipefail
quorv=$1
frontend=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")"/harness.sh
private_home "$work"
unset DISPLAY WAYLAND_DISPLAY SSH_AUTH_SOCK
cd "$frontend"
QUORV_COMMAND=$quorv QUORV_SCREENSHOT_DIR=${QUORV_SCREENSHOT_DIR:-$work} node e2e/ssh-terminal.mjs
