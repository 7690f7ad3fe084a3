// The connection path: reuse windows against the manual clock, the one retry with its log lines,
// and the time limit of a remote call.
#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>

#include "support.hpp"
#include "vault/connection.hpp"

namespace quorv::vault::testing {
namespace {

using namespace std::chrono_literals;

// Connections numbered in the order they are made; each call answers from a script of outcomes
// (true: success), then succeeds. A hanging call waits until it is cancelled.
struct Scripted final : DbDatabase {
    struct Conn final : DbConnection {
        Conn(Scripted& o, int n) : owner(o), number(n) {}
        boost::asio::awaitable<Status> execute_batch(std::string) override { co_return ok_status(); }
        boost::asio::awaitable<Status> answer() {
            // The number is noted before the outcome is known, so calls that fail or hang are
            // counted too.
            owner.calls.push_back(number);
            if (owner.hang) {
                // Cancelling the wait throws out of the coroutine, so a hung call never reaches
                // the script below and uses up none of its outcomes.
                boost::asio::steady_timer t(co_await boost::asio::this_coro::executor, std::chrono::hours(1));
                co_await t.async_wait(boost::asio::use_awaitable);
            }
            if (!owner.script.empty()) {
                const bool ok = owner.script.front();
                owner.script.pop_front();
                // The failure number is the length of the call list, so it restarts at 1 when a
                // test clears the list. That lets a test tell the first attempt's error from the
                // retry's.
                if (!ok)
                    co_return make_error("Database error: failure " + std::to_string(owner.calls.size()));
            }
            co_return ok_status();
        }
        boost::asio::awaitable<Result<std::uint64_t>> execute(std::string, DbParams) override {
            QUORV_CO_CHECK(co_await answer());
            co_return std::uint64_t{1};
        }
        boost::asio::awaitable<Result<DbRows>> query(std::string, DbParams) override {
            QUORV_CO_CHECK(co_await answer());
            co_return DbRows{};
        }
        // A plain reference, so the database object must outlive its connections.
        Scripted& owner;
        int number;
    };
    boost::asio::awaitable<Result<std::shared_ptr<DbConnection>>> connect() override {
        // A refused attempt returns before made is raised, so it takes no connection number.
        if (refuse_connect) co_return make_error("Database error: unable to open database file");
        co_return std::shared_ptr<DbConnection>(std::make_shared<Conn>(*this, ++made));
    }
    int made = 0;
    bool refuse_connect = false;
    bool hang = false;
    std::deque<bool> script;
    std::vector<int> calls;
};

class ConnectionTest : public VaultTest {
  protected:
    ConnectionTest() {
        db = std::make_shared<Scripted>();
        // The vault starts with connection 1, whose age counts from the manual clock's time at
        // this point.
        vault = std::make_unique<OpenVault>(db, VaultHeader{}, *run(db->connect()), clock.steady_now());
    }
    Result<std::uint64_t> write() { return run(vault_conn_write(*vault, ctx, "UPDATE x", DbParams())); }
    std::shared_ptr<Scripted> db;
    std::unique_ptr<OpenVault> vault;
    AccessContext ctx{&clock, ConnectionPolicy{}};
};

TEST_F(ConnectionTest, ReuseWindowsFollowTheClock) {
    struct Step {
        bool remote;
        std::chrono::milliseconds wait;
        int connection;  // the connection the write runs on
    };
    // Connection 1 serves at 0, 30 and 60 s, and one more millisecond brings in connection 2. The
    // remote steps then bring that one to an age of 5 s and 10.001 s, far below 60 s, so only the
    // idle rule can explain connection 3. The last step waits 20 s, which would break the idle
    // rule if the vault were still remote.
    const Step steps[] = {
        {false, 0ms, 1},     {false, 30000ms, 1}, {false, 30000ms, 1},  // exactly 60 s old: still fresh
        {false, 1ms, 2},                                                // older: replaced
        {true, 5000ms, 2},                                              // idle exactly 5 s: reused
        {true, 5001ms, 3},                                              // idle longer: replaced
        {false, 20000ms, 3},                                            // local vaults have no idle rule
    };
    for (const Step& s : steps) {
        // Having a sync_url is what makes the vault count as remote, so one vault can go through
        // both sets of rules.
        if (s.remote)
            vault->sync_url = "libsql://remote";
        else
            vault->sync_url.reset();
        clock.advance(s.wait);
        ASSERT_TRUE(write().ok());
        EXPECT_EQ(db->calls.back(), s.connection) << s.wait.count();
    }
}

TEST_F(ConnectionTest, OneRetryOnANewConnection) {
    struct Case {
        std::deque<bool> script;
        bool ok;
        std::size_t warnings, errors;
        std::vector<int> connections;
    };
    // The cases share one vault and depend on their order. The first fails on connection 1 and
    // succeeds on 2; the second therefore starts on 2, fails, and fails again on 3.
    const Case cases[] = {
        {{false, true}, true, 1, 0, {1, 2}},
        {{false, false}, false, 1, 1, {2, 3}},
    };
    for (const Case& c : cases) {
        LogCapture::get().clear();
        // Clearing the calls also restarts the failure numbers, which the expected messages below
        // rely on.
        db->calls.clear();
        db->script = c.script;
        auto result = write();
        EXPECT_EQ(result.ok(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(result.message(), "Database error: failure 2");  // the second error
        }
        EXPECT_EQ(LogCapture::get().count({"WARN",
                                           "Statement failed (Database error: failure 1); retrying on a new "
                                           "connection"}),
                  c.warnings);
        EXPECT_EQ(LogCapture::get().count({"ERROR", "Retry also failed: Database error: failure 2"}),
                  c.errors);
        EXPECT_EQ(db->calls, c.connections);
    }
}

TEST_F(ConnectionTest, WorkOnTheRowsRunsOnceOnTheAttemptThatReadThem) {
    struct Case {
        std::deque<bool> script;
        bool refuse_connect;
        bool ok;
        int used;
    };
    const Case cases[] = {
        {{true}, false, true, 1},
        {{false, true}, false, true, 1},  // on the retry's rows only
        {{false, false}, false, false, 0},
        {{}, true, false, 0},  // no connection: no query, no rows
    };
    for (const Case& c : cases) {
        db->script = c.script;
        db->refuse_connect = c.refuse_connect;
        // A connection still held in the slot would serve the read without connecting, and
        // refuse_connect would then have no effect.
        if (c.refuse_connect) vault->slot.invalidate();
        int used = 0;
        auto rows =
            run(vault_conn_read_with(*vault, ctx, "SELECT 1", DbParams(), [&](const DbRows&) { ++used; }));
        EXPECT_EQ(rows.ok(), c.ok);
        EXPECT_EQ(used, c.used);
    }
}

TEST_F(ConnectionTest, NoConnectionMeansNoAttemptAndNoLogLine) {
    vault->slot.invalidate();
    db->refuse_connect = true;
    auto result = write();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), "Database error: unable to open database file");
    // A failure to connect is returned as it is: no statement ran, so there is nothing to retry
    // and no warning to write.
    EXPECT_TRUE(db->calls.empty());
    EXPECT_TRUE(LogCapture::get().lines().empty());
}

TEST_F(ConnectionTest, ARemoteCallThatNeverAnswersEndsWithTheSyncError) {
    vault->sync_url = "libsql://remote";
    ctx.policy.remote_timeout = 1ms;  // the limit itself is a policy value; the sentence names 10 s
    // Each call now waits on a one-hour timer, so only the limit can end it. The manual clock
    // stands still here, which shows that the limit runs on real time.
    db->hang = true;
    auto result = write();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), "Sync error: Turso did not answer within 10 seconds");
    // A timeout is retried like any other failure, hence two calls. The sentence is then logged
    // twice, once for the first attempt and once for the retry.
    EXPECT_EQ(db->calls.size(), 2u);
    EXPECT_EQ(LogCapture::get().count({"Turso did not answer within 10 seconds"}), 2u);
}

}  // namespace
}  // namespace quorv::vault::testing
