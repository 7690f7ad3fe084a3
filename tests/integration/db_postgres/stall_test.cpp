// A PostgreSQL server that does not answer in time, against a real server: a user's statement past
// its time limit is stopped on the server and the connection goes on; a server that took the text
// and went silent (a stalling proxy in between) ends the run with the sentence and leaves the
// connection closed, never pooled again; a stop still on its way when its statement ended does not
// end the next statement; a call Quorv makes for itself ends within its total; and every
// connection asks TCP to find a dead peer.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "db/conn/collector.hpp"
#include "db/conn/limits.hpp"
#include "db/conn/runner.hpp"
#include "db/pool/pool.hpp"
#include "db/postgres/pg_conn.hpp"
#include "peers/postgres.hpp"
#include "peers/stall_proxy.hpp"
#include "runtime/runtime.hpp"
#include "support/skip_unless_ci.hpp"

namespace pg_stall_test {

using namespace quorv;
using namespace quorv::db;
using namespace std::chrono_literals;
namespace asio = boost::asio;

testpeers::PostgresServer& server() {
    static std::unique_ptr<testpeers::PostgresServer> started = testpeers::PostgresServer::start();
    return *started;
}

class DbPostgresStall : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto reason = testpeers::postgres_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        server();
    }
    static PgOptions options(std::uint16_t port) {
        PgOptions o;
        o.host = "127.0.0.1";
        o.port = port;
        o.user = testpeers::kPgUser;
        o.dbname = "postgres";
        o.password = testpeers::kPgPassword;
        return o;
    }
    std::unique_ptr<ConnPool> pool(std::uint16_t port) {
        auto made = rt.block_on(ConnPool::create([o = options(port)] { return open_pg_conn(o); }));
        EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.message());
        return made.ok() ? std::move(*made) : nullptr;
    }
    std::unique_ptr<SqlConn> lease(ConnPool& p) {
        auto got = rt.block_on(p.acquire());
        EXPECT_TRUE(got.ok()) << (got.ok() ? "" : got.message());
        return got.ok() ? std::move(*got) : nullptr;
    }
    Result<void> run_limited(SqlConn& conn, const std::string& sql, std::chrono::seconds limit) {
        ResultCollector collector(100);
        auto ran = rt.block_on(run_within(conn, sql, collector, limit));
        // A failed run leaves no result.
        EXPECT_EQ(collector.results().empty(), !ran.ok()) << sql;
        return ran;
    }
    std::string first_cell(SqlConn& conn, const std::string& sql) {
        auto r = rt.block_on(fetch_rows(conn, sql, 10));
        if (!r.ok()) return "error: " + r.message();
        if (r->rows.empty() || r->rows[0].empty() || !r->rows[0][0]) return "(null)";
        return *r->rows[0][0];
    }
    runtime::Runtime rt{4};
};

TEST_F(DbPostgresStall, AStatementPastItsTimeLimitIsStoppedOnTheServerAndTheConnectionGoesOn) {
    auto p = pool(server().port());
    ASSERT_TRUE(p);
    auto conn = lease(*p);
    ASSERT_TRUE(conn);
    const std::string marker = "SELECT pg_sleep(120) AS stall_marker";

    auto ran = run_limited(*conn, marker, 1s);
    ASSERT_FALSE(ran.ok());
    EXPECT_EQ(ran.message(), statement_limit_text(1s));
    EXPECT_EQ(ran.message(),
              "The statement ran longer than the statement time limit (1 s); raise it in Settings → "
              "Databases to allow longer ones.");

    // The server stopped it, and the same connection runs the next statement.
    EXPECT_TRUE(conn->usable());
    EXPECT_EQ(first_cell(*conn, "SELECT 'next'"), "next");
    EXPECT_EQ(first_cell(*conn, "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query = '" +
                                    marker + "'"),
              "0");
    // Within its limit, and without one, a statement runs as before.
    EXPECT_TRUE(run_limited(*conn, "SELECT pg_sleep(0.1)", 60s).ok());
    EXPECT_TRUE(run_limited(*conn, "SELECT 1", 0s).ok());
}

TEST_F(DbPostgresStall, AServerThatGoesSilentEndsTheStatementAndItsConnectionIsNotPooledAgain) {
    testpeers::StallProxy proxy(server().port());
    auto p = pool(proxy.port());
    ASSERT_TRUE(p);
    auto conn = lease(*p);
    ASSERT_TRUE(conn);
    ASSERT_EQ(first_cell(*conn, "SELECT 'before'"), "before");
    proxy.stall();

    auto ran = run_limited(*conn, "SELECT 'never answered'", 1s);
    ASSERT_FALSE(ran.ok());
    EXPECT_EQ(ran.message(), statement_limit_text(1s));
    EXPECT_FALSE(conn->usable());

    // Given back, it is closed: the next lease is a fresh connection that works (an idle one that
    // went silent too fails its ping and is closed).
    conn.reset();
    auto next = lease(*p);
    ASSERT_TRUE(next);
    EXPECT_EQ(first_cell(*next, "SELECT 'after'"), "after");
}

