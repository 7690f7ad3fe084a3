// SQLite files through the commands: the path checks, a route through SSH refused, sessions of
// their own on one file, the runner's cases, read-only sessions (query_only) and nothing to stop;
// and what every engine shares: a Redis server that is not there, the lookups' sentences.
#include <boost/json/serialize.hpp>

#include <filesystem>
#include <fstream>

#include "db/store/store.hpp"
#include "fixture.hpp"
#include "support/temp_home.hpp"

namespace db_registry_test {
namespace {

namespace asio = boost::asio;

// Drives the database commands against SQLite files in the test's data folder and compares answers
// and refusals word for word. A case usually makes a file with empty_database, registers it under
// an id through connect, then runs statements that name the same id, a database and an owner such
// as tab; those three pick the session. Refused connects must leave nothing behind under their id,
// which a following command checks. The last two cases need no file to start with: one dials a
// port where nothing listens, the other puts a Redis entry straight into the shared registry.
class SqliteCommands : public DbRegistryTest {
  protected:
    // An empty file, which SQLite opens as an empty database.
    std::string empty_database(const std::string& name) {
        const std::filesystem::path path = home.data_dir() / name;
        // The stream is a temporary, so the file is created and closed again within this
        // statement. It has to exist before connect, which refuses a path that is not there.
        std::ofstream(path).flush();
        return path.string();
    }
};

TEST_F(SqliteCommands, ThePathIsCheckedAndNoFileIsCreated) {
    const std::string missing = (home.data_dir() / "missing.db").string();
    EXPECT_EQ(connect_refused("f", sqlite_record("f", missing)), missing + " does not exist");
    // SQLite creates a missing file when it is opened for writing by default, so the absent file
    // shows that the refusal left no empty database behind.
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(connect_refused("f", sqlite_record("f", "")), "Choose a database file");
    EXPECT_EQ(
        connect_refused(
            "f", R"({"id":"f","name":"F","engine":"sqlite","route":{"kind":"session","sessionId":"s"}})"),
        "A SQLite file is opened on this device; it cannot go through SSH");
    // The three refused connects used the id f, and none of them may have registered it.
    EXPECT_EQ(rejected("db_execute", execute_args("f", "main", "tab", "SELECT 1")), "Not connected");
}

TEST_F(SqliteCommands, ConnectAnswersTheFileAndTheRunnerCasesHold) {
    const std::string path = empty_database("cases.db");
    const json::value detected = connect("f", sqlite_record("f", path));
    EXPECT_EQ(detected.at("engine"), json::value("sqlite"));
    EXPECT_EQ(json::serialize(detected.at("databases")), R"(["main"])");
    EXPECT_EQ(detected.at("defaultDatabase"), json::value("main"));
    EXPECT_NE(std::string(detected.at("server").at("version").as_string()).find("SQLite"), std::string::npos);

    const json::value created = execute("f", "main", "tab", "CREATE TABLE t (a, b)");
    // A statement without a result set answers a count, 0 for the CREATE TABLE, while the SELECT
    // further down answers null.
    EXPECT_EQ(created.at("results").at(0).at("rowsAffected"), json::value(0));
    execute("f", "main", "tab", "INSERT INTO t VALUES (1, NULL), ('a', NULL), (x'00ff', '')");
    const json::value updated = execute("f", "main", "tab", "UPDATE t SET b = '' WHERE a = 1 OR a = 'a'");
    // Of the three rows, 1 and 'a' match the WHERE and the blob row does not, hence 2.
    EXPECT_EQ(updated.at("results").at(0).at("rowsAffected"), json::value(2));
    // The owner other has a session apart from tab, so it sees the rows only if tab's writes were
    // committed.
    const json::value read = execute("f", "main", "other", "SELECT a, NULL AS n FROM t ORDER BY rowid");
    const json::value& result = read.at("results").at(0);
    EXPECT_TRUE(result.at("rowsAffected").is_null());
    // Column a is declared without a type, so integer cannot come from the table's definition; the
    // first row holds the integer 1. The bare NULL has no type to name and gives an empty string.
    EXPECT_EQ(result.at("columns").at(0).at("typeName"), json::value("integer"));
    EXPECT_EQ(result.at("columns").at(1).at("typeName"), json::value(""));
    // The integer 1 reaches the page as the string "1", the blob as hexadecimal text, and NULL
    // stays a JSON null.
    EXPECT_EQ(json::serialize(result.at("rows")), R"([["1",null],["a",null],["0x00ff",null]])");
    // The owner tab has a session with no statement running, and never has had no session; both
    // get the same answer.
    EXPECT_EQ(rejected("db_cancel", session_args("f", "main", "tab")), "Nothing to stop");
    EXPECT_EQ(rejected("db_cancel", session_args("f", "main", "never")), "Nothing to stop");
    ok("db_disconnect", R"({"id":"f"})");
}

TEST_F(SqliteCommands, AReadOnlyFileRefusesWritesAndItsSessionsAreQueryOnly) {
    const std::string path = empty_database("read_only.db");
    connect("w", sqlite_record("w", path));
    // The table has to be made through a writable connection first, because the read-only one
    // could not create it.
    execute("w", "main", "tab", "CREATE TABLE t (a)");
    ok("db_disconnect", R"({"id":"w"})");
    connect("ro", sqlite_record("ro", path, R"(,"readOnly":true)"));
    EXPECT_EQ(rejected("db_execute", execute_args("ro", "main", "tab", "INSERT INTO t VALUES (1)", true)),
              "This connection is read-only, so \"INSERT INTO t VALUES (1)\xE2\x80\xA6\" was not run");
    // SQLite's default for this setting is 0, so 1 shows that the session was switched over and
    // that SQLite itself now refuses writes too, besides the check made on the statement.
    EXPECT_EQ(first_cell(execute("ro", "main", "tab", "PRAGMA query_only")), "1");
    // The count confirms that the refused INSERT added no row.
    EXPECT_EQ(first_cell(execute("ro", "main", "tab", "SELECT count(*) FROM t")), "0");
    ok("db_disconnect", R"({"id":"ro"})");
}

TEST_F(SqliteCommands, TestingAFileAnswersItsFactsAndKeepsNothingOpen) {
    const std::string path = empty_database("tested.db");
    const json::value info =
        ok("db_test_connection", R"({"connection":)" + sqlite_record("", path) + R"(,"keepPassword":false})");
    EXPECT_NE(std::string(info.at("version").as_string()).find("SQLite"), std::string::npos);
    // The record was tested with an empty id, so the same empty id is looked up here to show that
    // the test registered nothing.
    EXPECT_EQ(rejected("db_execute", execute_args("", "main", "tab", "SELECT 1")), "Not connected");
}

TEST_F(SqliteCommands, DeletingASavedConnectionClosesItsOpenDatabase) {
    const std::string path = empty_database("deleted.db");
    save(sqlite_record("gone", path));
    // Only the id is sent, so the path has to come from the record saved just before.
    ok("db_connect", R"({"id":"gone"})");
    EXPECT_EQ(first_cell(execute("gone", "main", "tab", "SELECT 1")), "1");
    ok("db_delete_connection", R"({"id":"gone"})");
    // Two separate effects of the deletion are checked: the open database is gone, and then the
    // saved record is gone as well, which has its own sentence.
    EXPECT_EQ(rejected("db_execute", execute_args("gone", "main", "tab", "SELECT 1")), "Not connected");
    EXPECT_EQ(rejected("db_connect", R"({"id":"gone"})"), "That connection no longer exists");
}

TEST_F(SqliteCommands, AServerThatRefusesTheConnectionAnswersAtOnceWithTheDriversRefusal) {
    // A time-out far beyond the test's own: a refusal must not wait for it.
    set_acquire_timeout(3600s);
    // Nothing listens on port 1 of the loopback address: every attempt is refused.
    struct Case {
        const char* engine;
        std::string refusal;  // the driver's text, or its start
    } cases[] = {
        {"postgres",
         "connection to server at \"127.0.0.1\", port 1 failed: Connection refused\n\tIs the server running "
         "on "
         "that host and accepting TCP/IP connections?"},
        {"mysql", "Can't connect to server on '127.0.0.1' ("},
        {"mariadb", "Can't connect to server on '127.0.0.1' ("},
    };
    for (const Case& c : cases) {
        const std::string text =
            connect_refused("x", std::string(R"({"id":"x","name":"X","engine":")") + c.engine +
                                     R"(","host":"127.0.0.1","port":1,"username":"u","password":"p"})");
        // Only as many characters as the expected text has are compared. The MySQL and MariaDB
        // entries stop at the opening bracket, so what the driver writes after it may vary; a
        // shorter answer still fails.
        EXPECT_EQ(text.substr(0, c.refusal.size()), c.refusal) << c.engine << ": " << text;
    }
}

TEST_F(SqliteCommands, RedisIsRefusedAndTheLookupsNameTheKindOfEntry) {
    EXPECT_EQ(
        connect_refused(
            "r", R"({"id":"r","name":"R","engine":"redis","host":"127.0.0.1","port":1,"tls":"disable"})"),
        "Could not connect to 127.0.0.1:1: Connection refused");
    EXPECT_EQ(rejected("db_execute", execute_args("r", "0", "tab", "GET a")), "Not connected");
    // A Redis entry, as the Redis commands will register one.
    shell->runtime().block_on([&]() -> asio::awaitable<void> {
        // The lock is held while the registry is changed and is released when the coroutine ends.
        // block_on waits for that end, so the commands below find the entry and can take the lock
        // themselves.
        auto database = co_await state->slot<db::DatabaseSlot>().state.lock();
        db::register_database(database->open, "r", std::make_shared<db::RedisDatabase>());
        EXPECT_EQ(db::lookup_redis_database(database->open, "x").message(), "Not connected");
        EXPECT_TRUE(db::lookup_redis_database(database->open, "r").ok());
    }());
    // The id is found this time, so the answer names the kind of entry and not a missing
    // connection.
    EXPECT_EQ(rejected("db_execute", execute_args("r", "0", "tab", "SELECT 1")),
              "That is a Redis connection");
    EXPECT_EQ(rejected("db_close_session", session_args("r", "0", "tab")), "That is a Redis connection");
    const std::string path = empty_database("kinds.db");
    connect("s", sqlite_record("s", path));
    shell->runtime().block_on([&]() -> asio::awaitable<void> {
        auto database = co_await state->slot<db::DatabaseSlot>().state.lock();
        EXPECT_EQ(db::lookup_redis_database(database->open, "s").message(), "That is not a Redis connection");
    }());
    EXPECT_TRUE(ok("db_disconnect", R"({"id":"r"})").is_null());
    // The same call answered with the Redis sentence before the disconnect; the changed answer
    // shows that the entry was removed.
    EXPECT_EQ(rejected("db_close_session", session_args("r", "0", "tab")), "Not connected");
    ok("db_disconnect", R"({"id":"s"})");
}

}  // namespace
}  // namespace db_registry_test
