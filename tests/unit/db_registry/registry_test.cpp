// The registry's own rules: the session key, the server id's reading, the default database of
// each engine, the two lookups, the same session for a second call, and a connection whose run
// was cut off being closed and replaced on its key.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>

#include "db/engine_record.hpp"
#include "db/registry/engine_driver.hpp"
#include "db/registry/registry.hpp"
#include "db/registry/sessions.hpp"
#include "runtime/runtime.hpp"

namespace db_registry_unit {
namespace {

using namespace quorv;
using namespace quorv::db;
namespace asio = boost::asio;

TEST(SessionKey, IsTheDatabaseANulAndTheOwner) {
    // The lengths are given because the key contains a NUL: 5 + 1 + 8 = 14 bytes. The separator
    // keeps pairs such as "ab", "c" and "a", "bc" from sharing a key, and an empty database still
    // leaves its NUL in front.
    EXPECT_EQ(session_key("sales", "__meta__"), std::string("sales\0__meta__", 14));
    EXPECT_EQ(session_key("", "tab"), std::string("\0tab", 4));
}

TEST(ServerId, IsADecimalSigned64BitIntegerOrNothing) {
    // One leading sign is allowed and nothing else around the digits. A value one past the largest
    // 64-bit integer gives nothing instead of being cut to fit, so an id can never turn into a
    // different one.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {{"51", 51},
                                                                         {"+7", 7},
                                                                         {"-3", -3},
                                                                         {"9223372036854775807", INT64_MAX},
                                                                         {"9223372036854775808", {}},
                                                                         {"", {}},
                                                                         {"+", {}},
                                                                         {"-", {}},
                                                                         {"+-1", {}},
                                                                         {" 1", {}},
                                                                         {"1.0", {}},
                                                                         {"0x1", {}}};
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_server_id(text), expected) << text;
}

TEST(DefaultDatabase, FollowsTheEngine) {
    struct Case {
        Engine engine;
        std::optional<std::string> database;
        const char* expected;
    };
    // An empty name counts as no name for PostgreSQL and SQL Server. SQLite gives main even when
    // another name is saved, and MySQL and MariaDB without a name stay without one, as an empty
    // string.
    const Case cases[] = {
        {Engine::postgres, std::nullopt, "postgres"},
        {Engine::postgres, "", "postgres"},
        {Engine::postgres, "app", "app"},
        {Engine::mssql, std::nullopt, "master"},
        {Engine::mssql, "", "master"},
        {Engine::mssql, "sales", "sales"},
        {Engine::sqlite, "other", "main"},
        {Engine::mysql, std::nullopt, ""},
        {Engine::mariadb, "", ""},
        {Engine::mysql, "qt", "qt"},
        {Engine::redis, "3", "3"},
    };
    for (const Case& c : cases) {
        DbConnection connection;
        connection.engine = c.engine;
        connection.database = c.database;
        EXPECT_EQ(default_database(connection), c.expected) << static_cast<int>(c.engine);
    }
}

TEST(Lookups, NameTheKindOfEntryAndCompareIdsExactly) {
    DbRegistry registry;
    // An unknown id gives the same message from both lookups; the messages about the kind of
    // connection need an entry that exists.
    EXPECT_EQ(lookup_sql_database(registry, "a").message(), "Not connected");
    EXPECT_EQ(lookup_redis_database(registry, "a").message(), "Not connected");
    register_database(registry, "sql", std::make_shared<OpenDatabase>());
    register_database(registry, "redis", std::make_shared<RedisDatabase>());
    EXPECT_TRUE(lookup_sql_database(registry, "sql").ok());
    // Ids are matched byte for byte: neither letter case nor a trailing space is forgiven.
    EXPECT_EQ(lookup_sql_database(registry, "SQL").message(), "Not connected");
    EXPECT_EQ(lookup_sql_database(registry, "sql ").message(), "Not connected");
    EXPECT_EQ(lookup_sql_database(registry, "redis").message(), "That is a Redis connection");
    EXPECT_EQ(lookup_redis_database(registry, "sql").message(), "That is not a Redis connection");
    EXPECT_TRUE(lookup_redis_database(registry, "redis").ok());
    // Registering under an id in use hands back the entry it displaced, so that the caller can
    // still close it.
    auto replaced = register_database(registry, "sql", std::make_shared<OpenDatabase>());
    EXPECT_TRUE(replaced.has_value());
    // Taking removes the entry as it returns it, so of two callers only the first gets it to
    // close.
    EXPECT_TRUE(take_database(registry, "sql").has_value());
    EXPECT_FALSE(take_database(registry, "sql").has_value());
    // Only the Redis entry is left by now, and taking all of them leaves the registry empty.
    EXPECT_EQ(take_all_databases(registry).size(), 1u);
    EXPECT_TRUE(registry.entries.empty());
}

