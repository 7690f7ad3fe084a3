#!/usr/bin/env python3
"""Gate: every test that `quorv_test_cost` gives a cost to exists.

Usage: check-test-costs.py BUILD_DIR

A cost for a name that is no test (a case renamed, a program's name where its cases are the tests)
is dropped without a word by CTest, and the long test it was meant for is then started late. The
names come from BUILD_DIR/tests/test_costs.cmake (the costs of the cases CTest lists when it runs);
the tests from `ctest --show-only=json-v1` in BUILD_DIR (CTEST, default `ctest` on PATH).
"""

from __future__ import annotations

import re
import sys
from pathlib import Path

COST = re.compile(r"^set_tests_properties\(\[=\[(.+?)\]=\] PROPERTIES COST ", re.MULTILINE)
# add_test([=[name]=] ...), add_test("name" ...) or add_test(name ...), as CMake and the case lists
# write them.
TEST = re.compile(r'^\s*add_test\(\s*(?:\[(=*)\[(.+?)\]\1\]|"([^"]+)"|([^\s\[\]"()]+))', re.MULTILINE)


INCLUDE = re.compile(r'^\s*include\("([^"]+)"\)', re.MULTILINE)
SUBDIRS = re.compile(r'^\s*subdirs\("([^"]+)"\)', re.MULTILINE)


def listed_tests(build: Path) -> set[str]:
    """The names of the tests CTest reads from BUILD's CTestTestfile.cmake, following its
    subdirs() and include() lines (the case lists written when the programs were built)."""
    tests = set()
    seen = set()
    todo = [build / "CTestTestfile.cmake"]
    while todo:
        path = todo.pop()
        if path in seen or not path.is_file():
            continue
        seen.add(path)
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in TEST.finditer(text):
            tests.add(match.group(2) or match.group(3) or match.group(4))
        todo += [Path(included) for included in INCLUDE.findall(text)]
        todo += [path.parent / sub / "CTestTestfile.cmake" for sub in SUBDIRS.findall(text)]
    return tests


def main() -> int:
    build = Path(sys.argv[1])
    costs_file = build / "tests" / "test_costs.cmake"
    if not costs_file.is_file():
        print(f"test costs gate FAILED: {costs_file} is missing (configure the build first)", file=sys.stderr)
        return 1
    named = COST.findall(costs_file.read_text(encoding="utf-8"))
    tests = listed_tests(build)
    missing = [name for name in named if name not in tests]
    for name in missing:
        print(f"quorv_test_cost names `{name}`, which is no test of this build", file=sys.stderr)
    if missing:
        return 1
    print(f"every one of the {len(named)} costs given to listed cases names a test")
    return 0


if __name__ == "__main__":
    sys.exit(main())
