#!/usr/bin/env bash
# The native window's start-up and memory under Xvfb, each beside a bare WebKitGTK window
# (bare_window.c) in the same run and on the same X server.
#   start-up: from the process's start to the first time the screen shows the lock screen (the
#     bare window: its page), seen from outside by polling the screen's pixels (first_paint.c).
#     Goal: at most 0.3 s above the bare window, as the user sees it (the splash's fade included);
#     the figure with the fade taken off is printed beside it.
#   memory: the PSS (smaps_rollup) of the program and its WebKit processes on the lock screen and
#     with two local terminal tabs open, against the bare window's. Goal: the application with two
#     terminal tabs at most 60 MB above the bare window.
# usage: window.sh QUORV_PROGRAM BENCH_BIN_DIR [FRONTEND_DIR]
#   BENCH_BIN_DIR holds window_bare_webkit and window_first_paint (the build's bench folder).
#   fps (BENCH_PARTS=fps): the remote desktop view's WebGL and 2D drawing paths (desktop_fps.html)
#     in a web view with hardware acceleration always and never, frames per second.
#   timeline (BENCH_PARTS=timeline): where one start's time goes, from the program's start to the
#     lock screen's paint seen from outside: the back end's log with each front-end call and key
#     derivation, the page's performance entries (timeline_page.js), a table per run and the
#     medians (timeline.py).
# Environment: BENCH_RUNS (5), BENCH_PARTS (startup,memory; add fps or timeline), BARE_ARGS (options of the bare
# window, e.g. "--accel never"), BENCH_REPORT (a file for the figures, one "name value" a line).
set -euo pipefail
PROGRAM=$(realpath "$1")
BIN=$(realpath "$2")
HERE=$(cd "$(dirname "$0")" && pwd)
FRONTEND=$(realpath "${3:-$HERE/../../frontend}")
RUNS=${BENCH_RUNS:-5}
PARTS=${BENCH_PARTS:-startup,memory}
BARE=("$BIN/window_bare_webkit")
read -r -a extra <<<"${BARE_ARGS:-}"
BARE+=("${extra[@]}")
PASSWORD='bench window password 7'
WORK=$(mktemp -d)
XVFB_PID=
SERVER_PID=
APP=
cleanup() {
    [ -n "$APP" ] && kill -- -"$APP" 2>/dev/null || true
    [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    [ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT
figure() {
    echo "$1 $2" >>"${BENCH_REPORT:-/dev/null}"
}

# A private profile; no session bus, no accessibility bus, settings in memory.
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/.local/share" XDG_CONFIG_HOME="$WORK/home/.config" \
    XDG_CACHE_HOME="$WORK/home/.cache" XDG_RUNTIME_DIR="$WORK/run" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 NO_COLOR=1
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
# The update check and the plugin registry's read at the window's start ask a loopback address where
# nothing listens: nothing leaves the machine (QUORV_UPDATE_FEED, QUORV_PLUGIN_REGISTRY set by the caller win).
export QUORV_UPDATE_FEED="${QUORV_UPDATE_FEED:-https://127.0.0.1:9/latest.json}" \
    QUORV_PLUGIN_REGISTRY="${QUORV_PLUGIN_REGISTRY:-http://127.0.0.1:9/plugins.json}"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

exec 5>"$WORK/display.txt"
Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
exec 5>&-
for _ in $(seq 1 100); do [ -s "$WORK/display.txt" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$WORK/display.txt")"

node "$HERE/make_identity.mjs" "$PROGRAM" "$FRONTEND" "$PASSWORD"

# The bare window gets what the program gives its own web processes: the settings the program puts
# into its environment at start (read from its first web process, so they are the ones this machine
# gets, renderer included) and its cache model.
web_settings() {
    setsid "$PROGRAM" >"$WORK/settings-probe.log" 2>&1 &
    local app=$! web= _
    for _ in $(seq 1 200); do
        web=$(pgrep -s "$app" -f WebKitWebProcess | head -n1 || true)
        [ -n "$web" ] && break
        sleep 0.1
    done
    [ -n "$web" ] && tr '\0' '\n' <"/proc/$web/environ" | grep -E '^(JSC_[A-Za-z]+|WEBKIT_DISABLE_DMABUF_RENDERER)=' || true
    kill -- -"$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
}
mapfile -t SAME_SETTINGS < <(web_settings)
[ ${#SAME_SETTINGS[@]} -gt 0 ] || { echo "the program's web process did not start: its settings are unknown" >&2; exit 1; }
BARE=(env "${SAME_SETTINGS[@]}" "${BARE[@]}" --cache-model document-browser)
echo "bare window with the program's web settings: ${SAME_SETTINGS[*]}, cache model document browser"
echo "window benchmarks ($(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)); bare window: ${BARE[*]##*/}"

median() { sort -n | awk '{a[NR]=$1} END {if (NR==0) print "none"; else if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }

if [[ $PARTS == *startup* ]]; then
    # What each looks like once started (after a settled first start that warms the caches).
    "$BIN/window_first_paint" capture 3000 "$WORK/bare.raw" -- "${BARE[@]}"
    "$BIN/window_first_paint" capture 3000 "$WORK/quorv.raw" -- "$PROGRAM"
    : >"$WORK/bare.ms"
    : >"$WORK/quorv.ms"
    : >"$WORK/diff.ms"
    # measure WHAT IMAGE LIMIT -- PROGRAM...: "N ms", or "none (why)" for a start that gave no figure;
    # its closest screen is kept as WORK/WHAT-miss-RUN.raw (with KEEP_WORK=1).
    measure() {
        local what=$1 figure
        shift
        figure=$(FIRST_PAINT_MISS_FILE="$WORK/$what-miss-$i.raw" "$BIN/window_first_paint" measure "$@" \
            2>"$WORK/measure.err" || true)
        if [ -n "$figure" ] && [ "$figure" != none ]; then
            echo "$figure ms"
        else
            echo "none ($(tr '\n' ' ' <"$WORK/measure.err" | sed 's/ *$//'))"
        fi
    }
    for i in $(seq 1 "$RUNS"); do
        b=$(measure bare "$WORK/bare.raw" 30000 -- "${BARE[@]}")
        q=$(measure quorv "$WORK/quorv.raw" 30000 -- "$PROGRAM")
        echo "  start-up run $i: bare window ${b}, quorv lock screen ${q}"
        b=${b%% *}
        q=${q%% *}
        [ "$b" = none ] || echo "$b" >>"$WORK/bare.ms"
        [ "$q" = none ] || echo "$q" >>"$WORK/quorv.ms"
        [ "$b" = none ] || [ "$q" = none ] || echo $((q - b)) >>"$WORK/diff.ms"
    done
    bm=$(median <"$WORK/bare.ms")
    qm=$(median <"$WORK/quorv.ms")
    dm=$(median <"$WORK/diff.ms")
    spread=$(sort -n "$WORK/diff.ms" | awk 'NR==1{lo=$1} {hi=$1} END {if (NR) printf "%+d to %+d", lo, hi; else print "none"}')
    # The splash's fade, as the page's own style gives it: the lock screen is whole on the screen once
    # the fade has ended, so the figure as the user sees it counts it; the second figure takes it off.
    fade=$(grep -o 'opacity [0-9.]*s ease' "$FRONTEND/build/index.html" 2>/dev/null | head -n1 | awk '{sub("s", "", $2); printf "%d", $2 * 1000}')
    fade=${fade:-0}
    echo "start-up, median of $RUNS: quorv ${qm} ms, bare WebKitGTK window ${bm} ms; quorv - bare ${dm} ms per run pair" \
        "(runs ${spread}; goal <= 300 ms, as the user sees it, the splash's fade included)"
    echo "start-up with the splash's ${fade} ms fade apart: quorv - bare $(awk -v d="$dm" -v f="$fade" 'BEGIN {print (d == "none") ? "none" : d - f}') ms"
    figure startup_quorv_ms "$qm"
    figure startup_bare_ms "$bm"
    figure startup_above_bare_ms "$dm"
    figure startup_fade_ms "$fade"
fi

# The PSS of PID and its descendants, in MiB, as "total name=MiB ..." (shells of terminal tabs
# are left out: they are the user's programs, not the application).
tree_pss() {
    python3 - "$1" <<'PY'
import os, sys
root = int(sys.argv[1])
children = {}
for d in os.listdir('/proc'):
    if not d.isdigit():
        continue
    try:
        with open(f'/proc/{d}/stat') as f:
            stat = f.read()
        ppid = int(stat[stat.rindex(')') + 2:].split()[1])
    except OSError:
        continue
    children.setdefault(ppid, []).append(int(d))
seen, todo = [], [root]
while todo:
    p = todo.pop()
    seen.append(p)
    todo.extend(children.get(p, []))
by_name, total = {}, 0.0
for p in seen:
    try:
        name = open(f'/proc/{p}/comm').read().strip()
        pss = next(int(l.split()[1]) for l in open(f'/proc/{p}/smaps_rollup') if l.startswith('Pss:')) / 1024
    except (OSError, StopIteration):
        continue
    if name in ('sh', 'bash', 'dash', 'zsh', 'fish'):
        continue
    by_name[name] = by_name.get(name, 0.0) + pss
    total += pss
print('%.1f %s' % (total, ' '.join('%s=%.1f' % kv for kv in sorted(by_name.items()))))
PY
}

wait_line() { # wait_line FILE TEXT TENTHS
    for _ in $(seq 1 "$3"); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
    return 1
}

if [[ $PARTS == *memory* || $PARTS == *fps* || $PARTS == *timeline* ]]; then
    # The collector of what pages report (one line per report in WORK/reports.txt).
    /usr/bin/python3 -u "$HERE/../../tests/e2e/window_services/report_server.py" "$WORK/reports.txt" >"$WORK/port.txt" &
    SERVER_PID=$!
    for _ in $(seq 1 100); do [ -s "$WORK/port.txt" ] && break; sleep 0.05; done
    PORT=$(head -n1 "$WORK/port.txt")
fi

if [[ $PARTS == *timeline* ]]; then
    [ -s "$WORK/quorv.raw" ] || "$BIN/window_first_paint" capture 3000 "$WORK/quorv.raw" -- "$PROGRAM"
    cat "$HERE/../../tests/e2e/page_prelude.js" "$HERE/timeline_page.js" |
        sed -e "s|__REPORT_URL__|http://127.0.0.1:$PORT/report|" >"$WORK/timeline_page.js"
    LOG="$XDG_DATA_HOME/com.quorv.app/logs/quorv.log"
    runs=()
    for i in $(seq 1 "$RUNS"); do
        rm -f "$WORK/reports.txt"
        [ -f "$LOG" ] && : >"$LOG"
        q=$(QUORV_LOG=info,quorv_lib::modules=debug,quorv_lib::shell::calls=debug,quorv_lib::vault::manager=debug \
            QUORV_TEST_PAGE_SCRIPT="$WORK/timeline_page.js" FIRST_PAINT_START_FILE="$WORK/start.ms" \
            FIRST_PAINT_LINGER_MS=2000 "$BIN/window_first_paint" measure "$WORK/quorv.raw" 30000 -- "$PROGRAM" || true)
        touch "$WORK/reports.txt"
        echo "  timeline run $i (ms since the program's start; load $(cut -d' ' -f1-3 /proc/loadavg)):"
        /usr/bin/python3 "$HERE/timeline.py" run "$WORK/start.ms" "$q" "$LOG" "$WORK/reports.txt" "$WORK/timeline-$i.json"
        runs+=("$WORK/timeline-$i.json")
    done
    echo "start-up timeline, median of $RUNS (ms since the program's start):"
    /usr/bin/python3 "$HERE/timeline.py" median "${runs[@]}"
fi

if [[ $PARTS == *fps* ]]; then
    # The remote desktop view's WebGL and 2D drawing paths with each hardware-acceleration policy
    # (the window turns acceleration off where the machine has no GPU).
    for policy in always never; do
        for i in $(seq 1 "$RUNS"); do
            rm -f "$WORK/reports.txt"
            setsid "$BIN/window_bare_webkit" --accel "$policy" \
                --url "file://$HERE/desktop_fps.html?report=http://127.0.0.1:$PORT/report" >"$WORK/fps.log" 2>&1 &
            APP=$!
            wait_line "$WORK/reports.txt" webgl 600 || { echo "the frame-rate page did not report"; exit 1; }
            kill -- -"$APP" 2>/dev/null || true
            wait "$APP" 2>/dev/null || true
            APP=
            line=$(cut -d' ' -f2- "$WORK/reports.txt")
            echo "  desktop view frames per second, acceleration $policy, run $i: $line"
            echo "$line" >>"$WORK/fps-$policy.txt"
        done
        for path in webgl 2d; do
            m=$(python3 -c 'import json,sys; [print(json.loads(l)[sys.argv[1]] or 0) for l in open(sys.argv[2])]' "$path" "$WORK/fps-$policy.txt" | median)
            echo "desktop view, $path path, acceleration $policy: median $m frames/s"
            figure "fps_${path}_accel_${policy}" "$m"
        done
    done
fi

if [[ $PARTS == *memory* ]]; then
    cat "$HERE/../../tests/e2e/page_prelude.js" "$HERE/page_script.js" |
        sed -e "s|__REPORT_URL__|http://127.0.0.1:$PORT/report|" -e "s|__PASSWORD__|$PASSWORD|" >"$WORK/page_script.js"
    for i in $(seq 1 "$RUNS"); do
        setsid "${BARE[@]}" >"$WORK/bare.log" 2>&1 &
        APP=$!
        sleep 8
        bare=$(tree_pss "$APP")
        kill -- -"$APP" 2>/dev/null || true
        wait "$APP" 2>/dev/null || true
        APP=
        rm -f "$WORK/reports.txt" "$WORK/reports.txt.go"
        QUORV_TEST_PAGE_SCRIPT="$WORK/page_script.js" setsid "$PROGRAM" >"$WORK/quorv.log" 2>&1 &
        APP=$!
        wait_line "$WORK/reports.txt" '"name":"lock screen"' 600 || { tail -20 "$WORK/quorv.log"; echo "no lock screen"; exit 1; }
        sleep 5
        locked=$(tree_pss "$APP")
        touch "$WORK/reports.txt.go"
        wait_line "$WORK/reports.txt" '"name":"two terminal tabs"' 900 || { tail -20 "$WORK/quorv.log"; echo "no terminal tabs"; exit 1; }
        grep -q '"name":"two terminal tabs","ok":true' "$WORK/reports.txt" || { grep 'terminal tabs' "$WORK/reports.txt"; exit 1; }
        sleep 5
        tabs=$(tree_pss "$APP")
        canvases=$(grep -o '"canvases":[0-9]*' "$WORK/reports.txt" | head -n1 | cut -d: -f2)
        kill -- -"$APP" 2>/dev/null || true
        wait "$APP" 2>/dev/null || true
        APP=
        echo "  memory run $i (PSS MiB): bare window ${bare}; quorv lock screen ${locked}; two terminal tabs ${tabs} (terminal canvases: ${canvases:-?}, none with the DOM renderer)"
        echo "${bare%% *} ${locked%% *} ${tabs%% *}" >>"$WORK/pss.txt"
    done
    b=$(cut -d' ' -f1 "$WORK/pss.txt" | median)
    l=$(cut -d' ' -f2 "$WORK/pss.txt" | median)
    t=$(cut -d' ' -f3 "$WORK/pss.txt" | median)
    above=$(awk '{print $3 - $1}' "$WORK/pss.txt" | median)
    echo "memory, median of $RUNS (PSS MiB): bare window $b; quorv lock screen $l; two terminal tabs $t;" \
        "two tabs - bare $above MiB per run (goal <= 60 MB = 57.2 MiB)"
    figure pss_bare_mib "$b"
    figure pss_lock_mib "$l"
    figure pss_two_tabs_mib "$t"
    figure pss_above_bare_mib "$above"
fi
