#!/usr/bin/env bash
# Terminal sharing throughput (not run by CI): 32 MiB of terminal output through the page's
# SharePeer against a bare RTCDataChannel in the same Chromium run, inside a private network
# namespace (two peer connections need a non-loopback address to find each other).
#   scripts/bench-share.sh                    BENCH_MIB=32 BENCH_RUNS=3
# Needs root (unshare -n), node, Debian's chromium and frontend/node_modules.
set -euo pipefail
# --quick: the short form (one run of 8 MiB; knobs set in the environment still win), the reference
# measured in the same run as always.
if [ "${1:-}" = --quick ]; then
  shift
  export BENCH_MIB="${BENCH_MIB:-8}" BENCH_RUNS="${BENCH_RUNS:-1}"
fi
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/tests/e2e/share_netns.sh" bash "$ROOT/scripts/bench-share.sh" "$@"
if [ ! -d "$ROOT/frontend/node_modules" ]; then
  (cd "$ROOT/frontend" && npm ci --no-audit --no-fund)
fi
exec node "$ROOT/bench/share/bench.mjs"
