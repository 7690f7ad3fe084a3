"""A throw-away git repository for the tests of the gate scripts: a temporary folder (removed after
each test) that holds copies of the scripts under test in scripts/ and the files a test writes."""

from __future__ import annotations

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

ENV = {"GIT_AUTHOR_NAME": "t", "GIT_AUTHOR_EMAIL": "t@t", "GIT_COMMITTER_NAME": "t",
       "GIT_COMMITTER_EMAIL": "t@t", **os.environ}


class ScratchRepo(unittest.TestCase):
    """`self.tree` is the repository's folder; `SCRIPTS` are copied into its scripts/ folder."""

    SCRIPTS: tuple[Path, ...] = ()

    def setUp(self) -> None:
        self.tree = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.tree)
        (self.tree / "scripts").mkdir()
        for script in self.SCRIPTS:
            shutil.copy(script, self.tree / "scripts" / script.name)

    def write(self, files: dict[str, str], under: str = "") -> None:
        for name, text in files.items():
            path = self.tree / under / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)

    def git(self, *args: str) -> None:
        subprocess.run(["git", *args], cwd=self.tree, check=True, env=ENV, capture_output=True)

    def commit(self, message: str) -> None:
        self.git("add", "-A")
        self.git("commit", "-q", "--allow-empty", "-m", message)
