#!/usr/bin/env bash
# The toolchain against `quorv --headless` (the test-devices build), whose OpenTofu release feed is
# a loopback TLS server with a throwaway CA started here, serving release 1.8.0 as the latest.
# usage: frontend_toolchain.sh PROGRAM FRONTEND_DIR FEED_PEER
set -euo pipefail
quorv=$1
frontend=$2
feed_peer=$3
work=$(mktemp -d)
feed_pid=
cleanup() {
  [ -n "$feed_pid" ] && kill "$feed_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")"/harness.sh
private_home "$work"
unset DISPLAY WAYLAND_DISPLAY SSH_AUTH_SOCK

mkdir -p "$work/feed"
/usr/bin/python3 "$feed_peer" "$work/feed" --sample 1.8.0 >"$work/feed.txt" 2>"$work/feed.err" &
feed_pid=$!
wait_until "$START_SECONDS" test -s "$work/feed.txt" || true
port=$(head -n1 "$work/feed.txt")
[ -n "$port" ] || { echo "the release feed did not start: $(cat "$work/feed.err")"; exit 1; }

export QUORV_TEST_TOFU_API="https://127.0.0.1:$port"
export QUORV_TEST_TOFU_DOWNLOADS="https://127.0.0.1:$port/opentofu/opentofu/releases/download"
export QUORV_TEST_TOFU_CA="$work/feed/ca.pem"
export QUORV_E2E_DATA_DIR="$XDG_DATA_HOME/com.quorv.app"
cd "$frontend"
QUORV_COMMAND=$quorv QUORV_SCREENSHOT_DIR=${QUORV_SCREENSHOT_DIR:-$work} node e2e/toolchain.mjs
