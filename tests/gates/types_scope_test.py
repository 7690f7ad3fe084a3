#!/usr/bin/env python3
"""When the front end's type-check gate runs (scripts/check-frontend-types.sh --changed BASE), on a
small repository made here: the whole check after any change under frontend/ since the base (a
type reaches every importer), a file removed included; nothing after changes elsewhere; always
without a base; a failure, not a pass, when git cannot read the base. The check itself is a
stand-in `npm` that records how it was started.

usage: types_scope_test.py PROJECT_ROOT
"""

from __future__ import annotations

import os
import subprocess
import sys
import unittest
from pathlib import Path

from scratch_repo import ScratchRepo

ROOT = Path(sys.argv.pop(1) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2])
SCRIPT = ROOT / "scripts" / "check-frontend-types.sh"

NPM = """#!/bin/sh
printf '%s|%s\\n' "$(pwd)" "$*" >> "$NPM_CALLS"
"""


class TypesScope(ScratchRepo):
    SCRIPTS = (SCRIPT,)

    def setUp(self) -> None:
        super().setUp()
        self.write({"frontend/src/lib/rows.ts": "export const rows = [];\n",
                    "frontend/src/lib/old.ts": "export const old = 1;\n",
                    "src/main.cpp": "int main() {}\n"})
        bin_dir = self.tree / "bin"
        bin_dir.mkdir()
        (bin_dir / "npm").write_text(NPM)
        (bin_dir / "npm").chmod(0o755)
        self.calls = self.tree / "npm-calls"
        self.env = {**os.environ, "PATH": f"{bin_dir}:{os.environ['PATH']}", "NPM_CALLS": str(self.calls)}
        self.git("init", "-q")
        self.commit("base")

    def run_gate(self, *args: str) -> tuple[str, list[str]]:
        done = subprocess.run(["bash", "scripts/check-frontend-types.sh", *args], cwd=self.tree,
                              env=self.env, capture_output=True, text=True, check=True)
        calls = self.calls.read_text().splitlines() if self.calls.exists() else []
        self.calls.unlink(missing_ok=True)
        return done.stdout, calls

    def test_the_whole_check_after_a_front_end_change(self) -> None:
        whole = [f"{self.tree.resolve()}/frontend|run --silent check"]
        changes = {
            "a changed file": lambda: (self.tree / "frontend/src/lib/rows.ts").write_text("export const rows = [1];\n"),
            "a removed file": lambda: self.git("rm", "-q", "frontend/src/lib/old.ts"),
            "a new file": lambda: (self.tree / "frontend/src/lib/new.ts").write_text("export {};\n"),
        }
        for what, change in changes.items():
            with self.subTest(change=what):
                change()
                self.commit(what)
                self.assertEqual(self.run_gate("--changed", "HEAD~1")[1], whole)
        # Not yet committed counts too: what the check reads is the working tree.
        (self.tree / "frontend/src/lib/rows.ts").write_text("export const rows = [2];\n")
        self.assertEqual(self.run_gate("--changed", "HEAD")[1], whole)
        self.assertEqual(self.run_gate()[1], whole)

    def test_nothing_after_changes_outside_the_front_end(self) -> None:
        (self.tree / "src/main.cpp").write_text("int main() { return 0; }\n")
        self.commit("back end only")
        out, calls = self.run_gate("--changed", "HEAD~1")
        self.assertEqual(calls, [])
        self.assertIn("no front-end file changed", out)

    def test_a_base_git_cannot_read_fails_the_gate(self) -> None:
        done = subprocess.run(["bash", "scripts/check-frontend-types.sh", "--changed", "no-such-revision"],
                              cwd=self.tree, env=self.env, capture_output=True, text=True)
        self.assertNotEqual(done.returncode, 0)
        self.assertNotIn("passed", done.stdout)
        self.assertFalse(self.calls.exists())


if __name__ == "__main__":
    unittest.main(verbosity=2)
