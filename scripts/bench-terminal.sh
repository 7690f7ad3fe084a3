#!/usr/bin/env bash
# The SSH terminal's benchmarks (not run by CI): builds quorv, then measures against OpenSSH on a
# throw-away sshd on 127.0.0.1 and prints a report with the goals beside the figures.
#   scripts/bench-terminal.sh            all three: (a) cat 256 MiB, (b) yes 60 s + echo, (c) the page
#   BENCH_PARTS=a BENCH_FILE_MIB=32 BENCH_RUNS=2 scripts/bench-terminal.sh    a short run
# Other knobs: BENCH_FLOOD_SECONDS (60), BENCH_SLOW_ACK_MS (250), BENCH_CIPHER (chacha20-poly1305@openssh.com),
# BENCH_REPORT (also write the figures as JSON there), PRESET (default), BENCH_NO_BUILD=1.
# Needs OpenSSH's ssh and sshd, node, and for (c) Debian's chromium. One run at a time: run as root, the
# runs share their throw-away login user.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PRESET=${PRESET:-default}
BUILD_DIR="$ROOT/build/$PRESET"

if [ "${BENCH_NO_BUILD:-}" != 1 ]; then
  if [ ! -d "$ROOT/frontend/node_modules" ]; then
    (cd "$ROOT/frontend" && npm ci --no-audit --no-fund)
  fi
  if [[ ",${BENCH_PARTS:-a,b,c}," == *,c,* ]]; then
    (cd "$ROOT/frontend" && npm run build)
  fi
  export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
  cmake --preset "$PRESET" -DQUORV_BUILD_BENCH=ON >/dev/null
  cmake --build --preset "$PRESET" -j "${BENCH_JOBS:-3}" --target quorv
fi

export QUORV_PROGRAM="${QUORV_PROGRAM:-$BUILD_DIR/src/app/quorv}"
export QUORV_FRONTEND_DIR="$ROOT/frontend"
exec node "$ROOT/bench/terminal/bench.mjs"
