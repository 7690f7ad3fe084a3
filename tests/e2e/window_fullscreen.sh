#!/bin/sh
# The main window's full screen for a remote desktop, in the real application window (GTK +
# WebKitGTK) under Xvfb with a window manager that honours _NET_WM_STATE (openbox). A script the
# host injects into the page (QUORV_TEST_PAGE_SCRIPT) calls rdp_window_fullscreen through the
# page's own command layer, one step at a time; this script reads the window's state and size
# from the X server after each step: on covers the screen, off gives the earlier size back, and a
# window that was maximised is maximised again, once. Then a VNC desktop tab to a local Xvnc: its
# own full-screen button, clicked with the X pointer, the bar's exit button, and Ctrl+Alt+Enter.
# usage: window_fullscreen.sh PROGRAM DIR_OF_THIS_SCRIPT
set -eu
PROGRAM=$1
HERE=$2/window_fullscreen
WORK=$(mktemp -d)
. "$2"/harness.sh
window_home "$WORK"
SERVER_PID=
XVNC_PID=
cleanup() {
    [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
    [ -n "$XVNC_PID" ] && kill "$XVNC_PID" 2>/dev/null || true
    remove_work "$WORK"
}
trap cleanup EXIT

# The remote desktop: an Xvnc on a display nobody holds, with a VNC password, on 127.0.0.1.
number=
for n in $(seq 201 329); do
    { [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; } && continue
    grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix && continue
    number=$n
    break
done
[ -n "$number" ] || { echo "no free X display"; exit 1; }
VNC_PASSWORD='vnc pw 7'
printf '%s\n%s\n' "$VNC_PASSWORD" "$VNC_PASSWORD" | vncpasswd -f >"$WORK/vncpasswd"
VNC_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
Xvnc ":$number" -rfbport "$VNC_PORT" -localhost -interface 127.0.0.1 -geometry 800x600 -depth 24 \
    -nolisten tcp -SecurityTypes VncAuth -PasswordFile "$WORK/vncpasswd" >"$WORK/xvnc.log" 2>&1 &
XVNC_PID=$!
xvnc_display_up() { DISPLAY=":$number" xwininfo -root >/dev/null 2>&1; }
wait_until "$START_SECONDS" xvnc_display_up || { tail -n 40 "$WORK/xvnc.log"; echo "Xvnc did not start"; exit 1; }
# Four coloured blocks on its screen, to see the desktop in the screenshots.
python3 - "$WORK/pattern.ppm" <<'PY'
import sys
blocks = [[(220, 40, 40), (40, 200, 60)], [(40, 60, 220), (240, 200, 40)]]
rows = bytearray()
for y in range(600):
    for x in range(800):
        rows += bytes(blocks[y // 300][x // 400])
with open(sys.argv[1], "wb") as out:
    out.write(b"P6\n800 600\n255\n" + bytes(rows))
PY
DISPLAY=":$number" display -window root "$WORK/pattern.ppm" || true

start_reports "$HERE/step_server.py" "$WORK"
cat "$2/page_prelude.js" "$HERE/page_script.js" | sed -e "s|__REPORT_URL__|http://127.0.0.1:$PORT/report|" \
    -e "s|__VNC_PORT__|$VNC_PORT|" -e "s|__VNC_PASSWORD__|$VNC_PASSWORD|" >"$WORK/page_script.js"

cat >"$WORK/inside.sh" <<'INSIDE'
#!/bin/sh
set -u
WORK=$1
PROGRAM=$2
SCREEN_W=1600 SCREEN_H=1000
. "$E2E_DIR/x_session.sh"
start_window_manager
QUORV_TEST_PAGE_SCRIPT="$WORK/page_script.js" "$PROGRAM" >"$WORK/program.log" 2>&1 &
APP=$!
wait_report "page ready" $((2 * START_SECONDS)) || fail "the page never reported"
# The window that the window manager manages: a window it has not taken on carries out no change of
# its state, and nothing below could be seen.
managed_window Quorv || fail "the window manager does not manage a Quorv window after $WINDOW_SECONDS s"

# wm_state: the window's _NET_WM_STATE as one of fullscreen, maximized, normal (and the raw list).
wm_state() {
    raw=$(xprop -id "$WIN" _NET_WM_STATE 2>/dev/null)
    case "$raw" in
    *_NET_WM_STATE_FULLSCREEN*) echo fullscreen ;;
    *_NET_WM_STATE_MAXIMIZED_VERT*_NET_WM_STATE_MAXIMIZED_HORZ* | *_NET_WM_STATE_MAXIMIZED_HORZ*_NET_WM_STATE_MAXIMIZED_VERT*) echo maximized ;;
    *) echo normal ;;
    esac
}
# size: the window's "WIDTHxHEIGHT+X+Y" on the screen.
size() {
    eval "$(xdotool getwindowgeometry --shell "$WIN")"
    echo "${WIDTH}x${HEIGHT}+${X}+${Y}"
}
# step N NAME: the page carries out step NAME and reports "done N".
step() {
    echo "$1 $2" >"$WORK/reports.txt.step"
    wait_report "done $1" || fail "the page did not carry out step $1 ($2)"
    grep "\"name\":\"done $1\"" "$WORK/reports.txt" | head -n1 >"$WORK/step.txt"
}
step_ok() { grep -q '"outcome":{"ok":true' "$WORK/step.txt"; }
# settle STATE SIZE: until the window is in STATE with SIZE (SIZE "" for any) and has stayed so for
# half a second; 1 when that does not happen within WINDOW_SECONDS (the window manager's work).
settle() {
    same=0
    settle_end=$(($(date +%s) + WINDOW_SECONDS))
    while [ "$(date +%s)" -lt "$settle_end" ]; do
        now_state=$(wm_state) now_size=$(size)
        if [ "$now_state" = "$1" ] && { [ -z "$2" ] || [ "$now_size" = "$2" ]; }; then
            same=$((same + 1))
            [ "$same" -ge 5 ] && return 0
        else
            same=0
        fi
        sleep 0.1
    done
    return 1
}
# expect NAME STATE SIZE: the last step answered null and the window settled as STATE with SIZE.
expect() {
    step_ok || { check_fail "$1: the command failed: $(cat "$WORK/step.txt")"; return; }
    if settle "$2" "$3"; then
        echo "ok   $1 ($2, $(size))"
    else
        check_fail "$1: the window is $(wm_state) at $(size), expected $2 ${3:-}; $(xprop -id "$WIN" _NET_WM_STATE)"
    fi
}

settle normal "" || fail "the window does not settle: $(wm_state) $(size)"
NORMAL=$(size)
FULL="${SCREEN_W}x${SCREEN_H}+0+0"
[ "$NORMAL" != "$FULL" ] || fail "the window already covers the screen"
shot before

step 1 on
expect "full screen on covers the screen" fullscreen "$FULL"
step 1.5 filled
step_ok && echo "ok   the page has the whole screen" || check_fail "the page does not have the whole screen: $(cat "$WORK/step.txt")"
painted_shot fullscreen
step 2 off
expect "full screen off gives the earlier size back" normal "$NORMAL"
shot after

step 3 maximize
settle maximized "" || fail "the window did not maximise: $(wm_state) $(size)"
MAXIMIZED=$(size)
echo "ok   the window is maximised at $MAXIMIZED"
step 4 on
expect "full screen on from a maximised window covers the screen" fullscreen "$FULL"
xprop -id "$WIN" _NET_WM_STATE | grep -q MAXIMIZED && check_fail "the window is maximised and full screen at once"
painted_shot fullscreen-from-maximized
step 5 off
expect "full screen off maximises the window again" maximized "$MAXIMIZED"
shot maximized-again

step 6 unmaximize
settle normal "$NORMAL" || fail "the window did not go back to its size: $(wm_state) $(size)"
step 7 off
expect "a second off does not maximise the window again" normal "$NORMAL"

step 8 maximize
settle maximized "$MAXIMIZED" || fail "the window did not maximise again: $(wm_state) $(size)"
step 9 quick
expect "on and off twice in a row end maximised as before" maximized "$MAXIMIZED"
shot quick-toggles

for n in 10 11; do
    case $n in 10) name="no argument" ;; 11) name="not a boolean" ;; esac
    step $n "$name"
    if step_ok; then check_fail "rdp_window_fullscreen with $name was accepted: $(cat "$WORK/step.txt")"; else echo "ok   rdp_window_fullscreen with $name is refused"; fi
