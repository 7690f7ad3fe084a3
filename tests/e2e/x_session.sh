# Sourced inside the private X server by the window tests (WORK and E2E_DIR set): how a check
# fails, the window manager, waiting for the page script's reports of the program APP, and
# screenshots; with harness.sh's waits.
. "$E2E_DIR/harness.sh"

# fail MESSAGE: the test ends failed, saying MESSAGE and what was left behind (failure_report), and
# the program (APP) and the test's other programs (OTHER_PIDS) are ended.
failed=0
fail() {
    echo "FAIL $*"
    failure_report
    for p in ${APP:-} ${OTHER_PIDS:-}; do kill "$p" 2>/dev/null; done
    exit 1
}
# check_fail MESSAGE: the check failed; the test goes on and ends failed (exit $failed).
check_fail() {
    echo "FAIL $*"
    failure_report
    failed=1
}
# failure_report: what the page reported, the window manager and the windows, the page's console
# and the end of the program's log (the web process writes the page's console there under a test
# page script), then the end of each log named in EXTRA_LOGS.
failure_report() {
    if [ -s "$WORK/reports.txt" ]; then
        echo "the pages reported:"
        tail -n 40 "$WORK/reports.txt"
    fi
    [ -z "${WM_PID:-}" ] || wm_report
    echo "windows: $(xdotool search --name . getwindowname %@ 2>/dev/null | tr '\n' ',')"
    if grep -q ': CONSOLE ' "$WORK/program.log" 2>/dev/null; then
        echo "the page's console:"
        grep ': CONSOLE ' "$WORK/program.log" | tail -n 20
    fi
    echo "the program's log:"
    tail -n 40 "$WORK/program.log" 2>/dev/null
    for log in ${EXTRA_LOGS:-}; do
        echo "$log:"
        tail -n 20 "$log" 2>/dev/null
    done
}

# How long the window manager may take to take on a window or carry out a change of its state or
# size on a loaded machine: a window becoming ready, so START_SECONDS.
WINDOW_SECONDS=$START_SECONDS

# Starts openbox and waits until it manages the screen. Sets WM_PID.
start_window_manager() {
    openbox --sm-disable >"$WORK/wm.log" 2>&1 &
    WM_PID=$!
    wait_until "$START_SECONDS" window_manager_up ||
        echo "openbox does not manage the screen: $(tail -n 5 "$WORK/wm.log" 2>/dev/null | tr '\n' ' ')"
}
# The window manager has taken the screen once the root names its check window ("... window id #
# 0x..."); without one xprop says "no such atom on any window", which must not count. An openbox
# that has ended stops the wait at once.
window_manager_up() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id #' && return 0
    kill -0 "$WM_PID" 2>/dev/null || wait_until_end=0
    return 1
}

# managed_window NAME: sets WIN to the visible window titled NAME that the window manager has
# taken on (it gave it a WM_STATE), within WINDOW_SECONDS; 1 (WIN empty) when there is none by then.
managed_window() {
    managed_window_name=$1
    WIN=
    wait_until "$WINDOW_SECONDS" find_managed_window
}
find_managed_window() {
    for candidate in $(xdotool search --onlyvisible --name "^$managed_window_name\$" 2>/dev/null); do
        if xprop -id "$candidate" WM_STATE 2>/dev/null | grep -q 'window state'; then
            WIN=$candidate
            return 0
        fi
    done
    return 1
}

# wm_report: what the window manager did, for a failure's message: whether it still runs, the end
# of its log, and the windows titled Quorv with their state.
wm_report() {
    if kill -0 "${WM_PID:-0}" 2>/dev/null; then echo "openbox runs (pid $WM_PID)"; else echo "openbox has ended"; fi
    tail -n 20 "$WORK/wm.log" 2>/dev/null
    for candidate in $(xdotool search --onlyvisible --name '^Quorv$' 2>/dev/null); do
        echo "window $candidate: $(xdotool getwindowgeometry "$candidate" 2>/dev/null | tr '\n' ' ')$(xprop -id "$candidate" WM_STATE _NET_WM_STATE 2>/dev/null | tr '\n' ' ')"
    done
}

# wait_report NAME [SECONDS]: until the collector has a line with this name (within START_SECONDS
# unless SECONDS says otherwise); 1 when the program (APP) ends or time runs out.
wait_report() {
    wait_report_name=$1
    wait_until "${2:-$START_SECONDS}" reported
}
# reported: the collector has a line named wait_report_name; when APP has ended, the wait stops.
reported() {
    grep -q "\"name\":\"$wait_report_name\"" "$WORK/reports.txt" 2>/dev/null && return 0
    kill -0 "$APP" 2>/dev/null || wait_until_end=0
    return 1
}

# page_step N NAME: a page carries out step NAME and reports "done N"; its line is in WORK/step.txt,
# and the status says whether the step went well. Ends the test when no page reports it in time.
page_step() {
    echo "$1 $2" >"$WORK/reports.txt.step"
    wait_report "done $1" $((2 * START_SECONDS)) || fail "no page carried out step $1 ($2)"
    grep "\"name\":\"done $1\"" "$WORK/reports.txt" | head -n1 >"$WORK/step.txt"
    grep -q '"ok":true' "$WORK/step.txt"
}

# shot NAME: the whole screen as WORK/NAME.png.
shot() {
    xwd -root -silent >"$WORK/shot.xwd" 2>/dev/null && convert "xwd:$WORK/shot.xwd" "$WORK/$1.png" 2>/dev/null
}
# painted_shot NAME: shot NAME until it holds at least 20 colours, within WAIT_SECONDS: a window
# that has just changed its size paints its page again a moment later (longer on a loaded machine).
painted_shot() {
    painted_shot_name=$1
    wait_until "$WAIT_SECONDS" shot_is_painted || true
}
shot_is_painted() {
    shot "$painted_shot_name" || return 1
    [ "$(convert "$WORK/$painted_shot_name.png" -format '%k' info: 2>/dev/null || echo 0)" -ge 20 ]
}
