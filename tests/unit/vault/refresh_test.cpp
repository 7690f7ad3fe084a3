// The cache refresh of synced vaults: snapshots read from the cloud database (a SQLite file here),
// the rebuild of changed caches, the events, and the task's schedule on a manual timer.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "cloud_support.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/deadline.hpp"
#include "support.hpp"
#include "vault/refresh.hpp"
#include "vault/sqlite_db.hpp"

namespace quorv::vault::testing {
namespace {

namespace asio = boost::asio;
using Kind = SecretCategory::Kind;
using std::chrono::seconds;

// Holds the refresh's header read of a gated database until opened; counts arrivals.
struct RefreshGate {
    std::atomic<bool> closed{false};
    std::atomic<int> arrived{0};
    runtime::Notify open;
};

class RefreshGatedConnection final : public DbConnection {
  public:
    RefreshGatedConnection(std::shared_ptr<DbConnection> inner, RefreshGate& gate)
        : inner_(std::move(inner)), gate_(gate) {}
    asio::awaitable<Status> execute_batch(std::string sql) override {
        co_return co_await inner_->execute_batch(std::move(sql));
    }
    asio::awaitable<Result<std::uint64_t>> execute(std::string sql, DbParams p) override {
        co_return co_await inner_->execute(std::move(sql), std::move(p));
    }
    asio::awaitable<Result<DbRows>> query(std::string sql, DbParams p) override {
        if (sql.starts_with("SELECT id, name, salt, user_uuid") && gate_.closed) {
            ++gate_.arrived;
            co_await gate_.open.notified();
        }
        co_return co_await inner_->query(std::move(sql), std::move(p));
    }

  private:
    std::shared_ptr<DbConnection> inner_;
    RefreshGate& gate_;
};

class RefreshGatedDatabase final : public DbDatabase {
  public:
    RefreshGatedDatabase(std::shared_ptr<DbDatabase> inner, RefreshGate& gate)
        : inner_(std::move(inner)), gate_(gate) {}
    asio::awaitable<Result<std::shared_ptr<DbConnection>>> connect() override {
        QUORV_CO_TRY(std::shared_ptr<DbConnection> c, co_await inner_->connect());
        co_return std::shared_ptr<DbConnection>(
            std::make_shared<RefreshGatedConnection>(std::move(c), gate_));
    }

  private:
    std::shared_ptr<DbDatabase> inner_;
    RefreshGate& gate_;
};

// Time that moves only when told; records the deadlines being waited for.
class RefreshManualTimer final : public RefreshTimer {
  public:
    std::chrono::steady_clock::time_point now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    asio::awaitable<void> wait_until(std::chrono::steady_clock::time_point when) override {
        register_wait(when);
        struct Leave {
            RefreshManualTimer* timer;
            std::chrono::steady_clock::time_point when;
            ~Leave() { timer->leave(when); }
        } leave{this, when};
        while (now() < when) co_await wake_.notified();
    }
    void advance(std::chrono::steady_clock::duration step) {
        {
            std::lock_guard lock(mutex_);
            now_ += step;
        }
        wake_.notify_one();
    }
    bool waiting_until(std::chrono::steady_clock::time_point when) const {
        std::lock_guard lock(mutex_);
        return waits_.count(when) != 0;
    }
    std::chrono::steady_clock::time_point start() const { return start_; }

