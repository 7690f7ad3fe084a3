# Sourced by the end-to-end scripts: a private home, the headless back end, the report collector.
# private_home DIR: HOME, the XDG folders and the runtime folder (private) inside DIR; no colour.
private_home() {
    export HOME="$1/home" XDG_DATA_HOME="$1/home/.local/share" XDG_CONFIG_HOME="$1/home/.config" \
           XDG_CACHE_HOME="$1/home/.cache" XDG_RUNTIME_DIR="$1/run" NO_COLOR=1
    mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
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
