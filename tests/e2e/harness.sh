# Sourced by the end-to-end scripts: a private home, the headless back end, the report collector.
# private_home DIR: HOME, the XDG folders and the runtime folder (private) inside DIR; no colour.
private_home() {
    export HOME="$1/home" XDG_DATA_HOME="$1/home/.local/share" XDG_CONFIG_HOME="$1/home/.config" \
           XDG_CACHE_HOME="$1/home/.cache" XDG_RUNTIME_DIR="$1/run" NO_COLOR=1
    mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}

# window_home DIR: private_home for a test of the real window: X only (no Wayland), no session bus,
# settings kept in memory.
window_home() {
    private_home "$1"
    unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
    export GSETTINGS_BACKEND=memory
}

# start_headless PROGRAM DIR: PROGRAM --headless in the background (its output in DIR/out.txt and
# DIR/err.txt); waits for the page address it prints. Sets pid and url.
start_headless() {
    "$1" --headless >"$2/out.txt" 2>"$2/err.txt" &
    pid=$!
    url=""
    for _ in $(seq 1 200); do
        url=$(grep -m1 -o 'http://127\.0\.0\.1:[0-9]*/?token=[0-9a-f]*' "$2/out.txt" || true)
        [ -n "$url" ] && return 0
        kill -0 "$pid" 2>/dev/null || { cat "$2/out.txt" "$2/err.txt"; echo "quorv ended before printing its address"; exit 1; }
        sleep 0.05
    done
    echo "quorv printed no page address"
    exit 1
}

# start_reports COLLECTOR DIR: the loopback collector of the page's reports (DIR/reports.txt) in
# the background. Sets SERVER_PID and PORT.
start_reports() {
    /usr/bin/python3 -u "$1" "$2/reports.txt" >"$2/port.txt" &
    SERVER_PID=$!
    for _ in $(seq 1 100); do [ -s "$2/port.txt" ] && break; sleep 0.05; done
    PORT=$(head -n1 "$2/port.txt")
    [ -n "$PORT" ] || { echo "the report collector did not start"; exit 1; }
}

# start_fake_logind FAKE_LOGIND DIR: a private system bus (its socket in DIR) with the fake logind
# on it, both in the background; exports DBUS_SYSTEM_BUS_ADDRESS. Sets bus_pid and logind_pid for
# the caller's clean-up.
start_fake_logind() {
    cat >"$2/system.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:path=$2/system_bus_socket</listen><auth>EXTERNAL</auth>
<policy context="default"><allow user="*"/><allow own="*"/><allow send_type="method_call"/>
<allow send_destination="*"/><allow receive_sender="*"/></policy></busconfig>
CONF
    dbus-daemon --config-file="$2/system.conf" --nofork --nopidfile --print-address=1 >"$2/bus.txt" &
    bus_pid=$!
    for _ in $(seq 1 100); do [ -s "$2/bus.txt" ] && break; sleep 0.05; done
    DBUS_SYSTEM_BUS_ADDRESS=$(head -n1 "$2/bus.txt")
    export DBUS_SYSTEM_BUS_ADDRESS
    /usr/bin/python3 "$1" "$DBUS_SYSTEM_BUS_ADDRESS" >"$2/logind.txt" &
    logind_pid=$!
    for _ in $(seq 1 100); do grep -q ready "$2/logind.txt" 2>/dev/null && break; sleep 0.05; done
    grep -q ready "$2/logind.txt" || { echo "the fake logind did not start"; exit 1; }
}
