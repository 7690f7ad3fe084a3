#!/usr/bin/env bash
# Runs a front-end check script that starts `quorv --headless` itself (QUORV_COMMAND), in a private
# home, so that it can restart it over the same data. Its exit status is the test's (77: skipped).
# usage: frontend_checks.sh PROGRAM FRONTEND_DIR SCRIPT
set -euo pipefail
quorv=$1
frontend=$2
script=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")"/harness.sh
private_home "$work"
# No display, and no agent of the caller's: the checks' SSH logins use only what they are given.
unset DISPLAY WAYLAND_DISPLAY SSH_AUTH_SOCK
cd "$frontend"
QUORV_COMMAND=$quorv QUORV_SCREENSHOT_DIR=${QUORV_SCREENSHOT_DIR:-$work} node "$script"
