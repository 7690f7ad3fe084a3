# Sourced inside xvfb-run by the window tests (WORK and E2E_DIR set): the window manager, waiting
# for the page script's reports of the program APP, and screenshots; with harness.sh's waits.
. "$E2E_DIR/harness.sh"

# Starts openbox and waits until it manages the screen.
start_window_manager() {
    openbox --sm-disable >"$WORK/wm.log" 2>&1 &
    wait_until "$START_SECONDS" window_manager_up || echo "openbox does not manage the screen after $START_SECONDS s"
}
window_manager_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window; }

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
