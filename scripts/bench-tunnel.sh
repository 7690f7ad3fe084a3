#!/usr/bin/env bash
# Port-forwarding throughput (not run by CI): BENCH_MIB MiB down and up through a Local tunnel and
# through a LocalForward of our client against `ssh -N -L`, and through a Dynamic tunnel against
# `ssh -N -D`, on the same sshd with the same cipher, the paths taking turns in one run; prints each
# run (with the load average) and the median ratios (ours / OpenSSH, as throughput). Needs root (the
# sshd test peer). Leaves nothing running: the bench stops its sshd and ssh clients and removes its
# folders on every way out, and an interrupted script passes the signal on and waits for that.
#   scripts/bench-tunnel.sh
# Each path also prints its client's processor seconds each way (our runtime's task threads, or the
# ssh process), per 256 MiB.
# Knobs: BENCH_CIPHER (aes128-gcm@openssh.com, for every client), BENCH_MIB (1024: a 256 MiB transfer lasts a quarter of a second, and its medians move by
# 0.2x from one set of runs to the next), BENCH_RUNS (5), BENCH_CPUS (2-14: the cores it runs on),
# PRESET (default), BENCH_PATHS (a comma-separated list of tunnel, localforward, openssh-L, dynamic,
# openssh-D: only those), BENCH_NO_BUILD=1. Goal: ratio at least 0.9 each way.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PRESET=${PRESET:-default}
PROGRAM="$ROOT/build/$PRESET/bench/bench_tunnel"

if [ "${BENCH_NO_BUILD:-}" != 1 ]; then
  export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
  cmake --preset "$PRESET" -DQUORV_BUILD_BENCH=ON >/dev/null
  cmake --build --preset "$PRESET" -j "${BENCH_JOBS:-3}" --target bench_tunnel
fi
# Its own temporary folder, removed whatever happens (the bench's folders live inside it).
WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorv-bench-tunnel-run.XXXXXX")
chmod 755 "$WORK"  # the login user of the sshd reads its authorized keys in there
BENCH_PID=
cleanup() {
  if [ -n "$BENCH_PID" ] && kill -0 "$BENCH_PID" 2>/dev/null; then
    kill -TERM "$BENCH_PID" 2>/dev/null || true
    wait "$BENCH_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
TMPDIR="$WORK" taskset -c "${BENCH_CPUS:-2-14}" "$PROGRAM" "${BENCH_MIB:-1024}" "${BENCH_RUNS:-5}" &
BENCH_PID=$!
status=0
wait "$BENCH_PID" || status=$?
BENCH_PID=
exit "$status"
