// The catalogue operations run for real on a SQLite file through a plain sqlite3 session: every
// SQLite query text executes, the engine's own tables are left out, the schema plays no part, and
// the Redis and no-query branches answer without touching the connection.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>

#include "db/catalog/catalog.hpp"
#include "records/records.hpp"
#include "runtime/runtime.hpp"

namespace quorv::db {
namespace {

namespace asio = boost::asio;

// A minimal session on one SQLite file: every cell as its text, NULL as none.
class SqliteSession final : public SqlConn {
  public:
    // A failed open is reported without stopping the constructor. SQLite usually supplies a handle
    // even then, and the destructor closes it.
    explicit SqliteSession(const std::filesystem::path& file) {
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << "cannot open " << file;
    }
    ~SqliteSession() override { sqlite3_close(db_); }

    // Setup statements go through here and not through run, so they do not raise the counter.
    void exec(const char* sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) ADD_FAILURE() << message;
        // The message is allocated by SQLite and must be released with its own function, which
        // accepts null when there was no error.
        sqlite3_free(message);
    }
    // Counts the statements sent through run, including those that fail to prepare. The tests read
    // it to prove that an answer was given without a query.
    int runs = 0;

    ConnKind kind() const override { return ConnKind::sqlite; }
    bool usable() const override { return true; }
    asio::awaitable<Result<void>> run(std::string_view sql, ResultSink& sink) override {
        ++runs;
        sqlite3_stmt* stmt = nullptr;
        // The length is passed because a string_view need not end in a zero byte. When preparing
        // fails, stmt stays null and there is nothing to finalize.
        if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
            co_return make_error(Errc::database, sqlite3_errmsg(db_));
        std::vector<ResultColumn> columns;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i)
            columns.push_back({sqlite3_column_name(stmt, i), ""});
        // The columns are announced before the first step, so a result without rows still has its
        // header.
        sink.begin(std::move(columns));
        std::vector<Row> rows;
        int rc = 0;
        // The last code is kept after the loop, since both the normal end and an error leave it;
        // SQLITE_DONE tells them apart below.
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            Row r;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                // SQLite gives a null pointer for NULL, which becomes an empty cell. The text
                // belongs to the statement and is valid until the next step, so it has to be
                // copied into the row now.
                const auto* text = sqlite3_column_text(stmt, i);
                if (text == nullptr)
                    r.emplace_back();
                else
                    r.emplace_back(reinterpret_cast<const char*>(text));
            }
            rows.push_back(std::move(r));
        }
        // The statement is finalized before either return, since sqlite3_close refuses to close a
        // connection that still has open statements.
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE) co_return make_error(Errc::database, sqlite3_errmsg(db_));
        co_await sink.rows(std::move(rows));
        co_return Result<void>{};
    }

  private:
    sqlite3* db_ = nullptr;
};

class SqliteCatalog : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        dir_ = std::filesystem::temp_directory_path() / ("quorv-catalog-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        session_ = std::make_unique<SqliteSession>(dir_ / "shop.db");
        // The seed holds the edge cases: AUTOINCREMENT makes SQLite create a table of its own, one
        // name contains an apostrophe, sqlitex merely begins like an engine table, and the index
        // must not be listed.
        session_->exec(
            "CREATE TABLE orders (id INTEGER PRIMARY KEY AUTOINCREMENT, qty INT);"
            "CREATE TABLE \"it's\" (a);"
            "CREATE VIEW big AS SELECT * FROM orders WHERE qty > 10;"
            "CREATE INDEX orders_qty ON orders (qty);"
            "CREATE TABLE sqlitex (a);"
            "INSERT INTO orders (qty) VALUES (1);");
    }
    void TearDown() override {
        // The session is closed first, so the file is no longer open when its directory is
        // removed.
        session_.reset();
        std::filesystem::remove_all(dir_);
    }
    template <class T>
    T run(asio::awaitable<T> task) {
        // Drives the coroutine to its end on the test's runtime, so the tests can use its result
        // in plain sequential code.
        return rt_.block_on(std::move(task));
    }

    // Declared before the session, so it is destroyed after it.
    runtime::Runtime rt_{1, 1};
    std::filesystem::path dir_;
    std::unique_ptr<SqliteSession> session_;
};

