#!/usr/bin/env bash
# A container's log read from the engines (not run by CI): a container prints a million numbered
# lines and exits, then its log is read without follow through ctr_logs into a channel that
# acknowledges every message as the page does (lines counted and checked at the receiving end),
# against the engine's command line on the same container, in the same run: Podman's API service
# (`podman --remote logs`, `curl --unix-socket`), dockerd (`docker logs`, `curl --unix-socket`) and
# the same dockerd behind a loopback sshd (ctr_logs on a saved host routed through a saved SSH
# session against `docker -H ssh://user@127.0.0.1:<port> logs`). Prints each run with the load
# average and each reader's CPU time, the medians, the ratios and our peak resident memory. Needs root (the engines and sshd run as root in folders of
# their own). Leaves nothing running: the engines, sshd and their folders go when the program ends
# (SIGTERM to the program when the script is interrupted); nothing leaves the machine.
#   scripts/bench-containers.sh [--quick]
# Knobs: BENCH_LINES (1000000), BENCH_RUNS (3), BENCH_ENGINES (podman,docker,ssh), BENCH_CPUS
# (2-14), PRESET (default), BENCH_NO_BUILD=1. Goal: at least 1.0x the engines' command lines and
# 0.8x curl.
set -euo pipefail
if [ "${1:-}" = --quick ]; then
  shift
  export BENCH_LINES="${BENCH_LINES:-200000}" BENCH_RUNS="${BENCH_RUNS:-3}"
fi
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PRESET=${PRESET:-default}
# shellcheck source=bench-program.sh
. "$ROOT/scripts/bench-program.sh"
bench_build containers_bench_logs
bench_run containers taskset -c "${BENCH_CPUS:-2-14}" "$PROGRAM" "${BENCH_LINES:-1000000}" "${BENCH_RUNS:-3}" \
  "${BENCH_ENGINES:-podman,docker,ssh}"
