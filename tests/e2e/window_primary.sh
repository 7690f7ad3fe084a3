#!/bin/sh
# The X primary selection in a local terminal of the real application window (GTK + WebKitGTK)
# under Xvfb with a window manager: with one text in the primary selection and another in the
# clipboard, the middle button pastes the primary one; a word selected in the terminal (a double
# click) becomes the primary selection, as xclip reads it.
# usage: window_primary.sh PROGRAM DIR_OF_THIS_SCRIPT
set -eu
PROGRAM=$1
E2E=$2
HERE=$E2E/window_primary
. "$E2E"/window_test.sh
export SHELL=/bin/bash
printf 'PS1="local\\$ "\n' >"$HOME/.bashrc"
page_script "$HERE/page_script.js"

cat >"$WORK/inside.sh" <<'INSIDE'
#!/bin/sh
set -u
WORK=$1
PROGRAM=$2
. "$E2E_DIR/x_session.sh"
start_window_manager
QUORV_TEST_PAGE_SCRIPT="$WORK/page_script.js" "$PROGRAM" >"$WORK/program.log" 2>&1 &
APP=$!
wait_report "page ready" $((2 * START_SECONDS)) || fail "the page never reported"
WIN=$(xdotool search --onlyvisible --name '^Quorv$' | head -n1)
[ -n "$WIN" ] || fail "no Quorv window"
# step N NAME: the page carries out step NAME; its report is in WORK/step.txt.
step() {
    echo "$1 $2" >"$WORK/reports.txt.step"
    wait_report "done $1" $((2 * START_SECONDS)) || fail "the page did not carry out step $1 ($2)"
    grep "\"name\":\"done $1\"" "$WORK/reports.txt" | head -n1 >"$WORK/step.txt"
    grep -q '"ok":true' "$WORK/step.txt" || fail "step $1 ($2) failed: $(cat "$WORK/step.txt")"
}
field() { python3 -c 'import json, sys; print(json.loads(open(sys.argv[2]).read().split(" ", 1)[1])["detail"][sys.argv[1]])' "$1" "$WORK/step.txt"; }

step 1 terminal
eval "$(xdotool getwindowgeometry --shell "$WIN")"
GX=$((X + $(field x))) GY=$((Y + HEIGHT - $(field page) + $(field y)))
CW=$(python3 -c 'import sys; print(float(sys.argv[1]) / float(sys.argv[2]))' "$(field w)" "$(field cols)")
CH=$(python3 -c 'import sys; print(float(sys.argv[1]) / float(sys.argv[2]))' "$(field h)" "$(field rows)")
at() { python3 -c 'import sys; g, c, n = map(float, sys.argv[1:]); print(int(g + c * n))' "$1" "$2" "$3"; }

# One text in the primary selection, another in the clipboard; the middle button in the terminal.
printf '%s' 'echo from-primary-$((3*4))' | xclip -selection primary
printf '%s' 'echo from-clipboard' | xclip -selection clipboard
xdotool mousemove "$(at "$GX" "$CW" 20)" "$(at "$GY" "$CH" 5.5)" sleep 0.3 click 2
sleep 1
xdotool key Return
pasted() {
    step "$(date +%s%N)" read
    grep -q 'from-primary-12' "$WORK/step.txt"
}
if wait_until 30 pasted; then
    echo "ok   the middle button pastes the primary selection"
else
    check_fail "the middle button did not paste the primary selection: $(cat "$WORK/step.txt")"
fi
grep -q 'from-clipboard' "$WORK/step.txt" && check_fail "the middle button pasted the clipboard: $(cat "$WORK/step.txt")"

# A double click on the answer selects it; the selection becomes the primary selection.
row=$(field row)
if [ "$row" -lt 0 ]; then
    check_fail "no answer line to select: $(cat "$WORK/step.txt")"
else
    printf '%s' 'something else' | xclip -selection primary
    xdotool mousemove "$(at "$GX" "$CW" 3.5)" "$(at "$GY" "$CH" "$row.5")" sleep 0.3 click --repeat 2 --delay 120 1
    selected() { [ "$(xclip -o -selection primary 2>/dev/null)" = "from-primary-12" ]; }
    if wait_until 30 selected; then
        echo "ok   selecting text in the terminal sets the primary selection"
    else
        check_fail "the primary selection holds \"$(xclip -o -selection primary 2>/dev/null)\" after selecting from-primary-12"
    fi
fi
shot terminal-primary

kill -0 "$APP" 2>/dev/null || fail "the program ended"
kill "$APP" 2>/dev/null
exit $failed
INSIDE
chmod +x "$WORK/inside.sh"
status=0
in_x_server 1600x1000x24 "$WORK/inside.sh" "$WORK" "$PROGRAM" || status=1
[ -n "${QUORV_SCREENSHOT_DIR:-}" ] && cp "$WORK"/terminal-primary.png "$QUORV_SCREENSHOT_DIR"/ 2>/dev/null
exit $status
