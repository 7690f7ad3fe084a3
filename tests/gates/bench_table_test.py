#!/usr/bin/env python3
"""What scripts/bench_all_table.py makes of the benchmarks' logs: each desktop turn's rows carry that
turn's own figures, and the window's first paint is judged with the splash's fade counted apart.

usage: bench_table_test.py PROJECT_ROOT
"""

from __future__ import annotations

import importlib.util
import sys
import unittest
from pathlib import Path

ROOT = Path(sys.argv.pop(1) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2])
spec = importlib.util.spec_from_file_location("bench_all_table", ROOT / "scripts" / "bench_all_table.py")
table = importlib.util.module_from_spec(spec)
spec.loader.exec_module(table)


def turn(size: str, scene: str, ours: str, theirs: str, ratio: str) -> str:
    return f"""== {size}, scene {scene}, load average 1.0 1.0 1.0
round 1  ours through the page  16.0 frames/s  latency median  {ours} ms  p95 99.0 ms
medians over the rounds
  ours through the page         16.0 frames/s  latency median    {ours} ms  click echo    61.7 ms
  xfreerdp bitmaps              16.2 frames/s  latency median    {theirs} ms  click echo    51.1 ms

ours against each reference (goal: both ratios at least 0.9)
  ours through the page vs xfreerdp bitmaps       frames/s ratio  0.99   latency ratio  {ratio}
"""


class DesktopTurns(unittest.TestCase):
    def test_each_scene_keeps_its_own_figures(self):
        log = turn("1920x1080", "small", "52.3", "15.7", "0.30") + turn("1920x1080", "animation", "89.0", "57.0", "0.64")
        rows = {r[0]: r for r in table.desktop(log, 0.9, 0.9, "RDP page")}
        small = rows["RDP page 1920x1080 small latency, ours through the page vs xfreerdp bitmaps"]
        animation = rows["RDP page 1920x1080 animation latency, ours through the page vs xfreerdp bitmaps"]
        self.assertEqual((small[1], small[2], small[3], small[5]), ("52.3 ms", "15.7 ms", "0.30", "no"))
        self.assertEqual((animation[1], animation[2], animation[3]), ("89.0 ms", "57.0 ms", "0.64"))
        self.assertEqual(len(rows), 4)

    def test_a_log_of_one_turn_keeps_its_plain_names(self):
        log = turn("1024x768", "small", "21.4", "23.9", "1.12").split("\n", 1)[1]
        names = [r[0] for r in table.desktop(log, 1.0, 1.0, "VNC")]
        self.assertEqual(names, ["VNC frames, ours through the page vs xfreerdp bitmaps",
                                 "VNC latency, ours through the page vs xfreerdp bitmaps"])


class FirstPaint(unittest.TestCase):
    def paint(self, above: int) -> tuple:
        log = f"start-up, median of 3: quorv {400 + above} ms, bare WebKitGTK window 400 ms; quorv - bare {above} ms per run pair\n"
        return table.window(log)[0]

    def test_the_fade_is_counted_apart(self):
        for above, met in ((675, "yes"), (700, "yes"), (701, "no"), (250, "yes")):
            with self.subTest(above=above):
                row = self.paint(above)
                self.assertEqual(row[5], met)
                self.assertIn(f"+{above} ms", row[3])
                self.assertIn(f"+{above - 400} ms, fade apart", row[3])


if __name__ == "__main__":
    unittest.main()
