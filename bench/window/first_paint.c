/* Start-up to first paint, seen from outside: starts a program (in a process group of its own)
 * on the X display and polls the screen's pixels until they show what the program shows once
 * started, then ends the program's group.
 *   first_paint capture SETTLE_MS IMAGE -- PROGRAM ARGS...
 *       waits until the screen has changed and then held still for SETTLE_MS, and keeps it as
 *       IMAGE (raw 32-bit pixels): the look of the started program.
 *   first_paint measure IMAGE LIMIT_MS -- PROGRAM ARGS...
 *       prints the milliseconds from the program's start until the screen first matches IMAGE
 *       (at least 99.5 % of the pixels equal, so that a blinking caret does not count), or
 *       "none" when LIMIT_MS pass first; then it says on standard error why: how close the
 *       screen came to IMAGE, and (with FIRST_PAINT_MISS_FILE naming a file) the closest screen
 *       kept there as raw pixels like IMAGE.
 * The screen is polled every 5 ms; one poll costs about a millisecond on Xvfb at 1280x800.
 * For a start-up timeline, measure also writes the program's start as milliseconds since the Unix
 * epoch into the file FIRST_PAINT_START_FILE names, and leaves the program running for
 * FIRST_PAINT_LINGER_MS after the match (so that it can finish its own reports).
 */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static void sleep_ms(long ms) {
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

static pid_t start(char** argv) {
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        /* The program's own output is of no interest here. */
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execvp(argv[0], argv);
        perror(argv[0]);
        _exit(127);
    }
    setpgid(pid, pid);
    return pid;
}

/* Ends the program's whole group (a web view's helper processes with it) and waits for it. */
static void stop(pid_t pid) {
    kill(-pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, NULL, WNOHANG) == pid) break;
        sleep_ms(50);
        if (i == 99) {
            kill(-pid, SIGKILL);
            waitpid(pid, NULL, 0);
        }
    }
    /* Helpers that left the group's leader behind. */
    kill(-pid, SIGKILL);
    sleep_ms(200);
}

typedef struct {
    Display* display;
    Window root;
    int width, height;
} Screen_;

static int grab(const Screen_* s, uint32_t* out) {
    XImage* image =
        XGetImage(s->display, s->root, 0, 0, (unsigned)s->width, (unsigned)s->height, AllPlanes, ZPixmap);
    if (!image) return 0;
    for (int y = 0; y < s->height; ++y) {
        uint32_t* row = out + (size_t)y * s->width;
        if (image->bits_per_pixel == 32) {
            const uint32_t* in = (const uint32_t*)(image->data + (size_t)y * image->bytes_per_line);
            for (int x = 0; x < s->width; ++x) row[x] = in[x] & 0xffffffu;
        } else {
            for (int x = 0; x < s->width; ++x) row[x] = (uint32_t)XGetPixel(image, x, y) & 0xffffffu;
        }
    }
    XDestroyImage(image);
    return 1;
}

static size_t count_same(const uint32_t* a, const uint32_t* b, size_t pixels) {
    size_t same = 0;
    for (size_t i = 0; i < pixels; ++i) same += a[i] == b[i];
    return same;
}

