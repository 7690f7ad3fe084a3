#!/usr/bin/env bash
# Host monitoring in the status bar, in headless Chromium, against `quorv --headless` and a
# key-only sshd on 127.0.0.1 for a throw-away user (frontend/e2e/host-monitoring.mjs).
# usage: frontend_host_monitoring.sh PROGRAM FRONTEND_DIR
set -euo pipefail
quorv=$1
frontend=$2
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d)
pid=
. "$HERE/terminal/sshd.sh"
cleanup() {
    end_processes "$pid"
    stop_sshd
    remove_work "$WORK"
}
trap cleanup EXIT
. "$HERE"/harness.sh
private_home "$WORK"
unset DISPLAY WAYLAND_DISPLAY
# The sessions' `w` fails and their `who` names sessions with control and bidi characters: the bar
# shows them escaped.
mkdir -p "$WORK/bin"
printf '#!/bin/sh\nexit 1\n' >"$WORK/bin/w"
printf '#!/bin/sh\nprintf '"'"'mallory\\033[2J pts/7\\n\\342\\200\\256nimda tty1\\n'"'"'\n' >"$WORK/bin/who"
chmod 755 "$WORK/bin" "$WORK/bin/w" "$WORK/bin/who"
SSHD_EXTRA_CONFIG="SetEnv PATH=$WORK/bin:/usr/bin:/bin"
start_sshd
start_headless "$quorv" "$WORK"
cd "$frontend"
status=0
QUORV_URL=$url SSH_PORT=$SSHD_PORT SSH_USER=$SSH_USER SSH_KEY=$SSH_KEY SESSION_BIN="$WORK/bin" \
    QUORV_SCREENSHOT_DIR=${QUORV_SCREENSHOT_DIR:-$WORK} node e2e/host-monitoring.mjs || status=1
[ $status -eq 0 ] || { echo "--- sshd log"; tail -20 "$WORK/sshd/sshd.log"; echo "--- quorv log"; tail -30 "$WORK/err.txt"; }
exit $status
