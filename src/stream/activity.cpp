/*
 * Measures idle time from the later of two moments, the last touch() and the end of the window's
 * last hold.
 */
#include "stream/activity.hpp"

#include <algorithm>
#include <utility>

namespace quorv::stream {

using std::chrono::steady_clock;

Activity::Activity(const runtime::Clock& clock, std::shared_ptr<const FlowWindow> window)
    : clock_(clock), window_(std::move(window)), last_(clock.steady_now().time_since_epoch().count()) {}

void Activity::touch() {
    last_.store(clock_.steady_now().time_since_epoch().count(), std::memory_order_relaxed);
}

steady_clock::duration Activity::idle() const {
    if (window_ && window_->held()) return steady_clock::duration::zero();
    const auto now = clock_.steady_now();
    auto last = steady_clock::time_point(steady_clock::duration(last_.load(std::memory_order_relaxed)));
    // Touched at 10 s, hold ended at 25 s, asked at 30 s: 5 s idle, not 20.
    if (window_) last = std::max(last, window_->released_at());
    // A touch() from another thread can land after `now` was read; the difference then counts as
    // zero.
    return now > last ? now - last : steady_clock::duration::zero();
}

}  // namespace quorv::stream
