// Repairs of the store: no opened key lives across a wait of a read, the vault files are the
// owner's alone, vault ids never reach the file system with a NUL or a control character, and an
// offer's expiry that does not fit is refused.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <limits>

#include "support.hpp"
#include "vault/file_modes.hpp"
#include "vault/share_expiry.hpp"
#include "vault/sqlite_db.hpp"

namespace quorv::vault::testing {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Suspends the coroutine for 1 ms instead of blocking its thread, so a loop that polls a flag with
// this leaves the worker free to run the coroutine that will set the flag.
asio::awaitable<void> pause() {
    asio::steady_timer timer(co_await asio::this_coro::executor, 1ms);
    co_await timer.async_wait(asio::use_awaitable);
}

// A vault file whose queries, once armed, stop at a gate until the test opens it.
struct Gate {
    // Stays false while the vault is made and filled, so those queries pass straight through. The
    // flags are atomic because the test and the read may run on different workers.
    std::atomic<bool> armed{false};
    std::atomic<bool> entered{false};
    std::atomic<bool> open{false};
};

// Wraps a real database and forwards each call; only a query can be held back. All connections
// share one Gate by reference, so no query may run once that Gate is gone.
struct GatedDatabase final : DbDatabase {
    struct Conn final : DbConnection {
        Conn(std::shared_ptr<DbConnection> i, Gate& g) : inner(std::move(i)), gate(g) {}
        asio::awaitable<Status> execute_batch(std::string sql) override {
            co_return co_await inner->execute_batch(std::move(sql));
        }
        asio::awaitable<Result<std::uint64_t>> execute(std::string sql, DbParams params) override {
            co_return co_await inner->execute(std::move(sql), std::move(params));
        }
        asio::awaitable<Result<DbRows>> query(std::string sql, DbParams params) override {
            if (gate.armed) {
                // Set before the wait, which tells the test that the read has got as far as its
                // query. The inner query starts only after the gate opens, so the row is fetched
                // after whatever the test did meanwhile.
                gate.entered = true;
                while (!gate.open) co_await pause();
            }
            co_return co_await inner->query(std::move(sql), std::move(params));
        }
        std::shared_ptr<DbConnection> inner;
        Gate& gate;
    };
    GatedDatabase(std::shared_ptr<DbDatabase> i, Gate& g) : inner(std::move(i)), gate(g) {}
    asio::awaitable<Result<std::shared_ptr<DbConnection>>> connect() override {
        auto c = co_await inner->connect();
        if (!c) co_return std::move(c).error();
        co_return std::shared_ptr<DbConnection>(std::make_shared<Conn>(std::move(*c), gate));
    }
    std::shared_ptr<DbDatabase> inner;
    Gate& gate;
};

class RepairsTest : public VaultTest {};

TEST_F(RepairsTest, AVaultLockedWhileARecordIsReadGivesNoPlaintext) {
    Gate gate;
    // Installed before the vault is made, so that the vault's connections are the gated ones;
    // without them the wait for `entered` below would not end.
    manager->set_local_opener(
        [&](const fs::path& path) { return std::make_shared<GatedDatabase>(sqlite_database(path), gate); });
    const std::string id = make_vault();
    ASSERT_TRUE(
        run(manager->put_secret(id, "r1", "one", SecretCategory::Kind::note, bytes_of("plain"))).ok());
    // With the gate unarmed the record decrypts, so the later refusal can be put down to the lock.
    ASSERT_EQ(read_text(id, "r1"), "plain");

    gate.armed = true;
    std::optional<Result<crypto::SecretBytes>> got;
    std::atomic<bool> done{false};  // the read may finish on another worker
    // The read is spawned beside this coroutine, not awaited by it: only this coroutine opens the
    // gate, so awaiting the read here would hang both. The spawned lambda refers to locals of the
    // test, and the last loop keeps them alive until the read is over.
    run([&]() -> asio::awaitable<void> {
        asio::co_spawn(
            co_await asio::this_coro::executor,
            [&]() -> asio::awaitable<void> {
                got = co_await manager->read_secret(id, "r1");
                // Stored after `got` is assigned, so whoever sees true also sees the complete
                // result.
                done = true;
            },
            asio::detached);
        while (!gate.entered) co_await pause();
        // The row is being read: the keys go now, and nothing opened before may decrypt it.
        manager->lock();
        // Opened only after lock() has returned; the other way round the read could finish while
        // the keys were still there.
        gate.open = true;
        while (!done) co_await pause();
    }());
    ASSERT_FALSE(got->ok()) << "the read decrypted with a key opened before its wait";
    EXPECT_EQ(got->message(), "Vault not unlocked: " + id);
}

// Keeps the low twelve bits and drops the file type: a regular file's 0100600 gives 0600. If stat
// fails the test is marked as failed and the zeroed struct gives 0.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Under 022 a file requested as 0666 becomes 0644 and a folder requested as 0777 becomes 0755, so
// the 0600 and 0700 expected below cannot come from the umask. The mask belongs to the whole
// process, hence the restore.
struct Umask {
    mode_t previous = ::umask(022);
    ~Umask() { ::umask(previous); }
};

TEST_F(RepairsTest, VaultFolderAndDatabaseFilesAreTheOwnersAlone) {
    const Umask umask;
    const std::string id = make_vault();
    ASSERT_TRUE(run(manager->put_secret(id, "r1", "one", SecretCategory::Kind::note, bytes_of("x"))).ok());
    EXPECT_EQ(mode_of(vaults_dir()), 0700u);
    const fs::path db = vaults_dir() / (id + ".db");
    EXPECT_EQ(mode_of(db), 0600u);

    // Files left readable by others (an older version, a copied folder) are tightened when the
    // vault is opened again; SQLite's companions with them.
    manager.reset();
    fs::permissions(vaults_dir(), fs::perms(0755), fs::perm_options::replace);
    fs::permissions(db, fs::perms(0644), fs::perm_options::replace);
    // Created by hand so that all three companions exist with a loose mode before the vault is
    // opened.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        fs::path companion = db;
        companion += suffix;
        test::write_file(companion, "");
        fs::permissions(companion, fs::perms(0644), fs::perm_options::replace);
    }
    // A stale empty journal and WAL are harmless to SQLite; the shared-memory file is rebuilt.
    manager = restart();
    ASSERT_TRUE(run(manager->open_vault_databases(id)).ok());
    ASSERT_TRUE(run(manager->unwrap_master_dek(id)).ok());
    // The record still reads back, so neither the mode change nor the leftover companions cost any
    // data.
    EXPECT_EQ(read_text(id, "r1"), "x");
    EXPECT_EQ(mode_of(vaults_dir()), 0700u);
    EXPECT_EQ(mode_of(db), 0600u);
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        fs::path companion = db;
        companion += suffix;
        // SQLite may have deleted a companion by now; only those still present have a mode to
        // check.
        if (fs::exists(companion)) {
            EXPECT_EQ(mode_of(companion), 0600u) << suffix;
        }
    }
}

