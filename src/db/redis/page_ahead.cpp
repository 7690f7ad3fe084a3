/*
 * Reads a key page before it is asked for and hands it over at most once. A page started through
 * put_unless_kept waits in the slot, take moves it out, and page_for_call turns its finished
 * result into a step or into nothing. The slot's fields change under one mutex, but a dropped page
 * is destroyed after the unlock, so its teardown does not hold up other threads.
 */
#include "db/redis/page_ahead.hpp"

#include <algorithm>
#include <utility>

namespace quorv::db::redis {

boost::asio::awaitable<Result<PageAhead>> read_page_ahead(Client client, std::string cursor,
                                                          std::string pattern, std::uint64_t count,
                                                          ScanAnswer known) {
    auto task = redis_scan_step(client, std::move(cursor), std::move(pattern), count, std::move(known), true);
    QUORV_CO_TRY(ScanStep step, co_await client.on_connection(std::move(task)));
    // The clock is read after the await, so the page's life counts from the answer, not from the
    // request.
    co_return PageAhead{std::move(step), std::chrono::steady_clock::now()};
}

std::optional<ScanStep> page_for_call(Result<PageAhead> read, std::chrono::steady_clock::time_point now) {
    if (!read) return std::nullopt;
    const auto waited = now - read->answered;
    if (waited > kPageAheadLife) return std::nullopt;
    const auto waited_ms = std::chrono::duration_cast<std::chrono::milliseconds>(waited).count();
    // After 400 ms of waiting, 1500 becomes 1100 and 300 stops at 0; a key without a time to live
    // stays without one.
    for (records::RedisKeyEntry& key : read->step.page.keys)
        if (key.ttlMs) *key.ttlMs = std::max<std::int64_t>(0, *key.ttlMs - waited_ms);
    return std::move(read->step);
}

std::unique_ptr<PageAheadSlot::Page> PageAheadSlot::take(const ScanPlace& place) {
    std::optional<ScanPlace> kept_place;
    std::unique_ptr<Page> kept;
    {
        const std::lock_guard lock(mutex_);
        kept_place = std::exchange(place_, std::nullopt);
        kept = std::move(page_);
        // Set only on a hit: a miss leaves the place remembered before.
        if (kept && kept_place == place) asked_ = place;
    }
    if (!kept || kept_place != place) return nullptr;
    return kept;
}

bool PageAheadSlot::asked(const ScanPlace& place) {
    const std::lock_guard lock(mutex_);
    return asked_ == place;
}

void PageAheadSlot::put_unless_kept(const ScanPlace& place, const std::function<Page()>& start) {
    std::unique_ptr<Page> dropped;
    const std::lock_guard lock(mutex_);
    if (page_ && place_ == place) return;
    // start() runs with the mutex held, so it must not call into this slot. If it throws, the old
    // page and its place are still kept together.
    dropped = std::exchange(page_, std::make_unique<Page>(start()));
    place_ = place;
}

void PageAheadSlot::clear() {
    std::unique_ptr<Page> dropped;
    const std::lock_guard lock(mutex_);
    dropped = std::move(page_);
    place_.reset();
    asked_.reset();
}

}  // namespace quorv::db::redis
