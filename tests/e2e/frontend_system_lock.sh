#!/usr/bin/env bash
# The page's locking and notification sound against `quorv --headless`, whose lock watcher follows
# a fake logind on a private system bus started here.
# usage: frontend_system_lock.sh PROGRAM FRONTEND_DIR FAKE_LOGIND
set -euo pipefail
quorv=$1
frontend=$2
fake_logind=$3
work=$(mktemp -d)
bus_pid=
logind_pid=
cleanup() {
  [ -n "$logind_pid" ] && kill "$logind_pid" 2>/dev/null || true
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")"/harness.sh
private_home "$work"
unset DISPLAY WAYLAND_DISPLAY XDG_SESSION_ID

start_fake_logind "$fake_logind" "$work"

cd "$frontend"
QUORV_COMMAND=$quorv QUORV_SCREENSHOT_DIR=${QUORV_SCREENSHOT_DIR:-$work} node e2e/system-lock.mjs
