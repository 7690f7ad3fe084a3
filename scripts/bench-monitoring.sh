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
# shellcheck source=bench-program.sh
. "$ROOT/scripts/bench-program.sh"
bench_build monitoring_bench_cycle
bench_run monitoring env PATH=/usr/sbin:/usr/bin:/sbin:/bin taskset -c "${BENCH_CPUS:-2-14}" "$PROGRAM" "${BENCH_RUNS:-21}"
