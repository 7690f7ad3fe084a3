#!/usr/bin/env bash
# The local terminal throughput benchmark (not run by CI): `cat` of a 256 MiB UTF-8 text file in a
# local tab, counted from the "pty-data-" events a page receives over the real /ipc WebSocket
# (acknowledging each as the terminal view does; its socket read on a thread of its own, as a
# browser reads it), against the same `cat` in a pseudo terminal read by a plain forkpty reader, the
# same tab read by a page of one thread, and the same tab shared with the MCP server (its output also
# fills the agent's ring), alternating in one run; prints each run and the median ratios.
#   scripts/bench-pty.sh
# Knobs: BENCH_MIB (256), BENCH_RUNS (5), PRESET (default), BENCH_NO_BUILD=1. Goals: local tab / plain at least 0.95,
# shared / unshared at least 0.95.
set -euo pipefail
# --quick: the short form (three runs of 32 MiB; knobs set in the environment still win), the reference
# measured in the same run as always.
if [ "${1:-}" = --quick ]; then
  shift
  export BENCH_MIB="${BENCH_MIB:-32}" BENCH_RUNS="${BENCH_RUNS:-3}"
fi
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PRESET=${PRESET:-default}
MIB=${BENCH_MIB:-256}
RUNS=${BENCH_RUNS:-5}
PROGRAM="$ROOT/build/$PRESET/bench/bench_pty"

if [ "${BENCH_NO_BUILD:-}" != 1 ]; then
  export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
  cmake --preset "$PRESET" -DQUORV_BUILD_BENCH=ON >/dev/null
  cmake --build --preset "$PRESET" -j "${BENCH_JOBS:-3}" --target bench_pty
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# Lines of mixed text: ASCII, accented letters, CJK, symbols and emoji (one to four bytes each).
/usr/bin/python3 - "$WORK/text.txt" "$MIB" <<'PY'
import random, sys
path, mib = sys.argv[1], int(sys.argv[2])
random.seed(7)
words = ["terminal", "Grüße", "naïve", "日本語", "中文", "€42", "→", "🙂", "λx.x", "0123456789"]
block = "\n".join(" ".join(random.choice(words) for _ in range(12)) for _ in range(4096)) + "\n"
data = block.encode()
with open(path, "wb") as f:
    left = mib << 20
    while left > 0:
        piece = data[:left] if left < len(data) else data
        # Never end inside a character: cut at the last line end of a short piece.
        if len(piece) < len(data):
            piece = piece[: piece.rfind(b"\n") + 1] or b"\n" * left
        f.write(piece)
        left -= len(piece)
PY
"$PROGRAM" "$WORK/text.txt" "$RUNS"
