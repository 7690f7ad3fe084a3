#!/usr/bin/env bash
# The remote desktop's picture in the page is the server's, pixel for pixel, while the server sends
# only what changed: `quorv --headless` and headless Chromium against a real freerdp-shadow-cli
# sharing an Xvfb display of WIDTHxHEIGHT (rdp_regions/shadow.sh), on which the check draws many
# small changes (rdp_regions/draw.py). The page's canvas is compared with a capture of the display
# (ImageMagick's import) after the changes, after a resize, with a second panel, after a page
# reload; keys and clicks sent meanwhile all reach an X client on that display.
# usage: frontend_rdp_regions.sh WIDTHxHEIGHT PROGRAM FRONTEND_DIR
set -euo pipefail
size=$1
quorv=$2
frontend=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here"/harness.sh
. "$here"/rdp_regions/shadow.sh
for tool in freerdp-shadow-cli Xvfb xwininfo xev import display openssl python3; do
    command -v "$tool" >/dev/null || skip_unless_ci "$tool is not installed"
done
work=$(mktemp -d)
cleanup() {
    stop_shadow
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
private_home "$work"
unset WAYLAND_DISPLAY SSH_AUTH_SOCK
start_shadow "${size%x*}" "${size#*x}" "$work"

cd "$frontend"
status=0
QUORV_COMMAND=$quorv QUORV_E2E_RDP_PORT=$shadow_port QUORV_E2E_RDP_DISPLAY=$shadow_display QUORV_E2E_RDP_DIR=$work \
    QUORV_E2E_RDP_SIZE=$size QUORV_E2E_RDP_DRAW=$here/rdp_regions/draw.py \
    QUORV_SCREENSHOT_DIR=${QUORV_SCREENSHOT_DIR:-$work} node e2e/rdp-regions.mjs || status=$?
[ "$status" = 0 ] || tail -n 40 "$work/shadow.log"
exit "$status"
