#!/usr/bin/python3
"""Another user of a host, watching: every 50 ms it reads /proc/*/cmdline and /proc/*/environ of
every process it may read (its own left out) and looks for the bytes of $WATCH_FOR in them; it
also counts the scans in which some command line held $WATCH_SEE, so a test knows the watched
process was there while it looked. Run it as another uid (setpriv); SIGTERM ends it, and it prints

    scans <n>
    seen <scans in which a command line held WATCH_SEE>
    leak <pid> <cmdline|environ> <the command line, NULs as blanks>   (one line per finding)

It gives up by itself after $WATCH_LIMIT seconds (120 by default).
"""
import os
import signal
import sys
import time

secret = os.environb.get(b"WATCH_FOR", b"")
see = os.environb.get(b"WATCH_SEE", b"")
limit = float(os.environ.get("WATCH_LIMIT", "120"))
me = str(os.getpid())
scans = 0
seen = 0
leaks = {}


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read(1 << 20)
    except OSError:
        return None


def finish(*_):
    out = sys.stdout
    out.write("scans %d\nseen %d\n" % (scans, seen))
    for (pid, where), line in sorted(leaks.items()):
        out.write("leak %s %s %s\n" % (pid, where, line.replace(b"\0", b" ").decode("utf-8", "replace")))
    out.flush()
    os._exit(0)


signal.signal(signal.SIGTERM, finish)
print("watching", flush=True)
end = time.monotonic() + limit
while time.monotonic() < end and secret:
    hit = False
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or pid == me:
            continue
        cmdline = read("/proc/%s/cmdline" % pid) or b""
        if see and see in cmdline:
            hit = True
        if secret in cmdline:
            leaks[(pid, "cmdline")] = cmdline
        environ = read("/proc/%s/environ" % pid)
        if environ is not None and secret in environ:
            leaks[(pid, "environ")] = cmdline
    scans += 1
    seen += hit
    time.sleep(0.05)
finish()
