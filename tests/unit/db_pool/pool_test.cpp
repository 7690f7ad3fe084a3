// The connection pool over stand-in connections and a manual clock: the limit of 16 and the
// acquire time-out, first come first served, idle and lifetime expiry, the ping before a
// connection is handed out, the reset when it comes back, closing, and opening with retries.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "db/pool/pool.hpp"
#include "runtime/notify.hpp"
#include "runtime/runtime.hpp"

namespace pool_test {

using namespace quorv;
using namespace quorv::db;
using namespace std::chrono_literals;
namespace asio = boost::asio;

// Deadlines on a ManualClock: waits complete when a test moves the clock past them.
class ManualPoolTimer final : public PoolTimer {
  public:
    const runtime::Clock& clock() const override { return clock_; }
    asio::awaitable<void> wait_until(std::chrono::steady_clock::time_point due) override {
        auto wake = std::make_shared<runtime::Notify>();
        {
            std::lock_guard lock(mutex_);
            if (clock_.steady_now() >= due) co_return;
            waiters_.push_back({due, wake});
        }
        co_await wake->notified();
    }
    void advance(std::chrono::steady_clock::duration step) {
        std::vector<std::shared_ptr<runtime::Notify>> due;
        {
            std::lock_guard lock(mutex_);
            clock_.advance(step);
            const auto now = clock_.steady_now();
            auto it = std::stable_partition(waiters_.begin(), waiters_.end(),
                                            [&](const Waiter& w) { return w.due > now; });
            for (auto i = it; i != waiters_.end(); ++i) due.push_back(i->wake);
            waiters_.erase(it, waiters_.end());
        }
        for (auto& wake : due) wake->notify_one();
    }
    // Waits that have not come due (a cancelled wait stays counted until the clock passes it).
    std::size_t waiting() const {
        std::lock_guard lock(mutex_);
        return waiters_.size();
    }

  private:
    struct Waiter {
        std::chrono::steady_clock::time_point due;
        std::shared_ptr<runtime::Notify> wake;
    };
    runtime::ManualClock clock_;
    mutable std::mutex mutex_;
    std::vector<Waiter> waiters_;
};

// What the stand-in server has seen, shared by its connections.
struct Server {
    std::atomic<int> opened{0};
    std::atomic<int> alive{0};
    std::atomic<int> pings{0};
    std::atomic<int> resets{0};
    std::atomic<bool> ping_ok{true};
    std::atomic<bool> reset_ok{true};
    std::atomic<int> refusals{0};  // connection attempts still to refuse
    std::atomic<int> refused{0};
    std::atomic<bool> bad_login{false};
};

class FakeConn final : public PooledConn {
  public:
    explicit FakeConn(Server& server) : server_(server), id_(++server.opened) { ++server_.alive; }
    ~FakeConn() override { --server_.alive; }
    ConnKind kind() const override { return ConnKind::postgres; }
    asio::awaitable<Result<void>> run(std::string_view sql, ResultSink&) override {
        if (sql == "BEGIN") in_transaction = true;
        if (sql == "BREAK") broken = true;
        co_return Result<void>{};
    }
    bool usable() const override { return !broken; }
    asio::awaitable<bool> ping() override {
        ++server_.pings;
        co_return server_.ping_ok.load();
    }
    asio::awaitable<bool> reset() override {
        ++server_.resets;
        in_transaction = false;
        co_return server_.reset_ok.load();
    }
    int id() const { return id_; }
    bool in_transaction = false;
    bool broken = false;

