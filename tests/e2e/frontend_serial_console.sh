#!/usr/bin/env bash
# A serial console tab in headless Chromium against `quorv --headless`, on one end of a pty pair
# that socat makes (frontend/e2e/serial-console.mjs reads and writes the other end).
# usage: frontend_serial_console.sh PROGRAM FRONTEND_DIR
set -euo pipefail
quorv=$1
frontend=$2
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d)
pid=
socat_pid=
cleanup() {
    end_processes "$pid" "$socat_pid"
    remove_work "$WORK"
}
trap cleanup EXIT
. "$HERE"/harness.sh
command -v socat >/dev/null || skip_unless_ci "socat is not installed"
private_home "$WORK"
unset DISPLAY WAYLAND_DISPLAY

# The line: two pseudo terminals joined back to back, raw and without echo.
socat -d -d pty,raw,echo=0 pty,raw,echo=0 2>"$WORK/socat.txt" &
socat_pid=$!
# both_ptys: socat named its two ends; when it has ended, the wait stops at once.
both_ptys() {
    [ "$(grep -c 'PTY is ' "$WORK/socat.txt" 2>/dev/null)" -ge 2 ] && return 0
    kill -0 "$socat_pid" 2>/dev/null || wait_until_end=0
    return 1
}
wait_until "$START_SECONDS" both_ptys || { cat "$WORK/socat.txt"; echo "socat made no pty pair"; exit 1; }
line_port=$(grep 'PTY is ' "$WORK/socat.txt" | sed -n 1p | sed 's/.*PTY is //')
far_end=$(grep 'PTY is ' "$WORK/socat.txt" | sed -n 2p | sed 's/.*PTY is //')

start_headless "$quorv" "$WORK"
cd "$frontend"
status=0
QUORV_URL=$url QUORV_E2E_SERIAL_PORT=$line_port QUORV_E2E_SERIAL_FAR_END=$far_end \
    QUORV_SCREENSHOT_DIR=${QUORV_SCREENSHOT_DIR:-$WORK} node e2e/serial-console.mjs || status=1
[ $status -eq 0 ] || { echo "--- quorv log"; tail -30 "$WORK/err.txt"; }
exit $status
