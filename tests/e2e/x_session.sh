# Sourced inside xvfb-run by the window tests (WORK set): the window manager, waiting for the page
# script's reports of the program APP, and screenshots.

# Starts openbox and waits until it manages the screen.
start_window_manager() {
    openbox --sm-disable >"$WORK/wm.log" 2>&1 &
    for _ in $(seq 1 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
}

# wait_report NAME [TENTHS]: until the collector has a line with this name; 1 when the program
# (APP) ends or time runs out.
wait_report() {
    for _ in $(seq 1 "${2:-600}"); do
        grep -q "\"name\":\"$1\"" "$WORK/reports.txt" 2>/dev/null && return 0
        kill -0 "$APP" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# shot NAME: the whole screen as WORK/NAME.png.
shot() {
    xwd -root -silent >"$WORK/shot.xwd" 2>/dev/null && convert "xwd:$WORK/shot.xwd" "$WORK/$1.png" 2>/dev/null
}