TEST_F(RepairsTest, SqliteCompanionsGetTheDatabaseFilesMode) {
    const Umask umask;
    fs::create_directories(home.data_dir());
    const fs::path db = home.data_dir() / "wal.db";
    auto database = sqlite_database(db);
    auto connection = run(database->connect());
    ASSERT_TRUE(connection.ok()) << connection.message();
    // WAL mode and a write make SQLite create both companions. It normally removes them when the
    // last connection closes, so `connection` has to stay open until the checks are done.
    ASSERT_TRUE(run((*connection)->execute_batch("PRAGMA journal_mode=WAL; CREATE TABLE t (x);")).ok());
    ASSERT_TRUE(run((*connection)->execute("INSERT INTO t VALUES (?)", params(std::int64_t{1}))).ok());
    EXPECT_EQ(mode_of(db), 0600u);
    for (const char* suffix : {"-wal", "-shm"}) {
        fs::path companion = db;
        companion += suffix;
        ASSERT_TRUE(fs::exists(companion)) << suffix;
        EXPECT_EQ(mode_of(companion), 0600u) << suffix;
    }
}

TEST_F(RepairsTest, VaultIdsWithNulOrControlCharactersNeverReachAFile) {
    const std::string id = make_vault();
    ASSERT_TRUE(run(manager->ensure_internal_vaults()).ok());
    const std::string folders = manager->internal_vault_ids().at("__folders__");
    using namespace std::string_literals;
    // The s suffix keeps the NUL: "\0"s has length 1, while a plain literal would end there. An id
    // of `id + ".db\0"` with ".db" appended would, read as a C string, name the real file id.db.
    const std::string bad[] = {"\0"s,    folders + ".db\0"s, id + ".db\0"s, "\0.."s,   "a\nb"s,
                               "a\x1b"s, "a\x7f"s,           "\t"s,         id + "\r"s};
    for (const std::string& vault_id : bad) {
        EXPECT_FALSE(is_valid_vault_id(vault_id));
        auto opened = run(manager->open_vault_databases(vault_id));
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.message(), "Vault not found: " + vault_id);
        // Removal answers ok even for these ids, so only the two file checks below show that
        // nothing was deleted.
        EXPECT_TRUE(run(manager->remove_user_vault(vault_id)).ok());
        EXPECT_TRUE(fs::exists(vaults_dir() / (folders + ".db")));
        EXPECT_TRUE(fs::exists(vaults_dir() / (id + ".db")));
    }
    // Everything else about an id is as before: a plain file-name component is accepted.
    for (const char* good : {"a b", "vault.db", "ü-vault", "..."})
        EXPECT_TRUE(is_valid_vault_id(good)) << good;
}

TEST(ShareExpiry, HoursThatDoNotFitAreRefusedWithASentence) {
    const std::int64_t now = 1'700'000'000;
    // Two layers: the outer result says whether the hours fit, the inner optional is empty when no
    // expiry was asked for. Hence the double dereference below.
    EXPECT_FALSE(share_expiry(now, std::nullopt)->has_value());
    EXPECT_EQ(**share_expiry(now, 2), now + 7200);
    // The division rounds down, so this many hours still fits in a signed 64-bit time and one more
    // does not.
    const std::uint64_t largest =
        static_cast<std::uint64_t>((std::numeric_limits<std::int64_t>::max() - now) / 3600);
    EXPECT_EQ(**share_expiry(now, largest), now + static_cast<std::int64_t>(largest) * 3600);
    // Unchecked 64-bit arithmetic would make the last two look valid: 2^62 * 3600 wraps to 0, an
    // expiry of `now`, and the maximum wraps to -3600, an hour before `now`.
    for (std::uint64_t hours :
         {largest + 1, std::uint64_t{1} << 62, std::numeric_limits<std::uint64_t>::max()}) {
        auto expiry = share_expiry(now, hours);
        ASSERT_FALSE(expiry.ok()) << hours;
        EXPECT_EQ(expiry.message(), "Expiry of " + std::to_string(hours) + " hours is too far in the future");
    }
}

}  // namespace
}  // namespace quorv::vault::testing
