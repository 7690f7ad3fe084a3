// How long a database call may wait on its server. A dead peer (a host that vanished without a
// reset) is found by TCP itself on every connection; the calls Quorv makes for itself (catalogue
// reads, completion, designs, table pages, server facts, monitor polls) end after one total; a
// user's statement ends after the statement time limit the user sets.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <string>
#include <utility>

#include "core/result.hpp"
#include "runtime/deadline.hpp"

namespace quorv::db {

// TCP keepalive on a database connection: the first probe after this much silence, then one per
// interval, and the connection ends after this many unanswered ones.
inline constexpr std::chrono::seconds kKeepaliveIdle{30};
inline constexpr std::chrono::seconds kKeepaliveInterval{10};
inline constexpr int kKeepaliveCount = 3;
// TCP_USER_TIMEOUT: how long sent bytes (a statement, a keepalive probe) may stay unacknowledged
// before the kernel ends the connection.
inline constexpr std::chrono::seconds kUnackedLimit{60};

// Sets keepalive and the unacknowledged-data limit above on a connected TCP socket. False when
// the socket refused an option (not a TCP socket): nothing else depends on it.
bool set_dead_peer_options(int fd);

// One call Quorv makes for itself on a database session, whole: waiting for the session, its
// statements and their answers.
inline constexpr std::chrono::seconds kCatalogueCallLimit{60};

// "The server did not answer within 60 s."
std::string call_limit_text(std::chrono::seconds limit);

// `op` within `limit`; past it `op` is cancelled (the connection it was reading is left unusable,
// so that it is closed rather than given back to the pool) and the call answers call_limit_text.
template <class T>
boost::asio::awaitable<Result<T>> within_call_limit(boost::asio::awaitable<Result<T>> op,
                                                    std::chrono::seconds limit = kCatalogueCallLimit) {
    co_return co_await runtime::with_deadline(limit, std::move(op), call_limit_text(limit));
}

// The statement time limit of a user's statement (query tabs and scripts) when the page names
// none. Zero means no limit. Exports, backups and restores end after a stall instead; a statement
// of theirs that has not answered yet may work this long (see stall.hpp).
inline constexpr std::chrono::minutes kDefaultStatementLimit{60};
// The longest statement time limit the page may ask for.
inline constexpr std::chrono::minutes kMaxStatementLimit{7 * 24 * 60};
// After the statement time limit has passed and the server has taken the request to stop the
// statement, how long the run waits for the statement's end; past it the connection is closed.
inline constexpr std::chrono::seconds kStopGrace{10};

// "The statement ran longer than the statement time limit (60 min); raise it in Settings →
// Databases to allow longer ones."
std::string statement_limit_text(std::chrono::seconds limit);

}  // namespace quorv::db
