#!/usr/bin/env python3
"""Gate: docs/fuzzing.md names the fuzz targets that are in the tree.

Usage: check-fuzz-table.py [SOURCE_ROOT]

A row of the page's tables names one target (the backticked word of its second-to-last cell) and
its seed count (the last cell). For every row:
- the target is one scripts/fuzz.sh builds, its source fuzz/<target>.cpp exists, and
  fuzz/seeds/<target>/ holds as many files as the row says;
- in the table of parsers (the section "Parsers of what peers send"), a unit test program runs
  the target's kept inputs (a tests/**/CMakeLists.txt names fuzz/<target>.cpp), and every source
  file of the row's source cell exists and holds each function named after it
  (`src/a/b.cpp` (`one`, `Two::three`)).
And every target scripts/fuzz.sh builds is named in a row.
"""

from __future__ import annotations

import re
import sys
from pathlib import Path

PARSERS = "## Parsers of what peers send"
TICKED = re.compile(r"`([^`]+)`")
FOR = re.compile(r"\bfor (\w+) in ([\w ]+); do")
ECHO = re.compile(r'echo "([\w$]+)\|')


def built_targets(script: str) -> list[str]:
    """The target names scripts/fuzz.sh lists, a loop's names expanded."""
    names: list[str] = []
    loop: tuple[str, list[str]] | None = None
    for line in script.splitlines():
        if found := FOR.search(line):
            loop = (found.group(1), found.group(2).split())
        for found in ECHO.finditer(line):
            name = found.group(1)
            if loop and "$" + loop[0] in name:
                names += [name.replace("$" + loop[0], value) for value in loop[1]]
            else:
                names.append(name)
    return names


def rows(page: str) -> list[tuple[int, bool, list[str]]]:
    """(line number, in the parsers' table, cells) of every table row that is not a header."""
    found = []
    section = ""
    for number, line in enumerate(page.splitlines(), 1):
        if line.startswith("## "):
            section = line.strip()
        if not line.startswith("|") or set(line) <= set("|-: "):
            continue
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) < 3 or not TICKED.fullmatch(cells[-2]):
            continue
        found.append((number, section == PARSERS, cells))
    return found


def source_faults(root: Path, cell: str, where: str) -> list[str]:
    faults = []
    path: Path | None = None
    text = ""
    for word in TICKED.findall(cell):
        if "/" in word:
            path = root / word
            if not path.is_file():
                faults.append(f"{where}: `{word}` is not a file of the tree")
                path, text = None, ""
            else:
                text = path.read_text(encoding="utf-8", errors="replace")
            continue
        if path is None:
            continue
        if not re.search(r"(?<![\w:])" + re.escape(word) + r"\b", text):
            faults.append(f"{where}: `{word}` is not in {path.relative_to(root)}")
    return faults


def faults(root: Path) -> list[str]:
    page_path = root / "docs" / "fuzzing.md"
    if not page_path.is_file():
        return ["docs/fuzzing.md is missing"]
    built = built_targets((root / "scripts" / "fuzz.sh").read_text(encoding="utf-8"))
    # What the test programs build, without the comments: a file named only in a comment, or inside
    # a longer name, is not built.
    kept_tests = "\n".join(
        re.sub(r"#.*", "", path.read_text(encoding="utf-8"))
        for path in sorted((root / "tests").rglob("CMakeLists.txt")))
    found = []
    named = set()
    for number, parser, cells in rows(page_path.read_text(encoding="utf-8")):
        where = f"docs/fuzzing.md:{number}"
        target = TICKED.fullmatch(cells[-2]).group(1)
        named.add(target)
        if target not in built:
            found.append(f"{where}: `{target}` is not a target of scripts/fuzz.sh")
        if not (root / "fuzz" / f"{target}.cpp").is_file():
            found.append(f"{where}: fuzz/{target}.cpp is missing")
        seeds = root / "fuzz" / "seeds" / target
        count = sum(1 for path in seeds.rglob("*") if path.is_file()) if seeds.is_dir() else 0
        if cells[-1] != str(count):
            found.append(f"{where}: fuzz/seeds/{target}/ holds {count} files, not {cells[-1]}")
        if parser:
            if not re.search(r"(?<![\w.])fuzz/%s\.cpp(?![\w.])" % re.escape(target), kept_tests):
                found.append(f"{where}: no unit test program runs the kept inputs of `{target}`")
            found += source_faults(root, cells[1], where)
    for target in built:
        if target not in named:
            found.append(f"scripts/fuzz.sh: the target `{target}` is not named in docs/fuzzing.md")
    return found


def main() -> int:
    root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[1])
    found = faults(root)
    for fault in found:
        print(fault, file=sys.stderr)
    if found:
        return 1
    print("docs/fuzzing.md names every fuzz target, each as it is in the tree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
