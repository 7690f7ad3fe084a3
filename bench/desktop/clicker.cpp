/*
 * Clicks at a steady pace from a thread and measures how long each press takes to show up in the
 * echo stamp's count. The constructor fixes the start count before the thread begins; the thread
 * then logs an instant and clicks, and figures pairs answers with that log by count. The log is
 * shared under mutex_. The tally is held by reference, so it has to outlive the object.
 */
#include "clicker.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "stamp.h"

namespace quorv::bench::desktop {

Clicker::Clicker(std::function<void()> click, int interval_ms, const StampTally& echo)
    : click_(std::move(click)), interval_ms_(interval_ms), echo_(echo) {
    const std::uint64_t give_up = stamp_now_us() + 60'000'000;
    while (echo_.arrivals().empty() && stamp_now_us() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // With no sighting before the limit, start_ stays 0 and the clicking begins all the same.
    if (const auto seen = echo_.arrivals(); !seen.empty()) start_ = seen.back().frame;
    thread_ = std::thread([this] {
        while (!stop_) {
            {
                // Logged before the click, so an answer cannot precede its entry; the lock ends
                // before click_ runs, so figures never waits on a click.
                std::lock_guard lock(mutex_);
                sent_.push_back(stamp_now_us());
            }
            click_();
            // Sleeps in 10 ms slices so that the destructor is not held up for a whole interval;
            // 25 ms becomes three slices, 30 ms.
            for (int waited = 0; waited < interval_ms_ && !stop_; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
}

Clicker::~Clicker() {
    stop_ = true;
    thread_.join();
}

// Most clicks of a turn unanswered: what the viewer showed, so that a rare turn explains itself (lost
// presses, a picture that never changed, or a start count that did not hold). Instants are
// milliseconds after the first click.
void Clicker::describe_unanswered(const EchoFigures& f, const std::vector<std::uint64_t>& sent,
                                  const std::vector<StampSeen>& seen) const {
    const std::uint64_t base = sent.empty() ? 0 : sent.front();
    const auto ms = [base](std::uint64_t at) {
        char buffer[32];
        // The signed cast lets a picture seen 5000 us before the first click print as -5.0 instead
        // of a huge number.
        std::snprintf(buffer, sizeof buffer, "%.1f",
                      static_cast<double>(static_cast<std::int64_t>(at - base)) / 1000.0);
        return std::string(buffer);
    };
    std::string text = "echo: " + std::to_string(f.answered) + " of " + std::to_string(f.clicks) +
                       " clicks answered; start count " + std::to_string(start_) + ", " +
                       std::to_string(sent.size()) + " clicks made, the last at " +
                       (sent.empty() ? std::string("-") : ms(sent.back())) +
                       " ms; echo pictures (count, seen at, pressed at):";
    constexpr std::size_t kShown = 16;
    for (std::size_t i = 0; i < seen.size() && i < kShown; ++i)
        text += " (" + std::to_string(seen[i].frame) + ", " + ms(seen[i].at_us) + ", " +
                ms(seen[i].stamp_us) + ")";
    if (seen.size() > kShown) text += " and " + std::to_string(seen.size() - kShown) + " more";
    std::fprintf(stderr, "%s\n", text.c_str());
}

EchoFigures Clicker::figures(std::uint64_t from_us, std::uint64_t to_us) const {
    std::vector<std::uint64_t> sent;
    {
        std::lock_guard lock(mutex_);
        sent = sent_;
    }
    EchoFigures f;
    std::vector<std::int64_t> latencies;
    const auto seen = echo_.arrivals();
    for (const auto& s : seen) {
        // The first test keeps the unsigned subtraction from wrapping. With start_ 7, count 9
        // belongs to the second click, index 1; counts beyond the copied log are dropped.
        if (s.frame <= start_ || s.frame - start_ > sent.size()) continue;
        const std::uint64_t clicked = sent[s.frame - start_ - 1];
        if (clicked < from_us || clicked >= to_us) continue;
        latencies.push_back(static_cast<std::int64_t>(s.at_us - clicked));
    }
    for (const auto s : sent)
        if (s >= from_us && s < to_us) ++f.clicks;
    f.answered = latencies.size();
    // Fewer than half answered: 4 of 9 is described, 5 of 10 is not.
    if (f.answered * 2 < f.clicks) describe_unanswered(f, sent, seen);
    if (latencies.empty()) return f;
    std::sort(latencies.begin(), latencies.end());
    // An even number takes the upper middle: index 2 of 4.
    f.median_ms = static_cast<double>(latencies[latencies.size() / 2]) / 1000.0;
    f.p95_ms =
        static_cast<double>(latencies[std::min(latencies.size() - 1, latencies.size() * 95 / 100)]) / 1000.0;
    return f;
}

std::function<void()> xtest_click(const std::string& name, int x, int y) {
    struct Closer {
        void operator()(Display* d) const {
            // shared_ptr calls its deleter even for a null pointer given to it, as when the
            // display did not open.
            if (d) XCloseDisplay(d);
        }
    };
    std::shared_ptr<Display> display(XOpenDisplay(name.c_str()), Closer{});
    return [display, x, y] {
        if (!display) return;
        XTestFakeMotionEvent(display.get(), -1, x, y, 0);
        XTestFakeButtonEvent(display.get(), 1, True, 0);
        XTestFakeButtonEvent(display.get(), 1, False, 0);
        // Xlib buffers requests, so without the flush the click could wait unsent.
        XFlush(display.get());
    };
}

}  // namespace quorv::bench::desktop
