// The threads that carry the page connections of the shell's server: a few event loops of one
// thread each, every connection living on one of them for its whole life. A call and its answer
// then stay on one thread (no hand-over between threads of a shared loop on each message), and
// the connection's handlers never run at the same time, so it needs no strand.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <chrono>
#include <memory>

namespace quorv::shell {

class ServerThreads : public std::enable_shared_from_this<ServerThreads> {
  public:
    // `count` 0: half the hardware threads, at least 1 and at most 4.
    static std::shared_ptr<ServerThreads> start(unsigned count = 0);
    ~ServerThreads();
    ServerThreads(const ServerThreads&) = delete;
    ServerThreads& operator=(const ServerThreads&) = delete;

    // The loop for a new connection, in turn.
    boost::asio::any_io_executor next();
    unsigned count() const;

    // Lets each loop end once its work is done, waiting at most `grace` for that, then stops the
    // loops that still run and joins every thread. Called once the connections were closed; work
    // handed to a loop afterwards is kept unrun until the last owner lets go.
    void finish(std::chrono::milliseconds grace);

  private:
    struct Impl;
    explicit ServerThreads(unsigned count);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorv::shell