// A stop whose request is still on its way to the server when its statement ends by itself holds
// the connection's next statement back until the request is done: the server would otherwise end
// that statement with it.
TEST_F(DbPostgresStall, AStopStillOnItsWayWhenItsStatementEndsDoesNotEndTheNextStatement) {
    testpeers::StallProxy proxy(server().port());
    auto p = pool(proxy.port());
    ASSERT_TRUE(p);
    auto conn = lease(*p);
    ASSERT_TRUE(conn);
    ASSERT_EQ(first_cell(*conn, "SELECT 'before'"), "before");
    // The cancel request goes to the server on a connection of its own, which the proxy holds.
    proxy.hold_new();
    auto ran = run_limited(*conn, "SELECT pg_sleep(1.5)", 1s);
    ASSERT_FALSE(ran.ok());
    EXPECT_EQ(ran.message(), statement_limit_text(1s));

    std::atomic<bool> done{false};
    std::string answer;
    rt.spawn([](SqlConn& c, std::string& out, std::atomic<bool>& flag) -> asio::awaitable<void> {
        auto next = co_await fetch_rows(c, "SELECT pg_sleep(3), 'next' AS next_marker", 10);
        if (!next)
            out = "error: " + next.message();
        else if (next->rows.size() != 1 || next->rows[0].size() != 2 || !next->rows[0][1])
            out = "(no row)";
        else
            out = *next->rows[0][1];
        flag = true;
    }(*conn, answer, done));
    // The request goes on once the next statement runs on the server (or after a while, when the
    // statement waits for it).
    const auto next_runs = [&] {
        auto r = server().psql(
            "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query LIKE '%next_marker%' "
            "AND pid <> pg_backend_pid()");
        return r.output.rfind('1', 0) == 0;
    };
    const auto held_until = std::chrono::steady_clock::now() + 3s;
    while (!next_runs() && std::chrono::steady_clock::now() < held_until) std::this_thread::sleep_for(20ms);
    proxy.release_held();
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!done) {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "the next statement never ended";
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(answer, "next");
    EXPECT_TRUE(conn->usable());
}

TEST_F(DbPostgresStall, ACallOfQuorvsOwnOnASilentServerEndsWithinItsTotal) {
    testpeers::StallProxy proxy(server().port());
    auto p = pool(proxy.port());
    ASSERT_TRUE(p);
    auto conn = lease(*p);
    ASSERT_TRUE(conn);
    proxy.stall();

    auto listed = rt.block_on(within_call_limit(run_statements(*conn, "SELECT datname FROM pg_database", 100),
                                                std::chrono::seconds(1)));
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.message(), "The server did not answer within 1 s.");
    EXPECT_EQ(listed.error().kind.general, Errc::timeout);
    EXPECT_FALSE(conn->usable());
    conn.reset();
    auto next = lease(*p);
    ASSERT_TRUE(next);
    EXPECT_EQ(first_cell(*next, "SELECT 'after'"), "after");
}

// The test's own TCP sockets whose peer is 127.0.0.1:`port`.
std::vector<int> sockets_to(std::uint16_t port) {
    std::vector<int> found;
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
        if (peer.sin_family == AF_INET && ntohs(peer.sin_port) == port) found.push_back(fd);
    }
    return found;
}

int option(int fd, int level, int name) {
    int value = -1;
    socklen_t length = sizeof value;
    if (::getsockopt(fd, level, name, &value, &length) != 0) return -1;
    return value;
}

TEST_F(DbPostgresStall, EveryConnectionAsksTcpToFindADeadPeer) {
    auto p = pool(server().port());
    ASSERT_TRUE(p);
    auto conn = lease(*p);
    ASSERT_TRUE(conn);
    const auto fds = sockets_to(server().port());
    ASSERT_FALSE(fds.empty());
    for (int fd : fds) {
        EXPECT_EQ(option(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
        EXPECT_EQ(option(fd, IPPROTO_TCP, TCP_KEEPIDLE), kKeepaliveIdle.count());
        EXPECT_EQ(option(fd, IPPROTO_TCP, TCP_KEEPINTVL), kKeepaliveInterval.count());
        EXPECT_EQ(option(fd, IPPROTO_TCP, TCP_KEEPCNT), kKeepaliveCount);
        EXPECT_EQ(option(fd, IPPROTO_TCP, TCP_USER_TIMEOUT),
                  std::chrono::duration_cast<std::chrono::milliseconds>(kUnackedLimit).count());
    }
}

}  // namespace pg_stall_test
