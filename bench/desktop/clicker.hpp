// Input echo in the desktop benchmarks: a thread that clicks a viewer's desktop at a steady pace
// (how is the viewer's: our session's input queue, or XTest on a reference viewer's display) and
// notes each click's instant; the painter answers each press with its echo stamp, and the time from
// a click to that answer on the viewer's side is the echo.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tally.hpp"

namespace quorv::bench::desktop {

struct EchoFigures {
    std::size_t clicks = 0;    // clicks made within the window
    std::size_t answered = 0;  // of those, answered on the viewer's side
    double median_ms = 0;
    double p95_ms = 0;
};

class Clicker {
  public:
    // Waits (at most 60 s) until `echo` has seen the echo stamp, takes the press count it shows as
    // the start, then calls `click` every `interval_ms` from a thread of its own until destroyed.
    Clicker(std::function<void()> click, int interval_ms, const StampTally& echo);
    ~Clicker();
    Clicker(const Clicker&) = delete;
    Clicker& operator=(const Clicker&) = delete;

    // Click n (from 1) against the echo stamp's press count start + n, for the clicks made from
    // `from_us` to `to_us`; a click whose count is skipped (two answered in one picture) is not
    // counted as answered.
    EchoFigures figures(std::uint64_t from_us, std::uint64_t to_us) const;

  private:
    void describe_unanswered(const EchoFigures& f, const std::vector<std::uint64_t>& sent,
                             const std::vector<StampSeen>& seen) const;

    std::function<void()> click_;
    int interval_ms_;
    const StampTally& echo_;
    std::uint32_t start_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::uint64_t> sent_;  // instant of click n at index n - 1
    std::thread thread_;
};

// A click through XTest on display `name` (":N") at x, y: a move, a press and a release of button 1.
std::function<void()> xtest_click(const std::string& name, int x, int y);

}  // namespace quorv::bench::desktop
