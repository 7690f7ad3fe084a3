#!/usr/bin/env bash
# The transfer throughput benchmark (not run by CI; needs root for its sshd and login user): a file
# of BENCH_MIB MiB downloaded and uploaded through the explorer's commands as the page sends them, on
# a page of `quorv --headless` over its WebSocket (sftp_download, sftp_upload, to their completion
# event; bench/page/sftp.mjs), against an `sftp` session fed by a pipe (get/put), the wire alone
# (`ssh h base64 f > /dev/null`, `base64 f | ssh h 'cat > /dev/null'`),
# `ssh h base64 f | base64 -d > f`, `base64 f | ssh h 'base64 -d > f'` and scp over an open
# ControlMaster, on the same sshd with the same cipher, in one run, every side logged in before the
# clock, taking turns at going first. Prints each run, the median ratios with each run's spread and
# the back end's peak memory. BENCH_PATH=dispatcher runs the former form instead: the same commands
# through the dispatcher inside the benchmark's process (bench/bench_sftp.cpp, with the peak memory
# of the upload and the upload's bounds), which skips the page.
#   scripts/bench-sftp.sh [--quick]
# Knobs: BENCH_MIB (1024), BENCH_RUNS (3), BENCH_CIPHER, BENCH_CPUS (2-14), BENCH_PATH (page),
# PRESET (default), BENCH_NO_BUILD=1, BENCH_WAYS (down,up), BENCH_SIDES (all; e.g. "ours" for a
# profile, without ratios). Goals: ratio at least 0.9 each way against ssh with base64,
# and at least 0.8 against sftp get/put.
set -euo pipefail
# --quick: the short form (three runs of 256 MiB; knobs set in the environment still win), the
# references measured in the same run as always.
if [ "${1:-}" = --quick ]; then
  shift
  export BENCH_MIB="${BENCH_MIB:-256}" BENCH_RUNS="${BENCH_RUNS:-3}"
fi
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PRESET=${PRESET:-default}
PATH_KIND=${BENCH_PATH:-page}

if [ "${BENCH_NO_BUILD:-}" != 1 ]; then
  export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
  [ "$PATH_KIND" = dispatcher ] || [ -d "$ROOT/frontend/build" ] || (cd "$ROOT/frontend" && npm run build)
  cmake --preset "$PRESET" -DQUORV_BUILD_BENCH=ON >/dev/null
  if [ "$PATH_KIND" = dispatcher ]; then target=bench_sftp; else target=quorv; fi
  cmake --build --preset "$PRESET" -j "${BENCH_JOBS:-3}" --target "$target"
fi
if [ "$PATH_KIND" = dispatcher ]; then
  exec taskset -c "${BENCH_CPUS:-2-14}" "$ROOT/build/$PRESET/bench/bench_sftp" "${BENCH_MIB:-1024}" "${BENCH_RUNS:-3}"
fi
export BENCH_MIB="${BENCH_MIB:-1024}" BENCH_RUNS="${BENCH_RUNS:-3}"
export QUORV_PROGRAM="${QUORV_PROGRAM:-$ROOT/build/$PRESET/src/app/quorv}" QUORV_FRONTEND_DIR="$ROOT/frontend"
exec taskset -c "${BENCH_CPUS:-2-14}" node "$ROOT/bench/page/sftp.mjs"
