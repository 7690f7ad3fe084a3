#!/bin/sh
# Closing to the tray in the real application window (GTK + WebKitGTK) under Xvfb. With no tray on
# the desktop, keeping Quorv in the tray is refused with a sentence, and closing a window whose
# page still has the setting on minimises it (it is not hidden with nothing to bring it back); with
# no window manager to minimise it yet, the window stays and the page says so in a sentence. Once
# openbox runs, × minimises it. Once an X tray runs, the setting is taken and × hides the window
# while Quorv keeps running.
# usage: window_tray.sh PROGRAM DIR_OF_THIS_SCRIPT
set -eu
PROGRAM=$1
E2E=$2
HERE=$E2E/window_tray
. "$E2E"/window_test.sh
page_script "$HERE/page_script.js"

cat >"$WORK/inside.sh" <<'INSIDE'
#!/bin/sh
set -u
WORK=$1
PROGRAM=$2
TRAY_PID=
. "$E2E_DIR/x_session.sh"
# step N NAME: the page carries out step NAME and reports "done N" (its detail in step.txt).
step() {
    echo "$1 $2" >"$WORK/reports.txt.step"
    wait_report "done $1" $((2 * START_SECONDS)) || fail "the page did not carry out step $1 ($2)"
    grep "\"name\":\"done $1\"" "$WORK/reports.txt" | head -n1 >"$WORK/step.txt"
}
step_ok() { grep -q '"ok":true' "$WORK/step.txt"; }
running() { kill -0 "$APP" 2>/dev/null; }
iconic() { xprop -id "$WIN" WM_STATE 2>/dev/null | grep -q 'window state: Iconic'; }
withdrawn() { ! xdotool search --onlyvisible --name '^Quorv$' 2>/dev/null | grep -qx "$WIN"; }
# × as the window manager's Alt+F4, once the window manager has made the window the active one (a
# window manager started a moment ago may not have named any window active yet).
active() {
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$WIN" ] && return 0
    xdotool windowactivate "$WIN" 2>/dev/null
    return 1
}
close_window() {
    wait_until "$WINDOW_SECONDS" active || check_fail "the window manager did not make the window active"
    xdotool key --clearmodifiers alt+F4
}

shown() { xdotool search --onlyvisible --name '^Quorv$' 2>/dev/null | grep -q .; }

# No window manager yet: nothing on the desktop carries a minimise out.
QUORV_TEST_PAGE_SCRIPT="$WORK/page_script.js" "$PROGRAM" >"$WORK/program.log" 2>&1 &
APP=$!
wait_report "page ready" $((2 * START_SECONDS)) || fail "the page never reported"
wait_until "$WINDOW_SECONDS" shown || fail "no Quorv window is shown"

step 1 refused
if step_ok && grep -q 'no system tray' "$WORK/step.txt"; then
    echo "ok   without a tray, keeping Quorv in the tray is refused with a sentence"
else
    check_fail "without a tray the back end answered: $(cat "$WORK/step.txt")"
fi
step 2 unmanaged
if step_ok && grep -q 'The window could not be minimized: The desktop did not minimise the window' "$WORK/step.txt"; then
    echo "ok   a close that cannot minimise the window says so in the page"
else
    check_fail "a close that could not minimise the window showed: $(cat "$WORK/step.txt")"
fi
if shown && running; then
    echo "ok   the window stays when it cannot be minimised"
else
    check_fail "the window is gone after a close that could not minimise it"
fi
if grep -q 'Window main: not minimised: The desktop did not minimise the window' "$WORK/program.log"; then
    echo "ok   the log says why the window was not minimised"
else
    check_fail "the log does not say why the window was not minimised"
fi

start_window_manager
managed_window Quorv || fail "no Quorv window: $(wm_report)"
close_window
if wait_until "$WINDOW_SECONDS" iconic; then
    echo "ok   × minimises the window when no tray could bring it back"
else
    check_fail "after × the window is not minimised: $(xprop -id "$WIN" WM_STATE _NET_WM_STATE 2>/dev/null | tr '\n' ' ')"
fi
running || fail "the program ended on ×"
shot tray-none-minimised

# An X tray on the desktop: the setting is taken, and × hides the window with Quorv still running.
trayer --edge top --align right --widthtype pixel --width 64 --heighttype pixel --height 24 >"$WORK/tray.log" 2>&1 &
TRAY_PID=$!
OTHER_PIDS=$TRAY_PID
tray_up() { xprop -root >/dev/null 2>&1 && xdotool search --class trayer 2>/dev/null | grep -q .; }
wait_until "$WINDOW_SECONDS" tray_up || check_fail "the X tray did not start: $(tail -5 "$WORK/tray.log")"
xdotool windowactivate --sync "$WIN" 2>/dev/null || xdotool windowmap "$WIN"
normal() { xprop -id "$WIN" WM_STATE 2>/dev/null | grep -q 'window state: Normal'; }
wait_until "$WINDOW_SECONDS" normal || check_fail "the minimised window did not come back: $(xprop -id "$WIN" WM_STATE 2>/dev/null | tr '\n' ' ')"
step 3 accepted
if step_ok; then echo "ok   with an X tray the setting is taken"; else check_fail "with an X tray the back end answered: $(cat "$WORK/step.txt")"; fi
close_window
if wait_until "$WINDOW_SECONDS" withdrawn; then
    echo "ok   with a tray × hides the window"
else
    check_fail "with a tray × left the window shown: $(xprop -id "$WIN" WM_STATE 2>/dev/null | tr '\n' ' ')"
fi
running && echo "ok   Quorv keeps running in the tray" || check_fail "the program ended on × with a tray"
kill "$APP" 2>/dev/null
kill "$TRAY_PID" 2>/dev/null
exit $failed
INSIDE
chmod +x "$WORK/inside.sh"
status=0
in_x_server 1600x1000x24 "$WORK/inside.sh" "$WORK" "$PROGRAM" || status=1
[ -n "${QUORV_SCREENSHOT_DIR:-}" ] && cp "$WORK"/tray-*.png "$QUORV_SCREENSHOT_DIR"/ 2>/dev/null
exit $status
