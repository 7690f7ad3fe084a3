#!/usr/bin/env bash
# The remote desktop's picture in the real application window (GTK + WebKitGTK under Xvfb, with
# openbox) is the server's, pixel for pixel, while the server sends only what changed: an RDP tab on
# a real freerdp-shadow-cli sharing an Xvfb display of WIDTHxHEIGHT of its own (rdp_regions/shadow.sh).
# A script the host injects into the page (QUORV_TEST_PAGE_SCRIPT) opens the tab and reports the
# CRC-32 of each row of the canvas as the view drew it; this script compares them with a capture of
# the server's display (rdp_regions/compare.py) once the desktop shows, after many small changes
# drawn on it (rdp_regions/draw.py), after a resize of the window, after a reload of the page; keys
# and clicks sent as real X input meanwhile all reach an X client on the server's display.
# usage: window_rdp_regions.sh WIDTHxHEIGHT PROGRAM DIR_OF_THIS_SCRIPT
set -eu
SIZE=$1
PROGRAM=$2
E2E=$3
WORK=$(mktemp -d)
. "$E2E"/harness.sh
. "$E2E"/rdp_regions/shadow.sh
for tool in freerdp-shadow-cli Xvfb xwininfo xev xdotool openbox import display openssl; do
    command -v "$tool" >/dev/null || skip_unless_ci "$tool is not installed"
