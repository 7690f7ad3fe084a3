#!/usr/bin/env python3
"""Gate: the documents name what is in the tree.

Usage: check-doc-paths.py [SOURCE_ROOT]

- Every file or folder of the tree that the decision records name still exists.
- docs/architecture.md lists every folder of src/ (a "- `name/`" item of its section
  "Folders of `src/`") and no other, and the command areas (the folders of src/ipc/ with an
  area.cmake) in the item of `ipc/`.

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


def listed(names: set[str], tree: set[str], what: str) -> list[str]:
    faults = [f"docs/architecture.md does not list {what} `{n}`" for n in sorted(tree - names)]
    faults += [f"docs/architecture.md lists {what} `{n}`, which is not in the tree" for n in sorted(names - tree)]
    return faults


def architecture_faults(root: Path) -> list[str]:
    doc = root / "docs" / "architecture.md"
    if not doc.is_file():
        return []
    text = doc.read_text(encoding="utf-8")
    start = text.find("## Folders of `src/`")
    if start < 0:
        return ["docs/architecture.md has no section \"Folders of `src/`\""]
    end = text.find("\n## ", start + 1)
    section = text[start : end if end > 0 else len(text)]
    src = root / "src"
    folders = {p.name for p in src.iterdir() if p.is_dir()} if src.is_dir() else set()
    faults = listed(set(re.findall(r"^- `([a-z0-9_]+)/`", section, re.MULTILINE)), folders, "the folder src/")
    item = re.search(r"^- `ipc/`:(.*?)(?=^- `|\Z)", section, re.MULTILINE | re.DOTALL)
    if (src / "ipc").is_dir():
        areas = {p.parent.name for p in (src / "ipc").glob("*/area.cmake")}
        words = set(re.findall(r"`([a-z0-9_]+)`", item.group(1).split(")")[0])) if item else set()
        faults += listed(words, areas, "the command area")
    return faults


def main() -> int:
    root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent)
    stale = stale_paths(root) + architecture_faults(root)
    for line in stale:
        print(line, file=sys.stderr)
    if stale:
        print(f"doc-path check FAILED: {len(stale)} name(s) in docs/ do not match the tree", file=sys.stderr)
        return 1
    print("doc-path check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
