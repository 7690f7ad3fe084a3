// Test support: a listening socket whose clients are each served on a thread of their own, for the
// scripted servers (the engine API, RESP). `start` takes the listener and the function that serves
// one client's socket; `stop` (also on destruction) ends the accepting, shuts every client's socket
// down, joins the threads and closes the sockets. A serve function returns once `stopping()` is set
// or its client hangs up.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorv::testpeers {

class ClientThreads {
  public:
    using Serve = std::function<void(int fd)>;

    ClientThreads() = default;
    ~ClientThreads() { stop(); }
    ClientThreads(const ClientThreads&) = delete;
    ClientThreads& operator=(const ClientThreads&) = delete;

    void start(int listener, Serve serve);
    void stop();
    const std::atomic<bool>& stopping() const { return stopping_; }
    // Whether `fd` has bytes (or its end) to read within 50 ms: serve loops wait with it, so that
    // they see `stopping()` in time.
    static bool readable(int fd);

  private:
    void accept_loop();

    int listener_ = -1;
    Serve serve_;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::vector<int> clients_;
};

}  // namespace quorv::testpeers
