#!/usr/bin/env bash
# The OpenTofu page against `quorv --headless` (the test-devices build), with the stand-in tofu of
# tests/peers first on PATH and a loopback TLS release feed whose latest release (1.9.0) holds the
# same stand-in, so that a version installed from the page runs too. A key-only sshd on 127.0.0.1
# (tests/e2e/terminal/sshd.sh: root, a throw-away user) gives the remote run, its sessions with the
# stand-in first on PATH.
# usage: frontend_tofu.sh PROGRAM FRONTEND_DIR FEED_PEER FAKE_TOFU
set -euo pipefail
quorv=$1
frontend=$2
feed_peer=$3
fake_tofu=$4
work=$(mktemp -d)
WORK=$work
feed_pid=
. "$(dirname "$0")"/terminal/sshd.sh
cleanup() {
  [ -n "$feed_pid" ] && kill "$feed_pid" 2>/dev/null || true
  stop_sshd
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")"/harness.sh
private_home "$work"
unset DISPLAY WAYLAND_DISPLAY SSH_AUTH_SOCK

mkdir -p "$work/feed/site" "$work/bin" "$work/projects" "$work/remote-bin"
# Copies, not links: the sshd user may not reach the source tree (a checkout under a folder only
# root can enter).
install -m 755 "$fake_tofu" "$work/bin/tofu"
install -m 755 "$fake_tofu" "$work/remote-bin/tofu"
chmod 755 "$work/remote-bin"
SSHD_EXTRA_CONFIG="SetEnv PATH=$work/remote-bin:/usr/bin:/bin" start_sshd
PYTHONPATH="$(dirname "$feed_peer")" /usr/bin/python3 - "$work/feed/site" "$fake_tofu" <<'PY'
import sys
from release_feed import archive_bytes, write_release
site, fake = sys.argv[1], sys.argv[2]
with open(fake, "rb") as f:
    write_release(site, "1.9.0", archive=archive_bytes("1.9.0", executable=f.read()), latest=True)
PY
/usr/bin/python3 "$feed_peer" "$work/feed" >"$work/feed.txt" 2>"$work/feed.err" &
feed_pid=$!
wait_until "$START_SECONDS" test -s "$work/feed.txt" || true
port=$(head -n1 "$work/feed.txt")
[ -n "$port" ] || { echo "the release feed did not start: $(cat "$work/feed.err")"; exit 1; }

export PATH="$work/bin:/usr/bin:/bin"
export QUORV_TEST_TOFU_API="https://127.0.0.1:$port"
export QUORV_TEST_TOFU_DOWNLOADS="https://127.0.0.1:$port/opentofu/opentofu/releases/download"
export QUORV_TEST_TOFU_CA="$work/feed/ca.pem"
export QUORV_E2E_PROJECTS="$work/projects"
cd "$frontend"
status=0
SSH_PORT=$SSHD_PORT SSH_USER=$SSH_USER SSH_KEY=$SSH_KEY \
  QUORV_COMMAND=$quorv QUORV_SCREENSHOT_DIR=${QUORV_SCREENSHOT_DIR:-$work} node e2e/tofu.mjs || status=1
[ $status -eq 0 ] || { echo "--- sshd log"; tail -20 "$work/sshd/sshd.log"; }
exit $status
