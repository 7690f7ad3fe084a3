#!/usr/bin/env bash
# The Password managers settings page, its passphrase question, and a session whose password comes
# from the password manager, against `quorv --headless` (the test-devices build) with the stand-in
# passbolt client of tests/peers/fake_passbolt copied into a private folder with its scenario.
# usage: frontend_pwmanager.sh PROGRAM FRONTEND_DIR FAKE_PASSBOLT
set -euo pipefail
quorv=$1
frontend=$2
fake=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")"/harness.sh
private_home "$work"
unset DISPLAY WAYLAND_DISPLAY SSH_AUTH_SOCK USERPASSWORD SERVERADDRESS USERPRIVATEKEY MFATOTPTOKEN

mkdir -m 700 "$work/client"
cp "$fake" "$work/client/passbolt"
chmod 700 "$work/client/passbolt"
cat >"$work/client/scenario.json" <<'JSON'
{
  "version": "v0.4.2",
  "server": "https://pb.test",
  "passphrase": "right horse staple",
  "entries": [
    {"ID": "0b8c6d0e-8f5b-4b1e-9a51-3f2f6c1d0a01", "Name": "Database root", "Username": "root", "URI": "db.internal", "FolderParentID": ""},
    {"ID": "0b8c6d0e-8f5b-4b1e-9a51-3f2f6c1d0a02", "Name": "Web admin", "Username": "admin", "URI": "https://web.internal", "FolderParentID": ""},
    {"ID": "0b8c6d0e-8f5b-4b1e-9a51-3f2f6c1d0a03", "Name": "Backup box", "Username": "backup", "URI": "", "FolderParentID": ""}
  ],
  "secrets": {"0b8c6d0e-8f5b-4b1e-9a51-3f2f6c1d0a01": "not-a-real-password"}
}
JSON

cd "$frontend"
QUORV_COMMAND=$quorv QUORV_E2E_PASSBOLT="$work/client/passbolt" QUORV_E2E_PASSBOLT_RUNS="$work/client/runs.jsonl" \
  QUORV_SCREENSHOT_DIR=${QUORV_SCREENSHOT_DIR:-$work} node e2e/pwmanager.mjs
