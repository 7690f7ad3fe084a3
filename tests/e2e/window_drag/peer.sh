# Sourced inside the private X server after x_session.sh by the window tests that drag between the
# application's window and another program's (window_drag/peer_window.py). POSIX sh.

# start_drag_peer RECEIVED FILE: starts the other program, which writes what is dropped on it to
# RECEIVED and lets FILE be dragged out of it, and waits for its window. Sets PEER (also added to
# OTHER_PIDS, which fail ends), the other window's place and size PX PY PW PH and the Quorv
# window's place QX QY.
start_drag_peer() {
    /usr/bin/python3 -u "$E2E_DIR/window_drag/peer_window.py" "$1" "$2" >"$WORK/peer.log" 2>&1 &
    PEER=$!
    OTHER_PIDS="${OTHER_PIDS:-} $PEER"
    wait_until "$START_SECONDS" grep -q ready "$WORK/peer.log" || fail "the other program's window did not come up"
    wait_until "$WAIT_SECONDS" drag_peer_shown || fail "no window of the other program"
    peer=$(xdotool search --onlyvisible --name "Drag peer" | head -n1)
    eval "$(xdotool getwindowgeometry --shell "$peer")"
    PX=$X PY=$Y PW=$WIDTH PH=$HEIGHT
    quorv=$(xdotool search --name "^Quorv$" | head -n1)
    [ -n "$quorv" ] || fail "no Quorv window"
    eval "$(xdotool getwindowgeometry --shell "$quorv")"
    QX=$X QY=$Y
}
drag_peer_shown() { xdotool search --onlyvisible --name "Drag peer" >/dev/null 2>&1; }

# drag_onto_page DX DY: drags the other program's file onto the page, as a user does: presses in
# the other window, moves in steps to DX, DY from the Quorv window's corner and releases there.
drag_onto_page() {
    xdotool mousemove $((PX + PW * 3 / 4)) $((PY + PH / 2))
    sleep 0.3
    xdotool mousedown 1
    for step in 1 2 3 4 5 6 7 8 9 10; do
        xdotool mousemove $((PX + PW * 3 / 4 - step * (PX + PW * 3 / 4 - QX - $1) / 10)) $((PY + PH / 2 - step * (PY + PH / 2 - QY - $2) / 10))
        sleep 0.15
    done
    sleep 0.5
    xdotool mouseup 1
}
