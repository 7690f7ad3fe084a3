#!/usr/bin/env bash
# Gate: every tracked C and C++ source is formatted by clang-format (.clang-format). Lists the files
# that are not; scripts/format-all.sh fixes them.
#
# Usage: scripts/check-format.sh [--changed BASE]
#   --changed  check only the sources added or changed since git revision BASE (the test command
#              gives the base clang-tidy uses: what landed before it was checked whole); every
#              source when .clang-format itself changed since.
set -euo pipefail
cd "$(dirname "$0")/.."
base=
if [ "${1:-}" = --changed ]; then
  base=${2:?--changed needs a revision}
  git diff --quiet "$base" -- .clang-format || base=
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
patterns=('*.cpp' '*.hpp' '*.h' '*.cc' '*.c')
list_sources() {
  if [ -n "$base" ]; then
    git diff -z --name-only --diff-filter=d "$base" -- "${patterns[@]}"
  else
    git ls-files -z -- "${patterns[@]}"
  fi
}
# Batches run in parallel, each writing its own report (parallel writers would interleave lines).
list_sources |
  xargs -0 -r -n 40 -P "$(nproc)" sh -c 'clang-format --style=file --dry-run --ferror-limit=1 "$@" 2>"$(mktemp -p "$0")"' "$out" || true
mapfile -t bad < <(find "$out" -type f -exec cat {} + | sed -nE 's/^([^: ]+):[0-9]+:[0-9]+: (warning|error):.*/\1/p' | sort -u)
if [ ${#bad[@]} -gt 0 ]; then
  echo "clang-format check FAILED: ${#bad[@]} file(s) are not formatted:" >&2
  printf '  %s\n' "${bad[@]}" >&2
  echo "Run scripts/format-all.sh (or clang-format -i FILE) and commit the result." >&2
  exit 1
fi
echo "clang-format check passed"
