#!/usr/bin/env bash
# Terminal sharing between two `quorv --headless` back ends, each with its own data directories
# and its own headless Chromium (frontend/e2e/share-terminal.mjs), inside a private network
# namespace (share_netns.sh). Skipped (77) where such a namespace cannot be made (failed under CI).
# usage: frontend_share.sh PROGRAM FRONTEND_DIR
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE"/share_netns.sh bash "$HERE/$(basename "$0")" "$@"
quorv=$1
frontend=$2
WORK=$(mktemp -d)
pids=()
cleanup() {
    end_processes "${pids[@]}"
    remove_work "$WORK"
}
trap cleanup EXIT
. "$HERE"/harness.sh
unset DISPLAY WAYLAND_DISPLAY
export SHELL=/bin/bash
# One back end per side, each with its own home and data.
for side in host guest; do
    mkdir -p "$WORK/$side"
    (
        private_home "$WORK/$side"
        printf 'PS1="%s\\$ "\n' "$side" >"$HOME/.bashrc"
        start_headless "$quorv" "$WORK/$side"
        echo "$pid $url" >"$WORK/$side/started"
        wait "$pid"
    ) &
    pids+=($!)
done
for side in host guest; do
    # start_headless inside waits up to START_SECONDS itself.
    wait_until $((START_SECONDS + WAIT_SECONDS)) test -s "$WORK/$side/started" || true
    [ -s "$WORK/$side/started" ] || { echo "the $side back end did not start"; cat "$WORK/$side/err.txt" 2>/dev/null; exit 1; }
    pids+=("$(cut -d' ' -f1 "$WORK/$side/started")")
done
cd "$frontend"
status=0
QUORV_HOST_URL=$(cut -d' ' -f2 "$WORK/host/started") QUORV_GUEST_URL=$(cut -d' ' -f2 "$WORK/guest/started") \
    QUORV_SCREENSHOT_DIR=${QUORV_SCREENSHOT_DIR:-$WORK} node e2e/share-terminal.mjs || status=1
if [ $status -ne 0 ]; then
    for side in host guest; do echo "--- $side quorv log"; tail -20 "$WORK/$side/err.txt"; done
fi
exit $status