int main(int argc, char** argv) {
    int dash = 0;
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--") == 0) {
            dash = i;
            break;
        }
    if (argc < 5 || dash == 0 || dash + 1 >= argc) {
        fprintf(stderr,
                "usage: first_paint capture SETTLE_MS IMAGE -- PROGRAM... | measure IMAGE LIMIT_MS -- "
                "PROGRAM...\n");
        return 2;
    }
    Screen_ s;
    s.display = XOpenDisplay(NULL);
    if (!s.display) {
        fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    s.root = DefaultRootWindow(s.display);
    s.width = DisplayWidth(s.display, DefaultScreen(s.display));
    s.height = DisplayHeight(s.display, DefaultScreen(s.display));
    size_t pixels = (size_t)s.width * s.height;
    uint32_t* screen = calloc(pixels, sizeof *screen);
    char** program = argv + dash + 1;

    if (strcmp(argv[1], "capture") == 0) {
        /* The started look: the screen differs from the empty one and then holds (within the
         * match tolerance) for SETTLE_MS; at most two minutes. */
        long settle = atol(argv[2]);
        uint32_t* empty = calloc(pixels, sizeof *empty);
        uint32_t* candidate = calloc(pixels, sizeof *candidate);
        if (!grab(&s, empty)) return 1;
        size_t needed = pixels - pixels / 200;
        pid_t pid = start(program);
        double t0 = now_ms(), since = -1;
        int ok = 0;
        while (now_ms() - t0 < 120000) {
            sleep_ms(100);
            if (!grab(&s, screen)) continue;
            if (count_same(screen, empty, pixels) >= needed) continue;
            if (since < 0 || count_same(screen, candidate, pixels) < needed) {
                memcpy(candidate, screen, pixels * sizeof *screen);
                since = now_ms();
            } else if (now_ms() - since >= settle) {
                ok = 1;
                break;
            }
        }
        stop(pid);
        FILE* f = ok ? fopen(argv[3], "wb") : NULL;
        if (!f || fwrite(candidate, sizeof *candidate, pixels, f) != pixels) {
            fprintf(stderr, "the program's screen did not settle; nothing kept in %s\n", argv[3]);
            return 1;
        }
        fclose(f);
        return 0;
    }
    if (strcmp(argv[1], "measure") == 0) {
        uint32_t* want = calloc(pixels, sizeof *want);
        FILE* f = fopen(argv[2], "rb");
        if (!f || fread(want, sizeof *want, pixels, f) != pixels) {
            fprintf(stderr, "cannot read the image %s\n", argv[2]);
            return 1;
        }
        fclose(f);
        double limit = atof(argv[3]);
        size_t needed = pixels - pixels / 200; /* 99.5 % */
        /* A window left over from an earlier start would be taken for this one's: the screen must
         * first differ from the image. */
        int clear = 0;
        for (int i = 0; i < 2000 && !clear; ++i) {
            if (grab(&s, screen) && count_same(screen, want, pixels) < needed)
                clear = 1;
            else
                sleep_ms(5);
        }
        if (!clear) {
            printf("none\n");
            fprintf(stderr, "the screen already shows the image before the program starts\n");
            return 1;
        }
        struct timespec wall;
        clock_gettime(CLOCK_REALTIME, &wall);
        double t0 = now_ms();
        pid_t pid = start(program);
        const char* start_file = getenv("FIRST_PAINT_START_FILE");
        if (start_file && *start_file) {
            FILE* out = fopen(start_file, "w");
            if (out) {
                fprintf(out, "%.3f\n", wall.tv_sec * 1e3 + wall.tv_nsec / 1e6);
                fclose(out);
            }
        }
        double found = -1;
        size_t best = 0;
        double best_at = -1;
        uint32_t* closest = calloc(pixels, sizeof *closest);
        while (now_ms() - t0 < limit) {
            if (grab(&s, screen)) {
                size_t same = count_same(screen, want, pixels);
                if (same >= needed) {
                    found = now_ms() - t0;
                    break;
                }
                if (same > best || best_at < 0) {
                    best = same;
                    best_at = now_ms() - t0;
                    memcpy(closest, screen, pixels * sizeof *screen);
                }
            }
            sleep_ms(5);
        }
        if (found < 0) {
            int alive = waitpid(pid, NULL, WNOHANG) == 0;
            if (best_at < 0)
                fprintf(stderr, "the screen could not be read within %.0f ms\n", limit);
            else
                fprintf(stderr,
                        "the screen never matched the started look within %.0f ms: at best %.1f %% of "
                        "its pixels (at %.0f ms; 99.5 %% needed)%s\n",
                        limit, 100.0 * (double)best / (double)pixels, best_at,
                        alive ? "" : ", and the program had ended");
            const char* miss_file = getenv("FIRST_PAINT_MISS_FILE");
            FILE* out = miss_file && *miss_file && best_at >= 0 ? fopen(miss_file, "wb") : NULL;
            if (out) {
                fwrite(closest, sizeof *closest, pixels, out);
                fclose(out);
            }
        }
        free(closest);
        const char* linger = getenv("FIRST_PAINT_LINGER_MS");
        if (found >= 0 && linger && *linger) sleep_ms(atol(linger));
        stop(pid);
        if (found < 0)
            printf("none\n");
        else
            printf("%.0f\n", found);
        return 0;
    }
    fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
}
