// Our side's viewer in the desktop benchmarks: a frame outlet that takes each frame message the
// session's pacing sends, reads the frame stamp from it, counts it, and acknowledges it at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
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
    std::uint64_t messages() const { return messages_.load(); }
    std::uint64_t bytes() const { return bytes_.load(); }
    // The instant of the first message with a whole-desktop record (microseconds of CLOCK_MONOTONIC).
    std::uint64_t first_whole_desktop_us() const { return first_whole_.load(); }

  private:
    // Copies the part of one region of rows that falls on the stamp area into the canvas.
    void take_rows(std::uint16_t left, std::uint16_t top, std::uint16_t width, std::uint16_t height,
                   std::span<const std::uint8_t> rows);

    std::function<void()> acknowledge_;
    StampTally tally_;
    std::vector<std::uint8_t> canvas_;  // the stamp area, red, green, blue, alpha
    std::atomic<std::uint64_t> messages_{0};
    std::atomic<std::uint64_t> bytes_{0};
    std::atomic<std::uint64_t> first_whole_{0};
};

}  // namespace quorv::bench::desktop
