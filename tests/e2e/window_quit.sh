#!/bin/sh
# Closing and starting again in the real application window (GTK + WebKitGTK) under Xvfb with a
# window manager. A remote file is opened in the editor window and edited: the editor window's
# close (Alt+F4) asks about the edits, Cancel keeps the window and Discard hides it. Closing the
# main window then ends the process, although the editor window was used. Started again, a second
# start while it runs ends at once and shows the running program's hidden window; closing that
# ends the process too.
# usage: window_quit.sh PROGRAM DIR_OF_THIS_SCRIPT
set -eu
PROGRAM=$1
E2E=$2
HERE=$E2E/window_quit
. "$E2E"/window_test.sh
page_script "$HERE/page_script.js"

cat >"$WORK/inside.sh" <<'INSIDE'
#!/bin/sh
set -u
WORK=$1
PROGRAM=$2
. "$E2E_DIR/x_session.sh"
start_window_manager
export QUORV_TEST_PAGE_SCRIPT="$WORK/page_script.js"
# step N NAME: a page carries out step NAME and reports "done N"; the test ends when it failed.
step() {
    page_step "$1" "$2" || fail "step $1 ($2) failed: $(cat "$WORK/step.txt"); $(close_report)"
}
visible() { [ -n "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null)" ]; }
hidden() { ! visible "$1"; }
ended() { ! kill -0 "$APP" 2>/dev/null; }
# close_requests LABEL: how many closes of windows whose label begins with LABEL the program has
# taken from the window manager so far (it logs each one).
close_requests() { grep -c "Window $1[^ ]*: close requested" "$WORK/program.log" 2>/dev/null || true; }
close_taken() { [ "$(close_requests "$close_label")" -gt "$close_before" ]; }
# close_window WIN LABEL: Alt+F4 on WIN, pressed again while the program has not logged a close
# request of the window labelled LABEL... (on a loaded machine the key can reach the server before
# the window manager has moved the focus, and then goes to no window), within WAIT_SECONDS in all;
# 1 when no such request came by then.
close_window() {
    close_label=$2
    close_before=$(close_requests "$close_label")
    close_end=$(($(date +%s) + WAIT_SECONDS))
    while :; do
        xdotool windowactivate --sync "$1" key --clearmodifiers alt+F4
        wait_until 10 close_taken && return 0
        [ "$(date +%s)" -lt "$close_end" ] || return 1
    done
}
# close_report: the close requests the program logged, and whether the editor window is shown,
# for a failure's message.
close_report() {
    echo "close requests logged: $(grep ': close requested' "$WORK/program.log" 2>/dev/null | tr '\n' ';')"
    if visible Editor; then echo "the editor window is shown"; else echo "the editor window is not shown"; fi
}

"$PROGRAM" >"$WORK/program.log" 2>&1 &
APP=$!
wait_report "page ready" $((2 * START_SECONDS)) || fail "the page never reported"
managed_window Quorv || fail "no Quorv window"
MAIN=$WIN

step 1 open
managed_window Editor || fail "no editor window after opening a file"
EDITOR=$WIN
wait_report "editor ready" $((2 * START_SECONDS)) || fail "the editor page never reported"
step 2 type
close_window "$EDITOR" editor || fail "no close request reached the program after Alt+F4 on the editor window: $(wm_report)"
step 3 cancel
grep -q 'notes.txt has changes that are not saved.' "$WORK/step.txt" || check_fail "the question reads $(cat "$WORK/step.txt")"
sleep 1
if visible Editor; then echo "ok   Cancel keeps the editor window"; else check_fail "Cancel closed the editor window"; fi
close_window "$EDITOR" editor || fail "no close request reached the program after the second Alt+F4 on the editor window: $(wm_report)"
step 4 discard
if wait_until "$WAIT_SECONDS" hidden Editor; then echo "ok   Discard hides the editor window"; else check_fail "the editor window stays after Discard"; fi
shot after-editor

close_window "$MAIN" main
if wait_until "$WAIT_SECONDS" ended; then
    wait "$APP"
    echo "ok   closing the main window ends the program after the editor window was used (status $?)"
else
    check_fail "the program still runs $WAIT_SECONDS s after its main window was closed: $(xdotool search --name . getwindowname %@ 2>/dev/null | tr '\n' ',')"
    kill "$APP" 2>/dev/null
    wait "$APP" 2>/dev/null
fi

# Started again; a second start hands over to it and shows its hidden window.
: >"$WORK/reports.txt"
"$PROGRAM" >"$WORK/program.log" 2>&1 &
APP=$!
wait_report "page ready" $((2 * START_SECONDS)) || fail "the page never reported after a new start"
managed_window Quorv || fail "no Quorv window after a new start"
MAIN=$WIN
step 5 hide
wait_until "$WAIT_SECONDS" hidden Quorv || fail "the main window did not hide"
"$PROGRAM" >"$WORK/second.log" 2>&1 &
SECOND=$!
second_ended() { ! kill -0 "$SECOND" 2>/dev/null; }
if wait_until "$START_SECONDS" second_ended; then
    wait "$SECOND" && code=0 || code=$?
    [ "$code" = 0 ] && echo "ok   a second start ends with status 0" || check_fail "a second start ended with status $code: $(cat "$WORK/second.log")"
else
    check_fail "a second start still runs after $START_SECONDS s"
    kill "$SECOND" 2>/dev/null
fi
if wait_until "$WAIT_SECONDS" visible Quorv; then echo "ok   a second start shows the running program's window"; else check_fail "the hidden window stays hidden after a second start"; fi
painted_shot second-start
managed_window Quorv || fail "the shown window is not managed"
close_window "$WIN" main
if wait_until "$WAIT_SECONDS" ended; then echo "ok   closing the main window ends the program"; else check_fail "the program still runs after its main window was closed"; kill "$APP" 2>/dev/null; fi
exit $failed
INSIDE
chmod +x "$WORK/inside.sh"
status=0
in_x_server 1600x1000x24 "$WORK/inside.sh" "$WORK" "$PROGRAM" || status=1
[ -n "${QUORV_SCREENSHOT_DIR:-}" ] && cp "$WORK"/after-editor.png "$WORK"/second-start.png "$QUORV_SCREENSHOT_DIR"/ 2>/dev/null
[ -z "${KEEP_SHOTS:-}" ] || cp "$WORK"/*.png "$KEEP_SHOTS"/ 2>/dev/null
exit $status
