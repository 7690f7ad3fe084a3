#!/usr/bin/env python3
"""The clang-tidy gate's choice of sources after a change (scripts/run-clang-tidy.sh --changed), on a
small tree made here: a changed header is checked through one source that includes it, directly or
through another header (a changed one if there is one, else one of its folder's, its own .cpp
first), and what clang-tidy finds in it is reported; a changed source is checked wherever it is,
unless it was only renamed or only laid out anew (same tokens and comments, no NOLINT).

usage: tidy_scope_test.py PROJECT_ROOT
"""

from __future__ import annotations

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(sys.argv.pop(1) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2])
SCRIPT = ROOT / "scripts" / "run-clang-tidy.sh"

FILES = {
    "src/a/a.hpp": "#pragma once\ninline int a() { return 1; }\n",
    "src/a/b.hpp": '#pragma once\n#include "a/a.hpp"\ninline int b() { return a() + 1; }\n',
    "src/a/direct.cpp": '#include "a/a.hpp"\nint direct() { return a(); }\n',
    "src/a/sub/through.cpp": '#include "a/b.hpp"\nint through() { return b(); }\n',
    "src/a/apart.cpp": "int apart() { return 3; }\n",
    "src/a/b.cpp": '#include "a/b.hpp"\nint b_twice() { return 2 * b(); }\n',
    "src/c/other.cpp": "int other() { return 4; }\n",
}


# b.hpp with a use after a move: a finding of the gate's check, in the header itself.
MOVED_FROM = (
    "#pragma once\n#include <string>\n#include <utility>\n#include \"a/a.hpp\"\n"
    "inline int b() { std::string s(3, 'x'); std::string t = std::move(s); return a() + int(s.size() + t.size()); }\n"
)


def run(args: list[str], cwd: Path) -> subprocess.CompletedProcess[str]:
    return subprocess.run(args, cwd=cwd, capture_output=True, text=True, check=False)