  private:
    Server& server_;
    int id_;
};

class DbPool : public ::testing::Test {
  protected:
    ConnFactory factory() {
        return [this]() -> asio::awaitable<Result<std::unique_ptr<PooledConn>>> {
            if (server.bad_login)
                co_return make_error(Errc::database, "password authentication failed for user \"u\"");
            if (server.refusals > 0) {
                --server.refusals;
                ++server.refused;
                co_return make_error(Errc::refused, "Connection refused");
            }
            co_return std::make_unique<FakeConn>(server);
        };
    }
    std::unique_ptr<ConnPool> make_pool(PoolSettings settings = {}) {
        auto pool = rt.block_on(ConnPool::create(factory(), settings, timer));
        EXPECT_TRUE(pool.ok()) << (pool.ok() ? "" : pool.message());
        if (!pool.ok()) return nullptr;
        // The first connection waits idle once its reset is done.
        EXPECT_TRUE(eventually([&] { return (*pool)->idle() == 1; }));
        return std::move(*pool);
    }
    std::unique_ptr<SqlConn> acquire(ConnPool& pool) {
        auto lease = rt.block_on(pool.acquire());
        EXPECT_TRUE(lease.ok()) << (lease.ok() ? "" : lease.message());
        return lease.ok() ? std::move(*lease) : nullptr;
    }
    // Bounded wait for something another thread of the runtime does.
    static bool eventually(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    // An acquire started in the background; its outcome lands in `outcome`.
    struct Pending {
        std::mutex mutex;
        std::optional<Result<std::unique_ptr<SqlConn>>> outcome;
        bool done() {
            std::lock_guard lock(mutex);
            return outcome.has_value();
        }
    };
    std::shared_ptr<Pending> start_acquire(ConnPool& pool) {
        auto pending = std::make_shared<Pending>();
        rt.spawn([](ConnPool& p, std::shared_ptr<Pending> out) -> asio::awaitable<void> {
            auto lease = co_await p.acquire();
            std::lock_guard lock(out->mutex);
            out->outcome.emplace(std::move(lease));
        }(pool, pending));
        return pending;
    }

    Server server;
    std::shared_ptr<ManualPoolTimer> timer = std::make_shared<ManualPoolTimer>();
    runtime::Runtime rt{4};
};

// Runs one statement on a lease (the fake records BEGIN and BREAK).
void run_on(runtime::Runtime& rt, SqlConn& conn, std::string_view sql) {
    struct NoSink final : ResultSink {
        void begin(std::vector<ResultColumn>) override {}
        std::vector<ResultColumn>& columns() override { return cols; }
        std::size_t room() const override { return 0; }
        asio::awaitable<void> rows(std::vector<Row>) override { co_return; }
        void skipped(std::uint64_t) override {}
        void affected(std::uint64_t) override {}
        void set_affected(std::optional<std::uint64_t>) override {}
        std::vector<ResultColumn> cols;
    } sink;
    auto ran = rt.block_on(conn.run(sql, sink));
    EXPECT_TRUE(ran.ok());
}

TEST_F(DbPool, TheSeventeenthAcquireWaitsAndFailsAfterFifteenSeconds) {
    auto pool = make_pool();
    ASSERT_TRUE(pool);
    std::vector<std::unique_ptr<SqlConn>> leases;
    for (int i = 0; i < 16; ++i) leases.push_back(acquire(*pool));
    EXPECT_EQ(server.opened, 16);
    const auto waits_before = timer->waiting();
    auto pending = start_acquire(*pool);
    ASSERT_TRUE(eventually([&] { return timer->waiting() > waits_before; }));
    timer->advance(14s);
    EXPECT_FALSE(pending->done());
    timer->advance(1s);
    ASSERT_TRUE(eventually([&] { return pending->done(); }));
    ASSERT_FALSE(pending->outcome->ok());
    EXPECT_EQ(pending->outcome->message(), "Timed out connecting to the server");
    EXPECT_EQ(server.opened, 16);
    // A connection that comes back serves the next acquire at once.
    leases.pop_back();
    EXPECT_TRUE(acquire(*pool));
    leases.clear();
    rt.block_on(pool->close());
}

TEST_F(DbPool, WaitingAcquirersAreServedFirstComeFirstServed) {
    PoolSettings settings;
    settings.max_connections = 1;
    auto pool = make_pool(settings);
    ASSERT_TRUE(pool);
    auto held = acquire(*pool);
    std::vector<std::shared_ptr<Pending>> waiting;
    for (int i = 0; i < 3; ++i) {
        const auto before = timer->waiting();
        waiting.push_back(start_acquire(*pool));
        ASSERT_TRUE(eventually([&] { return timer->waiting() > before; }));
    }
    for (int i = 0; i < 3; ++i) {
        held.reset();
        ASSERT_TRUE(eventually([&] { return waiting[i]->done(); })) << i;
        for (int later = i + 1; later < 3; ++later) EXPECT_FALSE(waiting[later]->done()) << i << " " << later;
        ASSERT_TRUE(waiting[i]->outcome->ok());
        held = std::move(waiting[i]->outcome->value());
    }
    EXPECT_EQ(server.opened, 1);
    held.reset();
    rt.block_on(pool->close());
}

TEST_F(DbPool, AReturnedConnectionIsResetBeforeItIsHandedOutAgain) {
    PoolSettings settings;
    settings.max_connections = 1;
    auto pool = make_pool(settings);
    ASSERT_TRUE(pool);
    const int resets_before = server.resets;
    {
        auto lease = acquire(*pool);
        run_on(rt, *lease, "BEGIN");
    }
    auto next = acquire(*pool);
    ASSERT_TRUE(next);
    EXPECT_EQ(server.resets, resets_before + 1);
    EXPECT_EQ(server.opened, 1);
    EXPECT_GE(server.pings, 1);
    next.reset();
    rt.block_on(pool->close());
}

TEST_F(DbPool, AConnectionThatFailsItsResetOrBrokeIsClosedInsteadOfReused) {
    struct Case {
        bool reset_ok;
        const char* statement;
    } cases[] = {{false, "SELECT 1"}, {true, "BREAK"}};
    for (const auto& c : cases) {
        auto pool = make_pool();
        ASSERT_TRUE(pool);
        const int opened_before = server.opened;
        server.reset_ok = c.reset_ok;
        {
            auto lease = acquire(*pool);
            run_on(rt, *lease, c.statement);
        }
        ASSERT_TRUE(eventually([&] { return pool->size() == 0; })) << c.statement;
        server.reset_ok = true;
        EXPECT_TRUE(acquire(*pool));
        EXPECT_EQ(server.opened, opened_before + 1) << c.statement;
        rt.block_on(pool->close());
    }
}

// The server ended the session (a KILL) but its close has not arrived: the connection still passes
// its reset and ping, and only the mark keeps it from the next owner.
TEST_F(DbPool, ADiscardedConnectionIsClosedItsPermitGivenBackAndTheNextAcquireOpensANewOne) {
    PoolSettings settings;
    settings.max_connections = 1;
    auto pool = make_pool(settings);
    ASSERT_TRUE(pool);
    auto lease = acquire(*pool);
    ASSERT_TRUE(lease);
    const int resets_before = server.resets;
    lease->discard();
    lease.reset();
    // Settled: its permit is no longer held, and it is neither idle nor open.
    ASSERT_TRUE(eventually([&] { return pool->size() == pool->idle(); }));
    EXPECT_EQ(pool->idle(), 0U);
    EXPECT_EQ(server.alive, 0);
    EXPECT_EQ(server.resets, resets_before);
    // The one permit is back: the next acquire gets a new connection at once.
    auto next = acquire(*pool);
    ASSERT_TRUE(next);
    EXPECT_EQ(server.opened, 2);
    EXPECT_EQ(server.alive, 1);
    // One not discarded goes back to the pool as before.
    next.reset();
    ASSERT_TRUE(eventually([&] { return pool->idle() == 1; }));
    EXPECT_EQ(server.alive, 1);
    EXPECT_TRUE(acquire(*pool));
    EXPECT_EQ(server.opened, 2);
    rt.block_on(pool->close());
}

TEST_F(DbPool, AnIdleConnectionThatFailsItsPingIsReplaced) {
    auto pool = make_pool();
    ASSERT_TRUE(pool);
    ASSERT_TRUE(eventually([&] { return pool->idle() == 1; }));
    server.ping_ok = false;
    auto lease = acquire(*pool);
    ASSERT_TRUE(lease);
    EXPECT_EQ(server.opened, 2);
    EXPECT_EQ(server.alive, 1);
    lease.reset();
    rt.block_on(pool->close());
}

TEST_F(DbPool, IdleConnectionsCloseAfterTenMinutesAndOldOnesWhenTheyComeBack) {
    auto pool = make_pool();
    ASSERT_TRUE(pool);
    ASSERT_TRUE(eventually([&] { return pool->idle() == 1; }));
    timer->advance(599s);
    EXPECT_EQ(server.alive, 1);
    timer->advance(1s);
    ASSERT_TRUE(eventually([&] { return server.alive == 0; }));
    EXPECT_EQ(pool->idle(), 0U);

    // A connection older than 30 minutes is closed when its lease ends, not kept idle.
    {
        auto lease = acquire(*pool);
        timer->advance(1800s);
    }
    ASSERT_TRUE(eventually([&] { return server.alive == 0 && pool->size() == 0; }));
    rt.block_on(pool->close());
}

TEST_F(DbPool, CloseRefusesNewAcquiresClosesIdleOnesAndWaitsForLeases) {
    auto pool = make_pool();
    ASSERT_TRUE(pool);
    auto first = acquire(*pool);
    auto second = acquire(*pool);
    { auto third = acquire(*pool); }
    ASSERT_TRUE(eventually([&] { return pool->idle() == 1; }));
    std::atomic<bool> closed{false};
    rt.spawn([](ConnPool& p, std::atomic<bool>& flag) -> asio::awaitable<void> {
        co_await p.close();
        flag = true;
    }(*pool, closed));
    ASSERT_TRUE(eventually([&] { return server.alive == 2; }));  // the idle one is closed at once
    auto refused = rt.block_on(pool->acquire());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), "The connection pool is closed");
    first.reset();
    ASSERT_TRUE(eventually([&] { return server.alive == 1; }));
    EXPECT_FALSE(closed);
    second.reset();
    ASSERT_TRUE(eventually([&] { return closed.load(); }));
    EXPECT_EQ(server.alive, 0);
}

