# Sourced by the end-to-end scripts: a private home, the headless back end, the report collector,
# waits with generous bounds and the skip that fails under CI. POSIX sh (some scripts are sh).

# How long a program, a page or a test peer may take to start, and anything else that should happen
# may take, on a loaded machine (another build beside the tests). Bounds for failures only: a
# passing run never waits them out.
START_SECONDS=60
WAIT_SECONDS=30

# wait_until SECONDS COMMAND [ARG...]: runs COMMAND every tenth of a second until it succeeds
# (status 0) or SECONDS have passed (status 1). A COMMAND that finds the program it waits for
# ended sets wait_until_end=0, which ends the wait at once.
wait_until() {
    wait_until_end=$(($(date +%s) + $1))
    shift
    while ! "$@"; do
        [ "$(date +%s)" -lt "$wait_until_end" ] || return 1
        sleep 0.1
    done
}

# skip_unless_ci REASON: ends the script as skipped (status 77, SKIP_RETURN_CODE) saying REASON; under
# CI (CI set, and not "0" or "false"), which installs all that the tests need, ends it as failed.
skip_unless_ci() {
    case "${CI:-}" in
    "" | 0 | false)
        echo "SKIP: $1"
        exit 77
        ;;
    *)
        echo "FAIL: $1 (a CI run has all that this test needs: there it fails instead of skipping)"
        exit 1
        ;;
    esac
}

# private_home DIR: HOME, the XDG folders and the runtime folder (private) inside DIR; no colour.
# The plug-in registry and the release feed stay on this computer (a closed port) unless a test
# names its own: nothing a test starts asks the network for them.
private_home() {
    export HOME="$1/home" XDG_DATA_HOME="$1/home/.local/share" XDG_CONFIG_HOME="$1/home/.config" \
           XDG_CACHE_HOME="$1/home/.cache" XDG_RUNTIME_DIR="$1/run" NO_COLOR=1
    export QUORV_PLUGIN_REGISTRY="${QUORV_PLUGIN_REGISTRY:-http://127.0.0.1:1/plugins.json}"
    export QUORV_UPDATE_FEED="${QUORV_UPDATE_FEED:-https://127.0.0.1:1/latest.json}"
    mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}

# remove_work DIR: removes a test's folder (kept when KEEP_WORK is set). The window's helper
# processes (WebKit's web and GPU processes) may still write their caches there for a moment after
# the window has ended: the removal is tried again for ten seconds, and what is left then is named
# but does not fail the test.
remove_work() {
    [ -z "${KEEP_WORK:-}" ] || return 0
    remove_tries=0
    while ! rm -rf "$1" 2>/dev/null; do
        remove_tries=$((remove_tries + 1))
        if [ "$remove_tries" -ge 20 ]; then
            echo "note: $1 could not be removed" >&2
            return 0
        fi
        sleep 0.5
    done
}

# end_processes PID...: asks each process to end (SIGTERM) and waits up to ten seconds for all of
# them to be gone, so that nothing still writes into a test's folder while it is removed.
end_processes() {
    local p tries=0
    for p in "$@"; do [ -z "$p" ] || kill "$p" 2>/dev/null || true; done
    for p in "$@"; do
        while [ -n "$p" ] && kill -0 "$p" 2>/dev/null && [ "$tries" -lt 100 ]; do
            tries=$((tries + 1))
            sleep 0.1
        done
    done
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
    if ! wait_until "$START_SECONDS" headless_address "$2"; then
        kill -0 "$pid" 2>/dev/null || { cat "$2/out.txt" "$2/err.txt"; echo "quorv ended before printing its address"; exit 1; }
        echo "quorv printed no page address in $START_SECONDS s"
        exit 1
    fi
}
# headless_address DIR: sets url once DIR/out.txt holds the page address; fails, and stops the wait
# at once, when the program (pid) has ended.
headless_address() {
    url=$(grep -m1 -o 'http://127\.0\.0\.1:[0-9]*/?token=[0-9a-f]*' "$1/out.txt" || true)
    [ -n "$url" ] && return 0
    kill -0 "$pid" 2>/dev/null || wait_until_end=0
    return 1
}

# start_reports COLLECTOR DIR: the loopback collector of the page's reports (DIR/reports.txt) in
# the background. Sets SERVER_PID and PORT.
start_reports() {
    /usr/bin/python3 -u "$1" "$2/reports.txt" >"$2/port.txt" &
    SERVER_PID=$!
    wait_until "$START_SECONDS" test -s "$2/port.txt" || true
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
    wait_until "$START_SECONDS" test -s "$2/bus.txt" || true
    DBUS_SYSTEM_BUS_ADDRESS=$(head -n1 "$2/bus.txt")
    export DBUS_SYSTEM_BUS_ADDRESS
    /usr/bin/python3 "$1" "$DBUS_SYSTEM_BUS_ADDRESS" >"$2/logind.txt" &
    logind_pid=$!
    wait_until "$START_SECONDS" grep -q ready "$2/logind.txt" 2>/dev/null || true
    grep -q ready "$2/logind.txt" || { echo "the fake logind did not start"; exit 1; }
}
