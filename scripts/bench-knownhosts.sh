#!/usr/bin/env bash
# The known_hosts lookup benchmark (not run by CI): a lookup of one host in a 50,000-line hashed
# known_hosts file by the known_hosts library (knownhosts_bench_lookup, a whole process reading the
# file as the host-key check does) against "ssh-keygen -F HOST -f FILE" on the same file, in the
# same run, alternating, several runs; prints the medians and the median of the pairwise ratios.
#   scripts/bench-knownhosts.sh
# Knobs: BENCH_LINES (50000), BENCH_RUNS (9), PRESET (default), BENCH_NO_BUILD=1, BENCH_KEEP=1 (keep
# the temporary folder). Goal: ratio (ours / ssh-keygen) at most 1.
set -euo pipefail
# --quick: the short form (three runs; knobs set in the environment still win), the reference
# measured in the same run as always.
if [ "${1:-}" = --quick ]; then
  shift
  export BENCH_RUNS="${BENCH_RUNS:-3}"
fi
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PRESET=${PRESET:-default}
LINES=${BENCH_LINES:-50000}
RUNS=${BENCH_RUNS:-9}
PROGRAM="$ROOT/build/$PRESET/bench/knownhosts_bench_lookup"

if [ "${BENCH_NO_BUILD:-}" != 1 ]; then
  export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
  cmake --preset "$PRESET" -DQUORV_BUILD_BENCH=ON >/dev/null
  cmake --build --preset "$PRESET" -j "${BENCH_JOBS:-3}" --target knownhosts_bench_lookup
fi

WORK=$(mktemp -d)
[ "${BENCH_KEEP:-}" = 1 ] || trap 'rm -rf "$WORK"' EXIT

# Keys of three kinds, lines cycling through them, then hashed by ssh-keygen itself.
ssh-keygen -q -t ed25519 -N '' -C '' -f "$WORK/ed25519"
ssh-keygen -q -t ecdsa -b 256 -N '' -C '' -f "$WORK/ecdsa"
ssh-keygen -q -t rsa -b 3072 -N '' -C '' -f "$WORK/rsa"
python3 - "$WORK" "$LINES" <<'PY'
import sys
work, lines = sys.argv[1], int(sys.argv[2])
keys = [open(f"{work}/{k}.pub").read().split()[:2] for k in ("ed25519", "ecdsa", "rsa")]
with open(f"{work}/known_hosts", "w") as f:
    for i in range(lines):
        t, b = keys[i % 3]
        f.write(f"host{i}.example.test {t} {b}\n")
PY
ssh-keygen -q -H -f "$WORK/known_hosts" >/dev/null 2>&1
rm -f "$WORK/known_hosts.old"
FILE="$WORK/known_hosts"
HOST="host$((LINES - 1)).example.test"  # the last line: every line is read before it is found
KEY_LINE=$(sed -n "${LINES}p" "$FILE")
KEY_TYPE=$(echo "$KEY_LINE" | cut -d' ' -f2)
KEY_BLOB=$(echo "$KEY_LINE" | cut -d' ' -f3)

# Both must find the host (and ours the key) before anything is timed.
ssh-keygen -F "$HOST" -f "$FILE" | grep -q "found: line $LINES" || { echo "ssh-keygen did not find $HOST" >&2; exit 1; }
"$PROGRAM" "$HOST" "$FILE" "$KEY_TYPE" "$KEY_BLOB" | grep -q "^# key found" || { echo "the library did not find $HOST" >&2; exit 1; }

now() { date +%s%N; }
elapsed_ms() { # command... ; prints wall milliseconds with three decimals
  local start end
  start=$(now)
  "$@" >/dev/null 2>&1 || true
  end=$(now)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", (e - s) / 1000000 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ours=() all=() keygen=() ratios=() ratios_all=()
elapsed_ms "$PROGRAM" "$HOST" "$FILE" >/dev/null  # warm-up (page cache)
elapsed_ms ssh-keygen -F "$HOST" -f "$FILE" >/dev/null
for _ in $(seq "$RUNS"); do
  o=$(elapsed_ms "$PROGRAM" "$HOST" "$FILE" "$KEY_TYPE" "$KEY_BLOB")
  k=$(elapsed_ms ssh-keygen -F "$HOST" -f "$FILE")
  a=$(elapsed_ms "$PROGRAM" --all "$HOST" "$FILE" "$KEY_TYPE" "$KEY_BLOB")
  ours+=("$o") keygen+=("$k") all+=("$a")
  ratios+=("$(awk -v a="$o" -v b="$k" 'BEGIN { printf "%.3f\n", a / b }')")
  ratios_all+=("$(awk -v a="$a" -v b="$k" 'BEGIN { printf "%.3f\n", a / b }')")
done

echo "known_hosts lookup: $LINES hashed lines, host on the last line, $RUNS runs (wall ms, median [min..max])"
show() { # label values...
  local label=$1; shift
  printf '  %-44s %8s  [%s..%s]\n' "$label" "$(printf '%s\n' "$@" | median)" \
    "$(printf '%s\n' "$@" | sort -n | head -1)" "$(printf '%s\n' "$@" | sort -n | tail -1)"
}
show "ssh-keygen -F" "${keygen[@]}"
show "library, the check's read (host's lines)" "${ours[@]}"
show "library, every line read into entries" "${all[@]}"
show "ratio library / ssh-keygen (goal <= 1)" "${ratios[@]}"
show "ratio every line / ssh-keygen" "${ratios_all[@]}"
