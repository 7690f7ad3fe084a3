#!/bin/sh
# Runs a command on a private Xvfb and ends the server after it; the command's status is this
# script's. The server picks a free display itself (-displayfd) once it listens there, so tests
# started at the same time by different runs never share a display: with a display number chosen
# beforehand (xvfb-run -a) two starts can take the same one, and then one test's keys and windows
# reach the other's program.
# usage: in_x_server.sh WIDTHxHEIGHTxDEPTH COMMAND [ARG...]
set -u
geometry=$1
shift
x_dir=$(mktemp -d)
# -displayfd writes the display's number once the server accepts connections there.
Xvfb -displayfd 5 -screen 0 "$geometry" -nolisten tcp -noreset >"$x_dir/xvfb.log" 2>&1 5>"$x_dir/display" &
x_pid=$!
end_x() {
    kill "$x_pid" 2>/dev/null
    wait "$x_pid" 2>/dev/null
    rm -rf "$x_dir"
}
trap 'end_x; exit 1' HUP INT TERM
# A loaded machine may take a while to start the server; one that has ended stops the wait.
tries=0
while ! grep -q '^[0-9]' "$x_dir/display" 2>/dev/null; do
    if ! kill -0 "$x_pid" 2>/dev/null || [ "$tries" -ge 600 ]; then
        echo "Xvfb did not start: $(tail -n 5 "$x_dir/xvfb.log" | tr '\n' ' ')"
        end_x
        exit 1
    fi
    tries=$((tries + 1))
    sleep 0.1
done
DISPLAY=":$(head -n1 "$x_dir/display")"
export DISPLAY
unset XAUTHORITY
status=0
"$@" || status=$?
end_x
exit "$status"
