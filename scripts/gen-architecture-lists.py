#!/usr/bin/env python3
"""Writes the folder list of docs/architecture.md from the tree.

Usage: gen-architecture-lists.py [--write] [SOURCE_ROOT]

The section "Folders of `src/`" holds, between the two marker lines below, one item per folder of
src/, each from the first comment of the folder's own layer.txt:

    # src/<folder>[ (foundation|front-end side)]: <what it holds, on as many comment lines as it takes>
    # The folders its files may include:

The folders are grouped as foundation, domain modules (no group named) and front-end side; within a
group each folder comes after the folders it may include, in name order otherwise. The item of
`ipc/` names the command areas too: the folders of src/ipc/ with an area.cmake. Everything outside
the markers is prose and stays as written.

Without --write the script prints the list; with it the list replaces the one in the document.
scripts/check-doc-paths.py (the gate gates.doc_paths) fails when the document differs from it.
"""

from __future__ import annotations

import re
import sys
import textwrap
from pathlib import Path

DOC = Path("docs") / "architecture.md"
BEGIN = "<!-- The list below is written by scripts/gen-architecture-lists.py --write from each src/<folder>/layer.txt. -->"
END = "<!-- End of the written list. -->"
INCLUDES = "# The folders its files may include"
HEAD = re.compile(r"^# src/([a-z0-9_]+)(?: \((foundation|front-end side)\))?: (.+)$")

GROUPS = (
    ("foundation", "Foundation (every other folder may use these):"),
    (None, "Domain modules:"),
    ("front-end side", "Front-end side:"),
)
AREAS_OF = "ipc"  # the folder whose item also lists its command areas
WIDTH = 100


class TreeFault(Exception):
    """The tree cannot give the list; the message says which file and why."""


def read_layer(src: Path, folder: str) -> tuple[str | None, str, list[str]]:
    """The group, the description and the declared folders of src/<folder>/layer.txt."""
    path = src / folder / "layer.txt"
    if not path.is_file():
        raise TreeFault(f"src/{folder} has no layer.txt")
    lines = path.read_text(encoding="utf-8").splitlines()
    head: list[str] = []
    for line in lines:
        if not line.startswith("#") or line.startswith(INCLUDES):
            break
        head.append(line[1:].strip())
    match = HEAD.match("# " + " ".join(head)) if head else None
    if not match or match.group(1) != folder:
        raise TreeFault(
            f"src/{folder}/layer.txt does not begin with a comment \"# src/{folder}: <what it holds>\""
            " (optionally \"# src/{folder} (foundation): …\" or \"(front-end side)\")")
    declared: list[str] = []
    for line in lines:
        declared += line.split("#", 1)[0].split()
    return match.group(2), match.group(3), declared


def ordered(folders: list[str], declared: dict[str, list[str]]) -> list[str]:
    """Each folder after the folders of the list it may include; name order breaks ties."""
    inside = set(folders)
    needs = {f: {d.split("/", 1)[0] for d in declared[f]} & inside - {f} for f in folders}
    done: list[str] = []
    while needs:
        ready = sorted(f for f, n in needs.items() if not n - set(done))
        if not ready:  # a cycle, which the layer check reports: keep name order
            ready = sorted(needs)[:1]
        done.append(ready[0])
        del needs[ready[0]]
    return done


def item(name: str, text: str) -> str:
    return textwrap.fill(f"- `{name}/`: {text}", width=WIDTH, subsequent_indent="  ",
                         break_long_words=False, break_on_hyphens=False)


def folder_list(root: Path) -> str:
    """The text between the markers (without them), ending in a newline."""
    src = root / "src"
    folders = sorted(p.name for p in src.iterdir() if p.is_dir())
    layers = {f: read_layer(src, f) for f in folders}
    declared = {f: layer[2] for f, layer in layers.items()}
    areas = sorted(p.parent.name for p in (src / AREAS_OF).glob("*/area.cmake"))
    parts: list[str] = []
    for group, title in GROUPS:
        members = [f for f in folders if layers[f][0] == group]
        if not members:
            continue
        lines = [title, ""]
        for name in ordered(members, declared):
            text = layers[name][1]
            if name == AREAS_OF and areas:
                text += " The command areas: " + ", ".join(f"`{a}`" for a in areas) + "."
            lines.append(item(name, text))
        parts.append("\n".join(lines) + "\n")
    return "\n".join(parts)


def written(root: Path) -> str:
    """What stands between the marker lines: the list with a blank line on each side."""
    return "\n" + folder_list(root) + "\n"


def split_doc(text: str) -> tuple[str, str, str]:
    """The document before the list (through the first marker), the list, and the rest."""
    start = text.find(BEGIN + "\n")
    end = text.find("\n" + END, start)
    if start < 0 or end < 0:
        raise TreeFault(f"{DOC} has no written list: put the lines\n  {BEGIN}\n  {END}\n"
                        "in its section \"Folders of `src/`\"")
    start += len(BEGIN) + 1
    return text[:start], text[start : end + 1], text[end + 1 :]


def main(argv: list[str]) -> int:
    write = "--write" in argv
    rest = [a for a in argv if a != "--write"]
    root = Path(rest[0] if rest else Path(__file__).resolve().parent.parent)
    try:
        listing = folder_list(root)
        if not write:
            sys.stdout.write(listing)
            return 0
        doc = root / DOC
        if not doc.is_file():
            raise TreeFault(f"{DOC} is not there")
        before, _, after = split_doc(doc.read_text(encoding="utf-8"))
        doc.write_text(before + "\n" + listing + "\n" + after, encoding="utf-8")  # as written() gives
    except TreeFault as fault:
        print(f"{Path(__file__).name}: {fault}", file=sys.stderr)
        return 1
    print(f"wrote the folder list of {DOC}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
