#!/usr/bin/env bash
# Records a commit that has landed on main with its CI run passed in scripts/landed-commit, and
# commits the record. `./quorv.sh test` checks clang-tidy over the sources changed since the merge
# base of the tested commit with the recorded one: a CI clone has no server to ask where main is.
# Run it on main after landing a change:
#   scripts/record-landed.sh [REVISION]   (default: HEAD)
set -euo pipefail
cd "$(dirname "$0")/.."
rev=$(git rev-parse --verify "${1:-HEAD}^{commit}")
git merge-base --is-ancestor "$rev" HEAD || { echo "record-landed: $rev is not in the current branch" >&2; exit 1; }
printf '%s\n' "$rev" >scripts/landed-commit
git add scripts/landed-commit
git commit -q -m "The last landed commit is $(git log -1 --format=%h "$rev")" -- scripts/landed-commit
echo "recorded $(git log -1 --format='%h %s' "$rev")"