done
window_home "$WORK"
SERVER_PID=
cleanup() {
    [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
    stop_shadow
    remove_work "$WORK"
}
trap cleanup EXIT
start_shadow "${SIZE%x*}" "${SIZE#*x}" "$WORK"
start_reports "$E2E/window_fullscreen/step_server.py" "$WORK"
cat "$E2E/page_prelude.js" "$E2E/window_rdp_regions/page_script.js" | sed -e "s|__REPORT_URL__|http://127.0.0.1:$PORT/report|" \
    -e "s|__RDP_PORT__|$shadow_port|" -e "s|__RDP_WIDTH__|${SIZE%x*}|" -e "s|__RDP_HEIGHT__|${SIZE#*x}|" >"$WORK/page_script.js"

cat >"$WORK/inside.sh" <<'INSIDE'
#!/bin/bash
set -u
WORK=$1
PROGRAM=$2
SHADOW=$3
W=$4
H=$5
TOOLS=$E2E_DIR/rdp_regions
. "$E2E_DIR/x_session.sh"
start_window_manager
QUORV_TEST_PAGE_SCRIPT="$WORK/page_script.js" "$PROGRAM" >"$WORK/program.log" 2>&1 &
APP=$!
wait_report "page ready 1" $((2 * START_SECONDS)) || fail "the page never reported"
managed_window Quorv || fail "the window manager does not manage a Quorv window after $WINDOW_SECONDS s"

n=0
# step NAME [SECONDS]: the page carries out step NAME; its report goes to WORK/step.txt.
step() {
    n=$((n + 1))
    echo "$n $1" >"$WORK/reports.txt.step"
    wait_report "done $n" "${2:-$START_SECONDS}" || fail "the page did not carry out step $n ($1)"
    grep "\"name\":\"done $n\"" "$WORK/reports.txt" | head -n1 >"$WORK/step.txt"
}
step_ok() { grep -q '"outcome":{"ok":true' "$WORK/step.txt"; }
# field PATH: a value of the last step's outcome (PATH in Python subscripts).
field() {
    python3 -c 'import json, sys; r = json.loads(sys.stdin.read().split(" ", 1)[1])["detail"]["outcome"]["value"]; print(eval("r" + sys.argv[1]))' "$1" <"$WORK/step.txt"
}
# same_picture WHAT: until the canvas shows the server's display exactly (a bound for a loaded machine).
same_picture() {
    same_end=$(($(date +%s) + 2 * START_SECONDS))
    while :; do
        step rows
        if why=$(python3 "$TOOLS/compare.py" "$WORK/reports.txt" "$n" "$SHADOW" "$W" "$H"); then
            echo "ok   $1"
            return 0
        fi
        [ "$(date +%s)" -lt "$same_end" ] || { check_fail "$1: $why"; return 1; }
        sleep 0.5
    done
}
changes() { DISPLAY=$SHADOW python3 "$TOOLS/draw.py" "$SHADOW" "$1" "${2:-40}" 6 90; }
# open: the RDP tab, and where its canvas is on the screen.
open() {
    step open $((2 * START_SECONDS))
    step_ok || fail "the desktop tab did not connect: $(cat "$WORK/step.txt")"
}
# canvas_box: where the canvas is on the screen now (CX CY CW CH; the page at the window's bottom).
canvas_box() {
    step box $((2 * START_SECONDS))
    step_ok || fail "the canvas did not show the desktop: $(cat "$WORK/step.txt")"
    eval "$(xdotool getwindowgeometry --shell "$WIN")"
    page_top=$((Y + HEIGHT - $(field '["page"][1]')))
    CX=$(field '["canvas"][0]') CY=$(field '["canvas"][1]') CW=$(field '["canvas"][2]') CH=$(field '["canvas"][3]')
    CX=$(python3 -c "print(round($X + $CX))") CY=$(python3 -c "print(round($page_top + $CY))")
}
# at X Y: the screen position of desktop pixel X, Y.
at() { python3 -c "print(round($CX + $1 * $CW / $W), round($CY + $2 * $CH / $H))"; }
connects() { grep -c 'RDP [^ ]*: connected' "$WORK/program.log" || true; }

open
same_picture "the ${W}x${H} desktop shows the server's picture"
changes 1 60
same_picture "after many small changes the picture is the server's"

DISPLAY=$SHADOW xev -geometry 300x200+0+0 -event keyboard -event button >"$WORK/xev.log" 2>/dev/null &
XEV=$!
xev_up() { DISPLAY=$SHADOW xwininfo -name "Event Tester" >/dev/null 2>&1; }
wait_until "$START_SECONDS" xev_up || fail "the xev window did not come"
same_picture "the xev window shows"
canvas_box
changes 2 60 &
DRAWING=$!
clicks=8
for i in $(seq 1 $clicks); do
    # shellcheck disable=SC2086
    # The pointer goes there first, as a user's does: the server takes a click where its pointer is.
    xdotool mousemove $(at $((100 + i * 10)) 90)
    sleep 0.3
    xdotool click 1
    xdotool type --delay 20 regions
done
wait "$DRAWING"
want=$(for i in $(seq 1 $clicks); do printf regions; done)
pressed() { grep -A4 'KeyPress event' "$WORK/xev.log" | grep -o 'keysym 0x[0-9a-f]*, [a-z]*)' | sed 's/.*, \(.*\))/\1/' | tr -d '\n'; }
keys_in() { [ "$(pressed | wc -c)" -ge "${#want}" ]; }
wait_until "$START_SECONDS" keys_in || true
if [ "$(pressed)" = "$want" ]; then echo "ok   every key typed while the desktop changed reached the X client in order"; else
    check_fail "the X client saw the keys $(pressed), not $want"; fi
presses=$(grep -c 'ButtonPress event' "$WORK/xev.log" || true)
releases=$(grep -c 'ButtonRelease event' "$WORK/xev.log" || true)
if [ "$presses" = "$clicks" ] && [ "$releases" = "$clicks" ]; then echo "ok   every click reached the X client"; else
    check_fail "$presses presses and $releases releases of $clicks clicks at $(at 110 90) (canvas at $CX,$CY ${CW}x$CH) reached the X client"; fi
same_picture "the picture beside the input is the server's"
kill "$XEV" 2>/dev/null
same_picture "the picture once the xev window is gone is the server's"

# A resize of the window: the view asks for its new size, the server keeps its own, the session
# connects again and the whole desktop comes again.
before=$(connects)
eval "$(xdotool getwindowgeometry --shell "$WIN")"
xdotool windowsize "$WIN" $((WIDTH - 160)) $((HEIGHT - 100))
reconnected() { [ "$(connects)" -gt "$before" ]; }
wait_until $((2 * START_SECONDS)) reconnected || check_fail "the session did not connect again after the resize"
same_picture "after a resize the picture is the server's"
changes 3
same_picture "after a resize small changes leave the server's picture"

step reload
wait_report "page ready 2" $((2 * START_SECONDS)) || fail "the page did not come back after the reload"
open
same_picture "after a reload the picture is the server's"
changes 4
same_picture "after a reload small changes leave the server's picture"

kill -0 "$APP" 2>/dev/null || fail "the program ended"
kill "$APP" 2>/dev/null
exit $failed
INSIDE
chmod +x "$WORK/inside.sh"
status=0
E2E_DIR="$E2E" "$E2E"/../support/in_x_server.sh 1600x1000x24 "$WORK/inside.sh" "$WORK" "$PROGRAM" \
    "$shadow_display" "${SIZE%x*}" "${SIZE#*x}" || status=1
[ "$status" = 0 ] || tail -n 20 "$WORK/shadow.log"
exit $status
