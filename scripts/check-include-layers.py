#!/usr/bin/env python3
"""Include-layer check: every include between the folders of src/ is declared, and none points up.

Usage: check-include-layers.py [SOURCE_ROOT]

Each folder of src/ declares, in its `layer.txt`, the other folders its files may include: the words
of the file, outside `#` comments, are folder names as spelled from src/ ("core", "ssh/terminal_connect",
"ipc"). A folder below src/<folder>/ with a layer.txt of its own (src/ssh/terminal_connect,
src/ipc/<area>) is a folder of its own for this check: its files are judged by its declaration, and
an include of one of its headers is an include of that folder.

The check fails on
  - a folder of src/ without a layer.txt, or a declared name that is no such folder;
  - an include from one folder into another that the including folder does not declare;
  - an include, or a declaration, that points upward through the layers below;
  - a cycle of folders that include each other;
  - a folder-private header included from outside its folder;
  - a header of BANNED_HEADERS;
  - a library of a folder (quorv_module() in its CMakeLists.txt or *.cmake) that links a library of
    another folder that the folder does not declare: the build's dependencies follow the
    declarations, so a link never reaches past them.

Layers, from the top down:
  app                    composes everything (main, startup)
  desktop, shell         the window host and the front-end transport; the shell is handed the
                         command dispatcher, it never includes the command layer
  ipc                    the command layer: one handler per front-end command
  state, dispatch        application state; the call, responder and emitter seen by handlers
  domain modules         every other folder: protocol cores and subsystems; they receive a
                         prompter, a stage sink and a clock, never the command layer or the
                         front-end emitter
"""

from __future__ import annotations

import re
import sys
from pathlib import Path

DECLARATION = "layer.txt"

# The front-end emitter (and the rest of a front-end call) lives in dispatch/; the shell and the
# desktop host implement it. None of these, nor the application state, is a domain module's
# business.
FRONT_END = {"ipc", "shell", "desktop", "dispatch", "app"}
DOMAIN_MUST_NOT = FRONT_END | {"state"}

# top-level folder -> top-level folders its files must not include; any folder not named here is a
# domain module.
UPWARD: dict[str, set[str]] = {
    "dispatch": {"ipc", "shell", "desktop", "app"},
    "state": {"ipc", "shell", "desktop", "app"},
    "ipc": {"shell", "app"},
    "shell": {"ipc", "app"},
    "desktop": {"ipc", "app"},
    "app": set(),
}

# Includes that break the rules for now, as (including file, spelled include). An entry that no
# longer occurs is reported so it can be deleted; do not add new ones.
KNOWN_EXCEPTIONS: set[tuple[str, str]] = set()

# Cycles of folders allowed for now, each as the set of its folders. Reported once it is gone.
KNOWN_CYCLES: list[set[str]] = []

# Headers private to their folder: only files of that folder may include them.
PRIVATE_HEADERS: dict[str, str] = {"vault/internals.hpp": "vault"}

# Headers no file of src/ includes, each with what to use instead.
BANNED_HEADERS: dict[str, str] = {
    "boost/asio/experimental/awaitable_operators.hpp":
        "race coroutines with runtime::first_of() or runtime::both_of() (runtime/deadline.hpp): on the shared "
        "workers the operators' branches end on two threads at once and the winner's cancellation can reach "
        "the loser's freed slot",
}

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.MULTILINE)
SOURCE_SUFFIXES = {".cpp", ".hpp", ".h", ".cc", ".ipp", ".inl"}


def top(folder: str) -> str:
    return folder.split("/", 1)[0]


def must_not_include(folder: str) -> set[str]:
    return UPWARD.get(top(folder), DOMAIN_MUST_NOT)


def read_declaration(path: Path) -> list[str]:
    words: list[str] = []
    for line in path.read_text(encoding="utf-8").splitlines():
        words += line.split("#", 1)[0].split()
    return words


class Tree:
    """The folders of one source root and their declarations."""

    def __init__(self, src: Path) -> None:
        self.src = src
        self.folders: dict[str, list[str]] = {}  # folder -> declared folders
        self.undeclared: list[str] = []
        for entry in sorted(p for p in src.iterdir() if p.is_dir()):
            if not (entry / DECLARATION).is_file():
                self.undeclared.append(entry.name)
        for path in sorted(src.rglob(DECLARATION)):
            if path.parent != src:
                self.folders[path.parent.relative_to(src).as_posix()] = read_declaration(path)

    def folder_of(self, rel: Path) -> str | None:
        """The declared folder (or, undeclared, the top folder) a path below src/ belongs to."""
        parts = rel.parts[:-1]
        if not parts:
            return None
        for n in range(len(parts), 0, -1):
            name = "/".join(parts[:n])
            if name in self.folders:
                return name
        return parts[0]


def target_file(src: Path, including: Path, spelled: str) -> Path | None:
    """The path below src/ an include resolves to (None for headers outside src/)."""
    for base in (including.parent, src):
        candidate = (base / spelled).resolve()
        if candidate.is_file():
            try:
                return candidate.relative_to(src.resolve())
            except ValueError:
                return None
    # Not found on disk (a generated header): judge by its spelling.
    first = spelled.split("/", 1)[0]
    return Path(spelled) if "/" in spelled and (src / first).is_dir() else None


def cycles(edges: dict[str, set[str]]) -> list[list[str]]:
    """The strongly connected groups of more than one folder (Tarjan)."""
    index: dict[str, int] = {}
    low: dict[str, int] = {}
    stack: list[str] = []
    on_stack: set[str] = set()
    groups: list[list[str]] = []

    def visit(v: str) -> None:
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return groups


