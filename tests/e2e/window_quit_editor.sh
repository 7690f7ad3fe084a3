#!/bin/sh
# Quitting with unsaved edits in the editor window, in the real application windows (GTK +
# WebKitGTK) under Xvfb with a window manager. The main page connects to a local key-only sshd and
# opens the user's notes.txt in the editor window, where an edit is typed. Quit in the Quorv menu
# then asks about the edit in the editor window: Cancel keeps the program, its main window and the
# edit; Quit again and Save writes the edit to the host before the program ends (after the question
# about the live connection). Started again with the file edited anew: the page's own × button and
# Cancel keep everything, then the window manager's close of the main window and Discard end the
# program with the host's file as Save left it.
# usage: window_quit_editor.sh PROGRAM DIR_OF_THIS_SCRIPT
set -eu
PROGRAM=$1
E2E=$2
HERE=$E2E/window_quit_editor
. "$E2E"/window_test.sh
TARGET=
. "$E2E/terminal/sshd.sh"
cleanup() {
    stop_sshd
    [ -n "${TARGET:-}" ] && rm -f "$TARGET"
    window_test_cleanup
}
trap cleanup EXIT
start_sshd
REMOTE_HOME=$(getent passwd "$SSH_USER" | cut -d: -f6)
TARGET="$REMOTE_HOME/notes.txt"
printf 'hello\n' >"$TARGET"
chown "$SSH_USER" "$TARGET"

start_reports "$E2E/window_fullscreen/step_server.py" "$WORK"
ssh_page_script "$E2E" "$HERE/page_script.js" -e "s|__TARGET__|$TARGET|g"

cat >"$WORK/inside.sh" <<'INSIDE'
#!/bin/sh
set -u
WORK=$1
PROGRAM=$2
TARGET=$3
. "$E2E_DIR/x_session.sh"
start_window_manager
export QUORV_TEST_PAGE_SCRIPT="$WORK/page_script.js"
# step N NAME: a page carries out step NAME and reports "done N" (its detail in step.txt).
step() { page_step "$1" "$2" || true; }
# must_step N NAME: a page carries out step NAME and reports "done N"; the test ends when it failed.
must_step() {
    page_step "$1" "$2" || fail "step $1 ($2) failed: $(cat "$WORK/step.txt")"
}
# step_in_background N NAME: names the step and returns once a page has taken it up (it answers a
# question the test brings up next); step_done N waits for its report.
step_in_background() {
    echo "$1 $2" >"$WORK/reports.txt.step"
    wait_report "started $1" $((2 * START_SECONDS)) || fail "no page took up step $1 ($2)"
}
step_done() {
    wait_report "done $1" $((2 * START_SECONDS)) || fail "no page carried out step $1"
    grep "\"name\":\"done $1\"" "$WORK/reports.txt" | head -n1 >"$WORK/step.txt"
    grep -q '"ok":true' "$WORK/step.txt" || fail "step $1 failed: $(cat "$WORK/step.txt")"
}
visible() { [ -n "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null)" ]; }
running() { kill -0 "$APP" 2>/dev/null; }
ended() { ! running; }
held() { [ "$(cat "$TARGET")" = "$1" ]; }
# Quit in the Quorv menu of the main window's menu bar: the item after About Quorv.
menu_quit() {
    xdotool windowactivate --sync "$MAIN" 2>/dev/null
    eval "$(xdotool getwindowgeometry --shell "$MAIN")"
    xdotool mousemove $((X + 25)) $((Y + 10)) sleep 0.3 click 1 sleep 1 key Down sleep 0.3 key Down sleep 0.3 key Return
}
# asked_in_editor N NAME: once the editor page reports the question of step N, the editor window is
# the active one (it was brought forward; the test had made the main window active); its picture
# is taken as NAME.
asked_in_editor() {
    wait_report "asked $1" $((2 * START_SECONDS)) || fail "the editor page did not take up step $1"
    grep -q "\"name\":\"asked $1\",\"ok\":true" "$WORK/reports.txt" || fail "the editor window did not ask about the edit (step $1)"
    editor_active() { [ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = Editor ]; }
    if wait_until 10 editor_active; then echo "ok   the editor window is brought forward to ask"; else check_fail "the active window is \"$(xdotool getactivewindow getwindowname 2>/dev/null)\" while the editor asks"; fi
    shot "$2"
}
start_program() {
    : >"$WORK/reports.txt"
    rm -f "$WORK/reports.txt.step"
    "$PROGRAM" >"$WORK/program.log" 2>&1 &
    APP=$!
    wait_report "page ready" $((2 * START_SECONDS)) || fail "the page never reported"
    managed_window Quorv || fail "no Quorv window"
    MAIN=$WIN
    must_step 1 open
    managed_window Editor || fail "no editor window after opening a file"
    wait_report "editor ready" $((2 * START_SECONDS)) || fail "the editor page never reported"
    must_step 2 type
}

