// The SQLite driver on real files: the open checks (never creating a file), a file removed between
// sessions, the runner's SQLite rules (counts, storage-class type names, value texts) and a
// read-only session.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/conn/runner.hpp"
#include "db/sqlite/sqlite_conn.hpp"
#include "runtime/runtime.hpp"

namespace sqlite_conn_test {

using namespace quorv;
using namespace quorv::db;
namespace fs = std::filesystem;

// Gives each test a folder of its own with one valid database in it, closed again before the test
// body starts.
class SqliteConnTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time in separate
        // folders.
        dir_ = fs::temp_directory_path() / ("quorv-sqlite-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a folder left by a run that was killed may already be there.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = dir_ / "data.db";
        // Made through SQLiteCpp with the create flag, because the driver under test never creates
        // a file.
        SQLite::Database made(path_.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // SQLite writes nothing to a new file until something is stored; the table turns it into a
        // real database file.
        made.exec("CREATE TABLE seed (a INTEGER)");
    }
    void TearDown() override { fs::remove_all(dir_); }

    Result<std::unique_ptr<SqliteConn>> open(std::optional<std::string> path) {
        return rt.block_on(SqliteConn::open(std::move(path)));
    }
    std::unique_ptr<SqliteConn> opened() {
        auto conn = open(path_.string());
        // gtest's ASSERT macros need a function that returns void, so the helpers throw instead,
        // and gtest reports the exception as a failure of the test.
        if (!conn) throw std::runtime_error(conn.error().message);
        return std::move(*conn);
    }
    // For statements that have to succeed. Those expected to fail call fetch_rows directly and
    // look at the error.
    QueryResult must(SqlConn& conn, std::string_view sql, std::uint64_t max_rows = 1000) {
        auto result = rt.block_on(fetch_rows(conn, sql, max_rows));
        if (!result) throw std::runtime_error(std::string(sql) + ": " + result.error().message);
        return std::move(*result);
    }

    runtime::Runtime rt{2};
    fs::path dir_;
    fs::path path_;
};

TEST_F(SqliteConnTest, OpenChecksThePathAndNeverCreatesAFile) {
    struct Case {
        std::optional<std::string> path;
        std::string message;
    };
    const auto absent = (dir_ / "absent.db").string();
    const auto nested = (dir_ / "no-folder" / "x.db").string();
    for (const auto& c :
         {Case{std::nullopt, "Choose a database file"}, Case{"", "Choose a database file"},
          Case{absent, absent + " does not exist"}, Case{nested, nested + " does not exist"}}) {
        SCOPED_TRACE(c.path.value_or("(none)"));
        auto conn = open(c.path);
        ASSERT_FALSE(conn);
        EXPECT_EQ(conn.error().message, c.message);
    }
    EXPECT_FALSE(fs::exists(absent));
    EXPECT_FALSE(fs::exists(dir_ / "no-folder"));

    // A file that is no database fails with the engine's own text.
    const auto junk = dir_ / "junk.db";
    { std::ofstream(junk) << "this is not a database file, only some text that is long enough to be read"; }
    // SQLite does not read a file when it merely opens it, so getting this error here shows that
    // open() also reads from the file.
    auto not_db = open(junk.string());
    ASSERT_FALSE(not_db);
    EXPECT_EQ(not_db.error().message, "file is not a database");
}

TEST_F(SqliteConnTest, AFileRemovedBetweenSessionsFailsInsteadOfComingBackEmpty) {
    auto first = opened();
    must(*first, "INSERT INTO seed VALUES (1)");
    // Closes the first connection before the file is deleted, so the second open starts with
    // nothing held from the first.
    first.reset();
    fs::remove(path_);
    auto again = open(path_.string());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, path_.string() + " does not exist");
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(SqliteConnTest, CountsOnlyChangesAndNamesColumnsByTheirFirstStoredValue) {
    auto conn = opened();
    auto created = must(*conn, "CREATE TABLE t (a, b, c, d)");
    // A statement without a result set has a count, 0 when no row changed, while a SELECT has no
    // count at all.
    EXPECT_EQ(created.rowsAffected, 0U);
    EXPECT_TRUE(created.columns.empty());
    EXPECT_EQ(
        must(*conn, "INSERT INTO t VALUES (NULL, 1, X'00FF', 2.5), (NULL, 'a', X'', -0.000001)").rowsAffected,
        2U);
    // The column is already NULL in both rows; SQLite counts the rows an UPDATE matches, not those
    // whose value differs.
    auto updated = must(*conn, "UPDATE t SET a = NULL");
    EXPECT_EQ(updated.rowsAffected, 2U);

    auto selected = must(*conn, "SELECT a, b, c, d, 'x' || '' AS e FROM t");
    // Column a holds only NULLs and so has no type name. Column b holds 1 and then 'a', and the
    // first value decides: integer.
    EXPECT_EQ(selected.rowsAffected, std::nullopt);
    EXPECT_EQ(selected.columns,
              (std::vector<ResultColumn>{
                  {"a", ""}, {"b", "integer"}, {"c", "blob"}, {"d", "real"}, {"e", "text"}}));
    // Blobs become lower-case hex after 0x, with just the prefix for an empty one, and small
    // numbers are written without an exponent.
    EXPECT_EQ(selected.rows, (std::vector<Row>{{std::nullopt, "1", "0x00ff", "2.5", "x"},
                                               {std::nullopt, "a", "0x", "-0.000001", "x"}}));

    auto values = must(*conn, "SELECT NULL, '', 1e300, 3.0, -9223372036854775808, 0.1 + 0.2");
    // 1e300 is written out as a 1 and 300 zeros, 3.0 loses its fraction, and 0.1 + 0.2 keeps all
    // 17 digits needed to read the same number back. NULL and the empty string stay distinct.
    EXPECT_EQ(values.rows, (std::vector<Row>{{std::nullopt, "", "1" + std::string(300, '0'), "3",
                                              "-9223372036854775808", "0.30000000000000004"}}));

    auto none = must(*conn, "SELECT b FROM t WHERE 0");
    // Without rows the column names are still known, but no value is there to name a type.
    EXPECT_EQ(none.columns, (std::vector<ResultColumn>{{"b", ""}}));
    EXPECT_EQ(none.rowsAffected, std::nullopt);
}

TEST_F(SqliteConnTest, TheRowCapCountsEveryRowAndStoresOnlyTheFirst) {
    auto conn = opened();
    must(*conn, "CREATE TABLE n (v)");
    must(*conn,
         "WITH RECURSIVE s(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM s WHERE x < 2000) "
         "INSERT INTO n SELECT x FROM s");
    struct Case {
        std::uint64_t max_rows;
        std::size_t stored;
        bool truncated;
        std::string type;
    };
    // With 2000 rows in the table, a cap of 2000 is not truncated and 1999 is. A cap of 0 stores
    // nothing but still reports that rows were there, and the type stays empty because it is taken
    // from stored rows only.
    for (const auto& c : {Case{0, 0, true, ""}, Case{2000, 2000, false, "integer"},
                          Case{1999, 1999, true, "integer"}, Case{700, 700, true, "integer"}}) {
        SCOPED_TRACE(c.max_rows);
        auto result = must(*conn, "SELECT v FROM n ORDER BY v", c.max_rows);
        EXPECT_EQ(result.rows.size(), c.stored);
        EXPECT_EQ(result.truncated, c.truncated);
        EXPECT_EQ(result.columns, (std::vector<ResultColumn>{{"v", c.type}}));
        if (c.stored > 0) {
            // The values run from 1 in order, so the last stored value equals the number stored
            // only if the first rows were kept.
            EXPECT_EQ(result.rows.back(), (Row{std::to_string(c.stored)}));
        }
    }
}

TEST_F(SqliteConnTest, AReadOnlySessionRefusesWritesWithTheEnginesText) {
    auto conn = opened();
    // The setting belongs to this connection and not to the file, so the file itself stays
    // writable for others.
    must(*conn, "PRAGMA query_only = ON");
    auto refused = rt.block_on(fetch_rows(*conn, "INSERT INTO seed VALUES (2)", 10));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "attempt to write a readonly database");
    // Reading still works after the refusal, and the count of 0 shows that the refused row was not
    // stored.
    EXPECT_EQ(must(*conn, "SELECT COUNT(*) FROM seed").rows, (std::vector<Row>{{"0"}}));
    // A syntax error after a refused write still gets its own text, so nothing of the earlier
    // error is left over.
    auto bad = rt.block_on(fetch_rows(*conn, "SELEC 1", 10));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "near \"SELEC\": syntax error");
}

}  // namespace sqlite_conn_test