MODULE = re.compile(r"quorv_module\(\s*(\w+)(.*?)\)", re.DOTALL)
LINKED = re.compile(r"\bquorv_\w+")


def modules(src: Path, tree: Tree) -> dict[str, tuple[str, set[str]]]:
    """Each library built with quorv_module(): the folder whose build files define it, and the
    project libraries it links."""
    found: dict[str, tuple[str, set[str]]] = {}
    for path in sorted(src.rglob("*")):
        if path.name != "CMakeLists.txt" and path.suffix != ".cmake":
            continue
        folder = tree.folder_of(path.relative_to(src))
        if folder is None:
            continue
        text = re.sub(r"#[^\n]*", "", path.read_text(encoding="utf-8"))
        for match in MODULE.finditer(text):
            deps = match.group(2).split("DEPS", 1)
            found["quorv_" + match.group(1)] = (folder, set(LINKED.findall(deps[1])) if len(deps) > 1 else set())
    return found


def link_faults(src: Path, tree: Tree) -> list[str]:
    """A folder's libraries link only libraries of the folders its declaration names: the build's
    dependencies and the include declarations are one graph."""
    built = modules(src, tree)
    faults = []
    for name, (folder, deps) in sorted(built.items()):
        declared = tree.folders.get(folder, [])
        for dep in sorted(deps):
            if dep not in built:
                continue
            owner = built[dep][0]
            if owner != folder and owner not in declared:
                faults.append(f"src/{folder}: {name} links {dep} of src/{owner}, which "
                              f"src/{folder}/{DECLARATION} does not declare")
    return faults


def check(root: Path) -> tuple[list[str], list[str]]:
    """The faults and the notes of the tree at root."""
    src = root / "src"
    tree = Tree(src)
    faults: list[str] = []
    notes: list[str] = []

    for folder in tree.undeclared:
        faults.append(f"src/{folder} has no {DECLARATION}: list the folders its files may include")
    for folder, declared in sorted(tree.folders.items()):
        for name in declared:
            if name not in tree.folders and not (src / name).is_dir():
                faults.append(f"src/{folder}/{DECLARATION}: \"{name}\" is no folder of src/")
            elif top(name) in must_not_include(folder) and top(name) != top(folder):
                faults.append(f"src/{folder}/{DECLARATION}: \"{name}\" is a layer above src/{folder}")

    edges: dict[str, set[str]] = {}
    used: set[tuple[str, str]] = set()
    seen_exceptions: set[tuple[str, str]] = set()
    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        folder = tree.folder_of(path.relative_to(src))
        if folder is None:
            continue
        rel = path.relative_to(root).as_posix()
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            spelled = match.group(1)
            line = text.count("\n", 0, match.start()) + 1
            banned = BANNED_HEADERS.get(spelled)
            if banned is not None:
                faults.append(f"{rel}:{line}: \"{spelled}\" is not used in src/: {banned}")
                continue
            owner = PRIVATE_HEADERS.get(spelled)
            if owner is not None and folder != owner and not folder.startswith(owner + "/"):
                faults.append(f"{rel}:{line}: \"{spelled}\" is private to src/{owner}")
                continue
            resolved = target_file(src, path, spelled)
            target = tree.folder_of(resolved) if resolved is not None else None
            if target is None or target == folder:
                continue
            if (rel, spelled) in KNOWN_EXCEPTIONS:
                seen_exceptions.add((rel, spelled))
                continue
            edges.setdefault(folder, set()).add(target)
            used.add((folder, target))
            if top(target) in must_not_include(folder) and top(target) != top(folder):
                faults.append(f"{rel}:{line}: src/{folder} must not include src/{target}, a layer above it "
                              f"(\"{spelled}\")")
            elif folder in tree.folders and target not in tree.folders[folder]:
                faults.append(f"{rel}:{line}: src/{folder} includes src/{target} (\"{spelled}\"), which "
                              f"src/{folder}/{DECLARATION} does not declare")

    faults += link_faults(src, tree)

    for group in cycles(edges):
        if set(group) in KNOWN_CYCLES:
            continue
        faults.append("the folders " + ", ".join(f"src/{g}" for g in group) + " include each other (a cycle)")
    found = [set(g) for g in cycles(edges)]
    for group in KNOWN_CYCLES:
        if group not in found:
            notes.append(f"the known cycle {sorted(group)} no longer occurs; delete it from the table")
    for rel, spelled in sorted(KNOWN_EXCEPTIONS - seen_exceptions):
        notes.append(f"the known exception {rel} -> \"{spelled}\" no longer occurs; delete it from the table")
    for folder, declared in sorted(tree.folders.items()):
        for name in declared:
            if (folder, name) not in used:
                notes.append(f"src/{folder}/{DECLARATION} declares \"{name}\", which no file of it includes")
    return faults, notes


def main() -> int:
    root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent)
    faults, notes = check(root)
    for note in notes:
        print(f"note: {note}")
    if faults:
        print("include-layer check FAILED", file=sys.stderr)
        for fault in faults:
            print(f"  {fault}", file=sys.stderr)
        print(f"Each folder's allowed includes are in its src/<folder>/{DECLARATION}; the layers are at the top of "
              "scripts/check-include-layers.py.", file=sys.stderr)
        return 1
    print("include-layer check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
