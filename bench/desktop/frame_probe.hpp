// Our side's viewer in the desktop benchmarks: a frame outlet that takes each frame message the
// session's pacing sends, reads the frame and echo stamps from it, counts them, and acknowledges it
// at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "frames/outlet.hpp"
#include "tally.hpp"

namespace quorv::bench::desktop {

class FrameProbe final : public frames::FrameOutlet {
  public:
    // `acknowledge` is called once per message, after it is counted.
    void set_acknowledge(std::function<void()> acknowledge) { acknowledge_ = std::move(acknowledge); }

    frames::FrameSend send_frame(std::vector<std::uint8_t> message) override;

    const StampTally& tally() const { return tally_; }
    // The painter's echo stamp as it reached the panel.
    const StampTally& echo_tally() const { return echo_tally_; }
    std::uint64_t messages() const { return messages_.load(); }
    std::uint64_t bytes() const { return bytes_.load(); }
    // Messages and their bytes taken from `from_us` (inclusive) to `to_us` (exclusive).
    std::pair<std::uint64_t, std::uint64_t> sent_between(std::uint64_t from_us, std::uint64_t to_us) const;
    // The instant of the first message with a whole-desktop record (microseconds of CLOCK_MONOTONIC).
    std::uint64_t first_whole_desktop_us() const { return first_whole_.load(); }
    // The desktop size named by the last whole-desktop record, width in the high 16 bits.
    std::uint32_t whole_desktop_size() const { return whole_size_.load(); }

  private:
    // Copies the part of one region of rows that falls on the stamp area into the canvas.
    void take_rows(std::uint16_t left, std::uint16_t top, std::uint16_t width, std::uint16_t height,
                   std::span<const std::uint8_t> rows);

    std::function<void()> acknowledge_;
    StampTally tally_;
    StampTally echo_tally_;
    std::vector<std::uint8_t> canvas_;  // the area of both stamps, red, green, blue, alpha
    std::atomic<std::uint64_t> messages_{0};
    std::atomic<std::uint64_t> bytes_{0};
    std::atomic<std::uint64_t> first_whole_{0};
    std::atomic<std::uint32_t> whole_size_{0};
    struct Sent {
        std::uint64_t at_us;
        std::uint64_t bytes;
    };
    mutable std::mutex sent_mutex_;
    std::vector<Sent> sent_;
};

}  // namespace quorv::bench::desktop
