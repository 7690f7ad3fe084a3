#!/usr/bin/env python3
"""The merged test programs' check (scripts/check-merged-tests.py) on objects compiled here: two
test files of one merged program that each define a fixture of one name fail it, with both places
named; the same fixture from one header in both passes, and so do fixtures in anonymous
namespaces. The real build (the first argument) passes.

usage: merged_tests_test.py PROJECT_ROOT BUILD_DIR
"""

from __future__ import annotations

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

BUILD = Path(sys.argv.pop(2)) if len(sys.argv) > 2 else None
ROOT = Path(sys.argv.pop(1) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2])
CHECK = ROOT / "scripts" / "check-merged-tests.py"

# A fixture as test files write them: virtual functions, so each file's copy is emitted and the
# linker keeps one of them.
FIXTURE_A = """namespace quorv::test {
struct Harness {
    virtual int value(int x) { return x * 3 + 1; }
    virtual ~Harness() = default;
};
}  // namespace quorv::test
quorv::test::Harness* make_a() { return new quorv::test::Harness; }
"""
FIXTURE_B = """#include <string>
namespace quorv::test {
struct Harness {
    virtual int value(int x) { return static_cast<int>(std::to_string(x).size()) + x * x; }
    virtual ~Harness() = default;
};
}  // namespace quorv::test
quorv::test::Harness* make_b() { return new quorv::test::Harness; }
"""
HEADER = """#pragma once
namespace quorv::test {
struct Harness {
    virtual int value(int x) { return x * 3 + 1; }
    virtual ~Harness() = default;
};
}  // namespace quorv::test
"""


def anonymous(text: str) -> str:
    return text.replace("namespace quorv::test {", "namespace quorv::test { namespace {").replace(
        "}  // namespace quorv::test", "}  // namespace\n}  // namespace quorv::test")


class MergedTestsCheck(unittest.TestCase):
    def run_check(self, files: dict[str, str]) -> subprocess.CompletedProcess[str]:
        """Compiles each .cpp of `files` (paths below tests/) into one merged program's objects, as
        the build lays them out, and runs the check over them."""
        tmp = Path(self.enterContext(tempfile.TemporaryDirectory()))
        source, build = tmp / "source", tmp / "build"
        for name, text in files.items():
            (source / name).parent.mkdir(parents=True, exist_ok=True)
            (source / name).write_text(text)
        for index, name in enumerate(n for n in files if n.endswith(".cpp")):
            obj = build / "tests/unit/a/CMakeFiles/quorv_tests_unit_plain.dir/Unity" / f"unity_{index}_cxx.cxx.o"
            obj.parent.mkdir(parents=True, exist_ok=True)
            subprocess.run(["c++", "-std=c++20", "-Og", "-g1", "-I", str(source / "tests"), "-c",
                            str(source / name), "-o", str(obj)], check=True)
        return subprocess.run([sys.executable, str(CHECK), str(build), str(source)],
                              capture_output=True, text=True)

    def test_two_fixtures_of_one_name_fail_with_both_places(self) -> None:
        result = self.run_check({"tests/unit/a/a_test.cpp": FIXTURE_A, "tests/unit/b/b_test.cpp": FIXTURE_B})
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn("quorv::test::Harness::value(int) is defined at", result.stdout)
        self.assertIn("tests/unit/a/a_test.cpp:3", result.stdout)
        self.assertIn("tests/unit/b/b_test.cpp:4", result.stdout)

    def test_one_header_in_both_and_anonymous_fixtures_pass(self) -> None:
        for name, files in (
            ("one header", {"tests/support/harness.hpp": HEADER,
                            "tests/unit/a/a_test.cpp": '#include "support/harness.hpp"\n'
                                                      "quorv::test::Harness* make_a() { return new quorv::test::Harness; }\n",
                            "tests/unit/b/b_test.cpp": '#include <string>\n#include "support/harness.hpp"\n'
                                                      "quorv::test::Harness* make_b() { return new quorv::test::Harness; }\n"}),
            ("anonymous", {"tests/unit/a/a_test.cpp": anonymous(FIXTURE_A),
                           "tests/unit/b/b_test.cpp": anonymous(FIXTURE_B)}),
        ):
            with self.subTest(name):
                result = self.run_check(files)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    @unittest.skipUnless(BUILD, "no build folder given")
    def test_the_build_passes(self) -> None:
        result = subprocess.run([sys.executable, str(CHECK), str(BUILD), str(ROOT)], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
