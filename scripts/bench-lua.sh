#!/usr/bin/env bash
# The plug-in sandbox benchmark (not run by CI): a CPU-bound script in our sandboxed machine against
# the same script in a bare C host with the same count hook (goal: ratio bare / ours at least 0.9),
# with plain lua5.4 (no hook) on the same script as the reference; and ordinary pattern matching on
# our matcher against the engine's own, both hooked (goal: at least 0.5).
#   scripts/bench-lua.sh [--quick]
# Knobs: BENCH_RUNS (7; --quick 3), PRESET (default), BENCH_NO_BUILD=1.
set -euo pipefail
if [ "${1:-}" = --quick ]; then
  shift
  export BENCH_RUNS="${BENCH_RUNS:-3}"
fi
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PRESET=${PRESET:-default}
RUNS=${BENCH_RUNS:-7}
PROGRAM="$ROOT/build/$PRESET/bench/lua_bench"
if [ "${BENCH_NO_BUILD:-}" != 1 ]; then
  export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
  cmake --preset "$PRESET" -DQUORV_BUILD_BENCH=ON >/dev/null
  cmake --build --preset "$PRESET" -j "${BENCH_JOBS:-3}" --target lua_bench >/dev/null
fi
CPU="$ROOT/bench/lua/cpu.lua"
MATCH="$ROOT/bench/lua/match.lua"
out=$("$PROGRAM" "$CPU" "$MATCH" "$RUNS")
plain=()
for _ in $(seq "$RUNS"); do
  start=$(date +%s%N)
  lua5.4 "$CPU" >/dev/null
  plain+=("$(( ($(date +%s%N) - start) / 1000 ))")
done
plain_ms=$(printf '%s\n' "${plain[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)] / 1000}')
ours_ms=$(echo "$out" | sed -nE 's/^cpu: ours ([0-9.]+) ms.*/\1/p')
echo "$out"
run=0
for us in "${plain[@]}"; do
  run=$((run + 1))
  echo "cpu plain lua5.4 run $run: $(awk -v a="$us" 'BEGIN { printf "%.1f", a / 1000 }') ms"
done
echo "cpu: plain lua5.4 (no hook, whole process) $plain_ms ms, ratio (plain / ours) $(awk -v a="$plain_ms" -v b="$ours_ms" 'BEGIN { printf "%.3f", a / b }')"
echo "goals: cpu ratio (bare / ours) >= 0.9, match ratio (bare / ours) >= 0.5"
