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
ssh_page_script "$2" "$HERE/page_script.js" -e "s|__TARGET__|$TARGET|"

cat >"$WORK/inside.sh" <<'INSIDE'
#!/bin/sh
set -u
WORK=$1
PROGRAM=$2
HERE=$3
TARGET=$4
EXTRA_LOGS=$WORK/peer.log
. "$E2E_DIR/x_session.sh"
. "$E2E_DIR/window_drag/peer.sh"
# No window manager: the other program's window, shown second, stays over the application's.
QUORV_TEST_PAGE_SCRIPT="$WORK/page_script.js" "$PROGRAM" >"$WORK/program.log" 2>&1 &
APP=$!
wait_report "explorer ready" $((3 * START_SECONDS)) || { shot not-ready; fail "the explorer never showed the home folder"; }
start_drag_peer "$WORK/received.txt" "$WORK/in file.txt"
drag_onto_page 500 300
wait_report "asked the first time" $((2 * START_SECONDS)) || { shot no-question; fail "no question after the first drop"; }
shot question
wait_report "cancelled" || fail "the page did not answer Cancel"
[ "$(cat "$TARGET")" = "the host's own" ] || fail "Cancel wrote over the host's file: $(cat "$TARGET")"
echo "ok   after Cancel the host's file is unchanged"
drag_onto_page 500 300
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
