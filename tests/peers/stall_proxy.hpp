// A TCP proxy on 127.0.0.1 in front of a real server that can go silent: after stall(), the
// connections it already carries forward nothing more either way and are neither read nor closed
// (a server that took the statement and then says nothing, or a host gone without a reset, as far
// as the client's reads can tell). Connections opened later are carried as before, so that a
// second connection (a cancel request, KILL QUERY) still reaches the server. stall_after() lets
// a given number of the server's bytes through first; hold_new() holds new connections back.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quorv::testpeers {

class StallProxy {
  public:
    explicit StallProxy(std::uint16_t server_port);
    ~StallProxy();
    StallProxy(const StallProxy&) = delete;
    StallProxy& operator=(const StallProxy&) = delete;

    std::uint16_t port() const { return port_; }
    // The connections open now go silent.
    void stall();
    // The connections open now carry `bytes` more from the server (everything towards it, as
    // before), then go silent: a server that stops sending in the middle of its rows.
    void stall_after(std::size_t bytes);
    // Connections opened from now on are accepted but carry nothing either way until
    // release_held() (a cancel request whose way to the server is slow).
    void hold_new();
    // The held connections, and those opened later, carry as before.
    void release_held();

  private:
    struct Pair;
    void accept_loop();
    void carry(std::shared_ptr<Pair> pair);

    std::uint16_t server_port_;
    std::uint16_t port_ = 0;
    int listener_ = -1;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    bool holding_ = false;  // guarded by mutex_
    std::vector<std::shared_ptr<Pair>> pairs_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace quorv::testpeers
