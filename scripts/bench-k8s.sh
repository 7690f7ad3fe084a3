#!/usr/bin/env bash
# The Kubernetes client against kubectl on the stand-in API server (not run by CI): 5,000 pods over
# all namespaces through k8s_pods against `kubectl get pods -A -o json` (curl on /api/v1/pods as the
# floor), and a million-line pod log through k8s_logs into an acknowledging channel against
# `kubectl logs -f`, in the same run. Prints each run, the medians, the ratios and our peak
# resident memory. The server and its folder go when the program ends.
#   scripts/bench-k8s.sh [--quick]
# Knobs: BENCH_PODS (5000), BENCH_LINES (1000000), BENCH_RUNS (3), BENCH_CPUS (2-14), PRESET
# (default), BENCH_NO_BUILD=1. Goal: at least 1.0x kubectl each.
set -euo pipefail
if [ "${1:-}" = --quick ]; then
  shift
  export BENCH_LINES="${BENCH_LINES:-200000}" BENCH_RUNS="${BENCH_RUNS:-3}"
fi
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PRESET=${PRESET:-default}
PROGRAM="$ROOT/build/$PRESET/bench/k8s_bench"

if [ "${BENCH_NO_BUILD:-}" != 1 ]; then
  export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
  cmake --preset "$PRESET" -DQUORV_BUILD_BENCH=ON >/dev/null
  cmake --build --preset "$PRESET" -j "${BENCH_JOBS:-3}" --target k8s_bench
fi
command -v kubectl >/dev/null || { echo "kubectl is not on PATH" >&2; exit 2; }
exec taskset -c "${BENCH_CPUS:-2-14}" "$PROGRAM" "${BENCH_PODS:-5000}" "${BENCH_LINES:-1000000}" "${BENCH_RUNS:-3}"