  private:
    void register_wait(std::chrono::steady_clock::time_point when) {
        std::lock_guard lock(mutex_);
        waits_.insert(when);
    }
    void leave(std::chrono::steady_clock::time_point when) {
        std::lock_guard lock(mutex_);
        waits_.erase(waits_.find(when));
    }
    mutable std::mutex mutex_;
    const std::chrono::steady_clock::time_point start_ =
        std::chrono::steady_clock::time_point{} + seconds(1000);
    std::chrono::steady_clock::time_point now_ = start_;
    std::multiset<std::chrono::steady_clock::time_point> waits_;
    runtime::Notify wake_;
};

// Polls `done` from the test thread until it holds (the work runs on the runtime's threads).
template <class F>
void poll_until(F done) {
    while (!done()) std::this_thread::yield();
}

class RefreshTest : public VaultTest {
  protected:
    RefreshTest() {
        manager->set_remote_connector(
            [this](const std::string& url, const std::string&) -> Result<std::shared_ptr<DbDatabase>> {
                return std::shared_ptr<DbDatabase>(
                    std::make_shared<RefreshGatedDatabase>(sqlite_database(cloud.file(url)), gate));
            });
        options.lock = [this]() -> asio::awaitable<LockedManager> {
            auto guard = std::make_shared<runtime::AsyncMutex::Guard>(co_await vault_lock.lock());
            ++lock_calls;
            co_return LockedManager{std::move(guard), manager.get()};
        };
        options.announce = [this](const std::string& id) {
            std::lock_guard lock(events_mutex);
            events.push_back(id);
        };
        options.requests = &manager->cache_refresh_signal();
        options.timer = timer;
    }

    // A synced vault, unlocked, with an open cache (empty: no cache file yet).
    std::string synced_vault(const std::string& url) {
        auto info = run(manager->create_vault("Team " + url, VaultType{vault_type::Private{}}, url, "tok"));
        EXPECT_TRUE(info.ok());
        return info.ok() ? info->id : std::string();
    }
    void cycle() { run(run_refresh_cycle(options)); }
    std::vector<std::string> taken_events() {
        std::lock_guard lock(events_mutex);
        return std::exchange(events, {});
    }
    // Starts the cycle (or the task) on the runtime; the future is ready when it ends.
    std::future<void> spawn(asio::awaitable<void> work) {
        return asio::co_spawn(rt.executor(), std::move(work), asio::use_future);
    }
    // Runs `work` under the vault lock, as commands do.
    void locked(std::function<asio::awaitable<void>()> work) {
        run([&]() -> asio::awaitable<void> {
            auto guard = co_await vault_lock.lock();
            co_await work();
        }());
    }
    void take_vault_lock_and(std::function<void()> step) {
        run([&]() -> asio::awaitable<void> {
            auto guard = co_await vault_lock.lock();
            step();
        }());
    }

    CloudFiles cloud{home.root()};
    RefreshGate gate;
    std::shared_ptr<RefreshManualTimer> timer = std::make_shared<RefreshManualTimer>();
    runtime::AsyncMutex vault_lock;
    std::atomic<int> lock_calls{0};
    std::mutex events_mutex;
    std::vector<std::string> events;
    RefreshOptions options;
};

TEST_F(RefreshTest, ChangedVaultsAreStoredAndAnnouncedUnchangedOnesLeaveNoTrace) {
    // Nothing unlocked with a cache: nothing happens.
    cycle();
    EXPECT_TRUE(taken_events().empty());

    const std::string a = synced_vault("a");
    const std::string b = synced_vault("b");
    ASSERT_TRUE(run(manager->put_secret(a, "k1", "One", Kind::note, bytes_of("1"))).ok());
    LogCapture::get().clear();
    cycle();
    auto first = taken_events();
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<std::string>{std::min(a, b), std::max(a, b)}));
    EXPECT_EQ(LogCapture::get().count("Vault cache created"), 2u);
    const auto cache_a = vaults_dir() / (a + ".cache");
    ASSERT_TRUE(std::filesystem::exists(cache_a));

    // Unchanged: no log line, no event, no file written.
    std::filesystem::remove(cache_a);
    LogCapture::get().clear();
    cycle();
    EXPECT_TRUE(taken_events().empty());
    EXPECT_EQ(LogCapture::get().count("Vault cache"), 0u);
    EXPECT_EQ(LogCapture::get().count("Could not"), 0u);
    EXPECT_FALSE(std::filesystem::exists(cache_a));

