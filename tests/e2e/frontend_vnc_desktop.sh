#!/usr/bin/env bash
# A saved VNC session opened from the sessions list, against `quorv --headless` and a real Xvnc
# (TigerVNC) on 127.0.0.1 asking for a VNC password, whose root window shows a pattern of coloured
# blocks.
# usage: frontend_vnc_desktop.sh PROGRAM FRONTEND_DIR
set -euo pipefail
quorv=$1
frontend=$2
. "$(dirname "$0")"/harness.sh
for tool in Xvnc vncpasswd xwininfo xev display python3 stdbuf xclip; do
    command -v "$tool" >/dev/null || skip_unless_ci "$tool is not installed"
done
work=$(mktemp -d)
xvnc_pid=""
cleanup() {
    [ -n "$xvnc_pid" ] && kill "$xvnc_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
private_home "$work"
unset WAYLAND_DISPLAY SSH_AUTH_SOCK

# A display number nobody holds (its lock, its socket, its abstract socket).
number=""
for n in $(seq 201 329); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix && continue
    number=$n
    break
done
[ -n "$number" ] || { echo "no free X display"; exit 1; }
display=":$number"

# The VNC password, in the file format Xvnc reads (vncpasswd -f takes it twice on its input).
password='vnc pw 7'
printf '%s\n%s\n' "$password" "$password" | vncpasswd -f >"$work/passwd"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
Xvnc "$display" -rfbport "$port" -localhost -interface 127.0.0.1 -geometry 640x480 -depth 24 \
    -nolisten tcp -SecurityTypes VncAuth -PasswordFile "$work/passwd" >"$work/xvnc.log" 2>&1 &
xvnc_pid=$!
# xvnc_up: the display answers and the VNC port accepts; when Xvnc has ended, the wait stops at once.
xvnc_up() {
    DISPLAY=$display xwininfo -root >/dev/null 2>&1 && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
    kill -0 "$xvnc_pid" 2>/dev/null || wait_until_end=0
    return 1
}
wait_until "$START_SECONDS" xvnc_up || { tail -n 40 "$work/xvnc.log"; echo "Xvnc did not start"; exit 1; }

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

cd "$frontend"
status=0
QUORV_COMMAND=$quorv QUORV_E2E_VNC_PORT=$port QUORV_E2E_VNC_PASSWORD=$password \
    QUORV_E2E_VNC_DISPLAY=$display QUORV_E2E_VNC_DIR=$work \
    QUORV_SCREENSHOT_DIR=${QUORV_SCREENSHOT_DIR:-$work} node e2e/vnc-desktop.mjs || status=$?
if [ "$status" != 0 ]; then
    tail -n 40 "$work/xvnc.log"
    grep -h -i "vnc\|desktop\|channel\|socket" "$HOME"/.local/share/*/logs/*.log 2>/dev/null | tail -n 40 || true
fi
exit "$status"
