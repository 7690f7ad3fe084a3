#!/usr/bin/env bash
# The OpenTofu install benchmark (not run by CI): installing one release whose archive is 30 MB
# from the loopback release feed (tests/peers/release_feed.py, HTTPS on 127.0.0.1) with the
# toolchain's installer (toolchain_bench_tofu_install: download, SHA256SUMS check, unpacking, the
# executable's write), against curl fetching the archive and the checksum list, sha256sum -c and
# tar xzf of the executable, on the same feed in the same run, alternating, several runs. Prints
# the medians, the median of the pairwise time ratios and our peak memory. Leaves nothing running
# and sends nothing off the machine.
#   scripts/bench-tofu.sh [--quick]
# Knobs: BENCH_MB (30), BENCH_RUNS (7), PRESET (default), BENCH_NO_BUILD=1.
# Goal: ratio (ours / curl + sha256sum -c + tar xzf) at most 1.3.
set -euo pipefail
if [ "${1:-}" = --quick ]; then
  shift
  export BENCH_RUNS="${BENCH_RUNS:-3}"
fi
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PRESET=${PRESET:-default}
MB=${BENCH_MB:-30}
RUNS=${BENCH_RUNS:-7}
VERSION=1.8.0
ASSET="tofu_${VERSION}_linux_amd64.tar.gz"
# shellcheck source=bench-program.sh
. "$ROOT/scripts/bench-program.sh"
bench_build toolchain_bench_tofu_install

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorv-bench-tofu.XXXXXX")
FEED_PID=
cleanup() {
  if [ -n "$FEED_PID" ]; then kill "$FEED_PID" 2>/dev/null || true; wait "$FEED_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

# A release whose executable is MB megabytes of random bytes (the archive does not shrink them).
ROOT="$ROOT" /usr/bin/python3 - "$WORK/feed/site" "$VERSION" "$MB" <<'PY'
import os, sys
sys.path.insert(0, os.path.join(os.environ["ROOT"], "tests", "peers"))
import release_feed
site, version, mb = sys.argv[1], sys.argv[2], int(sys.argv[3])
exe = os.urandom(mb * 1000 * 1000)
release_feed.write_release(site, version, archive=release_feed.archive_bytes(version, exe), latest=True)
PY
(cd "$ROOT/tests/peers" && exec /usr/bin/python3 release_feed.py "$WORK/feed" >"$WORK/feed.port") &
FEED_PID=$!
for _ in $(seq 600); do
  [ -s "$WORK/feed.port" ] && break
  sleep 0.1
done
PORT=$(head -1 "$WORK/feed.port")
[ -n "$PORT" ] || { echo "the release feed did not start" >&2; exit 1; }
BASE="https://127.0.0.1:$PORT"
DOWNLOADS="$BASE/opentofu/opentofu/releases/download"
CA="$WORK/feed/ca.pem"

now() { date +%s%N; }
ms_since() { python3 -c "print(f'{($(now) - $1) / 1e6:.3f}')"; }
ref_ms() {
  local dir="$WORK/ref" start
  rm -rf "$dir"
  mkdir -p "$dir"
  start=$(now)
  (cd "$dir" &&
    curl -sSfL --cacert "$CA" -o "$ASSET" "$DOWNLOADS/v$VERSION/$ASSET" &&
    curl -sSfL --cacert "$CA" -o SHA256SUMS "$DOWNLOADS/v$VERSION/tofu_${VERSION}_SHA256SUMS" &&
    sha256sum -c --ignore-missing --quiet SHA256SUMS &&
    tar xzf "$ASSET" tofu)
  ms_since "$start"
}
# Also appends the run's peak memory (KiB) to $WORK/peaks.
ours_ms() {
  local data="$WORK/ours" start out
  rm -rf "$data"
  mkdir -p "$data"
  start=$(now)
  out=$("$PROGRAM" "$BASE" "$DOWNLOADS" "$CA" "$data" "$VERSION")
  ms_since "$start"
  sed -n 's/.* peak \([0-9]*\) KiB/\1/p' <<<"$out" >>"$WORK/peaks"
}

# Both must end with the same executable before anything is timed.
ref_ms >/dev/null
ours_ms >/dev/null
cmp -s "$WORK/ref/tofu" "$WORK/ours/tools/opentofu/$VERSION/tofu" || { echo "the executables differ" >&2; exit 1; }

refs=()
ours=()
: >"$WORK/peaks"
for _ in $(seq "$RUNS"); do
  refs+=("$(ref_ms)")
  ours+=("$(ours_ms)")
done
python3 - "$MB" "${refs[*]}" "${ours[*]}" "$(paste -sd' ' "$WORK/peaks")" <<'PY'
import statistics, sys
mb = int(sys.argv[1])
refs = [float(x) for x in sys.argv[2].split()]
ours = [float(x) for x in sys.argv[3].split()]
peaks = [int(x) for x in sys.argv[4].split() if x]
ratios = [o / r for r, o in zip(refs, ours)]
print(f"installing a {mb} MB release from the loopback feed, {len(refs)} runs")
for i, (r, o) in enumerate(zip(refs, ours)):
    print(f"run {i + 1}: curl + sha256sum -c + tar xzf {r:.1f} ms, toolchain installer {o:.1f} ms, ratio (ours / reference) {o / r:.2f}")
print(f"curl + sha256sum -c + tar xzf  median {statistics.median(refs):9.1f} ms")
print(f"toolchain installer            median {statistics.median(ours):9.1f} ms")
if peaks:
    print(f"installer peak memory          median {statistics.median(peaks) / 1024:9.1f} MiB")
ratio = statistics.median(ratios)
print(f"ratio (ours / reference) median {ratio:.2f}  goal <= 1.3  {'met' if ratio <= 1.3 else 'NOT met'}")
PY