done
settle maximized "$MAXIMIZED" || check_fail "a refused call changed the window: $(wm_state) $(size)"

# shows_desktop SHOT: the screenshot shows the remote desktop's red block (a quarter of the 800 x 600
# desktop is 7.5 % of the 1600 x 1000 screen; 4 % is asked).
shows_desktop() {
    red=$(convert "$WORK/$1.png" -fuzz 5% -fill white -opaque "rgb(220,40,40)" -fill black +opaque white -format "%[fx:mean]" info: 2>/dev/null || echo 0)
    python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) >= 0.04 else 1)' "$red"
}
# see_desktop SHOT: shows_desktop within WAIT_SECONDS (the screen is shot again until then).
see_desktop() {
    see_desktop_shot=$1
    wait_until "$WAIT_SECONDS" shot_shows_desktop
}
shot_shows_desktop() { shot "$see_desktop_shot" && shows_desktop "$see_desktop_shot"; }
# field PATH: a value of the last step's answer (PATH in Python subscripts, e.g. ["button"]["x"]).
field() {
    python3 -c 'import json, sys; r = json.loads(sys.stdin.read().split(" ", 1)[1])["detail"]; print(eval("r" + sys.argv[1]))' "$1" <"$WORK/step.txt"
}
# click X Y: the X pointer clicks the page at X, Y (CSS pixels; the page sits at the window's bottom).
click() {
    eval "$(xdotool getwindowgeometry --shell "$WIN")"
    page_h=$(field '["page"][1]')
    xdotool mousemove $((X + $1)) $((Y + HEIGHT - page_h + $2))
    sleep 0.3
    xdotool click 1
}

