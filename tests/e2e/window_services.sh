#!/bin/sh
# The real application window (GTK + WebKitGTK) under Xvfb with a window manager: a script the
# host injects into the page (QUORV_TEST_PAGE_SCRIPT) calls every window service through the
# page's own command layer and reports each outcome to a loopback collector. File and message
# dialogs are really shown and answered by the host's test hook (QUORV_TEST_DIALOG_ANSWER) after
# 0.7 s; links go to a desktop handler registered here that records them. From outside the
# program the test checks the window's minimum size hints, that it shows the page, that a restart
# starts the program again, that closing with close-to-tray on only hides it, and that closing
# for good ends the process with status 0.
# usage: window_services.sh PROGRAM DIR_OF_THIS_SCRIPT
set -eu
PROGRAM=$1
HERE=$2/window_services
WORK=$(mktemp -d)
. "$2"/harness.sh
# Settings written by the file chooser stay in memory (no dconf without a session bus).
window_home "$WORK"
mkdir -p "$XDG_DATA_HOME/applications" "$HOME/Downloads"
SERVER_PID=
cleanup() {
    [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
    remove_work "$WORK"
}
trap cleanup EXIT

start_reports "$HERE/report_server.py" "$WORK"

# A "browser" for http and https that records what it was asked to open.
cat >"$WORK/browser.sh" <<BROWSER
#!/bin/sh
printf '%s\n' "\$1" >>"$WORK/opened.txt"
BROWSER
chmod +x "$WORK/browser.sh"
cat >"$XDG_DATA_HOME/applications/quorv-test-browser.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Test browser
Exec=$WORK/browser.sh %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
DESKTOP
cat >"$XDG_CONFIG_HOME/mimeapps.list" <<MIME
[Default Applications]
x-scheme-handler/http=quorv-test-browser.desktop
x-scheme-handler/https=quorv-test-browser.desktop
MIME

ANSWER="$WORK/chosen file.quorvbackup"
: >"$ANSWER"
cat "$2/page_prelude.js" "$HERE/page_script.js" |
    sed -e "s|__REPORT_URL__|http://127.0.0.1:$PORT/report|" -e "s|__DIALOG_ANSWER__|$ANSWER|" >"$WORK/page_script.js"

cat >"$WORK/inside.sh" <<'INSIDE'
#!/bin/sh
set -u
WORK=$1
PROGRAM=$2
. "$E2E_DIR/x_session.sh"
start_window_manager
QUORV_TEST_PAGE_SCRIPT="$WORK/page_script.js" QUORV_TEST_DIALOG_ANSWER="$3" QUORV_TEST_DIALOG_FOLDERS="$WORK/dialog-folders.txt" \
    "$PROGRAM" >"$WORK/program.log" 2>&1 &
APP=$!
wait_report "page ready" $((2 * START_SECONDS)) || fail "the page never reported"
colours=0
window_painted() {
    shot window
    colours=$(convert "$WORK/window.png" -crop 1280x600+0+100 +repage -format %k info: 2>/dev/null || echo 0)
    [ "${colours:-0}" -ge 20 ]
}
wait_until "$WAIT_SECONDS" window_painted || true
[ "${colours:-0}" -ge 20 ] || fail "the window stayed blank ($colours colours)"
echo "ok   the window shows the page ($colours colours)"
min_size_hint() {
    for id in $(xwininfo -root -tree | grep '"Quorv"' | awk '{print $1}'); do
        xprop -id "$id" WM_NORMAL_HINTS 2>/dev/null | grep -q "minimum size: 900 by 600" && return 0
    done
    return 1
}
found=
wait_until "$WAIT_SECONDS" min_size_hint && found=1
[ -n "$found" ] || { xwininfo -root -tree | grep -i quorv; fail "the minimum size is not 900 by 600"; }
echo "ok   the window cannot be made smaller than 900 by 600"
: >"$WORK/reports.txt.go"  # the page goes on with its checks
wait_report "restarting" || fail "the first phase did not finish"
wait_report "restarted" || fail "the program did not come back after the restart"
starts=$(cat "$XDG_DATA_HOME"/com.quorv.app/logs/* 2>/dev/null | grep -c "Starting Quorv application" || true)
[ "$starts" -ge 2 ] || fail "the restart did not start the program again ($starts starts logged)"
echo "ok   the restart started the program again in the same process"
wait_report "the page lives on after closing to the tray" || fail "closing to the tray did not finish"
kill -0 "$APP" 2>/dev/null || fail "closing with close-to-tray on ended the program"
viewable=$(for id in $(xwininfo -root -tree | grep '"Quorv"' | awk '{print $1}'); do xwininfo -id "$id" | grep "Map State"; done)
printf '%s' "$viewable" | grep -q IsViewable && fail "a Quorv window is still shown after closing to the tray"
echo "ok   closing with close-to-tray on hid the window and kept the program running"
: >"$WORK/reports.txt.close"  # the page shows the window again and closes it for good
wait_report "closing for good" || fail "the last phase did not start"
app_ended() { ! kill -0 "$APP" 2>/dev/null; }
wait_until "$WAIT_SECONDS" app_ended || true
if kill -0 "$APP" 2>/dev/null; then kill "$APP"; fail "closing the window did not end the program"; fi
wait "$APP"
code=$?
[ "$code" -eq 0 ] || fail "the program ended with status $code"
echo "ok   closing the window ended the program with status 0"
INSIDE
chmod +x "$WORK/inside.sh"
status=0
E2E_DIR="$2" "$2"/../support/in_x_server.sh 1280x800x24 "$WORK/inside.sh" "$WORK" "$PROGRAM" "$ANSWER" || status=1

# What the page reported.
while IFS= read -r line; do
    case "$line" in
    *'"ok":true'*) echo "ok   $(printf '%s' "$line" | sed 's/.*"name":"\([^"]*\)".*/\1/')" ;;
    *) echo "FAIL $line"; status=1 ;;
    esac
done <"$WORK/reports.txt"
for want in "no system decorations" "clipboard read" "open dialog answers the chosen file" "save dialog answers the chosen file" \
    "message dialog answers its button" "open_url goes to the desktop handler" "zoom changes the page size" "window is maximised" \
    "the title bar offers minimise and maximise" "each page module is fetched once" \
    "window is full screen" "window is minimised" "a notice plays the sound in the page" "restarted" \
    "closing hid the window to the tray"; do
    grep -q "\"name\":\"$want\"" "$WORK/reports.txt" || { echo "FAIL missing report: $want"; status=1; }
done
# A save dialog asked for a bare file name opens in the user's download folder, not in the folder
# the program was started from.
if grep -qxF "save $HOME/Downloads" "$WORK/dialog-folders.txt" 2>/dev/null; then
    echo "ok   the save dialog opens in Downloads"
else
    echo "FAIL the save dialog opens in: $(grep '^save ' "$WORK/dialog-folders.txt" 2>/dev/null | tr '\n' '|')"; status=1
fi
if grep -qx "https://example.invalid/quorv-window-test" "$WORK/opened.txt" 2>/dev/null; then
    echo "ok   the desktop's handler received the address"
else
    echo "FAIL the desktop's handler did not receive the address"; status=1
fi
[ -n "${QUORV_SCREENSHOT_DIR:-}" ] && cp "$WORK"/*.png "$QUORV_SCREENSHOT_DIR"/ 2>/dev/null
exit $status
