#!/usr/bin/env bash
# The AI page and the AI assistant panel against `quorv --headless` (the test-devices build), with
# tests/peers/ai_service.py on 127.0.0.1 (TLS, a throwaway CA) as the AI service: its model list
# replaces the built-in address, its chat case "assistant" is the chat address the page sets.
# usage: frontend_ai.sh PROGRAM FRONTEND_DIR AI_PEER
set -euo pipefail
quorv=$1
frontend=$2
ai_peer=$3
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d)
pid=
peer_pid=
cleanup() {
    end_processes "$pid" "$peer_pid"
    remove_work "$WORK"
}
trap cleanup EXIT
. "$HERE"/harness.sh
private_home "$WORK"
unset DISPLAY WAYLAND_DISPLAY
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
/usr/bin/python3 "$ai_peer" "$WORK/ai" >"$WORK/ai.txt" 2>"$WORK/ai.err" &
peer_pid=$!
wait_until "$START_SECONDS" test -s "$WORK/ai.txt" || true
port=$(head -n1 "$WORK/ai.txt")
[ -n "$port" ] || { echo "the AI service did not start: $(cat "$WORK/ai.err")"; exit 1; }
export QUORV_TEST_AI_MODELS="https://127.0.0.1:$port/models/list/api/v1/models"
export QUORV_TEST_AI_CA="$WORK/ai/ca.pem"
# The shell of the local tab: bash without the machine's start-up files, with a plain prompt.
export SHELL=/bin/bash
printf 'PS1="local\\$ "\n' >"$HOME/.bashrc"
start_headless "$quorv" "$WORK"
cd "$frontend"
status=0
QUORV_URL=$url AI_CHAT_URL="https://127.0.0.1:$port/chat/assistant" AI_REQUESTS="$WORK/ai/requests.log" \
  QUORV_LOG="$WORK/err.txt" QUORV_SCREENSHOT_DIR=${QUORV_SCREENSHOT_DIR:-$WORK} node e2e/ai.mjs || status=1
[ $status -eq 0 ] || { echo "--- quorv log"; tail -30 "$WORK/err.txt"; echo "--- AI service"; cat "$WORK/ai.err"; }
exit $status
