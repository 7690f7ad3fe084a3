#!/usr/bin/env bash
# Gate: svelte-check over the front end (TypeScript's and Svelte's diagnostics, warnings fail).
#
# Usage: scripts/check-frontend-types.sh [--changed BASE]
#   --changed  check only when a file under frontend/ was added, changed or removed since git
#              revision BASE; then the whole front end, since a type reaches every file that imports
#              it. The test command gives the base clang-tidy uses: what landed was checked whole
#              when it was checked, and the checked-in contract (frontend/src/lib/api/generated)
#              changes with the back end's commands.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = --changed ]; then
  base=${2:?--changed needs a revision}
  # Apart from the test, so that a base git cannot read fails the gate instead of passing it.
  changed=$(git -C "$root" diff --name-only "$base" -- frontend)
  if [ -z "$changed" ]; then
    echo "svelte-check passed (no front-end file changed since $base)"
    exit 0
  fi
fi
cd "$root/frontend"
exec npm run --silent check
