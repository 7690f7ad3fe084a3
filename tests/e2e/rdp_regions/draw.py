#!/usr/bin/env python3
"""Small changes on an X display's root window, as a user's desktop makes them: bursts of small
filled rectangles in the colours of a seeded generator, each burst inside one small area, a pause
between bursts so that they arrive in many batches. Talks to libX11 through ctypes (no module).

usage: draw.py DISPLAY SEED BURSTS [PER_BURST] [PAUSE_MS]
"""
import ctypes
import ctypes.util
import random
import sys
import time

display_name, seed, bursts = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
per_burst = int(sys.argv[4]) if len(sys.argv) > 4 else 6
pause = (int(sys.argv[5]) if len(sys.argv) > 5 else 40) / 1000.0

x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCreateGC.restype = ctypes.c_void_p
x11.XCreateGC.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_void_p]
x11.XSetForeground.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_ulong]
x11.XFillRectangle.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                               ctypes.c_uint, ctypes.c_uint]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

dpy = x11.XOpenDisplay(display_name.encode())
if not dpy:
    sys.exit(f"cannot open display {display_name}")
screen = x11.XDefaultScreen(dpy)
width, height = x11.XDisplayWidth(dpy, screen), x11.XDisplayHeight(dpy, screen)
root = x11.XDefaultRootWindow(dpy)
gc = x11.XCreateGC(dpy, root, 0, None)
rng = random.Random(seed)
for _ in range(bursts):
    # One small area per burst (a word typed, a clock, an icon), anywhere on the screen.
    ax, ay = rng.randrange(0, width - 160), rng.randrange(0, height - 96)
    for _ in range(per_burst):
        x11.XSetForeground(dpy, gc, rng.randrange(0, 1 << 24))
        x11.XFillRectangle(dpy, root, gc, ax + rng.randrange(0, 140), ay + rng.randrange(0, 80),
                           rng.randrange(1, 21), rng.randrange(1, 17))
    x11.XSync(dpy, 0)
    time.sleep(pause)
x11.XCloseDisplay(dpy)