TEST_F(DbPool, ARefusedConnectionEndsTheAttemptAtOnceWithTheRefusal) {
    // No clock is moved: the answer cannot wait for the acquire time-out.
    server.refusals = 1'000'000;
    auto pool = rt.block_on(ConnPool::create(factory(), {}, timer));
    ASSERT_FALSE(pool.ok());
    EXPECT_EQ(pool.message(), "Connection refused");
    EXPECT_EQ(server.refused, 1);

    // A pool whose server went away answers its next acquire the same way.
    server.refusals = 0;
    server.refused = 0;
    auto made = rt.block_on(ConnPool::create(factory(), {.test_before_acquire = true}, timer));
    ASSERT_TRUE(made.ok()) << made.message();
    server.refusals = 1'000'000;
    {
        auto first = rt.block_on((*made)->acquire());
        ASSERT_TRUE(first.ok());
        auto second = rt.block_on((*made)->acquire());
        ASSERT_FALSE(second.ok());
        EXPECT_EQ(second.message(), "Connection refused");
    }
    EXPECT_EQ(server.refused, 1);
    rt.block_on((*made)->close());
}

TEST_F(DbPool, AFailedFirstConnectionLeavesNoPoolAndKeepsItsOwnText) {
    server.bad_login = true;
    auto pool = rt.block_on(ConnPool::create(factory(), {}, timer));
    ASSERT_FALSE(pool.ok());
    EXPECT_EQ(pool.message(), "password authentication failed for user \"u\"");
    EXPECT_EQ(server.alive, 0);
}

}  // namespace pool_test