TEST_F(SqliteCatalog, ListsAndDefinitions) {
    auto& s = *session_;
    auto databases = run(list_databases(s, Engine::sqlite));
    ASSERT_TRUE(databases);
    EXPECT_EQ(*databases, std::vector<std::string>{"main"});
    auto schemas = run(list_schemas(s, Engine::sqlite));
    ASSERT_TRUE(schemas);
    EXPECT_TRUE(schemas->empty());
    EXPECT_EQ(s.runs, 0);  // neither touched the file

    // sqlite_sequence (made by AUTOINCREMENT) is left out; sqlitex is not an engine table.
    const std::string expected = R"([{"name":"big","kind":"view","rows":null,"comment":null},)"
                                 R"({"name":"it's","kind":"table","rows":null,"comment":null},)"
                                 R"({"name":"orders","kind":"table","rows":null,"comment":null},)"
                                 R"({"name":"sqlitex","kind":"table","rows":null,"comment":null}])";
    // The schema is not used to filter, so three different values must give the same list.
    for (const char* schema : {"main", "", "anything"}) {
        auto objects = run(list_objects(s, Engine::sqlite, schema));
        ASSERT_TRUE(objects) << objects.message();
        EXPECT_EQ(records::to_json(*objects), expected) << schema;
    }

    // SQLite stores the CREATE text as it was written, without the closing semicolon, so it can be
    // compared exactly.
    auto view = run(object_definition(s, Engine::sqlite, std::nullopt, "big", "view"));
    ASSERT_TRUE(view);
    EXPECT_EQ(*view, "CREATE VIEW big AS SELECT * FROM orders WHERE qty > 10");
    auto quoted = run(object_definition(s, Engine::sqlite, "other", "it's", "table"));
    ASSERT_TRUE(quoted);
    EXPECT_EQ(*quoted, "CREATE TABLE \"it's\" (a)");
    // An unknown object is a success with an empty definition, so callers cannot rely on an error
    // to notice it.
    auto missing = run(object_definition(s, Engine::sqlite, std::nullopt, "nope", "view"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, "");

    auto info = run(server_info(s, Engine::sqlite));
    ASSERT_TRUE(info) << info.message();
    // The expected version is taken from the linked library, so the check holds for whichever
    // SQLite is used.
    EXPECT_EQ(info->version, std::string("SQLite ") + sqlite3_libversion());
    EXPECT_EQ(info->currentDatabase, "main");
    EXPECT_EQ(info->currentUser, std::nullopt);
}

TEST_F(SqliteCatalog, RedisAndFailures) {
    auto& s = *session_;
    // The session is a SQLite one throughout; the engine argument alone selects the Redis branch.
    // Lists come back empty, while a definition or server information is an error.
    auto objects = run(list_objects(s, Engine::redis, "x"));
    ASSERT_TRUE(objects);
    EXPECT_TRUE(objects->empty());
    auto databases = run(list_databases(s, Engine::redis));
    ASSERT_TRUE(databases);
    EXPECT_TRUE(databases->empty());
    EXPECT_EQ(run(object_definition(s, Engine::redis, std::nullopt, "k", "view")).message(),
              "Redis has no definitions");
    EXPECT_EQ(run(server_info(s, Engine::redis)).message(), "Not a SQL connection");
    EXPECT_EQ(s.runs, 0);

    // A failing query fails with the runner's sentence, unchanged.
    auto failed = run(introspect_query(s, "SELECT * FROM no_such_table"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.message(), "no such table: no_such_table");
    // A result without rows is an empty list, not an error.
    auto none = run(introspect_query(s, "SELECT name FROM sqlite_master WHERE 0"));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace quorv::db
