#!/usr/bin/env bash
# The Backup and Sync settings pages and the first-run screen's Import backup dialog against
# `quorv --headless` (the test-devices build): a backup exported from one home and imported into a
# second, fresh one. The script starts both back ends itself.
# usage: frontend_backup_sync.sh PROGRAM FRONTEND_DIR
set -euo pipefail
quorv=$1
frontend=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")"/harness.sh
private_home "$work"
unset DISPLAY WAYLAND_DISPLAY SSH_AUTH_SOCK
mkdir -p "$work/a" "$work/b"
cd "$frontend"
QUORV_COMMAND=$quorv QUORV_E2E_HOME_A="$work/a" QUORV_E2E_HOME_B="$work/b" \
  QUORV_SCREENSHOT_DIR=${QUORV_SCREENSHOT_DIR:-$work} node e2e/backup-sync.mjs
