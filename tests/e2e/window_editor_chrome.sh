#!/bin/sh
# The editor window's title bar in the real application window (GTK + WebKitGTK) under Xvfb with a
# window manager (openbox, which frames every window that asks for a frame). A remote file opened
# from the main window comes up in the editor window with one title bar: the page's own, at the
# window's top, with the file's tab and the minimise, maximise and close buttons; the window manager
# draws no frame around it (its frame extents are all zero). The page's maximise button maximises
# the window and its close button hides it.
# usage: window_editor_chrome.sh PROGRAM DIR_OF_THIS_SCRIPT
set -eu
PROGRAM=$1
E2E=$2
HERE=$E2E/window_editor_chrome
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
# step N NAME: a page carries out step NAME and reports "done N"; its line is in WORK/step.txt.
step() { page_step "$1" "$2"; }
visible() { [ -n "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null)" ]; }
hidden() { ! visible "$1"; }
# The frame openbox draws around a window: left, right, top, bottom ("0, 0, 0, 0" when none).
extents() { xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p'; }
framed() { [ -n "$(extents "$1")" ]; }
maximized() { xprop -id "$EDITOR" _NET_WM_STATE 2>/dev/null | grep -q '_NET_WM_STATE_MAXIMIZED_VERT.*_NET_WM_STATE_MAXIMIZED_HORZ\|_NET_WM_STATE_MAXIMIZED_HORZ.*_NET_WM_STATE_MAXIMIZED_VERT'; }

"$PROGRAM" >"$WORK/program.log" 2>&1 &
APP=$!
wait_report "page ready" $((2 * START_SECONDS)) || fail "the page never reported"
managed_window Quorv || fail "no Quorv window"
MAIN=$WIN

step 1 open || fail "opening the file failed: $(cat "$WORK/step.txt")"
managed_window Editor || fail "no editor window after opening a file"
EDITOR=$WIN
wait_report "editor ready" $((2 * START_SECONDS)) || fail "the editor page never reported"
wait_until "$WINDOW_SECONDS" framed "$EDITOR" || fail "openbox gave the editor window no frame extents"
if step 2 chrome; then
    echo "ok   the editor window's own title bar is at its top with the file's tab and three window buttons, undecorated: $(sed 's/.*"detail"://' "$WORK/step.txt")"
else
    check_fail "the editor window's title bar: $(cat "$WORK/step.txt")"
fi
painted_shot editor-chrome
main_frame=$(extents "$MAIN")
editor_frame=$(extents "$EDITOR")
if [ "$editor_frame" = "0, 0, 0, 0" ]; then
    echo "ok   the window manager draws no second title bar around the editor window (frame $editor_frame; main window $main_frame)"
else
    check_fail "the window manager frames the editor window too (frame extents $editor_frame; main window $main_frame)"
fi

if step 3 maximize && wait_until "$WINDOW_SECONDS" maximized; then
    echo "ok   the page's maximise button maximises the editor window"
else
    check_fail "the page's maximise button: $(cat "$WORK/step.txt"); state $(xprop -id "$EDITOR" _NET_WM_STATE 2>/dev/null)"
fi
painted_shot editor-maximized
step 4 close || check_fail "the page's close button: $(cat "$WORK/step.txt")"
if wait_until "$WAIT_SECONDS" hidden Editor; then echo "ok   the page's close button hides the editor window"; else check_fail "the editor window stays after its close button"; fi
visible Quorv || check_fail "the main window went with the editor window"
kill "$APP" 2>/dev/null
wait "$APP" 2>/dev/null
exit $failed
INSIDE
chmod +x "$WORK/inside.sh"
status=0
in_x_server 1600x1000x24 "$WORK/inside.sh" "$WORK" "$PROGRAM" || status=1
[ -n "${QUORV_SCREENSHOT_DIR:-}" ] && cp "$WORK"/editor-chrome.png "$WORK"/editor-maximized.png "$QUORV_SCREENSHOT_DIR"/ 2>/dev/null
exit $status
