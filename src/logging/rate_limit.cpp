/*
 * A token bucket that works without a timer: each call to admit first credits the time passed,
 * then spends one token or counts a drop.
 */
#include "logging/rate_limit.hpp"

#include <algorithm>
#include <utility>

namespace quorv::logging {

// last_ is set by calling clock_, so clock_ must stay declared before it.
LineRateLimit::LineRateLimit(std::uint32_t burst, std::uint32_t per_second, Clock clock)
    : burst_(burst),
      per_second_(per_second),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      tokens_(static_cast<double>(burst)),
      last_(clock_()) {}

LineRateLimit::Verdict LineRateLimit::admit() {
    const auto now = clock_();
    if (now > last_) {
        const double elapsed = std::chrono::duration<double>(now - last_).count();
        // With burst 10, 5 a second and 3 tokens left, half a second gives 5.5.
        tokens_ = std::min(static_cast<double>(burst_), tokens_ + elapsed * per_second_);
        last_ = now;
    }
    if (tokens_ < 1.0) {
        ++dropped_;
        return {};
    }
    tokens_ -= 1.0;
    return {true, take_dropped()};
}

std::uint64_t LineRateLimit::take_dropped() {
    return std::exchange(dropped_, 0);
}

}  // namespace quorv::logging
