// A viewer's picture as the X server has it: watches an X display (a reference viewer's own Xvfb,
// or the Xvfb of our real window, through desktop_screen_watch) from a thread of its own and reads
// the frame stamp from the screen each time the X server reports drawing there (XDamage on the
// root window), so a frame counts as arrived when the viewer has put it on the screen. The same
// reads, at the same damage reports, for every viewer: only where the desktop's top left corner
// lies on the screen differs.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "tally.hpp"

namespace quorv::bench::desktop {

class ScreenWatch {
  public:
    // Starts watching `display` (":N"); the stamp is read at its place in the desktop, whose top
    // left corner lies at `left`, `top` of the root window (0, 0 for a viewer shown full screen).
    explicit ScreenWatch(std::string display, int left = 0, int top = 0);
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
    int left_ = 0;
    int top_ = 0;
    StampTally tally_;
    StampTally echo_tally_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> reads_{0};
    std::atomic<bool> failed_{false};
    std::thread thread_;
};

}  // namespace quorv::bench::desktop
