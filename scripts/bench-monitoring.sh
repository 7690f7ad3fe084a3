#!/usr/bin/env bash
# One host monitoring cycle over SSH without its half-second pause (not run by CI): the five
# commands of a cycle over our connection against the same five through OpenSSH's `ssh` on a
# ControlMaster connection to the same sshd on 127.0.0.1, alternating in one run; prints each run,
# the medians and the ratio. Needs root (the sshd runs as a throw-away user). Leaves nothing running:
# the sshd and the master connection end with the program (SIGTERM to it when interrupted).
#   scripts/bench-monitoring.sh [--quick]
# Knobs: BENCH_RUNS (21), BENCH_CPUS (2-14), PRESET (default), BENCH_NO_BUILD=1.
# Goal: median at most 1.0x.
set -euo pipefail
if [ "${1:-}" = --quick ]; then
  shift
  export BENCH_RUNS="${BENCH_RUNS:-7}"
fi
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PRESET=${PRESET:-default}
PROGRAM="$ROOT/build/$PRESET/bench/monitoring_bench_cycle"

if [ "${BENCH_NO_BUILD:-}" != 1 ]; then
  export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
  cmake --preset "$PRESET" >/dev/null
  cmake --build --preset "$PRESET" -j "${BENCH_JOBS:-3}" --target monitoring_bench_cycle
fi

WORK=$(mktemp -d /tmp/quorv-bench-monitoring.XXXXXX)
chmod 755 "$WORK"
BENCH_PID=
# An interrupted program leaves its sshd and master connection behind: each process whose command
# line names the run's own folder is ended by its id.
stop_leftovers() {
  local pid
  for pid in $(grep -lsF "$WORK" /proc/[0-9]*/cmdline 2>/dev/null | cut -d/ -f3); do
    [ "$pid" != "$$" ] && kill -TERM "$pid" 2>/dev/null || true
  done
}
cleanup() {
  if [ -n "$BENCH_PID" ] && kill -0 "$BENCH_PID" 2>/dev/null; then
    kill -TERM "$BENCH_PID" 2>/dev/null || true
    wait "$BENCH_PID" 2>/dev/null || true
    stop_leftovers
    sleep 1
  fi
  rm -rf "$WORK" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

status=0
TMPDIR="$WORK" PATH=/usr/sbin:/usr/bin:/sbin:/bin taskset -c "${BENCH_CPUS:-2-14}" "$PROGRAM" "${BENCH_RUNS:-21}" &
BENCH_PID=$!
wait "$BENCH_PID" || status=$?
BENCH_PID=
exit "$status"
