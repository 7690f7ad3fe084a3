// A sliding-window rate check: at most N events within any 60 seconds, counted over the instants of
// the events that passed. The caller keeps the window between calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

#include "runtime/clock.hpp"

namespace quorv::frames {

using RateWindow = std::deque<std::chrono::steady_clock::time_point>;

inline constexpr std::chrono::seconds kRateWindowSpan{60};

struct RateDecision {
    bool allowed = true;
    // When refused: the whole seconds until the oldest counted instant leaves the window, at least 1
    // (60 with an empty window). 0 when allowed.
    std::uint64_t retry_after_secs = 0;

    bool operator==(const RateDecision&) const = default;
};

// Instants more than 60 seconds before `now` are dropped first (one exactly 60 seconds old still
// counts). Fewer than `limit` left: `now` is appended and the event is allowed. Otherwise it is
// refused and nothing is appended.
RateDecision check_rate_window(RateWindow& window, std::uint32_t limit,
                               std::chrono::steady_clock::time_point now);
// The same at the clock's current monotonic instant.
RateDecision check_rate_window(RateWindow& window, std::uint32_t limit, const runtime::Clock& clock);

}  // namespace quorv::frames
