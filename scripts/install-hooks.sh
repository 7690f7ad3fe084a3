#!/usr/bin/env bash
# Installs the repository's pre-commit hook: before each commit, the staged C and C++ sources are
# checked by clang-format and the include layers of the whole tree by check-include-layers.py (3 s).
# `git commit --no-verify` skips it once.
set -euo pipefail
cd "$(dirname "$0")/.."
hooks=$(git rev-parse --git-path hooks)
mkdir -p "$hooks"
cat >"$hooks/pre-commit" <<'HOOK'
#!/usr/bin/env bash
# Installed by scripts/install-hooks.sh.
set -euo pipefail
root=$(git rev-parse --show-toplevel)
mapfile -d '' staged < <(git diff --cached -z --name-only --diff-filter=d -- '*.cpp' '*.hpp' '*.h' '*.cc' '*.c')
status=0
if [ ${#staged[@]} -gt 0 ]; then
  # The staged text, not the working copy: a file fixed after `git add` is checked as it will commit.
  for f in "${staged[@]}"; do
    if ! git show ":$f" | clang-format --style=file --assume-filename="$root/$f" --dry-run --Werror >/dev/null 2>&1; then
      echo "pre-commit: $f is not formatted (clang-format -i $f, then git add it)" >&2
      status=1
    fi
  done
fi
if [ -n "$(git diff --cached --name-only -- src)" ]; then
  python3 "$root/scripts/check-include-layers.py" "$root" >/dev/null || status=1
fi
exit $status
HOOK
chmod +x "$hooks/pre-commit"
echo "installed $hooks/pre-commit"
