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

cat >"$work/system.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:path=$work/system_bus_socket</listen><auth>EXTERNAL</auth>
<policy context="default"><allow user="*"/><allow own="*"/><allow send_type="method_call"/>
<allow send_destination="*"/><allow receive_sender="*"/></policy></busconfig>
CONF
dbus-daemon --config-file="$work/system.conf" --nofork --nopidfile --print-address=1 >"$work/bus.txt" &
bus_pid=$!
for _ in $(seq 1 100); do [ -s "$work/bus.txt" ] && break; sleep 0.05; done
DBUS_SYSTEM_BUS_ADDRESS=$(head -n1 "$work/bus.txt")
export DBUS_SYSTEM_BUS_ADDRESS
/usr/bin/python3 "$fake_logind" "$DBUS_SYSTEM_BUS_ADDRESS" >"$work/logind.txt" &
logind_pid=$!
for _ in $(seq 1 100); do grep -q ready "$work/logind.txt" 2>/dev/null && break; sleep 0.05; done
grep -q ready "$work/logind.txt" || { echo "the fake logind did not start"; exit 1; }

# The client in a folder only this user can write to, as the settings' file check demands.
mkdir -m 700 "$work/pb"
cp "$fake_passbolt" "$work/pb/passbolt"
chmod 700 "$work/pb/passbolt"
echo "+0" >"$work/faketime.rc"

cd "$frontend"
QUORV_COMMAND=$quorv PASSBOLT_DIR=$work/pb FAKETIME_FILE=$work/faketime.rc LIBFAKETIME=$libfaketime \
  node "$(dirname "$0")"/pwmanager_unlock.mjs
