#!/usr/bin/env bash
# Gate: every front-end file prettier reads is formatted as frontend/.prettierrc says. Lists the
# files that are not; scripts/format-all.sh fixes them.
#
# Usage: scripts/check-frontend-format.sh [--changed BASE]
#   --changed  check only the files under frontend/ added or changed since git revision BASE (the
#              test command gives the base clang-tidy uses: what landed before it was checked
#              whole); every file when prettier's settings, its ignore list or its installed
#              version (package.json, package-lock.json) changed since.
set -euo pipefail
cd "$(dirname "$0")/../frontend"
base=
if [ "${1:-}" = --changed ]; then
  base=${2:?--changed needs a revision}
  git diff --quiet "$base" -- .prettierrc .prettierignore package.json package-lock.json || base=
fi
if [ -z "$base" ]; then
  exec npx --no-install prettier --check --log-level warn .
fi
mapfile -d '' -t files < <(git diff -z --name-only --relative --diff-filter=d "$base" -- .)
if [ ${#files[@]} -eq 0 ]; then
  echo "prettier check passed (no front-end file changed)"
  exit 0
fi
# Explicit files still follow .prettierignore; --ignore-unknown passes over those prettier has no
# parser for (pictures, sounds), as a folder's walk does.
exec npx --no-install prettier --check --log-level warn --ignore-unknown -- "${files[@]}"