start_program
# (a) Quit, Cancel: the program, its main window and the edit stay; no other question follows.
step_in_background 3 cancel
menu_quit
asked_in_editor 3 quit-question
step_done 3
grep -q 'notes.txt has changes that are not saved.' "$WORK/step.txt" || check_fail "the question reads $(cat "$WORK/step.txt")"
step 4 calm
if grep -q '"ok":true' "$WORK/step.txt"; then echo "ok   after Cancel the main page asks nothing more"; else check_fail "after Cancel the main page shows $(cat "$WORK/step.txt")"; fi
if running && visible Quorv; then echo "ok   Cancel keeps the program and its main window"; else check_fail "Cancel did not keep the program and its main window"; fi
step 5 edited
if grep -q '"ok":true' "$WORK/step.txt"; then echo "ok   Cancel keeps the edit"; else check_fail "after Cancel the editor holds $(cat "$WORK/step.txt")"; fi
held 'hello' && echo "ok   Cancel wrote nothing to the host" || check_fail "after Cancel the host's file holds $(cat "$TARGET")"

# (b) Quit, Save: the edit is on the host; then the question about the live connection; the end.
step_in_background 6 save
menu_quit
step_done 6
main_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$MAIN" ]; }
if wait_until 10 main_active; then echo "ok   after Save the main window comes forward for its question"; else check_fail "after Save the active window is \"$(xdotool getactivewindow getwindowname 2>/dev/null)\""; fi
shot after-save
if wait_until "$WAIT_SECONDS" held 'edited hello'; then echo "ok   Save wrote the edit to the host"; else check_fail "after Save the host's file holds $(cat "$TARGET")"; fi
running && echo "ok   the program waits for the question about the live connection" || check_fail "the program ended before asking about the live connection"
step 7 disconnect
grep -q '"ok":true' "$WORK/step.txt" || check_fail "no question about the live connection after Save: $(cat "$WORK/step.txt")"
if wait_until "$WAIT_SECONDS" ended; then
    wait "$APP"
    echo "ok   after Save the program ends (status $?)"
else
    check_fail "the program still runs $WAIT_SECONDS s after Save and the connection's question"
    kill "$APP" 2>/dev/null
    wait "$APP" 2>/dev/null
fi

# Started again (in a new home, so that its page meets a first run and no locked vault), the
# file is edited anew. (c) the page's own × and Cancel; then the window
# manager's close and Discard: the program ends with the host's file as Save left it.
private_home "$WORK/second"
start_program
step_in_background 3 cancel
step 4 titlebar
asked_in_editor 3 close-question
step_done 3
step 5 calm
grep -q '"ok":true' "$WORK/step.txt" || check_fail "after Cancel on × the main page shows $(cat "$WORK/step.txt")"
if running && visible Quorv; then echo "ok   × then Cancel keeps the program and its main window"; else check_fail "× then Cancel did not keep the main window"; fi
step 6 edited
grep -q '"ok":true' "$WORK/step.txt" && echo "ok   × then Cancel keeps the edit" || check_fail "after × and Cancel the editor holds $(cat "$WORK/step.txt")"

step_in_background 7 discard
xdotool windowactivate --sync "$MAIN" key --clearmodifiers alt+F4
step_done 7
step 8 disconnect
grep -q '"ok":true' "$WORK/step.txt" || check_fail "no question about the live connection after Discard: $(cat "$WORK/step.txt")"
if wait_until "$WAIT_SECONDS" ended; then
    wait "$APP"
    echo "ok   closing the main window and Discard end the program (status $?)"
else
    check_fail "the program still runs $WAIT_SECONDS s after Discard"
    kill "$APP" 2>/dev/null
fi
held 'edited hello' && echo "ok   Discard wrote nothing to the host" || check_fail "after Discard the host's file holds $(cat "$TARGET")"
exit $failed
INSIDE
chmod +x "$WORK/inside.sh"
status=0
in_x_server 1600x1000x24 "$WORK/inside.sh" "$WORK" "$PROGRAM" "$TARGET" || status=1
[ -n "${QUORV_SCREENSHOT_DIR:-}" ] && cp "$WORK"/quit-question.png "$WORK"/close-question.png "$QUORV_SCREENSHOT_DIR"/ 2>/dev/null
[ -z "${KEEP_SHOTS:-}" ] || cp "$WORK"/*.png "$KEEP_SHOTS"/ 2>/dev/null
exit $status
