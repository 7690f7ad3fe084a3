#include "db/mysql/stop_line.hpp"

#include <string>
#include <utility>

#include "db/conn/runner.hpp"

namespace quorv::db {

namespace asio = boost::asio;

namespace {

asio::awaitable<Result<QueryResult>> send_kill(MysqlConn& conn, std::uint64_t thread) {
    co_return co_await fetch_rows(conn, "KILL QUERY " + std::to_string(thread), 0);
}

}  // namespace

MysqlStopLine::MysqlStopLine(Login login) : login_(std::move(login)) {}

asio::awaitable<bool> MysqlStopLine::kill_query(std::uint64_t thread) {
    auto held = kept_.try_lock();
    if (!held) {
        // Another stop is using the kept connection: this one does not wait behind it.
        auto own = co_await login_();
        if (!own) co_return false;
        co_return static_cast<bool>(co_await send_kill(**own, thread));
    }
    std::unique_ptr<MysqlConn>& conn = **held;
    for (;;) {
        // The server may have ended the kept connection while it was idle (a KILL, its
        // wait_timeout, a restart): that one is replaced before anything is sent.
        const bool fresh = !conn || conn->closed_by_server();
        if (fresh) {
            conn.reset();
            auto opened = co_await login_();
            if (!opened) co_return false;
            conn = std::move(*opened);
        }
        if (co_await send_kill(*conn, thread)) co_return true;
        // The server refused the statement itself (no such thread, no privilege): the connection
        // is still open and a second try would be refused alike.
        if (!conn->closed_by_server()) co_return false;
        conn.reset();
        // A connection that broke under its own first statement is not opened again.
        if (fresh) co_return false;
    }
}

}  // namespace quorv::db
