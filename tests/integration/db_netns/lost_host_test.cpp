// A database host that vanishes in the middle of a statement, with no reset ever arriving: the
// program runs in a private network namespace of its own with a veth pair into a second one (both
// ends on documentation addresses, 192.0.2.1 here and 192.0.2.2 there, IPv6 off), where socat
// carries 192.0.2.2:5432 to a real PostgreSQL server's Unix socket. Dropping the far end's link
// mid-statement leaves the client's socket with nothing to read and nothing refused; TCP keepalive
// ends the statement within its bound, and once the link is back a new statement works. It needs
// root; under CI it fails without it, elsewhere it skips and says why.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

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
#include "runtime/deadline.hpp"
#include "runtime/runtime.hpp"
#include "support/private_netns.hpp"
#include "support/skip_unless_ci.hpp"

namespace db_netns_test {
namespace {

using namespace quorv;
using namespace quorv::db;
using namespace std::chrono_literals;

// Why the namespace could not be made ("" once the program runs in it).
std::string& netns_failure() {
    static std::string failure = "the private network namespace was not set up";
    return failure;
}

int sh(const std::string& command) {
    return testsupport::netns_sh(command);
}

constexpr const char* kFarAddress = "192.0.2.2";
constexpr std::uint16_t kFarPort = 5432;

class LostHost : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!netns_failure().empty()) QUORV_SKIP_UNLESS_CI(netns_failure());
        if (auto reason = testpeers::postgres_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        if (sh("command -v socat >/dev/null") != 0) QUORV_SKIP_UNLESS_CI("socat is not installed");
        server_ = testpeers::PostgresServer::start({.ssl = false});
        far_ = std::make_unique<testsupport::FarNamespace>("qdb", "192.0.2.1", kFarAddress);
        ASSERT_EQ(far_->failure(), "");
        in_far_ = far_->in_far();
        ASSERT_EQ(sh(in_far_ + "socat TCP-LISTEN:" + std::to_string(kFarPort) + ",bind=" + kFarAddress +
                     ",fork,reuseaddr UNIX-CONNECT:" + server_->socket_file().string() +
                     " >/dev/null 2>&1 & echo $! > " + pid_file()),
                  0);
        // Until the forwarder listens.
        for (int i = 0; i < 100 && sh(in_far_ + "ss -ltn | grep -q '192.0.2.2:5432'") != 0; ++i)
            std::this_thread::sleep_for(50ms);
        ASSERT_EQ(sh(in_far_ + "ss -ltn | grep -q '192.0.2.2:5432'"), 0) << "the forwarder does not listen";
    }
    void TearDown() override {
        (void)sh("kill $(cat " + pid_file() + ") 2>/dev/null; rm -f " + pid_file());
        far_.reset();
    }
    std::string pid_file() const { return "/tmp/quorv-db-netns-" + std::to_string(::getpid()) + ".pid"; }

    std::unique_ptr<ConnPool> pool() {
        PgOptions o;
        o.host = kFarAddress;
        o.port = kFarPort;
        o.user = testpeers::kPgUser;
        o.dbname = "postgres";
        o.password = testpeers::kPgPassword;
        o.tls = PgTlsMode::disable;
        auto made = rt.block_on(ConnPool::create([o] { return open_pg_conn(o); }));
        EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.message());
        return made.ok() ? std::move(*made) : nullptr;
    }
    std::unique_ptr<SqlConn> lease(ConnPool& p) {
        auto got = rt.block_on(p.acquire());
        EXPECT_TRUE(got.ok()) << (got.ok() ? "" : got.message());
        return got.ok() ? std::move(*got) : nullptr;
    }
    std::string first_cell(SqlConn& conn, const std::string& sql) {
        auto r = rt.block_on(fetch_rows(conn, sql, 10));
        if (!r.ok()) return "error: " + r.message();
        if (r->rows.empty() || r->rows[0].empty() || !r->rows[0][0]) return "(null)";
        return *r->rows[0][0];
    }

    runtime::Runtime rt{2};
    std::unique_ptr<testpeers::PostgresServer> server_;
    std::unique_ptr<testsupport::FarNamespace> far_;
    std::string in_far_;
};

TEST_F(LostHost, AStatementOnAHostWhoseLinkDropsEndsWithinTheKeepaliveBoundAndTheNextOneWorks) {
    auto p = pool();
    ASSERT_TRUE(p);
    auto conn = lease(*p);
    ASSERT_TRUE(conn);
    ASSERT_EQ(first_cell(*conn, "SELECT 'before'"), "before");

    // The statement is sent and taken; then the far end's link goes: nothing is refused or reset.
    std::thread drop([this] {
        // Once the server runs the statement (asked over its own loopback, not the far link).
        for (int i = 0; i < 300; ++i) {
            const auto running = server_->psql(
                "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query = 'SELECT "
                "pg_sleep(600)'");
            if (running.status == 0 && running.output.find('1') != std::string::npos) break;
            std::this_thread::sleep_for(100ms);
        }
        (void)sh(in_far_ + "ip link set qdb1 down");
    });
    // Keepalive finds the dead peer after its idle time and its unanswered probes; the wait's own
    // bound leaves room for the probes' timers, and ends the case if nothing ends the statement.
    const auto bound = kKeepaliveIdle + kKeepaliveCount * kKeepaliveInterval + 30s;
    auto ran =
        rt.block_on(runtime::with_deadline(bound, [](SqlConn& c) -> boost::asio::awaitable<Result<void>> {
            ResultCollector collector(10);
            co_return co_await run_within(c, "SELECT pg_sleep(600)", collector, std::chrono::hours(1));
        }(*conn)));
    drop.join();
    ASSERT_TRUE(ran.has_value()) << "the statement did not end within the keepalive bound";
    ASSERT_FALSE(ran->ok());
    EXPECT_EQ(ran->error().kind.general, Errc::network);
    // The kernel ends the keepalive's wait with a timeout, or with the host unreachable once the
    // namespace's neighbour entry for the far end has gone with its link: both are a lost link.
    EXPECT_THAT(
        ran->message(),
        ::testing::AnyOf(::testing::Eq("The connection to the server was lost: could not receive data "
                                       "from server: Connection timed out"),
                         ::testing::Eq("The connection to the server was lost: could not receive data "
                                       "from server: No route to host")));
    EXPECT_FALSE(conn->usable());

    // The link is back: the lost connection is not handed out again, and a new one works.
    ASSERT_EQ(sh(in_far_ + "ip link set qdb1 up"), 0);
    // Until the host answers again: the address was unreachable while the link was down, and the
    // first packets after it comes back may still find it so ("No route to host").
    const std::string reach = std::string("socat -u OPEN:/dev/null TCP:") + kFarAddress + ":" +
                              std::to_string(kFarPort) + ",connect-timeout=1 2>/dev/null";
    for (int i = 0; i < 100 && sh(reach) != 0; ++i) std::this_thread::sleep_for(100ms);
    conn.reset();
    auto next = lease(*p);
    ASSERT_TRUE(next);
    EXPECT_EQ(first_cell(*next, "SELECT 'after'"), "after");
}

}  // namespace
}  // namespace db_netns_test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Before any thread starts: the namespace is the whole process's.
    db_netns_test::netns_failure() = quorv::testsupport::enter_private_netns();
    return RUN_ALL_TESTS();
}
