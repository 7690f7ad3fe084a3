#!/usr/bin/python3
"""One window start as a timeline, in milliseconds since the program's start: the back end's log
(its own records, each front-end call's arrival and answer, the master-password key derivations),
the page's performance entries and marks (timeline_page.js) and the first paint seen from outside.
  timeline.py run START_FILE PAINT_MS LOG REPORTS OUT.json   one start: prints its table, keeps it
  timeline.py median RUN.json...                             the median of each event every run saw
"""
import datetime
import json
import re
import statistics
import sys

LINE = re.compile(r"^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d+)Z\s+(\w+)\s+(\S+):\s(.*)$")
CALL_IN = re.compile(r"^Call (\d+) (\S+) received")
CALL_OUT = re.compile(r"^Call (\d+) answered")


def epoch_ms(stamp):
    utc = datetime.datetime.strptime(stamp, "%Y-%m-%dT%H:%M:%S.%f").replace(tzinfo=datetime.timezone.utc)
    return utc.timestamp() * 1e3


def run(start_file, paint_ms, log_path, reports_path, out_path):
    start = float(open(start_file).read().strip())
    events = []  # (ms since start, source, text)

    def add(at, source, text):
        if at is not None:
            events.append((round(at - start, 1), source, text))

    names, seen_text = {}, {}
    for line in open(log_path, errors="replace"):
        m = LINE.match(line.strip())
        if not m:
            continue
        at, message = epoch_ms(m.group(1)), m.group(4)
        if c := CALL_IN.match(message):
            names[c.group(1)] = c.group(2)
            n = seen_text.get(c.group(2), 0) + 1
            seen_text[c.group(2)] = n
            names[c.group(1)] = c.group(2) + ("" if n == 1 else f" #{n}")
            add(at, "call", names[c.group(1)] + " received")
        elif c := CALL_OUT.match(message):
            add(at, "call", names.get(c.group(1), "call " + c.group(1)) + " answered")
        else:
            text = re.sub(r"\d+", "N", message)[:90]
            n = seen_text.get(text, 0) + 1
            seen_text[text] = n
            add(at, "log", text + ("" if n == 1 else f" #{n}"))
    report = None
    for line in open(reports_path):
        body = line.split(" ", 1)[1]
        if '"name":"timeline"' in body:
            report = json.loads(body)["detail"]
    if report:
        add(report["origin"], "page", "page's time origin (navigation starts)")
        for key, value in (report.get("navigation") or {}).items():
            add(value, "page", "document " + key.replace("_", " "))
        for kind, k in report.get("resources", {}).items():
            fetches = k.get("fetches", k["count"])
            add(k["first_start"], "page",
                f"first {kind} fetch starts ({k['count']} {kind} files, {k['bytes'] // 1024} KiB, {fetches} fetches)")
            add(k["last_end"], "page", f"last {kind} fetch ends")
        for k in report.get("last", []):
            add(k["end"], "page", f"fetch of {re.sub(r'[-.][A-Za-z0-9_-]{8}[.]', '.', k['name'])} ends (started at {k['start'] - start:.0f})")
        for name, value in report.get("paints", {}).items():
            add(value, "page", name)
        for name, value in report.get("seen", {}).items():
            add(value, "page", name)
    if paint_ms not in ("", "none"):
        events.append((float(paint_ms), "screen", "lock screen painted (seen from outside)"))
    events.sort()
    with open(out_path, "w") as out:
        json.dump(events, out)
    for at, source, text in events:
        print(f"  {at:8.1f}  {source:6}  {text}")


def median(paths):
    runs = [json.load(open(p)) for p in paths]
    keyed = {}
    for events in runs:
        for at, source, text in events:
            keyed.setdefault((source, text), []).append(at)
    # Only what every run saw: the rest (which fetches ended last) differs from run to run.
    rows = [(statistics.median(v), s, t) for (s, t), v in keyed.items() if len(v) == len(runs)]
    rows.sort()
    print(f"  {'ms':>8}  source  event")
    for at, source, text in rows:
        print(f"  {at:8.1f}  {source:6}  {text}")


if __name__ == "__main__":
    if sys.argv[1] == "run":
        run(*sys.argv[2:7])
    else:
        median(sys.argv[2:])
