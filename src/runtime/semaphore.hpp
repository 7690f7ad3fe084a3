// Semaphore: counted permits handed to waiting coroutines in arrival order; closable (the channel is built on
// it).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <memory>
#include <optional>

namespace quorv::runtime {

namespace detail {
class SemaphoreState;
}

class Semaphore {
  public:
    explicit Semaphore(std::size_t permits);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Takes one permit, waiting in line when none is free. Returns false once the semaphore is closed and
    // no permit is left (permits released before or after close() are still handed out).
    // Cancellable: a cancelled wait throws system_error(operation_aborted).
    boost::asio::awaitable<bool> acquire();
    // The same, but a cancelled wait returns nullopt instead of throwing.
    boost::asio::awaitable<std::optional<bool>> acquire_unless_cancelled();
    // Takes a permit only when one is free and nobody waits.
    bool try_acquire();
    void release(std::size_t permits = 1);
    // Refuses every current waiter, and later acquires once the permits run out.
    void close();

    std::size_t available() const;
    bool closed() const;
    std::size_t waiting() const;

  private:
    std::shared_ptr<detail::SemaphoreState> state_;
};

}  // namespace quorv::runtime