step 12 desktop
step_ok || fail "the desktop tab did not connect: $(cat "$WORK/step.txt"); $(tail -5 "$WORK/xvnc.log")"
echo "ok   the VNC desktop tab is connected and shows its full-screen button"
see_desktop desktop && echo "ok   the tab shows the desktop" || check_fail "the tab does not show the desktop (red share $red)"
click "$(field '["outcome"]["value"]["button"]["x"]')" "$(field '["outcome"]["value"]["button"]["y"]')"
settle fullscreen "$FULL" && echo "ok   the view's full-screen button puts the window in full screen" ||
    check_fail "the view's button left the window $(wm_state) at $(size)"
step 13 covering
step_ok && echo "ok   the view covers the full-screen page from the end of the body" || check_fail "the view does not cover the page: $(cat "$WORK/step.txt")"
see_desktop desktop-fullscreen && echo "ok   the full-screen view shows the desktop" ||
    check_fail "the full-screen view does not show the desktop (red share $red)"
# The pointer at the page's top edge brings the bar back; its exit button is clicked.
page_h=$(field '["page"][1]')
xdotool mousemove 800 300
sleep 0.2
xdotool mousemove 800 $((SCREEN_H - page_h + 1))
step 14 bar
step_ok || fail "the pointer at the top edge showed no bar: $(cat "$WORK/step.txt")"
shot desktop-bar
# The bar hides again 2.5 s after the pointer came: the pointer brings it back at the button's
# column, then goes down onto the button and clicks.
bx=$(field '["outcome"]["value"]["button"]["x"]')
by=$(field '["outcome"]["value"]["button"]["y"]')
xdotool mousemove "$bx" $((SCREEN_H - page_h + 1)) sleep 0.4 mousemove "$bx" $((SCREEN_H - page_h + by)) sleep 0.2 click 1
settle maximized "$MAXIMIZED" && echo "ok   the bar's exit button maximises the window again" ||
    check_fail "after the bar's exit button the window is $(wm_state) at $(size)"
step 15 "back in place"
step_ok && echo "ok   the view is back in its tab with its button and the keyboard focus" || check_fail "the view is not back: $(cat "$WORK/step.txt")"
see_desktop desktop-back && echo "ok   the view back in its tab shows the desktop" ||
    check_fail "the view back in its tab does not show the desktop (red share $red)"
xdotool key ctrl+alt+Return
settle fullscreen "$FULL" && echo "ok   Ctrl+Alt+Enter in the desktop puts the window in full screen" ||
    check_fail "after Ctrl+Alt+Enter the window is $(wm_state) at $(size)"
xdotool key ctrl+alt+Return
settle maximized "$MAXIMIZED" && echo "ok   Ctrl+Alt+Enter again maximises the window again" ||
    check_fail "after Ctrl+Alt+Enter again the window is $(wm_state) at $(size)"

kill -0 "$APP" 2>/dev/null || fail "the program ended"
kill "$APP" 2>/dev/null
exit $failed
INSIDE
chmod +x "$WORK/inside.sh"
status=0
# -noreset: an X server that resets when its last client leaves refuses the clients that connect
# meanwhile (openbox after the first xprop, on a loaded machine).
E2E_DIR="$2" "$2"/../support/in_x_server.sh 1600x1000x24 "$WORK/inside.sh" "$WORK" "$PROGRAM" || status=1

for shot in fullscreen fullscreen-from-maximized desktop-fullscreen; do
    [ -f "$WORK/$shot.png" ] || continue
    got=$(convert "$WORK/$shot.png" -format '%wx%h %k' info: 2>/dev/null || echo "none 0")
    colours=${got#* }
    [ "${colours:-0}" -ge 20 ] && echo "ok   the $shot screenshot shows the page ($got)" || { echo "FAIL the $shot screenshot is blank ($got)"; status=1; }
done
[ -n "${QUORV_SCREENSHOT_DIR:-}" ] && cp "$WORK"/*.png "$QUORV_SCREENSHOT_DIR"/ 2>/dev/null
exit $status
