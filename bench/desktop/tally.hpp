// What a desktop benchmark counts for one viewer: each painted frame the first time it arrives
// (stamp.h), with its paint-to-arrival latency, and the figures of a measuring window.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorv::bench::desktop {

struct Figures {
    double frames_per_second = 0;  // distinct painted frames arrived per second of the window
    double latency_median_ms = 0;
    double latency_p95_ms = 0;
    std::size_t frames = 0;
    std::uint64_t from_us = 0;  // the measuring window (microseconds of CLOCK_MONOTONIC)
    std::uint64_t to_us = 0;
};

// A counted arrival: the stamp's number, when it arrived, and the instant the stamp carries.
struct StampSeen {
    std::uint32_t frame = 0;
    std::uint64_t at_us = 0;
    std::uint64_t stamp_us = 0;
};

class StampTally {
  public:
    // A stamp read at `now_us`: counted when its frame is newer than every frame seen before.
    void arrived(std::uint32_t frame, std::uint64_t stamp_us, std::uint64_t now_us);
    // The first counted arrival's instant (microseconds of CLOCK_MONOTONIC), if any.
    std::optional<std::uint64_t> first_arrival() const;
    // The frames counted from `from_us` (inclusive) to `to_us` (exclusive).
    Figures figures(std::uint64_t from_us, std::uint64_t to_us) const;
    // Each counted arrival, in order.
    std::vector<StampSeen> arrivals() const;

  private:
    struct Arrival {
        std::uint32_t frame;
        std::uint64_t at_us;
        std::int64_t latency_us;
    };
    mutable std::mutex mutex_;
    std::vector<Arrival> arrivals_;
    std::optional<std::uint32_t> last_frame_;
};

}  // namespace quorv::bench::desktop
