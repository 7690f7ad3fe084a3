/* The desktop benchmarks' animation: a window over the whole X screen that repaints every pixel
 * FPS times a second (a moving colour pattern), each frame stamped with its number and the instant
 * it was painted (stamp.h). Runs until killed.
 *   desktop_painter WIDTH HEIGHT FPS
 * A frame is painted with one XPutImage and flushed; when painting falls behind the schedule the
 * next frame follows at once (numbers stay consecutive, instants stay true).
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "stamp.h"

static void sleep_until_us(uint64_t target) {
    for (;;) {
        const uint64_t now = stamp_now_us();
        if (now >= target) return;
        const uint64_t left = target - now;
        struct timespec ts = {(time_t)(left / 1000000u), (long)(left % 1000000u) * 1000L};
        if (nanosleep(&ts, NULL) != 0 && errno != EINTR) return;
    }
}

/* Every pixel changes from one frame to the next: diagonal bands moving right and a vertical
 * gradient moving down, in 0x00RRGGBB. */
static void paint_pattern(uint32_t* pixels, int width, int height, uint32_t frame) {
    for (int y = 0; y < height; ++y) {
        uint32_t* row = pixels + (size_t)y * (size_t)width;
        const uint32_t g = (uint32_t)(y + 3 * (int)frame) & 0xFF;
        for (int x = 0; x < width; ++x) {
            const uint32_t r = (uint32_t)(x + y + 5 * (int)frame) & 0xFF;
            const uint32_t b = ((uint32_t)(x / 32 + frame) & 1u) ? 0xC0 : 0x40;
            row[x] = (r << 16) | (g << 8) | b;
        }
    }
}

static void paint_stamp(uint32_t* pixels, int width, uint32_t frame, uint64_t micros) {
    uint8_t bits[STAMP_BITS];
    stamp_bits(frame, micros, bits);
    for (int i = 0; i < STAMP_BITS; ++i) {
        const int left = STAMP_LEFT + (i % STAMP_COLUMNS) * STAMP_CELL;
        const int top = STAMP_TOP + (i / STAMP_COLUMNS) * STAMP_CELL;
        const uint32_t colour = bits[i] ? 0xFFFFFFu : 0u;
        for (int y = top; y < top + STAMP_CELL; ++y)
            for (int x = left; x < left + STAMP_CELL; ++x) pixels[(size_t)y * (size_t)width + x] = colour;
    }
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s WIDTH HEIGHT FPS\n", argv[0]);
        return 2;
    }
    const int width = atoi(argv[1]);
    const int height = atoi(argv[2]);
    const int fps = atoi(argv[3]);
    if (width < STAMP_LEFT + STAMP_WIDTH || height < STAMP_TOP + STAMP_HEIGHT || fps <= 0) {
        fprintf(stderr, "%s: the screen must hold the stamp and FPS must be positive\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "%s: cannot open the display\n", argv[0]);
        return 1;
    }
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    if (DefaultDepth(display, screen) != 24 || visual->red_mask != 0xFF0000 || visual->blue_mask != 0xFF) {
        fprintf(stderr, "%s: needs a 24-bit TrueColor screen\n", argv[0]);
        return 1;
    }
    XSetWindowAttributes attributes;
    memset(&attributes, 0, sizeof attributes);
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display, screen);
    attributes.event_mask = ExposureMask;
    const Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0, (unsigned)width,
                                        (unsigned)height, 0, CopyFromParent, InputOutput, CopyFromParent,
                                        CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XMapRaised(display, window);
    for (XEvent event;;) {
        XNextEvent(display, &event);
        if (event.type == Expose) break;
    }
    const GC gc = XCreateGC(display, window, 0, NULL);
    uint32_t* pixels = malloc((size_t)width * (size_t)height * 4u);
    if (!pixels) return 1;
    XImage* image = XCreateImage(display, visual, 24, ZPixmap, 0, (char*)pixels, (unsigned)width,
                                 (unsigned)height, 32, width * 4);
    if (!image) return 1;

    const uint64_t period = 1000000u / (uint64_t)fps;
    uint64_t next = stamp_now_us();
    for (uint32_t frame = 1;; ++frame) {
        sleep_until_us(next);
        paint_pattern(pixels, width, height, frame);
        paint_stamp(pixels, width, frame, stamp_now_us());
        XPutImage(display, window, gc, image, 0, 0, 0, 0, (unsigned)width, (unsigned)height);
        XSync(display, False);
        next += period;
        const uint64_t now = stamp_now_us();
        if (next < now) next = now;
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
        }
    }
}
