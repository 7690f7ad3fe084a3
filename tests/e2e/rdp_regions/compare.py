#!/usr/bin/python3
"""Compares the canvas rows a window test's page reported (the CRC-32 of each row's red, green and
blue bytes, in the report "done STEP" of REPORTS) with a capture of the X display DISPLAY
(ImageMagick's import). Exit status 0 when they are the same picture; otherwise 1 and a line that
says how they differ.

usage: compare.py REPORTS STEP DISPLAY WIDTH HEIGHT
"""
import json
import os
import subprocess
import sys
import zlib

reports, step, display, width, height = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
line = None
with open(reports, encoding="utf-8") as lines:
    for candidate in lines:
        if f'"name":"done {step}"' in candidate:
            line = candidate
if line is None:
    sys.exit(f"no report of step {step}")
report = json.loads(line.split(" ", 1)[1])
outcome = report["detail"]["outcome"]
if not outcome["ok"]:
    print(f"the page could not read its canvas: {outcome['value']}")
    sys.exit(1)
shown = outcome["value"]
if (shown["width"], shown["height"]) != (width, height):
    print(f"a canvas of {shown['width']}x{shown['height']}")
    sys.exit(1)
rgb = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], check=True, capture_output=True,
                     env={**os.environ, "DISPLAY": display}).stdout
if len(rgb) != width * height * 3:
    sys.exit(f"the capture holds {len(rgb)} bytes")
row = width * 3
differ = [y for y in range(height) if zlib.crc32(rgb[y * row:(y + 1) * row]) != shown["hashes"][y]]
if differ:
    print(f"{len(differ)} rows differ ({shown['renderer']}), the first {differ[0]}, the last {differ[-1]}")
    sys.exit(1)
