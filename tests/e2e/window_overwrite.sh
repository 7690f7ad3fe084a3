#!/bin/sh
# An upload onto a taken name in the real application window (GTK + WebKitGTK) under Xvfb: the
# page (window_overwrite/page_script.js) connects to a local key-only sshd and opens the file
# explorer in the user's home, which holds "in file.txt"; another program (window_drag's peer)
# drags a local file of that name onto the window with the mouse moved by XTest. The window asks
# "in file.txt already exists" before anything is written: the first time the page answers Cancel
# and the host's file must be unchanged, the second time Replace and it must hold the new bytes.
# usage: window_overwrite.sh PROGRAM DIR_OF_THIS_SCRIPT
set -eu
PROGRAM=$1
HERE=$2/window_overwrite
WORK=$(mktemp -d)
. "$2"/harness.sh
window_home "$WORK"
SERVER_PID=
TARGET=
. "$2/terminal/sshd.sh"
cleanup() {
    [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
    stop_sshd
    [ -n "${TARGET:-}" ] && rm -f "$TARGET"
    remove_work "$WORK"
}
trap cleanup EXIT
start_sshd
REMOTE_HOME=$(getent passwd "$SSH_USER" | cut -d: -f6)
TARGET="$REMOTE_HOME/in file.txt"
printf "the host's own\n" >"$TARGET"
chown "$SSH_USER" "$TARGET"
printf 'from this computer\n' >"$WORK/in file.txt"

start_reports "$2/window_services/report_server.py" "$WORK"
cat "$2/page_prelude.js" "$HERE/page_script.js" | sed -e "s|__REPORT_URL__|http://127.0.0.1:$PORT/report|" \
    -e "s|__SSH_PORT__|$SSHD_PORT|" -e "s|__SSH_USER__|$SSH_USER|g" -e "s|__SSH_KEY__|$SSH_KEY|" \
    -e "s|__TARGET__|$TARGET|" >"$WORK/page_script.js"

cat >"$WORK/inside.sh" <<'INSIDE'
#!/bin/sh
set -u
WORK=$1
PROGRAM=$2
HERE=$3
TARGET=$4
EXTRA_LOGS=$WORK/peer.log
. "$E2E_DIR/x_session.sh"
# No window manager: the other program's window, shown second, stays over the application's.
QUORV_TEST_PAGE_SCRIPT="$WORK/page_script.js" "$PROGRAM" >"$WORK/program.log" 2>&1 &
APP=$!
wait_report "explorer ready" $((3 * START_SECONDS)) || { shot not-ready; fail "the explorer never showed the home folder"; }
/usr/bin/python3 -u "$E2E_DIR/window_drag/peer_window.py" "$WORK/received.txt" "$WORK/in file.txt" >"$WORK/peer.log" 2>&1 &
PEER=$!
OTHER_PIDS=$PEER
wait_until "$START_SECONDS" grep -q ready "$WORK/peer.log" || fail "the other program's window did not come up"
peer_shown() { xdotool search --onlyvisible --name "Drag peer" >/dev/null 2>&1; }
wait_until "$WAIT_SECONDS" peer_shown || fail "no window of the other program"
peer=$(xdotool search --onlyvisible --name "Drag peer" | head -n1)
eval "$(xdotool getwindowgeometry --shell "$peer")"
PX=$X PY=$Y PW=$WIDTH PH=$HEIGHT
quorv=$(xdotool search --name "^Quorv$" | head -n1)
[ -n "$quorv" ] || fail "no Quorv window"
eval "$(xdotool getwindowgeometry --shell "$quorv")"
QX=$X QY=$Y
# drag_in: drags the other program's file onto the page, as a user does.
drag_in() {
    xdotool mousemove $((PX + PW * 3 / 4)) $((PY + PH / 2))
    sleep 0.3
    xdotool mousedown 1
    for step in 1 2 3 4 5 6 7 8 9 10; do
        xdotool mousemove $((PX + PW * 3 / 4 - step * (PX + PW * 3 / 4 - QX - 500) / 10)) $((PY + PH / 2 - step * (PY + PH / 2 - QY - 300) / 10))
        sleep 0.15
    done
    sleep 0.5
    xdotool mouseup 1
}
drag_in
wait_report "asked the first time" $((2 * START_SECONDS)) || { shot no-question; fail "no question after the first drop"; }
shot question
wait_report "cancelled" || fail "the page did not answer Cancel"
[ "$(cat "$TARGET")" = "the host's own" ] || fail "Cancel wrote over the host's file: $(cat "$TARGET")"
echo "ok   after Cancel the host's file is unchanged"
drag_in
wait_report "asked the second time" $((2 * START_SECONDS)) || { shot no-second-question; fail "no question after the second drop"; }
wait_report "replaced" $((2 * START_SECONDS)) || fail "the page did not see the replaced file"
[ "$(cat "$TARGET")" = "from this computer" ] || fail "Replace did not write over the host's file: $(cat "$TARGET")"
echo "ok   after Replace the host's file holds the dropped file's bytes"
shot replaced
kill "$APP" "$PEER" 2>/dev/null
exit 0
INSIDE
chmod +x "$WORK/inside.sh"
status=0
E2E_DIR="$2" "$2"/../support/in_x_server.sh 1280x800x24 "$WORK/inside.sh" "$WORK" "$PROGRAM" "$HERE" "$TARGET" || status=1

while IFS= read -r line; do
    case "$line" in
    *'"ok":true'*) echo "ok   $(printf '%s' "$line" | sed 's/.*"name":"\([^"]*\)".*/\1/')" ;;
    *) echo "FAIL $line"; status=1 ;;
    esac
done <"$WORK/reports.txt"
for want in "connected" "explorer ready" "asked the first time" "cancelled" "asked the second time" "replaced"; do
    grep -q "\"name\":\"$want\"" "$WORK/reports.txt" || { echo "FAIL missing report: $want"; status=1; }
done
[ -n "${QUORV_SCREENSHOT_DIR:-}" ] && cp "$WORK"/*.png "$QUORV_SCREENSHOT_DIR"/ 2>/dev/null
exit $status
