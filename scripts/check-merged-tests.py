#!/usr/bin/env python3
"""Checks that the files merged into one test program do not define one name twice.

Test programs merge (cmake/QuorvMergedTests.cmake), so two test files of different programs that
once each defined, say, a fixture class `quorv::ipc::testing::Harness` now meet in one program:
the linker keeps one of their inline functions for both, silently. A batch that holds both files
fails to compile; this check finds the pairs in different batches. For each merged program it
lists the inline (weak) functions its objects define, and reports one defined at different places
of test code (the objects' line tables) when its copies differ in size.

Usage: scripts/check-merged-tests.py BUILD_DIR SOURCE_DIR
"""
import collections
import glob
import os
import subprocess
import sys


def weak_functions(obj):
    """{mangled name: size} of the weak functions the object defines."""
    out = subprocess.run(["nm", "--defined-only", "--print-size", obj],
                         capture_output=True, text=True, check=True).stdout
    found = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[2] in ("W", "w"):
            found[parts[3]] = int(parts[1], 16)
    return found


def places(obj, names):
    """{mangled name: source file and line} of the named functions' definitions in the object."""
    out = subprocess.run(["nm", "--defined-only", "--line-numbers", obj],
                         capture_output=True, text=True, check=True).stdout
    found = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[1] in ("W", "w") and parts[2] in names:
            path, _, number = parts[3].rpartition(":")
            found[parts[2]] = (os.path.realpath(path), number)
    return found


def demangled(names):
    return subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True,
                          check=True).stdout.splitlines()


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    build, source = sys.argv[1], os.path.realpath(sys.argv[2])
    tests = os.path.join(source, "tests") + os.sep
    programs = collections.defaultdict(list)
    for obj in glob.glob(os.path.join(build, "tests", "**", "quorv_tests_*.dir", "**", "*.o"), recursive=True):
        program = obj.split(os.sep + "CMakeFiles" + os.sep)[1].split(".dir")[0]
        programs[program].append(obj)
    if not programs:
        sys.exit(f"no merged test program's objects under {build}")
    faults = []
    for program, objects in sorted(programs.items()):
        # Two definitions of one name almost always differ in size; the standard library's
        # templates differ only by the inlining around them. Only those that differ are looked up
        # in the line tables, which takes a second or two an object.
        sizes = collections.defaultdict(dict)
        for obj in objects:
            for name, size in weak_functions(obj).items():
                sizes[name][obj] = size
        differing = [name for name, seen in sizes.items() if len(set(seen.values())) > 1]
        differing = [name for name, plain in zip(differing, demangled(differing))
                     if not plain.startswith(("std::", "__gnu_cxx::")) and " std::" not in plain.split("(")[0]]
        by_object = collections.defaultdict(set)
        for name in differing:
            for obj in sizes[name]:
                by_object[obj].add(name)
        where = collections.defaultdict(set)
        for obj, names in by_object.items():
            for name, place in places(obj, names).items():
                where[name].add(place)
        for name, seen in where.items():
            if len(seen) > 1 and any(path.startswith(tests) for path, _ in seen):
                faults.append((program, name, sorted(seen)))
    if faults:
        for (program, _, seen), name in zip(faults, demangled([name for _, name, _ in faults])):
            print(f"{program}: {name} is defined at " + " and at ".join(f"{p}:{n}" for p, n in seen))
        print(f"{len(faults)} functions of test code are defined twice in a merged test program: rename "
              "one, or give its program OWN_PROGRAM")
        sys.exit(1)
    print(f"{len(programs)} merged test programs, no function of test code defined twice")


if __name__ == "__main__":
    main()
