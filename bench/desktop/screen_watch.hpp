// The reference viewers' side of the desktop benchmarks: watches an X display (the reference
// viewer's own Xvfb) from a thread of its own and reads the frame stamp from the screen each time
// the X server reports drawing there (XDamage on the root window), so a frame counts as arrived
// when the viewer has put it on its screen.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "tally.hpp"

namespace quorv::bench::desktop {

class ScreenWatch {
  public:
    // Starts watching `display` (":N"); the stamp is read at its place on the root window.
    explicit ScreenWatch(std::string display);
    ~ScreenWatch();
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

    const StampTally& tally() const { return tally_; }
    const StampTally& echo_tally() const { return echo_tally_; }
    // Screen reads made so far (each after a damage report).
    std::uint64_t reads() const { return reads_.load(); }
    // Empty, or why the display could not be watched.
    std::string failure() const;

  private:
    void watch();

    std::string display_;
    StampTally tally_;
    StampTally echo_tally_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> reads_{0};
    std::atomic<bool> failed_{false};
    std::thread thread_;
};

}  // namespace quorv::bench::desktop
