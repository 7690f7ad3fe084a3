/*
 * Admits an event while fewer than `limit` instants remain in the window, which is kept in order
 * of arrival so that expiry need look only at its front.
 */
#include "frames/rate_window.hpp"

namespace quorv::frames {

RateDecision check_rate_window(RateWindow& window, std::uint32_t limit,
                               std::chrono::steady_clock::time_point now) {
    while (!window.empty() && now - window.front() > kRateWindowSpan) window.pop_front();
    if (window.size() < limit) {
        window.push_back(now);
        return RateDecision{};
    }
    // With an empty window (limit 0) the oldest instant is now itself.
    auto age = window.empty() ? std::chrono::steady_clock::duration::zero() : now - window.front();
    // A `now` earlier than the oldest instant would otherwise give a wait above 60 seconds.
    if (age < std::chrono::steady_clock::duration::zero()) age = std::chrono::steady_clock::duration::zero();
    // The cast drops fractions: an age of 59.5 s leaves 0, raised to 1.
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(kRateWindowSpan - age).count();
    return RateDecision{false, left <= 0 ? 1 : static_cast<std::uint64_t>(left)};
}

RateDecision check_rate_window(RateWindow& window, std::uint32_t limit, const runtime::Clock& clock) {
    return check_rate_window(window, limit, clock.steady_now());
}

}  // namespace quorv::frames
