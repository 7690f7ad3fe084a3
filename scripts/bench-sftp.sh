#!/usr/bin/env bash
# The transfer throughput benchmark (not run by CI; needs root for its sshd): a file of BENCH_MIB MiB
# downloaded and uploaded through the explorer's commands as the page sends them (sftp_download,
# sftp_upload, to their completion event) against an `sftp` session fed by a pipe (get/put), and
# `ssh h base64 f | base64 -d > f`, `base64 f | ssh h 'base64 -d > f'` and scp over an open
# ControlMaster, on the same sshd with the same cipher, in one run, every side logged in before the
# clock. Prints each run, the median ratios and the peak memory of the upload.
#   scripts/bench-sftp.sh
# Knobs: BENCH_MIB (1024), BENCH_RUNS (3), PRESET (default), BENCH_NO_BUILD=1. Goals: ratio at least 0.9
# each way against ssh with base64, and at least 0.8 against sftp get/put.
set -euo pipefail
# --quick: the short form (three runs of 256 MiB; knobs set in the environment still win), the
# references measured in the same run as always.
if [ "${1:-}" = --quick ]; then
  shift
  export BENCH_MIB="${BENCH_MIB:-256}" BENCH_RUNS="${BENCH_RUNS:-3}"
fi
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PRESET=${PRESET:-default}
PROGRAM="$ROOT/build/$PRESET/bench/bench_sftp"

if [ "${BENCH_NO_BUILD:-}" != 1 ]; then
  export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
  cmake --preset "$PRESET" -DQUORV_BUILD_BENCH=ON >/dev/null
  cmake --build --preset "$PRESET" -j "${BENCH_JOBS:-3}" --target bench_sftp
fi
exec "$PROGRAM" "${BENCH_MIB:-1024}" "${BENCH_RUNS:-3}"
