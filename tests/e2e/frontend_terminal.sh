#!/usr/bin/env bash
# The terminal view and the work area in headless Chromium against `quorv --headless` and a
# key-only sshd on 127.0.0.1 for a throw-away user (frontend/e2e/terminal-view.mjs).
# usage: frontend_terminal.sh PROGRAM FRONTEND_DIR
set -euo pipefail
quorv=$1
frontend=$2
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d)
pid=
. "$HERE/terminal/sshd.sh"
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    stop_sshd
    [ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT
export HOME=$WORK/home XDG_DATA_HOME=$WORK/home/.local/share XDG_CONFIG_HOME=$WORK/home/.config \
       XDG_CACHE_HOME=$WORK/home/.cache XDG_RUNTIME_DIR=$WORK/run NO_COLOR=1
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
start_sshd
"$quorv" --headless >"$WORK/out.txt" 2>"$WORK/err.txt" &
pid=$!
url=""
for _ in $(seq 1 200); do
    url=$(grep -m1 -o 'http://127\.0\.0\.1:[0-9]*/?token=[0-9a-f]*' "$WORK/out.txt" || true)
    [ -n "$url" ] && break
    kill -0 "$pid" 2>/dev/null || { cat "$WORK/out.txt" "$WORK/err.txt"; echo "quorv ended before printing its address"; exit 1; }
    sleep 0.05
done
[ -n "$url" ] || { echo "quorv printed no page address"; exit 1; }
cd "$frontend"
status=0
QUORV_URL=$url SSH_PORT=$SSHD_PORT SSH_USER=$SSH_USER SSH_KEY=$SSH_KEY \
    QUORV_SCREENSHOT_DIR=${QUORV_SCREENSHOT_DIR:-$WORK} node e2e/terminal-view.mjs || status=1
[ $status -eq 0 ] || { echo "--- sshd log"; tail -20 "$WORK/sshd/sshd.log"; echo "--- quorv log"; tail -30 "$WORK/err.txt"; }
exit $status
