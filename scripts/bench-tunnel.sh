#!/usr/bin/env bash
# Port-forwarding throughput (not run by CI): BENCH_MIB MiB down and up through a Local tunnel and
# through a LocalForward of our client, against `ssh -N -L` on the same sshd with the same cipher,
# the three taking turns in one run; prints each run and the median ratios (ours / OpenSSH, as
# throughput). Needs root (the sshd test peer).
#   scripts/bench-tunnel.sh
# Knobs: BENCH_MIB (256), BENCH_RUNS (5), PRESET (default), BENCH_NO_BUILD=1. Goal: ratio at least 0.9.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PRESET=${PRESET:-default}
PROGRAM="$ROOT/build/$PRESET/bench/bench_tunnel"

if [ "${BENCH_NO_BUILD:-}" != 1 ]; then
  export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
  cmake --preset "$PRESET" >/dev/null
  cmake --build --preset "$PRESET" -j "${BENCH_JOBS:-3}" --target bench_tunnel
fi
"$PROGRAM" "${BENCH_MIB:-256}" "${BENCH_RUNS:-5}"
