#!/usr/bin/env python3
"""Registers the cases of a merged test program with CTest (cmake/QuorvMergedTests.cmake).

Run after each link: lists the program's cases with the file each was written in
(--gtest_list_tests with GoogleTest's JSON output), and writes one add_test() per case, named
Suite.Case as gtest_discover_tests names them, with the labels and the working folder of the
folder whose program named that file (the --files map: path, working folder, labels). A case
written in a file outside the map (a shared header's macro) takes the labels of the map's entry
in the nearest folder above it.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile


def quoted(text):
    """A CMake bracket argument that holds `text` as it is."""
    eq = "="
    while f"]{eq}]" in text:
        eq += "="
    return f"[{eq}[{text}]{eq}]"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--files", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--timeout", default="300")
    args = parser.parse_args()

    entries = {}
    for line in open(args.files, encoding="utf-8"):
        line = line.rstrip("\n")
        if line:
            path, workdir, labels = line.split("\t")
            entries[os.path.realpath(path)] = (workdir, labels.split(","))

    with tempfile.TemporaryDirectory() as tmp:
        listing = os.path.join(tmp, "list.json")
        try:
            run = subprocess.run([args.program, "--gtest_list_tests", f"--gtest_output=json:{listing}"],
                                 capture_output=True, text=True, timeout=60, check=False)
        except subprocess.TimeoutExpired:
            sys.exit(f"{args.program} did not list its cases within 60 s")
        if run.returncode != 0 or not os.path.exists(listing):
            sys.exit(f"{args.program} could not list its cases (exit {run.returncode}):\n{run.stdout}{run.stderr}")
        with open(listing, encoding="utf-8") as f:
            suites = json.load(f)["testsuites"]

    def entry_for(path):
        path = os.path.realpath(path)
        if path in entries:
            return entries[path]
        folder = os.path.dirname(path)
        while folder and folder != "/":
            near = [e for p, e in entries.items() if os.path.dirname(p) == folder]
            if near:
                return near[0]
            folder = os.path.dirname(folder)
        sys.exit(f"{path} holds cases of {args.program} but no folder of its programs names it")

    out = []
    names = set()
    for suite in suites:
        for case in suite["testsuite"]:
            name = f"{suite['name']}.{case['name']}"
            if name in names:
                sys.exit(f"{args.program} has two cases named {name}")
            names.add(name)
            workdir, labels = entry_for(case["file"])
            props = [
                "WORKING_DIRECTORY", quoted(workdir),
                "SKIP_REGULAR_EXPRESSION", quoted("\\[  SKIPPED \\]"),
                "LABELS", quoted(";".join(labels)),
                "TIMEOUT", args.timeout,
            ]
            if "DISABLED_" in name:
                props += ["DISABLED", "TRUE"]
            out.append(f"add_test({quoted(name)} {quoted(args.program)} {quoted('--gtest_filter=' + name)}"
                       " --gtest_also_run_disabled_tests)")
            out.append(f"set_tests_properties({quoted(name)} PROPERTIES {' '.join(props)})")
    text = "\n".join(out) + "\n"
    tmp_out = args.out + ".tmp"
    with open(tmp_out, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp_out, args.out)


if __name__ == "__main__":
    main()
