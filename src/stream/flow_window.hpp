// Flow control of one stream's output towards the page that shows it.
//
// The page acknowledges every output event once its terminal has written the text (the bytes
// of an acknowledgement are the UTF-8 length of the event's text). The window counts the bytes
// emitted but not yet acknowledged by the viewing page; at `limit` or more the stream is held:
// its reader stops reading the source until acknowledgements bring the count below the limit,
// so the pseudo terminal's buffer or the SSH window holds the producer meanwhile.
//
// Only output emitted while a page watches counts. The viewer is the page named by watch(), or,
// when none is bound, the first page that acknowledges the stream. When the viewer goes away the
// stream is unwatched and the count restarts at 0, so a reload never leaves a terminal held.
// Acknowledgements of other pages, and acknowledgements beyond the count (output emitted while
// nobody watched), change nothing. A window in the Unbounded mode counts nothing and never holds
// (a serial line cannot hold its sender).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "runtime/clock.hpp"
#include "runtime/notify.hpp"

namespace quorv::stream {

// One page connection of the front end, numbered by the shell; 0 is no page.
using PageId = std::uint64_t;

enum class FlowMode {
    Window,     // hold the source while `limit` bytes are unacknowledged
    Unbounded,  // never hold (the source cannot be paused)
};

inline constexpr std::size_t kDefaultWindowBytes = 512u * 1024u;

struct FlowOptions {
    FlowMode mode = FlowMode::Window;
    std::size_t limit = kDefaultWindowBytes;
    // Times the end of a hold (for inactivity limits); the machine's clock when null.
    const runtime::Clock* clock = nullptr;
};

// What one emit added to the window; handed back to withdraw() when the emit failed.
struct Counted {
    std::uint64_t epoch = 0;
    std::size_t bytes = 0;
};

struct FlowSnapshot {
    std::size_t outstanding = 0;
    PageId viewer = 0;
    bool watched = false;
    bool held = false;
    bool closed = false;
};

class FlowWindow {
  public:
    explicit FlowWindow(FlowOptions options = {});
    FlowWindow(const FlowWindow&) = delete;
    FlowWindow& operator=(const FlowWindow&) = delete;

    // Call before the event goes out (an acknowledgement may come back before the emit returns).
    Counted emitted(std::size_t bytes);
    // The emit counted by `counted` did not go out.
    void withdraw(Counted counted);

    // `page` has written `bytes` of this stream's output. Binds `page` as the viewer when none is.
    void acknowledged(PageId page, std::size_t bytes);
    // From now on `page` shows the stream: output counts from 0 and only its acknowledgements count.
    void watch(PageId page);
    // No page shows the stream any more: nothing counts until a page watches or acknowledges.
    void unwatch();
    // `page` went away; when it was the viewer the stream is unwatched.
    void page_gone(PageId page);

    // Ends every wait for good (the stream is closing); the window never holds again.
    void close();

    // Emitted-but-unacknowledged bytes of the viewer are at the limit.
    bool held() const;
    // The viewing page has at least `by` bytes of output it has not acknowledged yet (it is
    // behind, though maybe not held).
    bool behind(std::size_t by = 1) const;
    // Counts what can change behind(): acknowledgements that count, withdrawals, watch and unwatch,
    // the viewer going, closing. A reader compares it with an earlier value.
    std::uint64_t changes() const;
    // What may still be emitted before the window holds (the largest size_t while nothing counts).
    std::size_t room() const;
    bool closed() const;
    // When the last hold ended (the epoch of the steady clock when there was none).
    std::chrono::steady_clock::time_point released_at() const;
    FlowSnapshot snapshot() const;

    // Returns at once while not held; otherwise waits until the window opens or is closed.
    // One reader waits at a time. Cancellable: a cancelled wait throws
    // system_error(operation_aborted).
    boost::asio::awaitable<void> wait_open();
    // Returns once changes() differs from `seen` (at once when it already does). One reader waits
    // at a time. A cancelled wait returns too, without throwing: check changes() after it.
    boost::asio::awaitable<void> wait_changed(std::uint64_t seen);

  private:
    bool held_locked() const;
    // With the lock held: the count restarts (a new epoch) for `viewer` (0: nobody watches).
    void restart_locked(PageId viewer, bool watched);

    const FlowOptions options_;
    const runtime::Clock& clock_;
    mutable std::mutex mutex_;
    std::size_t outstanding_ = 0;
    std::uint64_t epoch_ = 1;
    PageId viewer_ = 0;
    bool watched_ = false;
    bool closed_ = false;
    std::uint64_t changes_ = 0;
    std::chrono::steady_clock::time_point released_at_{};
    runtime::Notify opened_;
    runtime::Notify changed_;
};

}  // namespace quorv::stream
