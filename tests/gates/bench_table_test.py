#!/usr/bin/env python3
"""What scripts/bench_all_table.py makes of the benchmarks' logs: each desktop turn's rows carry that
turn's own figures and the rounds' spread, the window's first paint is judged as the user sees it (the
splash's fade included) with the fade apart beside it, the VNC viewer with its own defaults is marked
as bounded by the encoding list, the RDP window is judged on its X screen with the page's canvas beside
it, and the transfer and query-tab rows carry each run's spread.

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


def window_turn(screen: str, canvas: str, theirs: str) -> str:
    rounds = "".join(
        f"round {n}  ours in the window, on the X screen    16.0 frames/s  latency median    {screen} ms  p95 60.0 ms"
        f"  (64 frames; 190 screen reads, from the canvas to the screen median {delay} ms p95 {delay + 6:.1f} ms"
        f" (64 pictures seen both ways))\n"
        f"round {n}  ours in the window, in the page's canvas    16.0 frames/s  latency median    {canvas} ms  p95 60.0 ms"
        f"  (64 frames; 140 messages, 2d canvas)\n"
        for n, delay in ((1, 3.0), (2, 5.0), (3, 4.0)))
    return f"""== 1920x1080, scene animation, load average 1.0 1.0 1.0
{rounds}
medians over the rounds
  xfreerdp bitmaps              16.0 frames/s  latency median    {theirs} ms
  ours in the window, on the X screen    16.0 frames/s  latency median    {screen} ms
  ours in the window, in the page's canvas    16.0 frames/s  latency median    {canvas} ms

ours against each reference (goal: both ratios at least 0.9)
  ours in the window, on the X screen vs xfreerdp bitmaps       frames/s ratio  1.00   latency ratio  {float(theirs) / float(screen) if float(screen) else 0:.2f}
  ours in the window, in the page's canvas vs xfreerdp bitmaps       frames/s ratio  1.00   latency ratio  {float(theirs) / float(canvas):.2f}
"""


class RdpWindow(unittest.TestCase):
    def test_the_screen_is_judged_and_the_canvas_stands_beside_it(self):
        rows = {r[0]: r for r in table.rdp_window(window_turn("50.0", "45.0", "44.0"))}
        screen = rows["RDP window 1920x1080 animation latency, ours in the window, on the X screen vs xfreerdp bitmaps"]
        self.assertEqual((screen[1], screen[2], screen[3], screen[4], screen[5]),
                         ("50.0 ms", "44.0 ms", "0.88", ">= 0.9x (theirs / ours)", "no"))
        canvas = rows["RDP window 1920x1080 animation latency, ours in the window, in the page's canvas vs xfreerdp bitmaps"]
        self.assertEqual((canvas[3], canvas[5]), ("0.98", "-"))
        self.assertTrue(canvas[4].startswith("none"), canvas)
        delay = rows["RDP window 1920x1080 animation from the canvas to the X screen, ours in the window"]
        self.assertEqual((delay[1], delay[4], delay[6]), ("4.0 ms (p95 10.0 ms)", "none", "3.0 ms to 5.0 ms (3 runs)"))

    def test_a_screen_that_showed_nothing_fails_its_row(self):
        import contextlib
        import io
        import tempfile
        with tempfile.TemporaryDirectory() as tmp:
            path = Path(tmp) / "log"
            path.write_text(window_turn("0.0", "45.0", "44.0"))
            out = io.StringIO()
            with contextlib.redirect_stdout(out), contextlib.redirect_stderr(io.StringIO()):
                table.rows("rdp-window", str(path), "0", "1", "1.0", "", "")
        rows = [line.split("\t") for line in out.getvalue().splitlines()]
        self.assertTrue(any(r[1].startswith("failed: no figure") for r in rows), rows)
        # The canvas's rows, without a goal, are no failure of their own.
        self.assertEqual(sum(r[1].startswith("failed") for r in rows), 1, rows)


class FirstPaint(unittest.TestCase):
    def paint(self, above: int) -> tuple:
        log = (f"  start-up run 1: bare window 400 ms, quorv lock screen {400 + above - 20} ms\n"
               f"  start-up run 2: bare window 410 ms, quorv lock screen {410 + above} ms\n"
               f"  start-up run 3: bare window 420 ms, quorv lock screen {420 + above + 30} ms\n"
               f"start-up, median of 3: quorv {400 + above} ms, bare WebKitGTK window 400 ms; quorv - bare {above} ms per run pair\n"
               f"start-up with the splash's 150 ms fade apart: quorv - bare {above - 150} ms\n")
        return table.window(log)[0]

    def test_judged_as_seen_with_the_fade_apart_beside_it(self):
        for above, met in ((250, "yes"), (300, "yes"), (301, "no"), (675, "no")):
            with self.subTest(above=above):
                row = self.paint(above)
                self.assertEqual(row[5], met)
                self.assertIn(f"+{above} ms", row[3])
                self.assertIn(f"+{above - 150} ms with the 150 ms fade apart", row[3])
                self.assertEqual(row[6], f"+{above - 20} ms to +{above + 30} ms (3 runs)")


VNC_LOG = """round 1  ours                        30.0 frames/s  latency median    20.0 ms  p95 30.0 ms  (300 frames)
round 1  xtigervncviewer             60.0 frames/s  latency median    10.0 ms  p95 20.0 ms  (600 frames)
round 1  xtigervncviewer lossless    30.0 frames/s  latency median    20.0 ms  p95 30.0 ms  (300 frames)
round 2  ours                        40.0 frames/s  latency median    20.0 ms  p95 30.0 ms  (300 frames)
round 2  xtigervncviewer             50.0 frames/s  latency median    10.0 ms  p95 20.0 ms  (600 frames)
round 2  xtigervncviewer lossless    20.0 frames/s  latency median    20.0 ms  p95 30.0 ms  (300 frames)