class TidyScope(unittest.TestCase):
    def setUp(self) -> None:
        self.tree = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.tree)
        (self.tree / "scripts").mkdir()
        shutil.copy(SCRIPT, self.tree / "scripts" / SCRIPT.name)
        (self.tree / ".clang-tidy").write_text(
            "Checks: '-*,bugprone-use-after-move'\nWarningsAsErrors: '*'\nHeaderFilterRegex: '/src/'\n"
        )
        for name, text in FILES.items():
            path = self.tree / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        build = self.tree / "build"
        build.mkdir()
        sources = [n for n in FILES if n.endswith(".cpp")]
        entries = [
            {
                "directory": str(build),
                "file": str(self.tree / n),
                "command": f"/usr/bin/c++ -I{self.tree / 'src'} -std=c++20 -c {self.tree / n} -o {n}.o",
            }
            for n in sources
        ]
        (build / "compile_commands.json").write_text(json.dumps(entries))
        env = {"GIT_AUTHOR_NAME": "t", "GIT_AUTHOR_EMAIL": "t@t", "GIT_COMMITTER_NAME": "t",
               "GIT_COMMITTER_EMAIL": "t@t", **os.environ}
        for args in (["git", "init", "-q"], ["git", "add", "-A"], ["git", "commit", "-q", "-m", "base"]):
            subprocess.run(args, cwd=self.tree, check=True, env=env, capture_output=True)

    def compile(self, name: str) -> None:
        """Adds `name` to the compile database, as the build would after a rename."""
        db = self.tree / "build" / "compile_commands.json"
        entries = json.loads(db.read_text())
        entries.append(dict(entries[0], file=str(self.tree / name),
                            command=f"/usr/bin/c++ -I{self.tree / 'src'} -std=c++20 -c {self.tree / name} -o {name}.o"))
        db.write_text(json.dumps(entries))

    def tidy(self) -> subprocess.CompletedProcess[str]:
        return run(["bash", "scripts/run-clang-tidy.sh", "build", "--changed", "HEAD"], self.tree)

    def checked(self) -> int:
        done = self.tidy()
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        if "no project sources to check" in done.stdout:
            return 0
        found = re.search(r"clang-tidy gate passed \((\d+) files", done.stdout)
        self.assertIsNotNone(found, done.stdout + done.stderr)
        return int(found.group(1))

    def test_a_header_is_checked_through_one_source_that_includes_it(self) -> None:
        (self.tree / "src/a/a.hpp").write_text("#pragma once\ninline int a() { return 2; }\n")
        # One of direct.cpp, sub/through.cpp and b.cpp; not apart.cpp (same folder, no include)
        # nor c/other.cpp.
        self.assertEqual(self.checked(), 1)

    def test_a_fault_in_a_changed_header_is_reported_through_its_includer(self) -> None:
        (self.tree / "src/a/b.hpp").write_text(MOVED_FROM)
        done = self.tidy()
        self.assertNotEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("clang-tidy gate FAILED (1 files", done.stderr)
        self.assertRegex(done.stderr, r"src/a/b\.hpp:\d+:\d+: (warning|error): 's' used after it was moved")

    def test_a_changed_source_that_includes_the_changed_header_is_the_one(self) -> None:
        (self.tree / "src/a/b.hpp").write_text(MOVED_FROM)
        (self.tree / "src/a/sub/through.cpp").write_text('#include "a/b.hpp"\nint through() { return b() + 1; }\n')
        done = self.tidy()
        self.assertNotEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("clang-tidy gate FAILED (1 files", done.stderr)
        self.assertIn("src/a/b.hpp", done.stderr)

    def test_each_changed_header_is_checked(self) -> None:
        # a.hpp is read by all three includers, b.hpp (also changed) only by through.cpp and b.cpp:
        # one source that reads both is enough, and what b.hpp gets wrong is found.
        (self.tree / "src/a/a.hpp").write_text("#pragma once\ninline int a() { return 2; }\n")
        (self.tree / "src/a/b.hpp").write_text(MOVED_FROM)
        done = self.tidy()
        self.assertNotEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("clang-tidy gate FAILED (1 files", done.stderr)
        self.assertIn("src/a/b.hpp", done.stderr)

    def test_a_file_laid_out_anew_or_renamed_is_left_out(self) -> None:
        # The same tokens in another layout, and a file renamed as it was: nothing to check.
        (self.tree / "src/a/direct.cpp").write_text('#include "a/a.hpp"\nint direct()\n{\n    return a();\n}\n')
        (self.tree / "src/a/a.hpp").write_text("#pragma once\ninline int a()\n{ return 1; }\n")
        subprocess.run(["git", "mv", "src/c/other.cpp", "src/c/renamed.cpp"], cwd=self.tree, check=True)
        self.compile("src/c/renamed.cpp")
        self.assertEqual(self.checked(), 0)

    def test_a_changed_token_comment_or_nolint_layout_is_checked(self) -> None:
        cases = {
            # "a() - -1" and "a() --1" lex apart, though they differ only in white space.
            "token": "#include \"a/a.hpp\"\nint direct() { return a() - -1; }\n",
            "comment": '#include "a/a.hpp"\nint direct() { return a(); }  // now says why\n',
            "nolint": '#include "a/a.hpp"\nint direct()  // NOLINT\n{ return a(); }\n',
        }
        for name, text in cases.items():
            with self.subTest(name):
                if name == "nolint":
                    (self.tree / "src/a/direct.cpp").write_text('#include "a/a.hpp"\nint direct() { return a(); }  // NOLINT\n')
                    subprocess.run(["git", "commit", "-q", "-am", "nolint"], cwd=self.tree, check=True,
                                   env={"GIT_AUTHOR_NAME": "t", "GIT_AUTHOR_EMAIL": "t@t", "GIT_COMMITTER_NAME": "t",
                                        "GIT_COMMITTER_EMAIL": "t@t", **os.environ})
                (self.tree / "src/a/direct.cpp").write_text(text)
                self.assertEqual(self.checked(), 1)

    def test_a_fault_in_a_renamed_and_changed_file_is_reported(self) -> None:
        subprocess.run(["git", "mv", "src/a/b.hpp", "src/a/c.hpp"], cwd=self.tree, check=True)
        (self.tree / "src/a/c.hpp").write_text(MOVED_FROM)
        for name in ("src/a/sub/through.cpp", "src/a/b.cpp"):
            path = self.tree / name
            path.write_text(path.read_text().replace("a/b.hpp", "a/c.hpp"))
        done = self.tidy()
        self.assertNotEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("src/a/c.hpp", done.stderr)

    def test_a_source_is_checked_and_nothing_else(self) -> None:
        (self.tree / "src/c/other.cpp").write_text("int other() { return 5; }\n")
        self.assertEqual(self.checked(), 1)

    def test_a_header_nothing_includes_checks_nothing(self) -> None:
        (self.tree / "src/c/lonely.hpp").write_text("#pragma once\n")
        subprocess.run(["git", "add", "-N", "src/c/lonely.hpp"], cwd=self.tree, check=True)
        self.assertEqual(self.checked(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
