#!/usr/bin/env bash
# Measures a cold CI run: clones the repository (the committed HEAD of this checkout, or REV) into a
# temporary folder and runs `./quorv.sh test` there without the compiler cache, then prints a table
# of its phases (wall and CPU seconds), the slowest compile units, links and tests, and the default
# tests' time by label (scripts/ci-timeline.py).
#
# Usage: scripts/measure-ci.sh [--cores LIST] [--keep] [REV]
#   --cores LIST  pin the run to these CPUs with taskset (e.g. 0,1 for a 2-core machine)
#   --keep        keep the clone (and its log) afterwards
# The log of the run is written to <clone>/measure-ci.log; its last lines are printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
cores=
keep=0
rev=HEAD
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
    *) rev=$1; shift ;;
  esac
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/quorv-ci.XXXXXX")
cleanup() { [ "$keep" = 1 ] || rm -rf "$dir"; }
trap cleanup EXIT
git clone --quiet --no-hardlinks "$ROOT" "$dir/quorv"
git -C "$dir/quorv" checkout --quiet "$(git rev-parse "$rev")"

runner=()
if [ -n "$cores" ]; then
  runner=(taskset -c "$cores")
fi
echo "measuring a cold './quorv.sh test' of $(git rev-parse --short "$rev") in $dir/quorv" \
  "(cores: ${cores:-all $(nproc)}, ccache disabled)"
start=$(date +%s)
rc=0
timeline=("$ROOT/scripts/ci-timeline.py" --log "$dir/measure-ci.log" --root "$dir/quorv")
[ -n "$cores" ] && timeline+=(--cores "$cores")
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
# taskset limits nproc as well, so every -j in quorv.sh follows the pinned core count.
(cd "$dir/quorv" && CCACHE_DISABLE=1 "${timeline[@]}" -- "${runner[@]}" ./quorv.sh test) >"$dir/report.txt" 2>&1 || rc=$?
elapsed=$(( $(date +%s) - start ))
tail -n 15 "$dir/measure-ci.log"
cat "$dir/report.txt"
printf '\nload average at the start: %s; at the end: %s\n' "$load_before" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '\ncold ./quorv.sh test: %d min %02d s (exit %d, cores: %s)\n' \
  $((elapsed / 60)) $((elapsed % 60)) "$rc" "${cores:-all $(nproc)}"
[ "$keep" = 1 ] && echo "clone and log kept in $dir"
exit "$rc"
