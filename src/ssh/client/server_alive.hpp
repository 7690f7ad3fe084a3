// ServerAliveInterval and ServerAliveCountMax, as ssh applies them: when nothing has come from
// the server for an interval, a request that the server must answer is sent; when that has
// happened more than the count allows in a row, the connection is given up ("Timeout, server
// ... not responding.") and ends like one the server closed.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ssh/client/session_core.hpp"

namespace quorv::ssh::client {

struct ServerAlive {
    std::chrono::seconds interval{0};
    std::uint64_t count_max = 3;
    std::string host;  // for the timeout's message
};

// Sends a request the server must answer and waits for the answer (or the session's end).
using ServerPing = std::function<boost::asio::awaitable<void>(std::shared_ptr<SessionCore>)>;

// The text the connection is given up with.
std::string server_alive_timeout_text(const std::string& host);

// Starts the checks on the session's strand; they end with the session. Holds the session only
// while a check or a ping runs.
void start_server_alive(const std::shared_ptr<SessionCore>& core, ServerAlive settings, ServerPing ping);

}  // namespace quorv::ssh::client
