#!/usr/bin/env bash
# Local terminal tabs in headless Chromium against `quorv --headless` (frontend/e2e/local-terminal.mjs).
# usage: frontend_local_terminal.sh PROGRAM FRONTEND_DIR
set -euo pipefail
quorv=$1
frontend=$2
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d)
pid=
cleanup() {
    end_processes "$pid"
    remove_work "$WORK"
}
trap cleanup EXIT
. "$HERE"/harness.sh
private_home "$WORK"
unset DISPLAY WAYLAND_DISPLAY
# The shell of the tabs: bash without the machine's start-up files, with a plain prompt.
export SHELL=/bin/bash
printf 'PS1="local\\$ "\n' >"$HOME/.bashrc"
start_headless "$quorv" "$WORK"
cd "$frontend"
status=0
QUORV_URL=$url QUORV_SCREENSHOT_DIR=${QUORV_SCREENSHOT_DIR:-$WORK} node e2e/local-terminal.mjs || status=1
[ $status -eq 0 ] || { echo "--- quorv log"; tail -30 "$WORK/err.txt"; }
exit $status
