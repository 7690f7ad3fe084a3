#!/usr/bin/env bash
# Reapplies the project's formatting: clang-format over the C++ sources, prettier over the front end.
# Safe to run again at any time (after a merge, for instance); commit the result.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z -- '*.cpp' '*.hpp' '*.h' '*.cc' '*.c' | xargs -0 -r clang-format -i --style=file
if [ -f frontend/package.json ]; then
  (cd frontend && npx --no-install prettier --write --log-level warn .)
fi
