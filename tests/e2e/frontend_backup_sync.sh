#!/usr/bin/env bash
# The Backup and Sync settings pages and the first-run screen's Import backup dialog against
# `quorv --headless` (the test-devices build): a backup exported from one home and imported into a
# second, fresh one; the Sync page's setup against the imitated Platform API (tests/peers), whose
# address and CA reach the program through its test start-up variables. The script starts both
# back ends itself.
# usage: frontend_backup_sync.sh PROGRAM FRONTEND_DIR PLATFORM_PEER
set -euo pipefail
quorv=$1
frontend=$2
platform=$3
work=$(mktemp -d)
platform_pid=""
cleanup() {
    [ -n "$platform_pid" ] && kill "$platform_pid" 2>/dev/null && wait "$platform_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")"/harness.sh
private_home "$work"
unset DISPLAY WAYLAND_DISPLAY SSH_AUTH_SOCK
mkdir -p "$work/a" "$work/b" "$work/platform"

/usr/bin/python3 -u "$platform" "$work/platform" >"$work/platform/port.txt" 2>"$work/platform/err.txt" &
platform_pid=$!
for _ in $(seq 1 200); do [ -s "$work/platform/port.txt" ] && break; sleep 0.05; done
port=$(head -n1 "$work/platform/port.txt")
[ -n "$port" ] || { cat "$work/platform/err.txt"; echo "the imitated Platform API did not start"; exit 1; }
export QUORV_TEST_TURSO_API="https://127.0.0.1:$port/v1" QUORV_TEST_TURSO_LOCATION="https://127.0.0.1:$port/location" \
       QUORV_TEST_TURSO_CA="$work/platform/ca.pem" QUORV_E2E_PLATFORM_DIR="$work/platform"

cd "$frontend"
QUORV_COMMAND=$quorv QUORV_E2E_HOME_A="$work/a" QUORV_E2E_HOME_B="$work/b" \
  QUORV_SCREENSHOT_DIR=${QUORV_SCREENSHOT_DIR:-$work} node e2e/backup-sync.mjs
