#!/usr/bin/env bash
# Gate: eslint over the front end (frontend/eslint.config.js).
#
# Usage: scripts/check-frontend-lint.sh [--changed BASE]
#   --changed  lint only the files under frontend/ added or changed since git revision BASE and the
#              files that import them, directly or through others (scripts/frontend_lint_scope.py:
#              the Svelte rules that read types see what a file imports); every file when eslint's,
#              TypeScript's or Svelte's settings, a declaration file or the installed packages
#              changed since. The test command gives the base clang-tidy uses: what landed was
#              linted whole when it was checked.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/frontend"
if [ "${1:-}" != --changed ]; then
  exec npx --no-install eslint .
fi
base=${2:?--changed needs a revision}
scope=$(python3 "$root/scripts/frontend_lint_scope.py" "$base")
if [ "$scope" = all ]; then
  exec npx --no-install eslint .
fi
mapfile -t files <<<"$scope"
[ -n "${files[0]:-}" ] || files=()
if [ ${#files[@]} -eq 0 ]; then
  echo "eslint passed (no front-end file changed, nor one that imports a changed file)"
  exit 0
fi
echo "eslint: ${#files[@]} files (changed since $base, or importing a changed file)"
exec npx --no-install eslint --no-warn-ignored -- "${files[@]}"
