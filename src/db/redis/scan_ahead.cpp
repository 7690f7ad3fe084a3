/*
 * Holds at most one answer and the time it was put, under a mutex: put overwrites, take empties.
 * The checks in take run on local copies after the unlock, so an answer for another place or past
 * its life is gone too.
 */
#include "db/redis/scan_ahead.hpp"

#include <utility>

namespace quorv::db::redis {

std::optional<ScanAnswer> ScanAheadSlot::take(const ScanPlace& place, Clock::time_point now) {
    std::optional<ScanAhead> kept;
    Clock::time_point at;
    {
        const std::lock_guard lock(mutex_);
        kept = std::exchange(kept_, std::nullopt);
        at = kept_at_;
    }
    if (!kept || kept->place != place || now - at > kScanAheadLife) return std::nullopt;
    return std::move(kept->answer);
}

void ScanAheadSlot::put(ScanAhead ahead, Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    kept_ = std::move(ahead);
    kept_at_ = now;
}

void ScanAheadSlot::clear() {
    const std::lock_guard lock(mutex_);
    kept_.reset();
}

}  // namespace quorv::db::redis
