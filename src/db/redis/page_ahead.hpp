// The key list's next page, read ahead: while the page shows the page it just got, the next one
// (its keys from the SCAN asked ahead, their TYPE and PTTL, and the SCAN after it) is already on its
// way, so that a page walking the keys does not wait for the server between its calls. It is read
// ahead only for a page that walks (its call used a SCAN asked ahead), and kept for that page's
// next call on the same database, pattern and COUNT from that cursor, for kPageAheadLife after its
// answer: a browse left longer asks afresh. A page read ahead whose call is already waiting when
// it comes in sends the page after it at once, so that the connection does not wait for the
// call's turn; no more than one page beyond the last call is ever asked. One is kept per open
// connection; a call for anything else, and an edit through the command line, drop it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/result.hpp"
#include "db/redis/browse.hpp"
#include "db/redis/scan_ahead.hpp"
#include "runtime/pending.hpp"

namespace quorv::db::redis {

// How long a page read ahead is given to its call after the server answered it. Its times to live
// are shortened by the time it waited; its keys and types are as they were when it was read.
inline constexpr std::chrono::seconds kPageAheadLife{2};

// A page as read ahead, with when the server's answer was in.
struct PageAhead {
    ScanStep step;
    std::chrono::steady_clock::time_point answered{};
};

// Reads the page from `known` (the SCAN answer asked ahead for `cursor`) on `client`'s connection
// with the SCAN after it, as redis_scan_step does.
boost::asio::awaitable<Result<PageAhead>> read_page_ahead(Client client, std::string cursor,
                                                          std::string pattern, std::uint64_t count,
                                                          ScanAnswer known);

// A page read ahead as the call for it finds it: the page with its times to live shortened by the
// time it waited, or nothing when it failed or is older than kPageAheadLife (the call asks afresh).
std::optional<ScanStep> page_for_call(
    Result<PageAhead> read, std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// The one page read ahead for an open connection. Safe from any thread.
class PageAheadSlot {
  public:
    using Page = runtime::Pending<Result<PageAhead>>;

    // The page read ahead for `place` (on its way or there); the slot is empty afterwards whatever
    // it held, and remembers that the call for `place` has come (asked()).
    std::unique_ptr<Page> take(const ScanPlace& place);
    // Whether the call for `place` has taken its page: a page read ahead for it that comes in then
    // has its call waiting, and the page after it may go out at once.
    bool asked(const ScanPlace& place);
    // Keeps the page `start()` starts for `place`, unless one for `place` is kept already; in place
    // of anything else kept.
    void put_unless_kept(const ScanPlace& place, const std::function<Page()>& start);
    // Drops what is kept (a read still on its way ends unawaited).
    void clear();

  private:
    std::mutex mutex_;
    std::optional<ScanPlace> place_;
    std::unique_ptr<Page> page_;
    std::optional<ScanPlace> asked_;
};

}  // namespace quorv::db::redis
