// ConnPool: the pool that the sessions of one PostgreSQL database, or of one MySQL/MariaDB entry,
// take their server connections from. It owns the idle connections, opens new ones through a
// factory, hands them out as leases, and resets each connection that comes back before anyone
// else gets it.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "core/result.hpp"
#include "db/conn/sql_conn.hpp"
#include "db/pool/pool_timer.hpp"

namespace quorv::db {

struct PoolSettings {
    std::size_t max_connections = 16;
    std::size_t min_connections = 0;  // no connection is kept open for its own sake
    // Waiting for a free connection, and opening one (the first one included).
    std::chrono::steady_clock::duration acquire_timeout = std::chrono::seconds(15);
    std::chrono::steady_clock::duration idle_timeout = std::chrono::seconds(600);
    std::chrono::steady_clock::duration max_lifetime = std::chrono::seconds(1800);
    // A ping before an idle connection is handed out; one not answered within ping_limit closes
    // that connection, and the next idle one (or a new one) is tried.
    bool test_before_acquire = true;
    std::chrono::steady_clock::duration ping_limit = std::chrono::seconds(5);
};

// Opens one connection. A refused TCP connection is an error of kind Errc::refused; it ends the
// attempt with its own sentence at once, as any other error does.
using ConnFactory = std::function<boost::asio::awaitable<Result<std::unique_ptr<PooledConn>>>()>;

// The sentence of an acquire that found no connection within the acquire time-out.
inline constexpr const char* kPoolTimeoutText = "Timed out connecting to the server";
// The sentence of an acquire on a closed pool.
inline constexpr const char* kPoolClosedText = "The connection pool is closed";

namespace detail {
struct PoolState;
}

class ConnPool {
  public:
    // Opens the first connection within the acquire time-out and keeps it idle; no pool when that
    // fails. Background work (closing idle connections that expired) runs on the caller's
    // executor. `timer` must outlive nothing: the pool shares it.
    static boost::asio::awaitable<Result<std::unique_ptr<ConnPool>>> create(
        ConnFactory factory, PoolSettings settings = {},
        std::shared_ptr<PoolTimer> timer = system_pool_timer());

    ~ConnPool();
    ConnPool(const ConnPool&) = delete;
    ConnPool& operator=(const ConnPool&) = delete;

    // A connection for one session, waiting first come first served while all are handed out.
    // The lease is a SqlConn; dropping it gives the connection back (reset, then idle, or closed
    // when it no longer works, its reset fails or it was discarded). Errors: kPoolTimeoutText
    // after the acquire time-out, kPoolClosedText after close(), or the factory's own error.
    boost::asio::awaitable<Result<std::unique_ptr<SqlConn>>> acquire();

    // Refuses new acquires at once, closes the idle connections and waits until every leased one
    // has come back (and is closed).
    boost::asio::awaitable<void> close();

    // Open connections (idle, leased and being opened or reset), and the idle ones alone.
    std::size_t size() const;
    std::size_t idle() const;

    explicit ConnPool(std::shared_ptr<detail::PoolState> state);

  private:
    std::shared_ptr<detail::PoolState> state_;
};

}  // namespace quorv::db