medians over the rounds
  ours                        35.0 frames/s  latency median    20.0 ms
  xtigervncviewer             55.0 frames/s  latency median    10.0 ms
  xtigervncviewer lossless    25.0 frames/s  latency median    20.0 ms

ours against each reference (goal: both ratios at least 0.9)
  ours               vs xtigervncviewer        frames/s ratio  0.64   latency ratio  0.50
  ours               vs xtigervncviewer lossless frames/s ratio  1.40   latency ratio  1.00
"""


class Vnc(unittest.TestCase):
    def test_the_viewers_own_defaults_are_bounded_by_the_encoding_list(self):
        rows = {r[0]: r for r in table.vnc(VNC_LOG)}
        own = rows["VNC frames, ours vs xtigervncviewer (its own defaults)"]
        self.assertEqual((own[3], own[5]), ("0.64", "-"))
        self.assertIn("bounded by the lossless encoding list", own[4])
        lossless = rows["VNC frames, ours vs xtigervncviewer lossless"]
        self.assertEqual((lossless[3], lossless[4], lossless[5]), ("1.40", ">= 1.0x", "yes"))
        self.assertEqual(lossless[6], "1.00 to 2.00 (2 runs)")
        self.assertEqual(own[6], "0.50 to 0.80 (2 runs)")


class Transfers(unittest.TestCase):
    def test_each_reference_has_its_row_and_the_runs_spread(self):
        log = ("run 1: download 2.00s (ssh base64 2.20s, sftp 1.80s, scp 1.90s)  upload 2.00s (ssh base64 2.00s, sftp 2.00s, scp 2.00s)\n"
               "run 2: download 2.00s (ssh base64 2.00s, sftp 2.00s, scp 1.90s)  upload 2.00s (ssh base64 2.00s, sftp 1.60s, scp 2.00s)\n"
               "download: 128.0 MiB/s, ratio to ssh base64 1.05, to sftp get 0.95, to scp 0.95\n"
               "upload:   128.0 MiB/s, ratio to ssh base64 1.00, to sftp put 0.70, to scp 1.00\n")
        rows = table.sftp(log)
        down = [r for r in rows if r[0] == "sftp download (explorer commands)"]
        self.assertEqual([r[2].split(" (")[1] for r in down],
                         ["sftp get, a piped session)", "ssh base64 over a ControlMaster)", "scp over a ControlMaster)"])
        self.assertEqual((down[0][3], down[0][5], down[0][6]), ("0.95", "yes", "0.90 to 1.00 (2 runs)"))
        up = [r for r in rows if r[0] == "sftp upload (explorer commands)"]
        self.assertEqual((up[0][3], up[0][5], up[0][6]), ("0.70", "no", "0.80 to 1.00 (2 runs)"))

    def test_the_wire_alone_has_a_row_without_a_goal(self):
        log = ("run 1 (load 3.00 2.00 1.00): download 2.00s (ssh base64 2.20s, ssh base64 >/dev/null 1.00s, sftp 1.80s, "
               "scp 1.90s)  upload 2.00s (ssh base64 2.00s, base64 | ssh cat >/dev/null 1.20s, sftp 2.00s, scp 2.00s)\n"
               "run 2 (load 3.00 2.00 1.00): download 2.00s (ssh base64 2.00s, ssh base64 >/dev/null 1.60s, sftp 2.00s, "
               "scp 1.90s)  upload 2.00s (ssh base64 2.00s, base64 | ssh cat >/dev/null 1.00s, sftp 1.60s, scp 2.00s)\n"
               "download: 128.0 MiB/s, ratio to ssh base64 1.05, to the wire alone 0.65, to sftp get 0.95, to scp 0.95\n"
               "upload:   128.0 MiB/s, ratio to ssh base64 1.00, to the wire alone 0.55, to sftp put 0.70, to scp 1.00\n")
        rows = table.sftp(log)
        down = [r for r in rows if r[0] == "sftp download (explorer commands)"]
        self.assertEqual([r[2].split(" (")[1] for r in down],
                         ["sftp get, a piped session)", "ssh base64 over a ControlMaster)",
                          "the wire alone, nothing decoded)", "scp over a ControlMaster)"])
        self.assertEqual((down[0][3], down[0][6]), ("0.95", "0.90 to 1.00 (2 runs)"))
        self.assertEqual((down[2][3], down[2][4], down[2][6]), ("0.65", "-", "0.50 to 0.80 (2 runs)"))
        up = [r for r in rows if r[0] == "sftp upload (explorer commands)"]
        self.assertEqual((up[0][3], up[0][6]), ("0.70", "0.80 to 1.00 (2 runs)"))


class Tunnels(unittest.TestCase):
    def test_each_run_of_a_path_against_the_same_run_of_its_reference(self):
        log = ("  localforward down   800.0 MiB/s  up   900.0 MiB/s  client CPU down 0.3 s up 0.3 s\n"
               "  openssh-L    down  1000.0 MiB/s  up  1000.0 MiB/s  client CPU down 0.2 s up 0.2 s\n"
               "  openssh-L    down   500.0 MiB/s  up  1000.0 MiB/s  client CPU down 0.2 s up 0.2 s\n"
               "  localforward down   450.0 MiB/s  up   950.0 MiB/s  client CPU down 0.3 s up 0.3 s\n"
               "localforward down 0.85x  up 0.92x of openssh-L\n")
        rows = {r[0]: r for r in table.tunnel(log)}
        self.assertEqual(rows["tunnel localforward down"][6], "0.80 to 0.90 (2 runs)")
        self.assertEqual(rows["tunnel localforward up"][6], "0.90 to 0.95 (2 runs)")


class QueryTab(unittest.TestCase):
    def test_first_rows_and_whole_result_against_the_piped_client(self):
        log = ("pg first 1000 of 200000 rows, run 1: ours 0.010 s, client (a pipe, logged in) with LIMIT 1000 0.012 s\n"
               "pg first 1000 of 200000 rows, run 2: ours 0.010 s, client (a pipe, logged in) with LIMIT 1000 0.008 s\n"
               "pg first rows median: ours 0.010 s, client 0.010 s, ratio client / ours (goal >= 1.0): 1.00\n"
               "pg whole result, run 1: ours 1.000 s to the reply's last byte, client (a pipe, logged in) 0.500 s\n"
               "pg whole result median: ours 1.000 s, client 0.500 s, ratio client / ours: 0.50\n"
               "pg reply: 2097152 bytes, 100 of 200000 rows, truncated at the byte cap; peak RSS 102400 KiB, 1 KiB before\n")
        rows = {r[0]: r for r in table.db(log)}
        first = rows["db page: postgres, query tab's first 1,000 rows"]
        self.assertEqual((first[2], first[3], first[5], first[6]),
                         ("0.010 s (psql, a piped session)", "1.00", "yes", "0.80 to 1.20 (2 runs)"))
        whole = rows["db page: postgres, whole result"]
        self.assertIn("reply 2.0 MiB, 100 rows, cut at the cap, peak 100 MiB", whole[1])
        self.assertEqual(whole[6], "0.50 (1 run)")

    def test_the_first_rows_goal_is_the_one_the_benchmark_prints(self):
        log = ("pg first 1000 of 200000 rows, run 1: ours 0.004000 s, client (a pipe, logged in) with LIMIT 1000 0.001000 s\n"
               "pg first rows median: ours 0.004000 s, client 0.001000 s, ratio client / ours (goal >= 0.5): 0.25\n")
        first = {r[0]: r for r in table.db(log)}["db page: postgres, query tab's first 1,000 rows"]
        self.assertEqual((first[3], first[4], first[5]), ("0.25", ">= 0.5x (theirs / ours)", "no"))

    def test_a_first_row_under_a_millisecond_is_in_microseconds_from_the_raw_figures(self):
        log = ("m first 1000 of 200000 rows, run 1: ours 0.001800 s, client (a pipe, logged in) with LIMIT 1000 0.000400 s\n"
               "m first 1000 of 200000 rows, run 2: ours 0.002000 s, client (a pipe, logged in) with LIMIT 1000 0.000500 s\n"
               "m first rows median: ours 0.001900 s, client 0.000450 s, ratio client / ours (goal >= 1.0): 0.24\n")
        first = {r[0]: r for r in table.db(log)}["db page: mariadb, query tab's first 1,000 rows"]
        self.assertEqual((first[1], first[2], first[6]), ("0.002 s", "450 us (mariadb, a piped session)", "0.22 to 0.25 (2 runs)"))


class RowsWithoutFigures(unittest.TestCase):
    def rows_of(self, name: str, log: str, tmp: Path) -> list[list[str]]:
        import contextlib
        import io
        path = tmp / "log"
        path.write_text(log)
        out = io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(io.StringIO()):
            table.rows(name, str(path), "0", "1", "1.0", "", "")
        return [line.split("\t") for line in out.getvalue().splitlines()]

    def test_a_round_that_measured_nothing_is_a_failed_row(self):
        import tempfile
        with tempfile.TemporaryDirectory() as tmp:
            rows = self.rows_of("rdp-page", turn("1920x1080", "small", "0.0", "15.7", "0.00"), Path(tmp))
            latency = [r for r in rows if "latency" in r[0] or r[1].startswith("failed")]
            self.assertTrue(any(r[1].startswith("failed: no figure") for r in latency), rows)
            # The frames rows that did measure keep their figures.
            self.assertTrue(any(r[0].endswith("small frames, ours through the page vs xfreerdp bitmaps") for r in rows), rows)

    def test_a_row_without_a_goal_needs_no_reference(self):
        import tempfile
        log = "median of 3: idle 40.0 MiB RSS with two terminals, flood growth 10.0 MiB\n"
        with tempfile.TemporaryDirectory() as tmp:
            rows = self.rows_of("memory", log, Path(tmp))
        self.assertEqual([r[1] for r in rows], ["40.0 MiB", "10.0 MiB"])


class Kubernetes(unittest.TestCase):
    def test_the_goal_is_against_curl_on_the_connection_it_holds(self):
        log = ("pods run 1: ours 0.040 s, curl on one connection 0.036 s, kubectl 0.500 s\n"
               "pods median: ours 0.040 s, curl on one connection 0.036 s (0.90x), kubectl 0.500 s (12.50x)\n")
        rows = {r[0]: r for r in table.k8s(log)}
        kept, kubectl = rows["kubernetes pods, vs curl on one connection"], rows["kubernetes pods, vs kubectl"]
        self.assertEqual((kept[3], kept[4], kept[5], kept[6]), ("0.90", ">= 1.0x (theirs / ours)", "no", "0.90 (1 run)"))
        self.assertEqual(kubectl[5], "-")


if __name__ == "__main__":
    unittest.main()
