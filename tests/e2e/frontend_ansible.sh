#!/usr/bin/env bash
# The Ansible page against `quorv --headless` (the test-devices build) with Debian's ansible-core
# from /usr/bin, PATH set here (a pyenv shim or another docker may come first on this machine's).
# A key-only sshd on 127.0.0.1 (tests/e2e/terminal/sshd.sh: root, a throw-away user) is the remote
# control node of the run over SSH; its sessions get the same PATH.
# usage: frontend_ansible.sh PROGRAM FRONTEND_DIR
set -euo pipefail
quorv=$1
frontend=$2
work=$(mktemp -d)
WORK=$work
. "$(dirname "$0")"/terminal/sshd.sh
cleanup() {
  stop_sshd
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")"/harness.sh
private_home "$work"
unset DISPLAY WAYLAND_DISPLAY SSH_AUTH_SOCK

mkdir -p "$work/projects"
chmod 755 "$work/projects"
SSHD_EXTRA_CONFIG="SetEnv PATH=/usr/bin:/bin" start_sshd

export PATH="/usr/bin:/bin:/usr/sbin:/sbin"
export QUORV_E2E_PROJECTS="$work/projects"
cd "$frontend"
status=0
SSH_PORT=$SSHD_PORT SSH_USER=$SSH_USER SSH_KEY=$SSH_KEY \
  QUORV_COMMAND=$quorv QUORV_SCREENSHOT_DIR=${QUORV_SCREENSHOT_DIR:-$work} node e2e/ansible.mjs || status=1
[ $status -eq 0 ] || { echo "--- sshd log"; tail -20 "$work/sshd/sshd.log"; }
exit $status
