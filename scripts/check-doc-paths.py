#!/usr/bin/env python3
"""Gate: every file or folder of the tree that the decision records name still exists.

Usage: check-doc-paths.py [SOURCE_ROOT]

A path is a backticked word starting with one of the tree's top folders (`src/ssh/shell/`,
`scripts/fuzz.sh`, `src/ipc/vault/member_commands.cpp:40`). A path without an extension also
stands for the files of that stem (`src/mcp/read_only` names read_only.hpp and read_only.cpp).
Words holding a placeholder (`src/ipc/<area>/`, `fuzz/*_unit.cpp`) are patterns, not paths.
"""

from __future__ import annotations

import re
import sys
from pathlib import Path

TOP = ("src", "tests", "scripts", "frontend", "bench", "fuzz", "docs", "cmake")
PATH = re.compile(r"`((?:%s)/[^`\s]*)`" % "|".join(TOP))
PLACEHOLDER = set("<>*{}$…")


def exists(root: Path, word: str) -> bool:
    path = word.split("#")[0]
    path = re.sub(r":[0-9][0-9,-]*$", "", path).rstrip(".,;:)")
    target = root / path
    if target.exists():
        return True
    return any(target.parent.glob(target.name + ".*")) if target.parent.is_dir() else False


def stale_paths(root: Path) -> list[str]:
    found = []
    for doc in sorted((root / "docs" / "decisions").glob("*.md")):
        for number, line in enumerate(doc.read_text(encoding="utf-8").splitlines(), 1):
            for match in PATH.finditer(line):
                word = match.group(1)
                if PLACEHOLDER & set(word):
                    continue
                if not exists(root, word):
                    found.append(f"{doc.relative_to(root)}:{number}: `{word}` is not in the tree")
    return found


def main() -> int:
    root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent)
    stale = stale_paths(root)
    for line in stale:
        print(line, file=sys.stderr)
    if stale:
        print(f"doc-path check FAILED: {len(stale)} path(s) named in docs/decisions/ are gone", file=sys.stderr)
        return 1
    print("doc-path check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
