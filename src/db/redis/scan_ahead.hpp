// The key list's next SCAN, asked ahead: a key page sends the SCAN of the page after it in the same
// exchange as its own TYPE and PTTL, so that the page after it needs one exchange, not two. The
// answer is kept for the next page's call on the same database, pattern and COUNT from that
// cursor; one is kept per open connection, and a call for anything else, an edit through the
// command line, or kScanAheadLife of waiting drops it.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorv::db::redis {

// How long an answered SCAN waits for its page's call; a browse left longer is taken as abandoned.
inline constexpr std::chrono::seconds kScanAheadLife{10};

// Which page a SCAN was asked for: the database, the cursor it was sent with, MATCH's pattern as
// sent and the clamped COUNT.
struct ScanPlace {
    std::int64_t database = 0;
    std::string cursor;
    std::string pattern;
    std::uint64_t count = 0;
    bool operator==(const ScanPlace&) const = default;
};

// The server's answer to one SCAN: the cursor after it and the keys (as bytes), in its order.
struct ScanAnswer {
    std::string next_cursor;
    std::vector<std::string> keys;
};

struct ScanAhead {
    ScanPlace place;
    ScanAnswer answer;
};

// The one SCAN asked ahead for an open connection. Safe from any thread; each call holds the lock
// only to move the answer in or out.
class ScanAheadSlot {
  public:
    using Clock = std::chrono::steady_clock;

    // The answer kept for `place`, when it is that page's and younger than kScanAheadLife; the
    // slot is empty afterwards whatever it held.
    std::optional<ScanAnswer> take(const ScanPlace& place, Clock::time_point now = Clock::now());
    // Keeps `ahead` in place of whatever was kept.
    void put(ScanAhead ahead, Clock::time_point now = Clock::now());
    // Drops what is kept.
    void clear();

  private:
    std::mutex mutex_;
    std::optional<ScanAhead> kept_;
    Clock::time_point kept_at_{};
};

}  // namespace quorv::db::redis
