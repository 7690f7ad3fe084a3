/*
 * Keeps the first arrival of each newer stamp and turns a time window of them into rate and
 * latency figures. One thread may add arrivals while others query, since a mutex guards the list.
 * Latency is fixed on arrival; queries work on copies.
 */
#include "tally.hpp"

#include <algorithm>

#include "stamp.h"

namespace quorv::bench::desktop {

void StampTally::arrived(std::uint32_t frame, std::uint64_t stamp_us, std::uint64_t now_us) {
    std::lock_guard lock(mutex_);
    // Repeated reads of an unchanged stamp end here, so the first sighting sets the latency.
    if (last_frame_ && frame <= *last_frame_) return;
    last_frame_ = frame;
    arrivals_.push_back({frame, now_us, stamp_age_us(stamp_us, now_us)});
}

std::optional<std::uint64_t> StampTally::first_arrival() const {
    std::lock_guard lock(mutex_);
    if (arrivals_.empty()) return std::nullopt;
    return arrivals_.front().at_us;
}

std::vector<StampSeen> StampTally::arrivals() const {
    std::lock_guard lock(mutex_);
    std::vector<StampSeen> out;
    out.reserve(arrivals_.size());
    // A stamp holds only 40 bits of time; arrival minus latency restores the full clock value.
    for (const auto& a : arrivals_)
        out.push_back({a.frame, a.at_us, a.at_us - static_cast<std::uint64_t>(a.latency_us)});
    return out;
}

Figures StampTally::figures(std::uint64_t from_us, std::uint64_t to_us) const {
    std::vector<std::int64_t> latencies;
    {
        std::lock_guard lock(mutex_);
        for (const auto& a : arrivals_)
            if (a.at_us >= from_us && a.at_us < to_us) latencies.push_back(a.latency_us);
    }
    Figures f;
    f.from_us = from_us;
    f.to_us = to_us;
    f.frames = latencies.size();
    if (to_us > from_us)
        f.frames_per_second = static_cast<double>(f.frames) * 1e6 / static_cast<double>(to_us - from_us);
    if (latencies.empty()) return f;
    // With 20 latencies the median is index 10 (the upper middle) and p95 index 19.
    std::sort(latencies.begin(), latencies.end());
    f.latency_median_ms = static_cast<double>(latencies[latencies.size() / 2]) / 1000.0;
    f.latency_p95_ms =
        static_cast<double>(latencies[std::min(latencies.size() - 1, latencies.size() * 95 / 100)]) / 1000.0;
    return f;
}

}  // namespace quorv::bench::desktop
