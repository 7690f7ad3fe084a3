#!/usr/bin/env python3
"""Gate: every test that `quorv_test_cost` gives a cost to exists.

Usage: check-test-costs.py BUILD_DIR [CTEST]

A cost for a name that is no test (a case renamed, a program's name where its cases are the tests)
is dropped without a word by CTest, and the long test it was meant for is then started late. The
names come from BUILD_DIR/tests/test_costs.cmake (the costs of the cases CTest lists when it runs);
the tests from `ctest --show-only=json-v1` in BUILD_DIR (CTEST, default `ctest` on PATH).
"""

from __future__ import annotations

import json
import re
import subprocess
import sys
from pathlib import Path

COST = re.compile(r"^set_tests_properties\(\[=\[(.+?)\]=\] PROPERTIES COST ", re.MULTILINE)


def main() -> int:
    build = Path(sys.argv[1])
    costs_file = build / "tests" / "test_costs.cmake"
    if not costs_file.is_file():
        print(f"test costs gate FAILED: {costs_file} is missing (configure the build first)", file=sys.stderr)
        return 1
    named = COST.findall(costs_file.read_text(encoding="utf-8"))
    ctest = sys.argv[2] if len(sys.argv) > 2 else "ctest"
    listed = subprocess.run([ctest, "--show-only=json-v1"], cwd=build, capture_output=True, text=True, timeout=120)
    if listed.returncode != 0:
        print(f"test costs gate FAILED: ctest could not list the tests: {listed.stderr[-500:]}", file=sys.stderr)
        return 1
    tests = {test["name"] for test in json.loads(listed.stdout)["tests"]}
    missing = [name for name in named if name not in tests]
    for name in missing:
        print(f"quorv_test_cost names `{name}`, which is no test of this build", file=sys.stderr)
    if missing:
        return 1
    print(f"every one of the {len(named)} costs given to listed cases names a test")
    return 0


if __name__ == "__main__":
    sys.exit(main())
