#!/usr/bin/env bash
# Cloud database pages end to end: a page script (under FRONTEND_DIR) against `quorv --headless`
# (the test-devices build) and the imitated Platform API (tests/peers), whose databases are real sqld
# servers behind TLS fronts. The service's address, its CA and the databases' CA reach the program
# through its test start-up variables. The script starts the service; the page script starts and
# restarts the back ends, in the homes QUORV_E2E_HOME and QUORV_E2E_HOME_B.
# usage: frontend_cloud.sh PROGRAM FRONTEND_DIR PLATFORM_PEER SQLD PAGE_SCRIPT
set -euo pipefail
quorv=$1
frontend=$2
platform=$3
sqld=$4
script=$5
. "$(dirname "$0")"/harness.sh
[ -x "$sqld" ] || skip_unless_ci "the cloud database server is not installed (./quorv.sh deps)"
work=$(mktemp -d)
platform_pid=""
cleanup() {
    [ -n "$platform_pid" ] && kill "$platform_pid" 2>/dev/null && wait "$platform_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
private_home "$work"
unset DISPLAY WAYLAND_DISPLAY SSH_AUTH_SOCK
mkdir -p "$work/a" "$work/b" "$work/platform"
printf '{"sqld": "%s", "database_tls": true}\n' "$sqld" >"$work/platform/state.json"

/usr/bin/python3 -u "$platform" "$work/platform" >"$work/platform/port.txt" 2>"$work/platform/err.txt" &
platform_pid=$!
wait_until "$START_SECONDS" test -s "$work/platform/port.txt" || true
port=$(head -n1 "$work/platform/port.txt")
[ -n "$port" ] || { cat "$work/platform/err.txt"; echo "the imitated Platform API did not start"; exit 1; }
export QUORV_TEST_TURSO_API="https://127.0.0.1:$port/v1" QUORV_TEST_TURSO_LOCATION="https://127.0.0.1:$port/location" \
       QUORV_TEST_TURSO_CA="$work/platform/ca.pem" QUORV_TEST_CLOUD_CA="$work/platform/database-tls/ca.pem"

cd "$frontend"
status=0
QUORV_COMMAND=$quorv QUORV_E2E_HOME="$work/a" QUORV_E2E_HOME_B="$work/b" QUORV_E2E_PLATFORM_DIR="$work/platform" \
  QUORV_SCREENSHOT_DIR=${QUORV_SCREENSHOT_DIR:-$work} node "$script" || status=$?
if [ "$status" -ne 0 ]; then
    for log in "$work"/platform/databases/*/sqld.log; do [ -s "$log" ] && { echo "== $log"; tail -n 20 "$log"; }; done
    cat "$work/platform/err.txt"
fi
exit "$status"
