# Sourced by the benchmark scripts whose measuring is one program of bench/ that starts its own
# peers in a throw-away folder. Defines:
#   bench_build TARGET        builds the program (skipped with BENCH_NO_BUILD=1) and sets PROGRAM
#   bench_run NAME CMD...     runs CMD in the background with TMPDIR set to a new folder
#                             /tmp/quorv-bench-NAME.XXXXXX and waits for it; on exit or interruption
#                             the program gets SIGTERM, every process whose command line names the
#                             folder (a peer it left behind) is ended, and the folder goes.
# The caller sets ROOT and PRESET first.

bench_build() {
  PROGRAM="$ROOT/build/$PRESET/bench/$1"
  if [ "${BENCH_NO_BUILD:-}" != 1 ]; then
    export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
    cmake --preset "$PRESET" -DQUORV_BUILD_BENCH=ON >/dev/null
    cmake --build --preset "$PRESET" -j "${BENCH_JOBS:-3}" --target "$1"
  fi
}

BENCH_WORK=
BENCH_PID=
bench_stop_leftovers() {
  local pid
  for pid in $(grep -lsF "$BENCH_WORK" /proc/[0-9]*/cmdline 2>/dev/null | cut -d/ -f3); do
    [ "$pid" != "$$" ] && kill -TERM "$pid" 2>/dev/null || true
  done
}
bench_cleanup() {
  if [ -n "$BENCH_PID" ] && kill -0 "$BENCH_PID" 2>/dev/null; then
    kill -TERM "$BENCH_PID" 2>/dev/null || true
    wait "$BENCH_PID" 2>/dev/null || true
    bench_stop_leftovers
    sleep 1
  fi
  [ -z "$BENCH_WORK" ] || rm -rf "$BENCH_WORK" 2>/dev/null || true
}

bench_run() {
  BENCH_WORK=$(mktemp -d "/tmp/quorv-bench-$1.XXXXXX")
  shift
  chmod 755 "$BENCH_WORK"
  trap bench_cleanup EXIT
  trap 'exit 130' INT TERM
  local status=0
  TMPDIR="$BENCH_WORK" "$@" &
  BENCH_PID=$!
  wait "$BENCH_PID" || status=$?
  BENCH_PID=
  return "$status"
}
