// Where calls come from: one page's connection. It tells a running call whether the page is still
// there, and it bounds how many Task calls of that page run at once; calls beyond the bound wait
// in order rather than being refused (a page may have any number of calls outstanding). Calls that
// feed one stream (a terminal's keystrokes, a desktop's input events) carry that stream's key: two
// calls with the same key never run side by side, and they start in the order the page sent them.
// Stream calls are admitted on their own and do not count against the bound, so calls that wait
// on a peer that never answers cannot keep a healthy terminal's keystrokes waiting. Calls that
// name the peer they wait on (an open database, engine host or cluster) carry a peer key: they
// take the places of that peer alone, as many as the bound, so a silent server holds its own
// places and never those of the calls to another one.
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

    explicit CallOrigin(std::size_t running_limit = kDefaultRunningLimit);

    // The admission key of the calls that wait on `peer` (an area and the peer's name in it).
    static std::string peer_key(std::string_view peer);
    CallOrigin(const CallOrigin&) = delete;
    CallOrigin& operator=(const CallOrigin&) = delete;

    // False once the page's connection has closed.
    bool open() const noexcept { return open_.load(std::memory_order_acquire); }
    // The connection closed: calls that change nothing are dropped from now on.
    void close() noexcept { open_.store(false, std::memory_order_release); }

    // Without a `stream` key: runs `start` now when fewer than the limit run, else queues it. With
    // a peer_key(): the same, counting only the calls of that peer. With any other key: runs it
    // now when no earlier call with the same key is running or waiting, whatever the others. Every
    // started call reports its end with finished(), giving the same key.
    void admit(std::string stream, std::function<void()> start);
    void admit(std::function<void()> start) { admit({}, std::move(start)); }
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
