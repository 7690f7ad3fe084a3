#!/usr/bin/env bash
# Gate: every tracked C++ source is formatted by clang-format (.clang-format). Lists the files that
# are not; scripts/format-all.sh fixes them.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Batches run in parallel, each writing its own report (parallel writers would interleave lines).
git ls-files -z -- '*.cpp' '*.hpp' '*.h' '*.cc' |
  xargs -0 -r -n 40 -P "$(nproc)" sh -c 'clang-format --style=file --dry-run --ferror-limit=1 "$@" 2>"$(mktemp -p "$0")"' "$out" || true
mapfile -t bad < <(cat "$out"/* | sed -nE 's/^([^: ]+):[0-9]+:[0-9]+: (warning|error):.*/\1/p' | sort -u)
if [ ${#bad[@]} -gt 0 ]; then
  echo "clang-format check FAILED: ${#bad[@]} file(s) are not formatted:" >&2
  printf '  %s\n' "${bad[@]}" >&2
  echo "Run scripts/format-all.sh (or clang-format -i FILE) and commit the result." >&2
  exit 1
fi
echo "clang-format check passed"