// A connection whose last run was cut off in the middle of a response.
class CutOffConn final : public SqlConn {
  public:
    // The flag is shared with the test, which reads it after this object is gone.
    explicit CutOffConn(std::shared_ptr<std::atomic<bool>> closed) : closed_(std::move(closed)) {}
    ~CutOffConn() override { *closed_ = true; }
    ConnKind kind() const override { return ConnKind::sqlite; }
    asio::awaitable<Result<void>> run(std::string_view, ResultSink&) override {
        co_return make_error(Errc::io, "cut off");
    }
    // Unusable from the start, so a test can go straight to drop_broken_connection without running
    // a statement first.
    bool usable() const override { return false; }

  private:
    std::shared_ptr<std::atomic<bool>> closed_;
};

// Gives each test an open SQLite entry on a real, empty file, and a runtime to run the coroutines
// on. Tests reach sessions through open() or put their own into the entry's map under its lock.
class Sessions : public ::testing::Test {
  protected:
    Sessions() {
        path_ = std::filesystem::temp_directory_path() /
                ("quorv-registry-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".db");
        // The SQLite driver refuses a path that does not exist, so the file is made first. SQLite
        // takes a file of zero bytes as an empty database.
        std::ofstream(path_).flush();
        entry_.conn.engine = Engine::sqlite;
        entry_.conn.filePath = path_.string();
        entry_.sqlite = path_.string();
    }
    ~Sessions() override { std::filesystem::remove(path_); }
    // A failed open is recorded as a test failure and gives null. That matters for the EXPECT_NE
    // checks, where null would otherwise pass as a different connection.
    std::shared_ptr<SessionConn> open(const std::string& database, const std::string& owner) {
        auto opened = rt_.block_on(open_sql_connection(entry_, database, owner));
        EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.message());
        return opened.ok() ? *opened : nullptr;
    }

    // Declared first and so destroyed last: the entry, with any sessions still in it, goes while
    // the runtime exists.
    runtime::Runtime rt_{2, 2};
    std::filesystem::path path_;
    OpenDatabase entry_;
};

TEST_F(Sessions, ASecondCallGivesTheSameConnectionAndAnotherOwnerItsOwn) {
    auto first = open("main", "tab");
    EXPECT_EQ(open("main", "tab"), first);
    // The owner is part of the key, so a second owner of the same database gets a connection of
    // its own.
    EXPECT_NE(open("main", "other"), first);
    rt_.block_on(remove_session(entry_, "main", "tab", SessionEnd::let_go));
    // The variable first still holds the old session, so its address cannot be reused and a
    // different pointer really means a new one.
    EXPECT_NE(open("main", "tab"), first);
    rt_.block_on(close_database(entry_));
}

