#!/bin/sh
# The real application window (GTK + WebKitGTK, which has no WebRTC here) under Xvfb: with sharing
# switched on, the status bar's chip and the sharing dialog say in one sentence that this window
# cannot share terminals and that Quorv in a browser can; the screen is grabbed for a look.
# usage: share_window.sh PROGRAM DIR_OF_THIS_SCRIPT
set -eu
PROGRAM=$1
HERE=$2/share_window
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
cat "$2/page_prelude.js" "$HERE/page_script.js" | sed -e "s|__REPORT_URL__|http://127.0.0.1:$PORT/report|" >"$WORK/page_script.js"

cat >"$WORK/inside.sh" <<'INSIDE'
#!/bin/sh
set -u
WORK=$1
PROGRAM=$2
. "$E2E_DIR/x_session.sh"
start_window_manager
QUORV_TEST_PAGE_SCRIPT="$WORK/page_script.js" "$PROGRAM" >"$WORK/program.log" 2>&1 &
APP=$!
if ! wait_report "dialog shown" $((2 * START_SECONDS)); then
    shot no-dialog
    echo "FAIL the page never opened the sharing dialog"; tail -30 "$WORK/program.log"
    kill "$APP" 2>/dev/null; exit 1
fi
# The dialog fades in; then the screen holds the sentence (at least 20 colours, checked below).
painted() {
    shot share-window-cannot-share &&
        [ "$(convert "$WORK/share-window-cannot-share.png" -format %k info: 2>/dev/null || echo 0)" -ge 20 ]
}
sleep 1
wait_until "$WAIT_SECONDS" painted || true
kill "$APP" 2>/dev/null; wait "$APP" 2>/dev/null
exit 0
INSIDE
chmod +x "$WORK/inside.sh"
status=0
E2E_DIR="$2" "$2"/../support/in_x_server.sh 1280x800x24 "$WORK/inside.sh" "$WORK" "$PROGRAM" || status=1

while IFS= read -r line; do
    case "$line" in
    *'"ok":true'*) echo "ok   $(printf '%s' "$line" | sed 's/.*"name":"\([^"]*\)".*/\1/')" ;;
    *) echo "FAIL $line"; status=1 ;;
    esac
done <"$WORK/reports.txt"
for want in "past the first run" "this window has no peer connections" "sharing switched on" \
    "the chip says the window cannot share" "the dialog shows the cannot-share sentence"; do
    grep -q "\"name\":\"$want\"" "$WORK/reports.txt" || { echo "FAIL missing report: $want"; status=1; }
done
colours=$(convert "$WORK/share-window-cannot-share.png" -format %k info: 2>/dev/null || echo 0)
[ "${colours:-0}" -ge 20 ] && echo "ok   the screenshot shows the window ($colours colours)" || { echo "FAIL the screenshot is blank"; status=1; }
[ -n "${QUORV_SCREENSHOT_DIR:-}" ] && cp "$WORK"/*.png "$QUORV_SCREENSHOT_DIR"/ 2>/dev/null
exit $status
