#!/bin/sh
# Drags between the real application window (GTK + WebKitGTK) and another program under Xvfb,
# with the mouse moved by XTest: a file dragged out of the page arrives at the other program as a
# file address and the page learns that it was dropped; a file the other program drags onto the
# page reaches the page as a drop event with its local path, and the web view does not open it.
# usage: window_drag.sh PROGRAM DIR_OF_THIS_SCRIPT
set -eu
PROGRAM=$1
HERE=$2/window_drag
WORK=$(mktemp -d)
. "$2"/harness.sh
window_home "$WORK"
SERVER_PID=
cleanup() {
    [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
    remove_work "$WORK"
}
trap cleanup EXIT

start_reports "$2/window_services/report_server.py" "$WORK"
: >"$WORK/reports.txt.go"
printf 'dragged out\n' >"$WORK/out file.txt"
printf 'dropped in\n' >"$WORK/in file.txt"
cat "$2/page_prelude.js" "$HERE/page_script.js" |
    sed -e "s|__REPORT_URL__|http://127.0.0.1:$PORT/report|" -e "s|__OUT_FILE__|$WORK/out file.txt|" >"$WORK/page_script.js"

cat >"$WORK/inside.sh" <<'INSIDE'
#!/bin/sh
set -u
WORK=$1
PROGRAM=$2
HERE=$3
EXTRA_LOGS=$WORK/peer.log
. "$E2E_DIR/x_session.sh"
. "$E2E_DIR/window_drag/peer.sh"
# No window manager: windows stack in the order they appear and a click raises none, so the other
# program's window, shown second, stays visible over the application's.
QUORV_TEST_PAGE_SCRIPT="$WORK/page_script.js" "$PROGRAM" >"$WORK/program.log" 2>&1 &
APP=$!
wait_report "page ready" $((2 * START_SECONDS)) || fail "the page never reported"
start_drag_peer "$WORK/received.txt" "$WORK/in file.txt"
shot before

# Out: press in the page, let the page start the drag, move to the other program, release.
xdotool mousemove $((QX + 300)) $((QY + 300))
sleep 0.3
xdotool mousedown 1
wait_report "drag asked" || fail "the page did not see the press"
sleep 1
for step in 1 2 3 4 5 6 7 8; do
    xdotool mousemove $((QX + 300 + step * (PX + PW / 4 - QX - 300) / 8)) $((QY + 300 + step * (PY + PH / 2 - QY - 300) / 8))
    sleep 0.15
done
sleep 0.5
shot drag-out
xdotool mouseup 1
wait_report "drag ended" || fail "the drag did not end"
wait_until "$WAIT_SECONDS" test -s "$WORK/received.txt" || true
grep -q '"name":"drag ended","ok":true,"detail":{"result":"Dropped"}' "$WORK/reports.txt" ||
    fail "the page was not told of the drop: $(grep 'drag ended' "$WORK/reports.txt")"
echo "ok   the page learnt that its drag was dropped"
grep -qx "file://$WORK/out%20file.txt" "$WORK/received.txt" || fail "the other program received: $(cat "$WORK/received.txt" 2>/dev/null)"
echo "ok   the other program received the file's address"

# In: drag the other program's file onto the page.
drag_onto_page 400 300
wait_report "files dropped on the page" || fail "the page got no drop event"
grep '"name":"files dropped on the page"' "$WORK/reports.txt" | grep -qF "\"paths\":[\"$WORK/in file.txt\"]" ||
    fail "the drop event named: $(grep 'files dropped' "$WORK/reports.txt")"
echo "ok   the page got the dropped file's local path"
wait_report "the page stays after the drop" || fail "the web view left the page after the drop"
grep -q '"name":"the page stays after the drop","ok":true' "$WORK/reports.txt" || fail "the web view opened the dropped file"
echo "ok   the web view kept the page (it did not open the dropped file)"
kill -0 "$APP" 2>/dev/null || fail "the program ended"
shot window
kill "$APP" "$PEER" 2>/dev/null
exit 0
INSIDE
chmod +x "$WORK/inside.sh"
status=0
E2E_DIR="$2" "$2"/../support/in_x_server.sh 1280x800x24 "$WORK/inside.sh" "$WORK" "$PROGRAM" "$HERE" || status=1
[ -n "${QUORV_SCREENSHOT_DIR:-}" ] && cp "$WORK"/*.png "$QUORV_SCREENSHOT_DIR"/ 2>/dev/null
exit $status
