// desktop_screen_watch: the painter's stamps read on an X screen by ScreenWatch, the reader the
// desktop benchmarks use for their reference viewers, for a viewer whose desktop does not start at
// the screen's corner (our real window, driven by rdp_window.mjs). Watches until its standard input
// ends, then prints what it saw and exits:
//   frame <number> <seen µs> <latency µs>     each newer frame, when it was on the screen
//   echo <presses> <seen µs>                  each newer press count of the echo stamp
//   reads <n>                                 screen reads made (one per damage report)
//   failure <sentence>                        when the display could not be watched
// (µs of CLOCK_MONOTONIC, as the painter's stamps and node's process.hrtime).
// Usage: desktop_screen_watch DISPLAY LEFT TOP   (LEFT, TOP: the desktop's top left corner on the screen)
#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "screen_watch.hpp"

namespace {

std::atomic<int> x_errors{0};

// A read outside the screen (the window moved) fails that read alone; Xlib's own handler would end
// the program.
int note_error(Display*, XErrorEvent*) {
    ++x_errors;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: desktop_screen_watch DISPLAY LEFT TOP\n");
        return 2;
    }
    char* end = nullptr;
    const long left = std::strtol(argv[2], &end, 10);
    if (*end != '\0' || left < 0 || left > 65535) return 2;
    const long top = std::strtol(argv[3], &end, 10);
    if (*end != '\0' || top < 0 || top > 65535) return 2;
    XSetErrorHandler(note_error);
    std::vector<quorv::bench::desktop::StampSeen> frames, echoes;
    std::uint64_t reads = 0;
    std::string failure;
    {
        quorv::bench::desktop::ScreenWatch watch(argv[1], static_cast<int>(left), static_cast<int>(top));
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, stdin) != nullptr) {
        }
        frames = watch.tally().arrivals();
        echoes = watch.echo_tally().arrivals();
        reads = watch.reads();
        failure = watch.failure();
    }
    for (const auto& f : frames)
        std::printf("frame %u %llu %lld\n", f.frame, static_cast<unsigned long long>(f.at_us),
                    static_cast<long long>(f.at_us - f.stamp_us));
    for (const auto& e : echoes)
        std::printf("echo %u %llu\n", e.frame, static_cast<unsigned long long>(e.at_us));
    std::printf("reads %llu\n", static_cast<unsigned long long>(reads));
    if (x_errors > 0) std::printf("failure %d screen reads failed (outside the screen?)\n", x_errors.load());
    if (!failure.empty()) std::printf("failure %s\n", failure.c_str());
    return 0;
}
