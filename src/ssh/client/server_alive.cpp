/*
 * Ends a session whose server has gone silent. start_server_alive spawns watch_server on the
 * session's strand; at each interval it compares the received byte count with the last one seen,
 * then clears the missed count, sends a ping or shuts the session down. Any incoming bytes count
 * as life, so a ping's answer is not looked at itself.
 */
#include "ssh/client/server_alive.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>

#include "runtime/use_tuple.hpp"

namespace quorv::ssh::client {

namespace asio = boost::asio;

namespace {

asio::awaitable<void> ping_once(std::shared_ptr<SessionCore> core, ServerPing ping,
                                std::shared_ptr<bool> in_flight) {
    co_await ping(core);
    *in_flight = false;
}

asio::awaitable<void> watch_server(std::weak_ptr<SessionCore> weak, ServerAlive settings, ServerPing ping) {
    std::uint64_t seen = 0;
    std::uint64_t missed = 0;
    auto in_flight = std::make_shared<bool>(false);
    {
        // The inner block drops this strong reference before the first wait, so the watcher does
        // not keep the session alive.
        auto core = weak.lock();
        if (!core) co_return;
        seen = core->bytes_received();
    }
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        timer.expires_after(settings.interval);
        co_await timer.async_wait(runtime::kUseTuple);
        auto core = weak.lock();
        if (!core || core->closed()) co_return;
        const std::uint64_t received = core->bytes_received();
        if (received != seen) {
            seen = received;
            missed = 0;
            continue;
        }
        // With an interval of 15 s and a count of 3, silent checks at 15, 30 and 45 s may ping and
        // the one at 60 s gives up.
        if (++missed > settings.count_max) {
            const std::string text = server_alive_timeout_text(settings.host);
            core->log(LogLevel::error, text);
            // Set before shut_down, which marks the session closed and wakes its waiters.
            core->set_end_reason(text);
            core->shut_down();
            co_return;
        }
        if (*in_flight) continue;  // the last one is still unanswered: its answer counts as well
        *in_flight = true;
        // Spawned rather than awaited: an unanswered ping must not hold up the next checks.
        asio::co_spawn(core->strand(), ping_once(core, ping, in_flight), asio::detached);
    }
}

}  // namespace

std::string server_alive_timeout_text(const std::string& host) {
    return "Timeout, server " + host + " not responding.";
}

void start_server_alive(const std::shared_ptr<SessionCore>& core, ServerAlive settings, ServerPing ping) {
    if (settings.interval.count() <= 0 || !ping) return;
    asio::co_spawn(core->strand(), watch_server(core, std::move(settings), std::move(ping)), asio::detached);
}

}  // namespace quorv::ssh::client