    // Another device changes one record of `a`: only that vault, only its records.
    {
        SQLite::Database db(cloud.file("a").string(), SQLite::OPEN_READWRITE);
        db.exec("UPDATE secrets SET name = 'Renamed elsewhere', updated_at = updated_at + 5 WHERE id = 'k1'");
    }
    cycle();
    EXPECT_EQ(taken_events(), std::vector<std::string>{a});
    EXPECT_EQ(LogCapture::get().count("Vault cache updated from Turso"), 1u);
    EXPECT_EQ(LogCapture::get().count({"header=false", "member=false", "secrets=true"}), 1u)
        << ::testing::PrintToString(LogCapture::get().lines());
    auto listed = run(manager->list_secrets(a));  // served from the refreshed cache
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ((*listed)[0].name, "Renamed elsewhere");
}

TEST_F(RefreshTest, CacheFileThatCannotBeWrittenStillUpdatesMemoryAndAnnounces) {
    const std::string a = synced_vault("a");
    ASSERT_TRUE(run(manager->put_secret(a, "k1", "One", Kind::note, bytes_of("1"))).ok());
    std::filesystem::create_directories(vaults_dir() / (a + ".cache") / "blocked");
    LogCapture::get().clear();
    cycle();
    EXPECT_EQ(taken_events(), std::vector<std::string>{a});
    EXPECT_EQ(LogCapture::get().count("Could not save the vault cache: "), 1u);
    // The records are served from the snapshot in memory, not from the database.
    {
        SQLite::Database db(cloud.file("a").string(), SQLite::OPEN_READWRITE);
        db.exec("UPDATE secrets SET name = 'Changed' WHERE id = 'k1'");
    }
    auto listed = run(manager->list_secrets(a));
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].name, "One");
}

TEST(RefreshSnapshot, ReadsMemberPartsAndRefusesBadRows) {
    test::TempHome home;
    runtime::Runtime rt{1, 1};
    const auto path = home.root() / "v.db";
    {
        SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec(
            "CREATE TABLE vault_header (id TEXT, name TEXT, salt BLOB, user_uuid TEXT, created_at INTEGER, "
            "vault_type TEXT, wrapped_master_dek TEXT)");
        db.exec(
            "CREATE TABLE vault_members (user_uuid TEXT, wrapped_master_dek TEXT, inviter_public_key TEXT)");
        db.exec(
            "CREATE TABLE secrets (id TEXT, name TEXT, category TEXT, nonce BLOB, ciphertext BLOB, "
            "wrapped_dek TEXT, created_at INTEGER, updated_at INTEGER)");
    }
    auto read = [&](const std::string& user) {
        auto connection = rt.block_on(sqlite_database(path)->connect());
        return rt.block_on(read_vault_snapshot(*connection, user));
    };
    auto exec = [&](const char* sql) {
        SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
        db.exec(sql);
    };
    EXPECT_EQ(read("owner").message(), "Vault not found: vault header");
    exec("INSERT INTO vault_header VALUES ('v', 'Team', x'00', 'owner', 5, '\"private\"', 'w')");
    exec(
        "INSERT INTO secrets VALUES ('b', 'B', 'note', x'01', x'02', 'd', 1, 2), ('a', 'A', 'note', x'01', "
        "x'02', 'd', 1, 2)");
    exec("INSERT INTO vault_members VALUES ('m1', 'wm', 'pk'), ('m2', 'wm', NULL)");

    struct Case {
        const char* user;
        bool member;
    };
    for (const Case c : {Case{"owner", false}, Case{"m1", true}, Case{"m2", false}, Case{"nobody", false}}) {
        auto snap = read(c.user);
        ASSERT_TRUE(snap.ok()) << snap.message();
        EXPECT_EQ(snap->member.has_value(), c.member) << c.user;
        ASSERT_EQ(snap->secrets.size(), 2u);
        EXPECT_EQ(snap->secrets[0].id, "a");  // in id order
        if (c.member) {
            EXPECT_EQ(snap->member->inviter_public_key, "pk");
        }
    }
    // Another storage type in a required column ends the read with the database kind.
    exec("UPDATE secrets SET created_at = 'soon' WHERE id = 'a'");
    EXPECT_TRUE(read("owner").message().starts_with("Database error: ")) << read("owner").message();
    exec("UPDATE secrets SET created_at = 1; UPDATE vault_header SET wrapped_master_dek = NULL");
    EXPECT_TRUE(read("owner").message().starts_with("Database error: "));
}

