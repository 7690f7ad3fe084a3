#!/usr/bin/env python3
"""Include-layer check: refuses includes that point upward between the folders of src/.

Usage: check-include-layers.py [SOURCE_ROOT]

Layers, from the top down:
  app                    composes everything (main, startup)
  desktop, shell         the window host and the front-end transport; the shell is handed the
                         command dispatcher, it never includes the command layer
  ipc                    the command layer: one handler per front-end command
  state, dispatch        application state; the call, responder and emitter seen by handlers
  domain modules         protocol cores and subsystems: they receive a prompter, a stage sink and a
                         clock, never the command layer or the front-end emitter

Each rule says which folders a folder's files may not include (quoted or angled, relative or from
src/). Folders not in the table are not checked (a note is printed so the table can be extended).
"""

from __future__ import annotations

import os
import re
import sys
from pathlib import Path

# The front-end emitter (and the rest of a front-end call) lives in dispatch/; the shell and the
# desktop host implement it. None of these is a domain module's business.
FRONT_END = {"ipc", "shell", "desktop", "dispatch", "app"}

DOMAIN = [
    "core", "logging", "runtime", "text", "records", "crypto", "net", "platform", "prompts",
    "lockwatch", "report", "stream", "vault", "ssh", "identity", "sessions", "update", "share", "hardening",
    "pty", "serial", "wsl",
    "frames",
    "rdp",
    "vnc",
    "backup", "tofu",
]

# folder -> folders its files must not include
RULES: dict[str, set[str]] = {
    **{folder: FRONT_END | {"state"} for folder in DOMAIN},
    "dispatch": {"ipc", "shell", "desktop", "app"},
    "state": {"ipc", "shell", "desktop", "app"},
    "ipc": {"shell", "app"},
    "shell": {"ipc", "app"},
    "desktop": {"ipc", "app"},
    "app": set(),
}

# Upward includes allowed for now. An entry that no longer occurs is reported so it can be
# deleted; do not add new ones.
KNOWN_EXCEPTIONS: set[tuple[str, str]] = set()

# Headers private to their folder: only files of that folder may include them.
PRIVATE_HEADERS: dict[str, str] = {"vault/internals.hpp": "vault"}

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.MULTILINE)
SOURCE_SUFFIXES = {".cpp", ".hpp", ".h", ".cc", ".ipp", ".inl"}


def target_folder(src: Path, including: Path, spelled: str) -> str | None:
    """The src/ folder an include resolves to, or None for headers outside src/."""
    for base in (including.parent, src):
        candidate = (base / spelled).resolve()
        if candidate.is_file():
            try:
                rel = candidate.relative_to(src.resolve())
            except ValueError:
                return None
            return rel.parts[0] if len(rel.parts) > 1 else None
    # Not found on disk (generated header): judge by its spelling.
    first = spelled.split("/", 1)[0]
    return first if "/" in spelled and (src / first).is_dir() else None


def main() -> int:
    root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent)
    src = root / "src"
    faults: list[str] = []
    unchecked: set[str] = set()
    seen_exceptions: set[tuple[str, str]] = set()

    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        rel = path.relative_to(root).as_posix()
        folder = path.relative_to(src).parts[0]
        if folder not in RULES:
            unchecked.add(folder)
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            spelled = match.group(1)
            owner = PRIVATE_HEADERS.get(spelled)
            if owner is not None and folder != owner:
                line = text.count("\n", 0, match.start()) + 1
                faults.append(f"{rel}:{line}: \"{spelled}\" is private to src/{owner}")
                continue
            target = target_folder(src, path, spelled)
            if target is None or target == folder or target not in RULES[folder]:
                continue
            if (rel, spelled) in KNOWN_EXCEPTIONS:
                seen_exceptions.add((rel, spelled))
                continue
            line = text.count("\n", 0, match.start()) + 1
            faults.append(f"{rel}:{line}: src/{folder} must not include src/{target} (\"{spelled}\")")

    for folder in sorted(unchecked - {""}):
        if (src / folder).is_dir():
            print(f"note: src/{folder} is not in the layer table of {os.path.basename(__file__)}; not checked")
    for rel, spelled in sorted(KNOWN_EXCEPTIONS - seen_exceptions):
        print(f"note: the known exception {rel} -> \"{spelled}\" no longer occurs; delete it from the table")

    if faults:
        print("include-layer check FAILED: upward includes found", file=sys.stderr)
        for fault in faults:
            print(f"  {fault}", file=sys.stderr)
        print("The layer rules are at the top of scripts/check-include-layers.py.", file=sys.stderr)
        return 1
    print("include-layer check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
