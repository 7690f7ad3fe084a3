#!/usr/bin/env bash
# The line pump benchmark (not run by CI): 200 MB of lines from a child through the process runner
# and the line pump into a counting sink (toolchain_bench_pump) against "wc -l" counting the same
# generator's output, in the same run, alternating, several runs; prints the medians and the median
# of the pairwise throughput ratios. Both run the generator as their child, so the ratio measures
# the runner and the pump against a plain reader. Leaves nothing running and sends nothing anywhere.
#   scripts/bench-toolchain.sh [--quick]
# Knobs: BENCH_BYTES (200000000), BENCH_RUNS (7), PRESET (default), BENCH_NO_BUILD=1.
# Goal: ratio (wc -l time / ours) at least 0.5.
set -euo pipefail
if [ "${1:-}" = --quick ]; then
  shift
  export BENCH_RUNS="${BENCH_RUNS:-3}"
fi
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PRESET=${PRESET:-default}
BYTES=${BENCH_BYTES:-200000000}
RUNS=${BENCH_RUNS:-7}
PROGRAM="$ROOT/build/$PRESET/bench/toolchain_bench_pump"
GENERATOR="yes 'ok: [host-042] => (item=/etc/ansible/roles/common/tasks/main.yml) changed=0' | head -c $BYTES"

if [ "${BENCH_NO_BUILD:-}" != 1 ]; then
  export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
  cmake --preset "$PRESET" -DQUORV_BUILD_BENCH=ON >/dev/null
  cmake --build --preset "$PRESET" -j "${BENCH_JOBS:-3}" --target toolchain_bench_pump
fi

# Both must count the same lines before anything is timed.
want=$(PATH=/usr/bin:/bin sh -c "$GENERATOR | wc -l")
got=$("$PROGRAM" "$BYTES" | head -1)
# wc -l counts LF characters; the pump also counts the text after the last one.
if [ "$got" != "$want" ] && [ "$got" != "$((want + 1))" ]; then
  echo "line counts differ: pump $got, wc -l $want" >&2
  exit 1
fi

now() { date +%s%N; }
ref_ms() {
  local start end
  start=$(now)
  PATH=/usr/bin:/bin sh -c "$GENERATOR | wc -l" >/dev/null
  end=$(now)
  python3 -c "print(f'{($end - $start) / 1e6:.3f}')"
}
ours_ms() {
  local start end
  start=$(now)
  "$PROGRAM" "$BYTES" >/dev/null
  end=$(now)
  python3 -c "print(f'{($end - $start) / 1e6:.3f}')"
}

refs=()
ours=()
for _ in $(seq "$RUNS"); do
  refs+=("$(ref_ms)")
  ours+=("$(ours_ms)")
done
python3 - "$BYTES" "${refs[*]}" "${ours[*]}" <<'PY'
import statistics, sys
size = int(sys.argv[1])
refs = [float(x) for x in sys.argv[2].split()]
ours = [float(x) for x in sys.argv[3].split()]
ratios = [r / o for r, o in zip(refs, ours)]
mb = size / 1e6
print(f"lines of {mb:.0f} MB, {len(refs)} runs")
print(f"wc -l          median {statistics.median(refs):9.1f} ms  ({mb / statistics.median(refs) * 1000:7.1f} MB/s)")
print(f"runner + pump  median {statistics.median(ours):9.1f} ms  ({mb / statistics.median(ours) * 1000:7.1f} MB/s)")
ratio = statistics.median(ratios)
print(f"ratio (wc -l time / ours) median {ratio:.2f}  goal >= 0.5  {'met' if ratio >= 0.5 else 'NOT met'}")
PY
