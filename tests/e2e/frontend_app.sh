#!/usr/bin/env bash
# Starts `quorv --headless` in a private home, waits for the page address it prints, and runs the
# front end's end-to-end checks in headless Chromium against it (the script named by the third
# argument, e2e/run.mjs by default).
set -euo pipefail
quorv=$1
frontend=$2
script=${3:-e2e/run.mjs}
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config \
       XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/run NO_COLOR=1
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
"$quorv" --headless >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
url=""
for _ in $(seq 1 200); do
  url=$(grep -m1 -o 'http://127\.0\.0\.1:[0-9]*/?token=[0-9a-f]*' "$work/out.txt" || true)
  [ -n "$url" ] && break
  kill -0 "$pid" 2>/dev/null || { cat "$work/out.txt" "$work/err.txt"; echo "quorv ended before printing its address"; exit 1; }
  sleep 0.05
done
[ -n "$url" ] || { echo "quorv printed no page address"; exit 1; }
cd "$frontend"
QUORV_URL=$url QUORV_SCREENSHOT_DIR=${QUORV_SCREENSHOT_DIR:-$work} node "$script"
