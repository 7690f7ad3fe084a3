#!/usr/bin/env python3
"""The formatting gate's scope (scripts/check-format.sh --changed BASE), on a small repository made
here: a file that landed unformatted before the base is not read again, one added or changed since
is, and one removed since is not looked for; without --changed, or when the style itself changed
since the base, every tracked file is read.

usage: format_scope_test.py PROJECT_ROOT
"""

from __future__ import annotations

import shutil
import subprocess
import sys
import unittest
from pathlib import Path

from scratch_repo import ScratchRepo

ROOT = Path(sys.argv.pop(1) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2])
SCRIPT = ROOT / "scripts" / "check-format.sh"

FORMATTED = "int f() { return 1; }\n"
UNFORMATTED = "int   g( ) {return 2;}\n"


class FormatScope(ScratchRepo):
    SCRIPTS = (SCRIPT,)

    def setUp(self) -> None:
        super().setUp()
        shutil.copy(ROOT / ".clang-format", self.tree / ".clang-format")
        self.write({"src/kept.cpp": FORMATTED, "src/old.cpp": UNFORMATTED})
        self.git("init", "-q")
        self.commit("base")

    def gate(self, *args: str) -> subprocess.CompletedProcess[str]:
        return subprocess.run(["bash", "scripts/check-format.sh", *args], cwd=self.tree,
                              capture_output=True, text=True, check=False)

    def test_the_whole_tree_without_a_base(self) -> None:
        done = self.gate()
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertIn("src/old.cpp", done.stderr)

    def test_what_landed_before_the_base_is_not_read_again(self) -> None:
        done = self.gate("--changed", "HEAD")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_files_added_or_changed_since_the_base_are_read(self) -> None:
        (self.tree / "src/new.hpp").write_text(UNFORMATTED)
        (self.tree / "src/kept.cpp").write_text(UNFORMATTED)
        self.commit("change")
        done = self.gate("--changed", "HEAD~1")
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertIn("2 file(s) are not formatted", done.stderr)
        self.assertIn("src/new.hpp", done.stderr)
        self.assertIn("src/kept.cpp", done.stderr)
        self.assertNotIn("src/old.cpp", done.stderr)

    def test_a_changed_style_reads_every_file_again(self) -> None:
        (self.tree / ".clang-format").write_text((ROOT / ".clang-format").read_text() + "# changed\n")
        self.commit("style")
        done = self.gate("--changed", "HEAD~1")
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertIn("src/old.cpp", done.stderr)

    def test_a_file_removed_since_the_base_is_not_looked_for(self) -> None:
        (self.tree / "src/old.cpp").unlink()
        self.commit("removal")
        done = self.gate("--changed", "HEAD~1")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
