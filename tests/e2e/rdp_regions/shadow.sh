# Sourced by the RDP region checks (frontend_rdp_regions.sh, window_rdp_regions.sh), after
# harness.sh: start_shadow WIDTH HEIGHT DIR starts an Xvfb display of WIDTH x HEIGHT on a display it picks,
# puts a pattern in which neighbouring pixels differ on its root window, and starts
# freerdp-shadow-cli on it (TLS, no authentication, a self-signed certificate) on a free port of
# 127.0.0.1. Sets shadow_display, shadow_port, shadow_xvfb_pid and shadow_pid; stop_shadow ends both.
start_shadow() {
    shadow_width=$1
    shadow_height=$2
    shadow_dir=$3
    # The server picks a free display itself and names it on descriptor 3: a display found free
    # here could be taken by another check's server before this one starts.
    shadow_display=""
    Xvfb -displayfd 3 -screen 0 "${shadow_width}x${shadow_height}x24" -nolisten tcp -noreset \
        3>"$shadow_dir/display.txt" >"$shadow_dir/xvfb.log" 2>&1 &
    shadow_xvfb_pid=$!
    wait_until "$START_SECONDS" shadow_display_up || { cat "$shadow_dir/xvfb.log"; echo "Xvfb did not start"; exit 1; }
    # Red from x, green from y, blue from both: a pixel out of place shows.
    python3 - "$shadow_dir/pattern.ppm" "$shadow_width" "$shadow_height" <<'PY'
import sys
path, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with open(path, "wb") as out:
    out.write(b"P6\n%d %d\n255\n" % (w, h))
    for y in range(h):
        g = (y * 5) & 255
        out.write(bytes(v for x in range(w) for v in ((x * 7) & 255, g, (x ^ y) & 255)))
PY
    DISPLAY=$shadow_display display -window root "$shadow_dir/pattern.ppm" || true
    shadow_config="$shadow_dir/shadow/config/freerdp/shadow"
    mkdir -p "$shadow_config"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=quorv-shadow \
        -keyout "$shadow_config/shadow.key" -out "$shadow_config/shadow.crt" >/dev/null 2>&1
    shadow_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    DISPLAY=$shadow_display HOME="$shadow_dir/shadow" XDG_CONFIG_HOME="$shadow_dir/shadow/config" \
        freerdp-shadow-cli "/port:$shadow_port" /bind-address:127.0.0.1 /sec:tls -auth >"$shadow_dir/shadow.log" 2>&1 &
    shadow_pid=$!
    wait_until "$START_SECONDS" shadow_listening || { tail -n 40 "$shadow_dir/shadow.log"; echo "freerdp-shadow-cli did not listen"; exit 1; }
}
# The display answers; when Xvfb has ended, the wait stops at once.
shadow_display_up() {
    if [ -z "$shadow_display" ]; then
        local number
        number=$(head -n 1 "$shadow_dir/display.txt" 2>/dev/null)
        case $number in '' | *[!0-9]*) ;; *) shadow_display=":$number" ;; esac
    fi
    [ -n "$shadow_display" ] && DISPLAY=$shadow_display xwininfo -root >/dev/null 2>&1 && return 0
    kill -0 "$shadow_xvfb_pid" 2>/dev/null || wait_until_end=0
    return 1
}
# freerdp-shadow-cli accepts connections; when it has ended, the wait stops at once.
shadow_listening() {
    (exec 3<>"/dev/tcp/127.0.0.1/$shadow_port") 2>/dev/null && return 0
    kill -0 "$shadow_pid" 2>/dev/null || wait_until_end=0
    return 1
}
stop_shadow() {
    [ -n "${shadow_pid:-}" ] && kill "$shadow_pid" 2>/dev/null || true
    [ -n "${shadow_xvfb_pid:-}" ] && kill "$shadow_xvfb_pid" 2>/dev/null || true
}