TEST_F(RefreshTest, StoreLockedBetweenListingAndRebuildLeavesNoTrace) {
    const std::string a = synced_vault("a");
    gate.closed = true;
    auto done = spawn(run_refresh_cycle(options));
    poll_until([&] { return gate.arrived == 1; });
    // The read runs without the vault lock: the store can be locked meanwhile.
    take_vault_lock_and([&] { manager->lock(); });
    LogCapture::get().clear();
    gate.open.notify_one();
    done.get();
    EXPECT_TRUE(taken_events().empty());
    EXPECT_EQ(LogCapture::get().count("Vault cache"), 0u);
}

TEST_F(RefreshTest, ReadThatDoesNotFinishInTimeIsDroppedWithAWarning) {
    const std::string a = synced_vault("a");
    gate.closed = true;
    LogCapture::get().clear();
    auto done = spawn(run_refresh_cycle(options));
    poll_until([&] { return gate.arrived == 1; });
    take_vault_lock_and([] {});  // not held during the read
    timer->advance(seconds(19));
    timer->advance(seconds(1));
    done.get();
    EXPECT_EQ(LogCapture::get().count({"Refreshing the vault cache timed out", a}), 1u);
    EXPECT_TRUE(taken_events().empty());
    gate.closed = false;
    cycle();  // the next cycle reads it
    EXPECT_EQ(taken_events(), std::vector<std::string>{a});
}

// The schedule: no cycle before the first interval, missed intervals caught up at once, and many
// requests during a cycle make exactly one more.
TEST_F(RefreshTest, TaskKeepsItsScheduleAndFoldsRequests) {
    runtime::Notify stop;
    // Named: the coroutine reads its captures through the closure, which must outlive it.
    auto body = [&]() -> asio::awaitable<void> {
        co_await runtime::first_of(refresh_vault_cache(options), stop.notified());
    };
    auto task = spawn(body());
    auto& requests = manager->cache_refresh_signal();
    auto idle_until = [&](seconds after_start) {
        poll_until(
            [&] { return requests.waiting() == 1 && timer->waiting_until(timer->start() + after_start); });
    };
    idle_until(seconds(60));
    EXPECT_EQ(lock_calls, 0);

    timer->advance(seconds(181));  // three periods missed
    idle_until(seconds(240));
    EXPECT_EQ(lock_calls, 3);

    std::string a;
    locked([&]() -> asio::awaitable<void> {
        VaultType type = vault_type::Private{};
        auto info =
            co_await manager->create_vault("Team a", std::move(type), std::string("a"), std::string("tok"));
        a = info.ok() ? info->id : std::string();
        (void)co_await manager->unwrap_master_dek(a);  // raises a request
    });
    poll_until([&] { return lock_calls >= 5; });
    idle_until(seconds(240));
    EXPECT_EQ(lock_calls, 5);  // the listing and the rebuild of `a`
    EXPECT_EQ(taken_events(), std::vector<std::string>{a});

    // Five requests while a cycle reads: exactly one cycle more (listing and rebuild each).
    gate.closed = true;
    requests.notify_one();
    poll_until([&] { return gate.arrived == 1; });
    locked([&]() -> asio::awaitable<void> {
        for (int i = 0; i < 5; ++i) (void)co_await manager->unwrap_master_dek(a);
    });
    gate.closed = false;
    gate.open.notify_one();
    poll_until([&] { return lock_calls >= 9; });
    idle_until(seconds(240));
    EXPECT_EQ(lock_calls, 9);
    // The process ends with the task; here it is stopped before the fixture goes.
    stop.notify_one();
    task.get();
}

}  // namespace
}  // namespace quorv::vault::testing
