/* The desktop benchmarks' painter: a window over the whole X screen that paints a frame FPS times
 * a second, each frame stamped with its number and the instant it was painted (stamp.h). Runs until
 * killed.
 *   desktop_painter WIDTH HEIGHT FPS [animation|small]
 * animation (the default): every pixel changes from one frame to the next (a moving colour pattern).
 * small: the pattern is painted once and stays; each frame changes only the stamp (a clock-sized
 * area of 320 x 64 pixels) and a text cursor beside it that blinks (16 x 24 pixels), the case of a
 * still desktop.
 * Every mouse button press on the window is answered at once with the echo stamp (stamp.h), which
 * every frame of the animation carries too.
 * A frame is painted with one XPutImage per changed area and flushed; when painting falls behind
 * the schedule the next frame follows at once (numbers stay consecutive, instants stay true).
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "stamp.h"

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

static void paint_stamp_at(uint32_t* pixels, int width, int stamp_top, uint32_t number, uint64_t micros) {
    uint8_t bits[STAMP_BITS];
    stamp_bits(number, micros, bits);
    for (int i = 0; i < STAMP_BITS; ++i) {
        const int left = STAMP_LEFT + (i % STAMP_COLUMNS) * STAMP_CELL;
        const int top = stamp_top + (i / STAMP_COLUMNS) * STAMP_CELL;
        const uint32_t colour = bits[i] ? 0xFFFFFFu : 0u;
        for (int y = top; y < top + STAMP_CELL; ++y)
            for (int x = left; x < left + STAMP_CELL; ++x) pixels[(size_t)y * (size_t)width + x] = colour;
    }
}

/* The blinking cursor of the small scene: right of the stamp, on in odd frames. */
#define CURSOR_LEFT (STAMP_LEFT + STAMP_WIDTH + 16)
#define CURSOR_TOP STAMP_TOP
#define CURSOR_WIDTH 16
#define CURSOR_HEIGHT 24

static void paint_cursor(uint32_t* pixels, int width, uint32_t frame) {
    for (int y = CURSOR_TOP; y < CURSOR_TOP + CURSOR_HEIGHT; ++y)
        for (int x = CURSOR_LEFT; x < CURSOR_LEFT + CURSOR_WIDTH; ++x)
            pixels[(size_t)y * (size_t)width + x] = (frame & 1u) ? 0xF0F0F0u : 0x202020u;
}

/* Waits until `target`, answering every button press at once: the echo stamp is painted with the
 * press count and the instant, and put on the screen by itself. */
static void wait_answering(Display* display, Window window, GC gc, XImage* image, uint32_t* pixels, int width,
                           uint32_t* presses, uint64_t* press_us, uint64_t target) {
    struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
    for (;;) {
        int answered = 0;
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != ButtonPress) continue;
            *presses += 1;
            *press_us = stamp_now_us();
            paint_stamp_at(pixels, width, ECHO_TOP, *presses, *press_us);
            answered = 1;
        }
        if (answered) {
            XPutImage(display, window, gc, image, STAMP_LEFT, ECHO_TOP, STAMP_LEFT, ECHO_TOP, STAMP_WIDTH,
                      STAMP_HEIGHT);
            XFlush(display);
        }
        const uint64_t now = stamp_now_us();
        if (now >= target) return;
        (void)poll(&fd, 1, (int)((target - now + 999u) / 1000u));
    }
}

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        fprintf(stderr, "usage: %s WIDTH HEIGHT FPS [animation|small]\n", argv[0]);
        return 2;
    }
    const int small = argc == 5 && strcmp(argv[4], "small") == 0;
    if (argc == 5 && !small && strcmp(argv[4], "animation") != 0) {
        fprintf(stderr, "%s: the scene is animation or small\n", argv[0]);
        return 2;
    }
    const int width = atoi(argv[1]);
    const int height = atoi(argv[2]);
    const int fps = atoi(argv[3]);
    if (width < CURSOR_LEFT + CURSOR_WIDTH || height < STAMP_TOP + STAMP_AREA_HEIGHT || fps <= 0) {
        fprintf(stderr, "%s: the screen must hold the stamps and FPS must be positive\n", argv[0]);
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
    attributes.event_mask = ExposureMask | ButtonPressMask;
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
    uint32_t presses = 0;
    uint64_t press_us = 0;
    if (small) paint_pattern(pixels, width, height, 0);
    for (uint32_t frame = 1;; ++frame) {
        wait_answering(display, window, gc, image, pixels, width, &presses, &press_us, next);
        if (small) {
            paint_cursor(pixels, width, frame);
            paint_stamp_at(pixels, width, STAMP_TOP, frame, stamp_now_us());
            if (frame == 1) {
                paint_stamp_at(pixels, width, ECHO_TOP, presses, press_us);
                XPutImage(display, window, gc, image, 0, 0, 0, 0, (unsigned)width, (unsigned)height);
            }
            XPutImage(display, window, gc, image, STAMP_LEFT, STAMP_TOP, STAMP_LEFT, STAMP_TOP, STAMP_WIDTH,
                      STAMP_HEIGHT);
            XPutImage(display, window, gc, image, CURSOR_LEFT, CURSOR_TOP, CURSOR_LEFT, CURSOR_TOP,
                      CURSOR_WIDTH, CURSOR_HEIGHT);
        } else {
            paint_pattern(pixels, width, height, frame);
            paint_stamp_at(pixels, width, STAMP_TOP, frame, stamp_now_us());
            paint_stamp_at(pixels, width, ECHO_TOP, presses, press_us);
            XPutImage(display, window, gc, image, 0, 0, 0, 0, (unsigned)width, (unsigned)height);
        }
        XSync(display, False);
        next += period;
        const uint64_t now = stamp_now_us();
        if (next < now) next = now;
    }
}