TEST_F(Sessions, ACutOffRunClosesItsConnectionAndTheKeyOpensANewOne) {
    auto closed = std::make_shared<std::atomic<bool>>(false);
    auto session = std::make_shared<SessionConn>(std::make_unique<CutOffConn>(closed));
    // The lambda captures by reference and is called on the spot. That holds because block_on
    // waits for the coroutine, and the lambda lives until the whole statement ends.
    rt_.block_on([&]() -> asio::awaitable<void> {
        auto sessions = co_await entry_.sessions.lock();
        (*sessions)[session_key("main", "tab")] = SqlSession{std::nullopt, session};
    }());
    // Until its run is cut off, the session is the key's.
    EXPECT_EQ(open("main", "tab"), session);
    rt_.block_on([&]() -> asio::awaitable<void> {
        // The drop works on the locked connection, so no statement can be running on it at the
        // same time.
        auto conn = co_await session->conn.lock();
        drop_broken_connection(*session, *conn);
    }());
    // The connection is destroyed although the test still holds the session: dropping empties the
    // session itself and does not wait for its last holder.
    EXPECT_TRUE(*closed);
    EXPECT_TRUE(session->closed);
    auto reopened = open("main", "tab");
    ASSERT_TRUE(reopened);
    // The closed session may still sit in the map under this key; either way it must be replaced
    // and not given out again.
    EXPECT_NE(reopened, session);
    EXPECT_FALSE(reopened->closed);
    rt_.block_on(close_database(entry_));
}

// A connection that records being discarded and being let go.
class MarkedConn final : public SqlConn {
  public:
    // Kept apart from the connection so that the test can read both marks after the connection is
    // destroyed.
    struct Seen {
        std::atomic<bool> discarded{false};
        std::atomic<bool> gone{false};
    };
    explicit MarkedConn(std::shared_ptr<Seen> seen) : seen_(std::move(seen)) {}
    ~MarkedConn() override { seen_->gone = true; }
    ConnKind kind() const override { return ConnKind::mysql; }
    asio::awaitable<Result<void>> run(std::string_view, ResultSink&) override { co_return Result<void>{}; }
    bool usable() const override { return true; }
    // Only leaves a mark, so being discarded and being destroyed can be told apart.
    void discard() noexcept override { seen_->discarded = true; }

  private:
    std::shared_ptr<Seen> seen_;
};

// A session the server ended discards its connection, once a statement still holding it lets go;
// one whose owner let go of it does not (its connection goes back to the pool).
TEST_F(Sessions, ASessionTheServerEndedDiscardsItsConnectionWhenItsLastUserLetsGo) {
    struct Case {
        SessionEnd end;
        bool discarded;
    } cases[] = {{SessionEnd::ended_on_server, true}, {SessionEnd::let_go, false}};
    for (const Case& c : cases) {
        auto seen = std::make_shared<MarkedConn::Seen>();
        auto session = std::make_shared<SessionConn>(std::make_unique<MarkedConn>(seen));
        rt_.block_on([&]() -> asio::awaitable<void> {
            auto sessions = co_await entry_.sessions.lock();
            (*sessions)[session_key("main", "tab")] = SqlSession{7, session};
        }());
        // This gives up the map's hold on the session. The local variable stands in for a running
        // statement and keeps the connection alive.
        rt_.block_on(remove_session(entry_, "main", "tab", c.end));
        // A statement that runs on it still holds it.
        EXPECT_FALSE(seen->discarded);
        EXPECT_FALSE(seen->gone);
        // The last holder lets go here, and both things follow from it: the connection is
        // destroyed in either case, but discarded first only if the server ended the session.
        session.reset();
        EXPECT_TRUE(seen->gone);
        EXPECT_EQ(seen->discarded, c.discarded) << static_cast<int>(c.end);
    }
}

TEST_F(Sessions, ARedisRecordIsNotASqlConnection) {
    // The entry keeps its valid SQLite path, so the refusal can only come from the engine.
    entry_.conn.engine = Engine::redis;
    auto opened = rt_.block_on(open_sql_connection(entry_, "0", "tab"));
    EXPECT_EQ(opened.message(), "Not a SQL connection");
    // The refused call must not leave an entry behind under its key.
    EXPECT_TRUE(rt_.block_on([&]() -> asio::awaitable<bool> {
        auto sessions = co_await entry_.sessions.lock();
        co_return sessions->empty();
    }()));
}

TEST(EngineDriver, EveryEngineHasBothSteps) {
    // Walks the described enumerators at compile time, so an engine added to that list is checked
    // here without a change to this test.
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<Engine>>([](auto d) {
        const EngineDriver& driver = engine_driver(d.value);
        EXPECT_NE(driver.prepare, nullptr) << d.name;
        EXPECT_NE(driver.connect, nullptr) << d.name;
    });
}

}  // namespace
}  // namespace db_registry_unit
