# Sourced by the benchmark scripts whose measuring is one program of bench/ that starts its own
# peers in a throw-away folder. Defines:
#   bench_build TARGET        builds the program (skipped with BENCH_NO_BUILD=1) and sets PROGRAM
#   bench_run NAME CMD...     runs CMD in the background with TMPDIR set to a new folder
#                             /tmp/quorv-bench-NAME.XXXXXX and waits for it; every process whose
#                             command line names the folder (a peer it left behind) is ended and the
#                             folder goes when CMD ends, fails, or the script is left or interrupted
#                             meanwhile (then CMD gets SIGTERM first). One script may run several.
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
# The processes whose command line names the run's folder (the search itself, gone by then, aside).
bench_leftovers() {
  local pid
  [ -n "$BENCH_WORK" ] || return 0
  for pid in $(grep -lsF "$BENCH_WORK" /proc/[0-9]*/cmdline 2>/dev/null | cut -d/ -f3); do
    [ "$pid" != "$$" ] && kill -0 "$pid" 2>/dev/null && echo "$pid"
  done
  return 0
}
# Ends the run in progress, if any, and whatever it left running, then removes its folder.
bench_cleanup() {
  if [ -n "$BENCH_PID" ] && kill -0 "$BENCH_PID" 2>/dev/null; then
    kill -TERM "$BENCH_PID" 2>/dev/null || true
    wait "$BENCH_PID" 2>/dev/null || true
  fi
  BENCH_PID=
  bench_remove_work
}
# A peer that outlived its program is ended (given a second to go) before the folder is removed.
bench_remove_work() {
  [ -n "$BENCH_WORK" ] || return 0
  local left
  left=$(bench_leftovers)
  if [ -n "$left" ]; then
    # shellcheck disable=SC2086
    kill -TERM $left 2>/dev/null || true
    sleep 1
  fi
  rm -rf "$BENCH_WORK" 2>/dev/null || true
  BENCH_WORK=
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
  bench_remove_work
  return "$status"
}
