#!/usr/bin/env python3
"""What the fuzz table check (scripts/check-fuzz-table.py) refuses and lets through, on a small tree
written here, and then on the repository itself.

usage: fuzz_table_test.py PROJECT_ROOT
"""

from __future__ import annotations

import subprocess
import sys
import unittest
from pathlib import Path

from scratch_repo import ScratchRepo

ROOT = Path(sys.argv.pop(1) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2])
SCRIPT = ROOT / "scripts" / "check-fuzz-table.py"

FUZZ_SH = """targets() {
  echo "reply|$ROOT/fuzz/reply.cpp|$ROOT/src/db/reply.cpp|$ROOT/fuzz/seeds/reply|"
  for t in tight zrle; do
    echo "rfb_$t|$ROOT/fuzz/rfb_$t.cpp||$ROOT/fuzz/seeds/rfb_$t|"
  done
}
"""

PAGE = """# Fuzzing

## Parsers of what peers send

| Parser | Source (what the target drives) | Target | Seeds |
|---|---|---|---|
| A reply | `src/db/reply.cpp` (`read_reply`, `Reader::next`) | `reply` | 2 |

## Other targets

| Reader | Target | Seeds |
|---|---|---|
| Tight | `rfb_tight` | 1 |
| ZRLE | `rfb_zrle` | 1 |
"""

TREE = {
    "scripts/fuzz.sh": FUZZ_SH,
    "docs/fuzzing.md": PAGE,
    "src/db/reply.cpp": "int read_reply(int x) { return x; }\nint Reader::next() { return 0; }\n",
    "tests/unit/CMakeLists.txt": "add_executable(t ${PROJECT_SOURCE_DIR}/fuzz/reply.cpp)\n",
    "fuzz/reply.cpp": "",
    "fuzz/rfb_tight.cpp": "",
    "fuzz/rfb_zrle.cpp": "",
    "fuzz/seeds/reply/one.bin": "1",
    "fuzz/seeds/reply/two.bin": "2",
    "fuzz/seeds/rfb_tight/one.bin": "1",
    "fuzz/seeds/rfb_zrle/one.bin": "1",
}


def run(root: Path) -> subprocess.CompletedProcess[str]:
    return subprocess.run([sys.executable, str(SCRIPT), str(root)], capture_output=True, text=True)


class FuzzTable(ScratchRepo):
    cases = 0

    # The small tree with `changes` (None removes a file), in a folder of its own.
    def check(self, changes: dict[str, str | None]) -> subprocess.CompletedProcess[str]:
        files = {**TREE, **changes}
        self.cases += 1
        under = f"tree{self.cases}"
        self.write({name: text for name, text in files.items() if text is not None}, under)
        return run(self.tree / under)

    def test_a_true_page_passes(self) -> None:
        done = self.check({})
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_refused(self) -> None:
        cases = {
            "a target the script does not build": (
                {"docs/fuzzing.md": PAGE.replace("| `rfb_zrle` | 1 |", "| `rfb_zrle` | 1 |\n| X | `gone` | 0 |")},
                "docs/fuzzing.md:15: `gone` is not a target of scripts/fuzz.sh",
            ),
            "a target without its source": ({"fuzz/rfb_zrle.cpp": None}, "fuzz/rfb_zrle.cpp is missing"),
            "a seed count that is not the folder's": (
                {"fuzz/seeds/reply/three.bin": "3"},
                "docs/fuzzing.md:7: fuzz/seeds/reply/ holds 3 files, not 2",
            ),
            "a parser whose kept inputs no test runs": (
                {"tests/unit/CMakeLists.txt": "add_executable(t other.cpp)\n"},
                "no unit test program runs the kept inputs of `reply`",
            ),
            "a parser whose kept inputs only a comment names": (
                {"tests/unit/CMakeLists.txt": "# runs fuzz/reply.cpp some day\nadd_executable(t other.cpp)\n"},
                "no unit test program runs the kept inputs of `reply`",
            ),
            "a parser whose kept inputs are only part of a longer name": (
                {"tests/unit/CMakeLists.txt": "add_executable(t ${PROJECT_SOURCE_DIR}/old_fuzz/reply.cpp.orig)\n"},
                "no unit test program runs the kept inputs of `reply`",
            ),
            "a source file that is not in the tree": (
                {"docs/fuzzing.md": PAGE.replace("`src/db/reply.cpp`", "`src/db/answer.cpp`")},
                "`src/db/answer.cpp` is not a file of the tree",
            ),
            "a function its source does not hold": (
                {"src/db/reply.cpp": "int read_reply(int x) { return x; }\nint next() { return 0; }\n"},
                "`Reader::next` is not in src/db/reply.cpp",
            ),
            "a target of the script the page does not name": (
                {"docs/fuzzing.md": PAGE.replace("| ZRLE | `rfb_zrle` | 1 |\n", "")},
                "the target `rfb_zrle` is not named in docs/fuzzing.md",
            ),
        }
        for name, (changes, sentence) in cases.items():
            with self.subTest(name):
                done = self.check(changes)
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertIn(sentence, done.stderr)

    def test_the_repository_page_is_true(self) -> None:
        done = run(ROOT)
        self.assertEqual(done.returncode, 0, done.stderr)


if __name__ == "__main__":
    unittest.main()
