#!/usr/bin/env bash
# Quorv developer entry point: deps | build | run | test | bench
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
PRESET=${QUORV_PRESET:-default}
BUILD_DIR="$ROOT/build/$PRESET"
APT=(apt-get -o DPkg::Lock::Timeout=900 -y -q)
# Clones in other folders (CI) share the compiler cache: paths are taken relative to the root.
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}

log() { printf '\n== %s\n' "$*"; }

packages() { grep -v -E '^\s*(#|$)' "$ROOT/scripts/debian-packages.txt"; }

deps() {
  local missing=()
  while read -r p; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done < <(packages)
  if [ ${#missing[@]} -gt 0 ]; then
    log "installing ${#missing[@]} Debian packages"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" "${APT[@]}" install --no-install-recommends "${missing[@]}"
  fi
  if [ -f "$ROOT/frontend/package-lock.json" ]; then
    if ! command -v node >/dev/null || ! node -e 'const [a,b]=process.versions.node.split(".").map(Number); process.exit(a>20||(a==20&&b>=19)?0:1)'; then
      echo "The front end needs Node.js 20.19 or newer with npm; found: $(node --version 2>/dev/null || echo none)." >&2
      exit 1
    fi
    if [ ! -d "$ROOT/frontend/node_modules" ] || [ "$ROOT/frontend/package-lock.json" -nt "$ROOT/frontend/node_modules/.package-lock.json" ]; then
      log "installing npm modules"
      (cd "$ROOT/frontend" && npm ci --no-audit --no-fund)
    fi
  fi
}

frontend_build() {
  [ -f "$ROOT/frontend/package.json" ] || return 0
  local stamp="$ROOT/frontend/build/index.html"
  if [ ! -f "$stamp" ] || [ -n "$(find "$ROOT/frontend/src" "$ROOT/frontend/static" "$ROOT/frontend/package.json" \
        "$ROOT/frontend/svelte.config.js" "$ROOT/frontend/vite.config.ts" -newer "$stamp" 2>/dev/null | head -n 1)" ]; then
    log "building the front end"
    (cd "$ROOT/frontend" && npm run build --silent)
  fi
}

build() {
  frontend_build
  log "configuring ($PRESET)"
  cmake --preset "$PRESET" >/dev/null
  log "building ($PRESET)"
  cmake --build --preset "$PRESET" -j "$(nproc)"
}

run() {
  deps
  build
  exec "$BUILD_DIR/src/quorv" "$@"
}

test_all() {
  local t0 t1 t2 t3
  t0=$(date +%s)
  deps
  t1=$(date +%s)
  build
  t2=$(date +%s)
  log "running tests ($PRESET)"
  local rc=0
  ctest --preset "$PRESET" -j "$(nproc)" || rc=$?
  if [ "$rc" -eq 0 ] && [ "${QUORV_SKIP_ASAN:-}" != 1 ] && [ "$PRESET" = default ]; then
    log "building and running unit tests under AddressSanitizer + UBSan"
    cmake --preset asan >/dev/null
    cmake --build --preset asan -j "$(nproc)"
    ctest --preset asan -j "$(nproc)" -L unit || rc=$?
  fi
  t3=$(date +%s)
  log "timings: install $((t1 - t0)) s, build $((t2 - t1)) s, tests+sanitizers $((t3 - t2)) s"
  return "$rc"
}

bench() {
  deps
  build
  for b in "$BUILD_DIR"/bench/bench_*; do
    [ -x "$b" ] && "$b" "$@"
  done
}

case "${1:-}" in
  deps) deps ;;
  build) deps; build ;;
  run) shift; run "$@" ;;
  test) test_all ;;
  bench) shift; bench "$@" ;;
  *) echo "usage: $0 {deps|build|run|test|bench}" >&2; exit 2 ;;
esac
