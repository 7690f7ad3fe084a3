#!/bin/sh
# Opens a real window under Xvfb and checks from outside the program that it shows the page:
# the screen is grabbed repeatedly until it holds at least 20 colours, or the test fails.
# usage: window_screenshot.sh PROGRAM PAGE_DIR
set -eu
PROGRAM=$1
PAGE_DIR=$2
WORK=$(mktemp -d)
export HOME="$WORK" XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache" XDG_CONFIG_HOME="$WORK/config"
SERVER_PID=
cleanup() {
    end_processes "$SERVER_PID"
    remove_work "$WORK"
}
trap cleanup EXIT

# The page comes from a loopback HTTP server, as the application's own page does.
/usr/bin/python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$PAGE_DIR" >"$WORK/server.log" 2>&1 &
SERVER_PID=$!
. "$PAGE_DIR"/harness.sh
PORT=
server_port() {
    PORT=$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$WORK/server.log" | head -n 1)
    [ -n "$PORT" ]
}
wait_until "$START_SECONDS" server_port || true
[ -n "$PORT" ] || { echo "the page server did not start"; cat "$WORK/server.log"; exit 1; }
URL="http://127.0.0.1:$PORT/window_screenshot.html"

cat >"$WORK/inside.sh" <<'INSIDE'
#!/bin/sh
set -u
"$1" "$2" "$3" >"$4/program.log" 2>&1 &
APP=$!
colours=0
# Two minutes: the window and its web view start on a machine that may be loaded.
for _ in $(seq 1 240); do
    if ! kill -0 "$APP" 2>/dev/null; then echo "the program ended early"; cat "$4/program.log"; exit 1; fi
    xwd -root -silent >"$4/shot.xwd" 2>/dev/null || true
    colours=$(convert "xwd:$4/shot.xwd" -crop 1280x700+0+100 +repage -format %k info: 2>/dev/null || echo 0)
    if [ "${colours:-0}" -ge 20 ]; then
        convert "xwd:$4/shot.xwd" "$4/shot.png"
        echo "window shows $colours colours"
        kill "$APP"; wait "$APP" 2>/dev/null
        exit 0
    fi
    sleep 0.5
done
echo "the window stayed blank ($colours colours)"
cat "$4/program.log"
kill "$APP"
exit 1
INSIDE
chmod +x "$WORK/inside.sh"
"$(dirname "$0")"/../support/in_x_server.sh 1280x800x24 "$WORK/inside.sh" "$PROGRAM" "$URL" "$WORK/data" "$WORK"
