#!/usr/bin/env bash
# A saved RDP session opened from the sessions list, against `quorv --headless` and a real
# freerdp-shadow-cli (NLA with the session's stored password, a self-signed certificate) sharing
# an Xvfb display of its own on which a pattern of coloured blocks is the root window's picture;
# the back end has no sound server to play the session's sound to.
# usage: frontend_rdp_desktop.sh PROGRAM FRONTEND_DIR
set -euo pipefail
quorv=$1
frontend=$2
. "$(dirname "$0")"/harness.sh
for tool in freerdp-shadow-cli Xvfb xwininfo xev winpr-hash openssl display python3; do
    command -v "$tool" >/dev/null || skip_unless_ci "$tool is not installed"
done
work=$(mktemp -d)
xvfb_pid=""
shadow_pid=""
cleanup() {
    [ -n "$shadow_pid" ] && kill "$shadow_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
private_home "$work"
unset WAYLAND_DISPLAY SSH_AUTH_SOCK

# A display number nobody holds (its lock, its socket, its abstract socket).
number=""
for n in $(seq 71 199); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix && continue
    number=$n
    break
done
[ -n "$number" ] || { echo "no free X display"; exit 1; }
display=":$number"
Xvfb "$display" -screen 0 640x480x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
# display_up: the display answers; when Xvfb has ended, the wait stops at once.
display_up() {
    DISPLAY=$display xwininfo -root >/dev/null 2>&1 && return 0
    kill -0 "$xvfb_pid" 2>/dev/null || wait_until_end=0
    return 1
}
wait_until "$START_SECONDS" display_up || { cat "$work/xvfb.log"; echo "Xvfb did not start"; exit 1; }

# The pattern: four blocks of 320 x 240 in the colours the page is checked for.
python3 - "$work/pattern.ppm" <<'PY'
import sys
blocks = [[(220, 40, 40), (40, 200, 60)], [(40, 60, 220), (240, 200, 40)]]
rows = bytearray()
for y in range(480):
    for x in range(640):
        rows += bytes(blocks[y // 240][x // 320])
with open(sys.argv[1], "wb") as out:
    out.write(b"P6\n640 480\n255\n" + bytes(rows))
PY
DISPLAY=$display display -window root "$work/pattern.ppm" || true

config="$work/shadow/config/freerdp/shadow"
mkdir -p "$config"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=quorv-shadow \
    -keyout "$config/shadow.key" -out "$config/shadow.crt" >/dev/null 2>&1
user=deskuser
password='desk pass 7'
winpr-hash -u "$user" -p "$password" -f sam >"$work/sam"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
DISPLAY=$display HOME="$work/shadow" XDG_CONFIG_HOME="$work/shadow/config" \
    freerdp-shadow-cli "/port:$port" /bind-address:127.0.0.1 /sec:nla "/sam-file:$work/sam" -auth \
    >"$work/shadow.log" 2>&1 &
shadow_pid=$!
# shadow_listening: freerdp-shadow-cli accepts connections; when it has ended, the wait stops at once.
shadow_listening() {
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
    kill -0 "$shadow_pid" 2>/dev/null || wait_until_end=0
    return 1
}
wait_until "$START_SECONDS" shadow_listening || { tail -n 40 "$work/shadow.log"; echo "freerdp-shadow-cli did not listen"; exit 1; }

# No sound server and no ALSA device for the back end, whatever this computer has: the session
# connects without sound and says why.
: >"$work/asound-none.conf"
export PULSE_SERVER="unix:$work/no-pulse-server" ALSA_CONFIG_PATH="$work/asound-none.conf"

cd "$frontend"
status=0
QUORV_COMMAND=$quorv QUORV_E2E_RDP_PORT=$port QUORV_E2E_RDP_USER=$user QUORV_E2E_RDP_PASSWORD=$password \
    QUORV_E2E_RDP_DISPLAY=$display QUORV_E2E_RDP_DIR=$work \
    QUORV_SCREENSHOT_DIR=${QUORV_SCREENSHOT_DIR:-$work} node e2e/rdp-desktop.mjs || status=$?
[ "$status" = 0 ] || tail -n 40 "$work/shadow.log"
exit "$status"
