#!/usr/bin/env python3
"""Gate: the documents name what is in the tree.

Usage: check-doc-paths.py [SOURCE_ROOT]

- Every file or folder of the tree that the decision records name still exists.
- The folder list of docs/architecture.md (between its marker lines in the section "Folders of
  `src/`") is what scripts/gen-architecture-lists.py writes from the folders' layer.txt and the
  command areas: every folder of src/ and no other, each as its layer.txt describes it.

A path is a backticked word starting with one of the tree's top folders (`src/ssh/shell/`,
`scripts/fuzz.sh`, `src/ipc/vault/member_commands.cpp:40`). A path without an extension also
stands for the files of that stem (`src/mcp/read_only` names read_only.hpp and read_only.cpp).
Words holding a placeholder (`src/ipc/<area>/`, `fuzz/*_unit.cpp`) are patterns, not paths.
"""

from __future__ import annotations

import importlib.util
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


def load_writer(root: Path):
    """scripts/gen-architecture-lists.py of the tree checked, as a module."""
    path = root / "scripts" / "gen-architecture-lists.py"
    if not path.is_file():
        path = Path(__file__).resolve().parent / "gen-architecture-lists.py"
    spec = importlib.util.spec_from_file_location("gen_architecture_lists", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def architecture_faults(root: Path) -> list[str]:
    doc = root / "docs" / "architecture.md"
    if not doc.is_file() or not (root / "src").is_dir():
        return []
    writer = load_writer(root)
    text = doc.read_text(encoding="utf-8")
    if "## Folders of `src/`" not in text:
        return ["docs/architecture.md has no section \"Folders of `src/`\""]
    try:
        _, committed, _ = writer.split_doc(text)
        wanted = writer.written(root)
    except writer.TreeFault as fault:
        return [str(fault)]
    if committed == wanted:
        return []
    return ["docs/architecture.md: the folder list is not what the tree gives (a folder, its layer.txt or a "
            "command area changed); run scripts/gen-architecture-lists.py --write"]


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
