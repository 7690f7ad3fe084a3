// Where calls come from: one page's connection. It tells a running call whether the page is still
// there, and it bounds how many Task calls of that page run at once; calls beyond the bound wait
// in order rather than being refused (a page may have any number of calls outstanding). Calls that
// feed one stream (a terminal's keystrokes, a desktop's input events) carry that stream's key: two
// calls with the same key never run side by side, and they start in the order the page sent them.
// Stream calls are admitted on their own and do not count against the bound, so calls that wait
// on a peer that never answers cannot keep a healthy terminal's keystrokes waiting. Calls that
// name the peer they wait on (an open database, engine host or cluster) carry a peer key: they
// take the places of that peer alone, as many as the bound, so a silent server holds its own
// places and never those of the calls to another one. Quick calls (reads of what the back end
// holds) take places of their own, as many as the bound: they never wait behind calls that wait on
// a peer, and a burst of them runs only that many at once, so that the shared state they read (the
// vault) is taken in turn by every page rather than by one page's whole burst first. A page's
// waiting calls have a ceiling: past it a call is refused rather than queued.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quorv::dispatch {

class CallOrigin {
  public:
    // Task calls of one page (other than stream calls) that run at the same time; later ones wait
    // for a free place.
    static constexpr std::size_t kDefaultRunningLimit = 8;
    // Calls of one page that wait for a place, all keys together; a call past it is refused.
    static constexpr std::size_t kWaitingLimit = 4096;

    explicit CallOrigin(std::size_t running_limit = kDefaultRunningLimit);

    // The admission key of the calls that wait on `peer` (an area and the peer's name in it).
    static std::string peer_key(std::string_view peer);
    // The admission key of quick calls: a peer key no area and peer name gives.
    static std::string quick_key() { return peer_key({}); }
    CallOrigin(const CallOrigin&) = delete;
    CallOrigin& operator=(const CallOrigin&) = delete;

    // False once the page's connection has closed.
    bool open() const noexcept { return open_.load(std::memory_order_acquire); }
    // The connection closed: calls that change nothing are dropped from now on.
    void close() noexcept { open_.store(false, std::memory_order_release); }

    // Without a `stream` key: runs `start` now when fewer than the limit run, else queues it. With
    // a peer_key(): the same, counting only the calls of that peer. With any other key: runs it
    // now when no earlier call with the same key is running or waiting, whatever the others. Every
    // started call reports its end with finished(), giving the same key. False, with `start` never
    // run, when the call would have to wait and kWaitingLimit calls of the page wait already.
    bool admit(std::string stream, std::function<void()> start);
    bool admit(std::function<void()> start) { return admit({}, std::move(start)); }
    // One started call ended: the waiting calls that may now run start (outside the lock).
    void finished(const std::string& stream = {});

    // Calls without a stream key that run now (those of peer keys included).
    std::size_t running() const;
    std::size_t waiting() const;

    // Calls the page may cancel, by the id of its call frame. `cancel` runs (once, outside the
    // lock) when the page cancels that call; the call forgets it when it ends.
    void on_cancel(std::int64_t call, std::function<void()> cancel);
    void forget_cancel(std::int64_t call);
    // The page cancelled `call`: false when no cancellable call has that id (it ended already).
    bool cancel(std::int64_t call);

  private:
    struct Waiting {
        std::string stream;
        std::function<void()> start;
    };
    struct Stream {
        bool running = false;
        std::size_t waiting = 0;
    };

    const std::size_t limit_;
    std::atomic<bool> open_{true};
    mutable std::mutex mutex_;
    std::size_t running_ = 0;
    std::size_t peer_running_ = 0;
    std::deque<Waiting> waiting_;
    // Streams with a call running or waiting.
    std::unordered_map<std::string, Stream> streams_;
    // Peers with a call running, and how many run.
    std::unordered_map<std::string, std::size_t> peers_;
    // Cancellable calls waiting or running, by call id.
    std::unordered_map<std::int64_t, std::function<void()>> cancels_;
};

}  // namespace quorv::dispatch
