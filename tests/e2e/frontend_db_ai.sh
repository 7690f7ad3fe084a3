#!/usr/bin/env bash
# The query tab's AI actions: a check script that starts `quorv --headless` itself (the test-devices
# build, QUORV_COMMAND) in a private home, with tests/peers/ai_service.py on 127.0.0.1 (TLS, a
# throwaway CA) as the AI service; its requests are what the checks read.
# usage: frontend_db_ai.sh PROGRAM FRONTEND_DIR AI_PEER
set -euo pipefail
quorv=$1
frontend=$2
ai_peer=$3
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d)
peer_pid=
cleanup() {
    end_processes "$peer_pid"
    remove_work "$WORK"
}
trap cleanup EXIT
. "$HERE"/harness.sh
private_home "$WORK"
unset DISPLAY WAYLAND_DISPLAY SSH_AUTH_SOCK
/usr/bin/python3 "$ai_peer" "$WORK/ai" >"$WORK/ai.txt" 2>"$WORK/ai.err" &
peer_pid=$!
wait_until "$START_SECONDS" test -s "$WORK/ai.txt" || true
port=$(head -n1 "$WORK/ai.txt")
[ -n "$port" ] || { echo "the AI service did not start: $(cat "$WORK/ai.err")"; exit 1; }
export QUORV_TEST_AI_MODELS="https://127.0.0.1:$port/models/list/api/v1/models"
export QUORV_TEST_AI_CA="$WORK/ai/ca.pem"
cd "$frontend"
status=0
QUORV_COMMAND=$quorv AI_CHAT_URL="https://127.0.0.1:$port/chat/assistant" AI_REQUESTS="$WORK/ai/requests.log" \
  QUORV_SCREENSHOT_DIR=${QUORV_SCREENSHOT_DIR:-$WORK} node e2e/db-ai.mjs || status=$?
[ $status -eq 0 ] || [ $status -eq 77 ] || { echo "--- AI service"; cat "$WORK/ai.err"; }
exit $status
