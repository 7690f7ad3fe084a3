#!/bin/sh
# The terminal in the real application window (GTK + WebKitGTK) under Xvfb with a window
# manager: real X key events typed into an SSH tab arrive at the remote shell once. WebKit
# reports a typed character both as text input and as a key-down; the terminal's keystroke fix
# keeps it from being sent twice. The page's part (terminal/page_script.js) connects to a local
# key-only sshd and reports the terminal's text; the typed command writes a file whose content
# this script checks.
# usage: terminal_webkit_keys.sh PROGRAM DIR_OF_THIS_SCRIPT
set -eu
PROGRAM=$1
HERE=$2/terminal
WORK=$(mktemp -d)
. "$2"/harness.sh
window_home "$WORK"
SERVER_PID=
. "$HERE/sshd.sh"
cleanup() {
    [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
    stop_sshd
    remove_work "$WORK"
}
trap cleanup EXIT
start_sshd
# The remote shell writes the typed command's output here.
mkdir -p "$WORK/typed" && chmod 777 "$WORK/typed"

start_reports "$2/window_services/report_server.py" "$WORK"
ssh_page_script "$2" "$HERE/page_script.js" -e "s|__TYPED_FILE__|$WORK/typed/out.txt|" \
    -e "s|__WEBKIT_FIX__|${QUORV_WEBKIT_FIX:-on}|"

cat >"$WORK/inside.sh" <<'INSIDE'
#!/bin/sh
set -u
WORK=$1
PROGRAM=$2
. "$E2E_DIR/x_session.sh"
start_window_manager
QUORV_TEST_PAGE_SCRIPT="$WORK/page_script.js" "$PROGRAM" >"$WORK/program.log" 2>&1 &
APP=$!
wait_report "terminal ready" $((2 * START_SECONDS)) || { shot not-ready; fail "the terminal never became ready"; }
grep -q '"name":"terminal ready","ok":true' "$WORK/reports.txt" || { shot not-ready; fail "the terminal is not ready: $(grep 'terminal ready' "$WORK/reports.txt")"; }
WIN=$(xdotool search --onlyvisible --name Quorv | head -n1)
[ -n "$WIN" ] || fail "no Quorv window"
xdotool windowactivate --sync "$WIN" 2>/dev/null || xdotool windowfocus --sync "$WIN"
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$WIN" ]; }
wait_until "$WAIT_SECONDS" focused || echo "the Quorv window did not take the focus"
sleep 0.5
# Real key events, one character at a time, as a user types them.
xdotool type --delay 40 'echo typed-once-$((6*7)) > '"$WORK"'/typed/out.txt'
xdotool key Return
wait_report "typed text arrives once" $((2 * START_SECONDS)) || { shot typed; fail "the page did not report the typed text"; }
shot typed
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
for want in "connected" "terminal ready" "the WebKit keystroke fix is installed" "typed text arrives once"; do
    grep -q "\"name\":\"$want\"" "$WORK/reports.txt" || { echo "FAIL missing report: $want"; status=1; }
done
got=$(cat "$WORK/typed/out.txt" 2>/dev/null || true)
if [ "$got" = "typed-once-42" ]; then
    echo "ok   the remote shell ran the typed command once: $got"
else
    echo "FAIL the remote shell's file holds \"$got\" (expected typed-once-42)"; status=1
fi
[ -n "${QUORV_SCREENSHOT_DIR:-}" ] && cp "$WORK"/*.png "$QUORV_SCREENSHOT_DIR"/ 2>/dev/null
exit $status
