#!/usr/bin/env bash
# Passphrase questions over the page's WebSocket (see pwmanager_unlock.mjs).
# usage: pwmanager_unlock.sh PROGRAM FRONTEND_DIR FAKE_LOGIND FAKE_PASSBOLT LIBFAKETIME
set -euo pipefail
quorv=$1
frontend=$2
fake_logind=$3
fake_passbolt=$4
libfaketime=$5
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

# The client in a folder only this user can write to, as the settings' file check demands.
mkdir -m 700 "$work/pb"
cp "$fake_passbolt" "$work/pb/passbolt"
chmod 700 "$work/pb/passbolt"
echo "+0" >"$work/faketime.rc"

cd "$frontend"
QUORV_COMMAND=$quorv PASSBOLT_DIR=$work/pb FAKETIME_FILE=$work/faketime.rc LIBFAKETIME=$libfaketime \
  node "$(dirname "$0")"/pwmanager_unlock.mjs
