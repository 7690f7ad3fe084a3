// The MySQL/MariaDB driver through the statement runner against real servers: the row cap, the
// prepare step, counts, value and type conversion, TLS modes, the next address after a refused one,
// login errors and methods, a statement killed from another connection, the reset of a pooled
// connection, a run cut off mid-stream, a capped read that answers before its stop is done (also
// when its runtime stops first), a statement past its time limit and a server gone silent.
#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "db/conn/collector.hpp"
#include "db/conn/limits.hpp"
#include "db/conn/runner.hpp"
#include "db/mysql/mysql_conn.hpp"
#include "peers/mariadb.hpp"
#include "peers/mysql_greeting.hpp"
#include "peers/stall_proxy.hpp"
#include "runtime/deadline.hpp"
#include "runtime/notify.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "runtime/use_tuple.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::db {
// GoogleTest finds this overload by argument-dependent lookup, so it has to stand in the namespace
// of ResultColumn. With it, a failed comparison of column lists prints pairs such as {v, varchar}
// instead of raw object bytes.
void PrintTo(const ResultColumn& column, std::ostream* out) {
    *out << "{" << column.name << ", " << column.typeName << "}";
}
}  // namespace quorv::db

namespace mysql_conn_test {

using namespace quorv;
using namespace quorv::db;
using namespace std::chrono_literals;
using testpeers::Mariadb;

// The two servers, started once for the whole program.
struct Servers {
    // Holds the qt.kinds table, and connected() goes here whatever TLS mode it is given.
    std::unique_ptr<Mariadb> tls;
    // Gives the TLS tests a server to fall back on, and other tests one that speaks in the clear.
    std::unique_ptr<Mariadb> plain;
};

// The function-local static is built by the first caller and shared by the later ones. Tables,
// users and procedures that a test leaves behind are therefore still there for the tests after it.
Servers& servers() {
    static Servers s = [] {
        Servers made;
        made.tls = Mariadb::start({.tls = true});
        made.plain = Mariadb::start({.tls = false});
        // One row with one column per type under test. The BIGINT UNSIGNED value is 2^64 - 1,
        // which a signed 64-bit conversion would not survive, and i is -7, so a filter such as i >
        // 100 matches nothing.
        made.tls->admin(
            "CREATE TABLE qt.kinds (v VARCHAR(20), b BIGINT UNSIGNED, d DATETIME, tb TINYBLOB, "
            "f TINYINT(1), t TEXT, n DECIMAL(10,2), i INT, vb VARBINARY(8), c CHAR(3));"
            "INSERT INTO qt.kinds VALUES ('x', 18446744073709551615, '2024-01-02 03:04:05', X'00FF', "
            "1, 'long', 12.50, -7, 'ok', 'abc');");
        return made;
    }();
    return s;
}

class MysqlConnTest : public ::testing::Test {
  protected:
    // The skip reason is asked for before servers(), so the servers are started only after that
    // check. Starting them here also keeps their start-up out of the test bodies.
    void SetUp() override {
        if (auto reason = testpeers::mariadb_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        servers();
    }

    static MysqlOptions options(const Mariadb& server, MysqlTls tls = MysqlTls::prefer) {
        return {.host = "127.0.0.1",
                .port = server.port(),
                .user = Mariadb::kUser,
                .tls = tls,
                .password = std::string(Mariadb::kPassword),
                .database = std::string("qt")};
    }

    // Hands back the Result as it is, for the tests that expect a refusal and look at its message.
    Result<std::unique_ptr<MysqlConn>> connect(MysqlOptions opts) {
        return rt.block_on(MysqlConn::connect(std::move(opts)));
    }
    // Throws instead of asserting, because the ASSERT macros return void and cannot be used in a
    // function with a return value. GoogleTest reports the exception as a failure of the running
    // test.
    std::unique_ptr<MysqlConn> connected(MysqlTls tls = MysqlTls::prefer) {
        auto conn = connect(options(*servers().tls, tls));
        if (!conn) throw std::runtime_error(conn.error().message);
        return std::move(*conn);
    }
    // Blocks the test's thread until the statement has ended, so it cannot serve for a statement
    // that must still be running while the test acts. run_into is used for that.
    Result<QueryResult> fetch(SqlConn& conn, std::string_view sql, std::uint64_t max_rows = 1000) {
        return rt.block_on(fetch_rows(conn, sql, max_rows));
    }
    // For statements that have to succeed. The SQL text is put before the error, so a failure
    // names the statement among the many that a test runs.
    QueryResult must(SqlConn& conn, std::string_view sql, std::uint64_t max_rows = 1000) {
        auto result = fetch(conn, sql, max_rows);
        if (!result) throw std::runtime_error(std::string(sql) + ": " + result.error().message);
        return std::move(*result);
    }

    // A fixture member outlives the locals of the test body, so connections made there are
    // destroyed while their runtime still exists.
    runtime::Runtime rt{2};
};

TEST_F(MysqlConnTest, TheRowCapStoresAtMostMaxRowsAndSaysWhenRowsWereLeftOut) {
    auto conn = connected();
    struct Case {
        std::uint64_t max_rows;
        std::size_t stored;
        bool truncated;
    };
    // The query gives five rows. A cap of 5 takes them all and must not claim truncation, while a
    // cap of 4 leaves out the row with seq 5. A cap of 0 stores nothing but still has to report
    // both columns.
    for (const Case c : {Case{0, 0, true}, Case{5, 5, false}, Case{4, 4, true}, Case{1000, 5, false}}) {
        SCOPED_TRACE(c.max_rows);
        auto result = must(*conn, "SELECT seq, seq * 2 AS twice FROM seq_1_to_5", c.max_rows);
        EXPECT_EQ(result.rows.size(), c.stored);
        EXPECT_EQ(result.truncated, c.truncated);
        ASSERT_EQ(result.columns.size(), 2U);
        EXPECT_EQ(result.columns[1].name, "twice");
        // An empty count means the statement was no change, which differs from a change that
        // touched 0 rows.
        EXPECT_EQ(result.rowsAffected, std::nullopt);
        EXPECT_EQ(result.statement, "SELECT seq, seq * 2 AS twice FROM seq_1_to_5");
    }
    // The connection read every row past the cap and is ready for the next statement.
    EXPECT_EQ(must(*conn, "SELECT 42").rows, (std::vector<Row>{{"42"}}));
}

TEST_F(MysqlConnTest, ASelectWithoutRowsTakesItsColumnsFromThePreparedStatement) {
    auto conn = connected();
    // The table's one row has i = -7, so no row comes back from which names or types could be
    // derived.
    auto result = must(*conn, "SELECT v, b, d FROM kinds WHERE i > 100");
    EXPECT_TRUE(result.rows.empty());
    EXPECT_EQ(result.columns,
              (std::vector<ResultColumn>{{"v", "varchar"}, {"b", "bigint unsigned"}, {"d", "datetime"}}));
    EXPECT_EQ(result.rowsAffected, std::nullopt);
}

TEST_F(MysqlConnTest, ChangesCountTheirRowsAndHaveNoColumns) {
    auto conn = connected();
    must(*conn, "CREATE TABLE counted (a INT)");
    auto inserted = must(*conn, "INSERT INTO counted VALUES (1), (2), (3)");
    EXPECT_EQ(inserted.rowsAffected, 3U);
    // Adding 10 gives each of the three rows a new value, so the count is 3 whether matched or
    // changed rows are counted.
    auto updated = must(*conn, "UPDATE counted SET a = a + 10");
    EXPECT_TRUE(updated.columns.empty());
    EXPECT_TRUE(updated.rows.empty());
    EXPECT_EQ(updated.rowsAffected, 3U);
    // A count that is selected is ordinary data: it arrives as the text "3" in a row, and
    // rowsAffected stays empty.
    auto counted = must(*conn, "SELECT COUNT(*) FROM counted");
    EXPECT_EQ(counted.rows, (std::vector<Row>{{"3"}}));
    EXPECT_EQ(counted.rowsAffected, std::nullopt);
    // The server lives on after this test, so a table left here would make the plain CREATE TABLE
    // fail when the test is repeated in the same program.
    must(*conn, "DROP TABLE counted");
}

TEST_F(MysqlConnTest, ValuesAreTheirTextOrHexWhenTheirBytesAreNotUtf8) {
    auto conn = connected();
    // The byte FF can't occur in UTF-8, so X'00FF' turns into hex. X'6100' is valid UTF-8 with a
    // zero byte at its end and stays text, as does the binary 'abc': the bytes decide, not the
    // column's type.
    auto result = must(
        *conn, "SELECT X'00FF', CAST('abc' AS BINARY), NULL, '', X'6100' , 'é', 1.50, NOW() IS NOT NULL");
    ASSERT_EQ(result.rows.size(), 1U);
    // The explicit length 2 keeps the zero byte, which a plain C string literal would lose. SQL
    // NULL is an empty optional and not a string.
    EXPECT_EQ(result.rows[0],
              (Row{"0x00ff", "abc", std::nullopt, "", std::string("a\0", 2), "\xc3\xa9", "1.50", "1"}));
}

TEST_F(MysqlConnTest, ColumnTypeNamesComeFromTheFieldTypeFlagsAndCharacterSet) {
    auto conn = connected();
    // Text and binary columns share wire types in the MySQL protocol and are told apart by
    // character set, which is why both v and vb, and both t and tb, are in the list. TINYINT(1) is
    // named boolean although its value still reads as "1".
    const std::vector<ResultColumn> expected{
        {"v", "varchar"}, {"b", "bigint unsigned"}, {"d", "datetime"}, {"tb", "tinyblob"},  {"f", "boolean"},
        {"t", "text"},    {"n", "decimal"},         {"i", "int"},      {"vb", "varbinary"}, {"c", "char"}};
    auto rows = must(*conn, "SELECT * FROM kinds");
    EXPECT_EQ(rows.columns, expected);
    ASSERT_EQ(rows.rows.size(), 1U);
    EXPECT_EQ(rows.rows[0], (Row{"x", "18446744073709551615", "2024-01-02 03:04:05", "0x00ff", "1", "long",
                                 "12.50", "-7", "ok", "abc"}));
    // describe has to give the same names and types as a real run of the same text, so both are
    // held against one list.
    auto described = rt.block_on(conn->describe("SELECT * FROM kinds"));
    ASSERT_TRUE(described);
    EXPECT_EQ(*described, expected);
    // Computed columns belong to no table. Their name is the text of the expression, and their
    // type has to come from the result's own metadata.
    EXPECT_EQ(must(*conn, "SELECT 1, 2.5e0, CAST(1 AS UNSIGNED), DATE('2024-01-02')").columns,
              (std::vector<ResultColumn>{{"1", "int"},
                                         {"2.5e0", "double"},
                                         {"CAST(1 AS UNSIGNED)", "int unsigned"},
                                         {"DATE('2024-01-02')", "date"}}));
}

TEST_F(MysqlConnTest, OneTextRunsOneStatement) {
    auto conn = connected();
    // The server parses the text as a single statement and stops at the second SELECT with a
    // syntax error. That error is a complete answer, so the connection stays in step and usable.
    auto two = fetch(*conn, "SELECT 1; SELECT 2");
    ASSERT_FALSE(two);
    EXPECT_NE(two.error().message.find("SQL syntax"), std::string::npos) << two.error().message;
    EXPECT_TRUE(conn->usable());
    EXPECT_EQ(must(*conn, "SELECT 3").rows, (std::vector<Row>{{"3"}}));
}

TEST_F(MysqlConnTest, AProcedureWithTwoResultSetsGivesOneResultAndLeavesTheConnectionReady) {
    auto conn = connected();
    // The semicolons inside BEGIN ... END belong to the procedure's body, so this is still one
    // statement for the server.
    must(*conn, "CREATE PROCEDURE two_sets() BEGIN SELECT 1 AS a; SELECT 2 AS b; END");
    auto called = must(*conn, "CALL two_sets()");
    // The columns are those of the first result set. The row of the second set, whose column is
    // called b, is appended beneath them, giving the rows 1 and 2.
    EXPECT_EQ(called.columns, (std::vector<ResultColumn>{{"a", "int"}}));
    EXPECT_EQ(called.rows, (std::vector<Row>{{"1"}, {"2"}}));
    // Whatever the CALL sent must have been read to its end by now, or this SELECT would be given
    // a leftover of it as its answer.
    EXPECT_EQ(must(*conn, "SELECT 3").rows, (std::vector<Row>{{"3"}}));
    must(*conn, "DROP PROCEDURE two_sets");
}

TEST_F(MysqlConnTest, TlsModesAskForTlsAsSetAndPreferFallsBackToPlain) {
    struct Case {
        bool server_tls;
        MysqlTls mode;
        bool connects;
        bool encrypted;
    };
    // The modes differ where the server's ability differs from the wish: prefer encrypts on the
    // first server and goes on in the clear on the second, where require fails. disable stays
    // unencrypted even though the first server offers TLS.
    for (const Case c :
         {Case{true, MysqlTls::disable, true, false}, Case{true, MysqlTls::prefer, true, true},
          Case{true, MysqlTls::require, true, true}, Case{false, MysqlTls::disable, true, false},
          Case{false, MysqlTls::prefer, true, false}, Case{false, MysqlTls::require, false, false}}) {
        SCOPED_TRACE(testing::Message()
                     << "server tls " << c.server_tls << " mode " << static_cast<int>(c.mode));
        auto conn = connect(options(c.server_tls ? *servers().tls : *servers().plain, c.mode));
        ASSERT_EQ(static_cast<bool>(conn), c.connects) << (conn ? "" : conn.error().message);
        if (!conn) {
            EXPECT_EQ(conn.error().message,
                      "TLS/SSL error: SSL is required, but the server does not support it");
            continue;
        }
        // The server's own view of the session: the row holds the variable's name and then its
        // value, and the value is empty when the session is not encrypted.
        auto cipher = must(**conn, "SHOW STATUS LIKE 'Ssl_cipher'");
        ASSERT_EQ(cipher.rows.size(), 1U);
        EXPECT_EQ(!cipher.rows[0][1]->empty(), c.encrypted) << *cipher.rows[0][1];
    }
}

TEST_F(MysqlConnTest, LoginErrorsAreTheServersMessageAloneAndEd25519AccountsLogIn) {
    auto wrong = options(*servers().tls);
    wrong.password = "not-it";
    auto refused = connect(wrong);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Access denied for user 'u'@'127.0.0.1' (using password: YES)");

    auto no_password = options(*servers().tls);
    no_password.password = "";
    auto without = connect(no_password);
    ASSERT_FALSE(without);
    EXPECT_EQ(without.error().message, "Access denied for user 'u'@'127.0.0.1' (using password: NO)");

    auto no_database = options(*servers().tls);
    no_database.database = "";
    auto plain = connect(no_database);
    ASSERT_TRUE(plain) << plain.error().message;
    EXPECT_EQ(must(**plain, "SELECT DATABASE()").rows, (std::vector<Row>{{std::nullopt}}));

    // This account logs in by another authentication method than the default user.
    auto ed = options(*servers().tls);
    ed.user = Mariadb::kEdUser;
    ed.password = std::string(Mariadb::kEdPassword);
    auto ed_conn = connect(ed);
    ASSERT_TRUE(ed_conn) << ed_conn.error().message;
    // CURRENT_USER() names the account that the server matched, with its host pattern, so ed@%
    // shows which account the login was checked against.
    EXPECT_EQ(must(**ed_conn, "SELECT CURRENT_USER()").rows, (std::vector<Row>{{"ed@%"}}));
}

TEST_F(MysqlConnTest, AnAddressThatRefusesGivesWayToTheHostsNextOne) {
    // The servers listen on 127.0.0.1 alone, so their ports on ::1 refuse: what a name resolving to
    // ::1 before 127.0.0.1 meets. The addresses are given here because no name on a test machine
    // need resolve to both ("localhost" may be 127.0.0.1 alone).
    const auto v6 = boost::asio::ip::make_address("::1");
    const auto v4 = boost::asio::ip::make_address("127.0.0.1");
    const MysqlOptions plain = options(*servers().plain, MysqlTls::disable);
    // Goes past the resolver and gives the driver a fixed list, so the order of the addresses is
    // the test's own choice.
    const auto at = [&](MysqlOptions opts, std::vector<boost::asio::ip::address> addresses) {
        return rt.block_on(MysqlConn::connect_addresses(std::move(opts), std::move(addresses)));
    };

    // With no further address to go to, the connect error itself is reported, and it has to name
    // the address that was tried.
    auto refused = at(plain, {v6});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind.domain, "mysql");
    EXPECT_NE(refused.error().message.find("::1"), std::string::npos) << refused.error().message;

    auto next = at(plain, {v6, v4});
    ASSERT_TRUE(next) << next.error().message;
    EXPECT_EQ(must(**next, "SELECT 40 + 2").rows, (std::vector<Row>{{"42"}}));

    // A refused login is no unreachable address: the next one is not tried.
    MysqlOptions wrong = plain;
    wrong.password = "not-it";
    // The refusing address comes last on purpose. Had the driver gone on after the failed login,
    // the outcome would be a connect error about ::1 and not the server's denial.
    auto denied = at(wrong, {v4, v6});
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().message, "Access denied for user 'u'@'127.0.0.1' (using password: YES)");

    // By name, through the resolver.
    MysqlOptions named = plain;
    named.host = "localhost";
    auto by_name = connect(named);
    ASSERT_TRUE(by_name) << by_name.error().message;
    EXPECT_EQ(must(**by_name, "SELECT 1").rows, (std::vector<Row>{{"1"}}));
}

TEST_F(MysqlConnTest, AServerAskingForAMethodTheDriverLacksGetsTheAdvice) {
    // The whole message is compared, so the runs of 14 spaces inside it have to match as well.
    const std::string gap(14, ' ');
    const std::string tail =
        "), which Quorv cannot use. If this account also has a password," + gap +
        "enter it and the server will accept that instead. If it has none, connect as a user "
        "that does," +
        gap + "e.g. CREATE USER 'quorv'@'localhost' IDENTIFIED BY '\u2026'; and GRANT it what it needs.";
    struct Case {
        const char* plugin;
        std::string text;
    };
    // Each expected text is a description, the method's name in brackets and the shared tail,
    // which starts with the closing bracket. Two names get a description of their own. The other
    // two, made_up_method among them, fall to the general wording.
    for (const Case& c :
         {Case{"auth_gssapi_client",
               "The server offered Windows or Kerberos sign-in (GSSAPI) (auth_gssapi_client" + tail},
          Case{"made_up_method", "The server offered a method Quorv does not support (made_up_method" + tail},
          Case{"dialog", "The server offered PAM (dialog" + tail},
          Case{"mysql_clear_password",
               "The server offered a method Quorv does not support (mysql_clear_password" + tail}}) {
        SCOPED_TRACE(c.plugin);
        // A peer that plays the server's greeting can name whatever method it is given, so no real
        // server needs such a plugin installed.
        auto greeting = testpeers::MysqlGreeting::start(c.plugin);
        auto conn = connect({.host = "127.0.0.1",
                             .port = greeting->port(),
                             .user = "someone",
                             .tls = MysqlTls::disable,
                             .password = std::string("secret"),
                             .database = std::nullopt});
        ASSERT_FALSE(conn);
        EXPECT_EQ(conn.error().message, c.text);
    }
}

// The connection, out and done are held by reference, so the caller must keep them alive until
// done is true. The SQL is taken by value because the coroutine goes on after the spawning
// expression, and its temporary string, have ended.
boost::asio::awaitable<void> run_into(SqlConn& conn, std::string sql, std::optional<Result<QueryResult>>& out,
                                      std::atomic<bool>& done) {
    // The result is written before the atomic flag is set, and that store publishes it to the
    // test's thread. A reader must therefore see done as true before it touches out.
    out = co_await fetch_rows(conn, sql, 10);
    done = true;
}

TEST_F(MysqlConnTest, AStatementKilledFromAnotherConnectionEndsWithTheServersError) {
    auto conn = connected();
    auto other = connected();
    // The server's id for this session, the same number that PROCESSLIST lists and KILL QUERY
    // takes.
    const auto id = conn->thread_id();
    std::optional<Result<QueryResult>> outcome;
    std::atomic<bool> done{false};
    rt.spawn(run_into(*conn, "SELECT SLEEP(30)", outcome, done));
    // Wait until the statement runs on the server, then stop it from the other connection.
    const auto limit = std::chrono::steady_clock::now() + 60s;
    bool seen = false;
    // A KILL QUERY sent too early would find no statement to stop, and the sleep would run its
    // full 30 seconds. The polling query is not counted itself, since the filter asks for the
    // first connection's id.
    while (!seen && std::chrono::steady_clock::now() < limit) {
        auto list = must(*other, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " +
                                     std::to_string(id) + " AND INFO LIKE 'SELECT SLEEP%'");
        seen = list.rows[0][0] == "1";
        if (!seen) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(seen);
    must(*other, "KILL QUERY " + std::to_string(id));
    while (!done && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(done);
    ASSERT_TRUE(outcome);
    ASSERT_FALSE(*outcome);
    EXPECT_EQ(outcome->error().message, "Query execution was interrupted");
    // Only the statement was killed, not its session. The error ended the exchange properly, so
    // the connection can take the next statement.
    EXPECT_TRUE(conn->usable());
    EXPECT_EQ(must(*conn, "SELECT 7").rows, (std::vector<Row>{{"7"}}));
}

TEST_F(MysqlConnTest, ResetRollsBackAndClearsTheSessionButKeepsTheDatabase) {
    auto setup = connected();
    // Rolling back needs a transactional engine, hence InnoDB. The table is not dropped at the
    // end, which IF NOT EXISTS allows for when the test is repeated.
    must(*setup, "CREATE TABLE IF NOT EXISTS kept (a INT) ENGINE=InnoDB");
    auto conn = connected();
    // Read from the server and compared later, so the test does not depend on what this server's
    // default mode is.
    const auto default_mode = must(*conn, "SELECT @@SESSION.sql_mode").rows;
    must(*conn, "BEGIN");
    must(*conn, "INSERT INTO kept VALUES (1)");
    must(*conn, "SET SESSION sql_mode = 'ANSI'");
    must(*conn, "SET @left = 5");
    // Creating a temporary table does not commit the open transaction, unlike other CREATE TABLE
    // statements, so the inserted row is still pending when the reset comes.
    must(*conn, "CREATE TEMPORARY TABLE scratch (a INT)");
    EXPECT_EQ(must(*conn, "SELECT COUNT(*) FROM kept").rows, (std::vector<Row>{{"1"}}));
    ASSERT_TRUE(rt.block_on(conn->reset()));
    EXPECT_EQ(must(*conn, "SELECT COUNT(*) FROM kept").rows, (std::vector<Row>{{"0"}}));
    EXPECT_EQ(must(*conn, "SELECT @@SESSION.sql_mode").rows, default_mode);
    EXPECT_EQ(must(*conn, "SELECT @left, DATABASE()").rows, (std::vector<Row>{{std::nullopt, "qt"}}));
    // The second connection sees committed rows only. Its 0 shows that the row was rolled back and
    // not merely hidden from the first session.
    EXPECT_EQ(must(*setup, "SELECT COUNT(*) FROM kept").rows, (std::vector<Row>{{"0"}}));
    // The temporary table belonged to the session's state, so after the reset its name is unknown
    // and the query must fail.
    EXPECT_FALSE(fetch(*conn, "SELECT * FROM scratch"));
    EXPECT_TRUE(rt.block_on(conn->ping()));
}

// Quorv speaks utf8mb4 to the server whatever a table's character set: the server converts what
// is read and written, stores the table's own bytes, and a character the column cannot hold is
// refused with the server's own error. A reset keeps the character set.
TEST_F(MysqlConnTest, ATableInAnotherCharacterSetIsReadAndWrittenAsUtf8) {
    const Mariadb& server = *servers().plain;
    server.admin(
        "CREATE DATABASE latin CHARACTER SET latin1;"
        "CREATE TABLE latin.words (v VARCHAR(40)) CHARACTER SET latin1;"
        "CREATE TABLE latin.narrow (v VARCHAR(40)) CHARACTER SET utf8mb3;"
        "CREATE USER plain@'%' IDENTIFIED BY 'plain-pw';"
        "GRANT SELECT, INSERT, DELETE ON latin.* TO plain@'%';");
    MysqlOptions o = options(server);
    o.user = "plain";
    o.password = std::string("plain-pw");
    o.database = std::string("latin");
    auto made = connect(o);
    ASSERT_TRUE(made) << made.error().message;
    auto& conn = **made;
    // The stored hex shows the conversion, which a round trip alone would not. The é is two bytes
    // in UTF-8 but the single byte E9 in latin1, so café is stored as 63 61 66 E9. utf8mb3 holds
    // characters of up to three bytes: Ω fits as CE A9, while the emoji needs four and is refused.
    struct Case {
        const char* table;
        const char* written;
        const char* stored;   // HEX() of the stored bytes; "" when the server refuses the value
        const char* refusal;  // part of the server's error
    } cases[] = {
        {"words", "caf\u00e9", "636166E9", ""},
        {"words", "\u20ac \u00ff", "8020FF", ""},  // latin1 is cp1252 here
        {"words", "\u03a9", "", "Incorrect string value"},
        {"narrow", "\u03a9", "CEA9", ""},
        {"narrow", "\U0001F600", "", "Incorrect string value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + ": " + c.written);
        // Leaves the table with at most the row of this case, so what is read back cannot come
        // from an earlier one.
        must(conn, std::string("DELETE FROM ") + c.table);
        auto written = fetch(conn, std::string("INSERT INTO ") + c.table + " VALUES ('" + c.written + "')");
        // Reads through the server's admin path and not the connection under test. The hex digits
        // are plain ASCII, so no character set conversion on the way can alter them.
        const std::string stored = server.admin(std::string("SELECT HEX(v) FROM latin.") + c.table);
        if (*c.refusal != '\0') {
            ASSERT_FALSE(written);
            EXPECT_NE(written.error().message.find(c.refusal), std::string::npos) << written.error().message;
            EXPECT_EQ(stored, "");
            continue;
        }
        ASSERT_TRUE(written) << written.error().message;
        EXPECT_NE(stored.find(std::string(c.stored) + "\n"), std::string::npos) << stored;
        EXPECT_EQ(must(conn, std::string("SELECT v FROM ") + c.table).rows, (std::vector<Row>{{c.written}}));
    }

    // A value stored from the table's own bytes reads as its characters, also after a reset.
    server.admin("DELETE FROM latin.words; INSERT INTO latin.words VALUES (_latin1 X'636166E980');");
    EXPECT_EQ(must(conn, "SELECT v FROM words").rows, (std::vector<Row>{{"caf\u00e9\u20ac"}}));
    // Moves the session off utf8mb4, so that the reset has something to put right. Without this
    // step the check below would pass even if the reset left the character set alone.
    must(conn, "SET NAMES latin1");
    ASSERT_TRUE(rt.block_on(conn.reset()));
    EXPECT_EQ(must(conn, "SELECT @@character_set_client, @@character_set_results").rows,
              (std::vector<Row>{{"utf8mb4", "utf8mb4"}}));
    EXPECT_EQ(must(conn, "SELECT v FROM words").rows, (std::vector<Row>{{"caf\u00e9\u20ac"}}));
}

// A sink that stops taking rows: the consumer of the first batch never comes back.
class StalledSink final : public ResultSink {
  public:
    void begin(std::vector<ResultColumn> columns) override { columns_ = std::move(columns); }
    std::vector<ResultColumn>& columns() override { return columns_; }
    // A constant that does not shrink as rows arrive, so the run keeps finding room, and it is the
    // stalled rows() call that holds it up.
    std::size_t room() const override { return 1000000; }
    // The run awaits this call for each batch it hands over, so a wait of one hour suspends it in
    // the middle of the result. The timer sits on the run's own executor and blocks no thread.
    boost::asio::awaitable<void> rows(std::vector<Row>) override {
        ++batches;
        boost::asio::steady_timer wait(co_await boost::asio::this_coro::executor, 1h);
        co_await wait.async_wait(boost::asio::use_awaitable);
    }
    void skipped(std::uint64_t) override {}
    void affected(std::uint64_t) override {}
    void set_affected(std::optional<std::uint64_t>) override {}
    int batches = 0;

  private:
    std::vector<ResultColumn> columns_;
};

TEST_F(MysqlConnTest, ARunDroppedMidStreamLeavesTheConnectionUnusable) {
    auto conn = connected();
    StalledSink sink;
    // The lambda's captures live in the closure and not in the coroutine. The closure is a
    // temporary that lasts until the end of this full expression, which is after block_on has
    // returned.
    const bool finished = rt.block_on([&]() -> boost::asio::awaitable<bool> {
        auto ran =
            co_await runtime::with_deadline(500ms, conn->run("SELECT seq FROM seq_1_to_1000000", sink));
        // An empty value means that the deadline came first. The query's own outcome does not
        // matter here.
        co_return ran.has_value();
    }());
    EXPECT_FALSE(finished);
    // At least one batch shows that the run was cut while rows were flowing, and not while it was
    // still being prepared.
    EXPECT_GE(sink.batches, 1);
    EXPECT_FALSE(conn->usable());
    auto next = fetch(*conn, "SELECT 1");
    ASSERT_FALSE(next);
    // Nothing went out on it: a session's first statement may be sent again on a fresh one.
    EXPECT_EQ(conn->failed_before_start(), StartFailure::unsent);
    EXPECT_FALSE(rt.block_on(conn->ping()));
    // Dropping it closes the socket without waiting for the rows still on the way.
    conn.reset();
    auto fresh = connected();
    EXPECT_EQ(must(*fresh, "SELECT 1").rows, (std::vector<Row>{{"1"}}));
}

// KILL QUERY from a connection of its own straight to `server`, as the pool's stopper does.
MysqlConn::Stopper direct_stopper(MysqlOptions options) {
    // The options are copied, since the stopper is called long after direct_stopper has returned.
    // The coroutine reads them through the closure, so whoever holds the stopper must keep it
    // alive until the coroutine has finished.
    return [options](std::uint64_t thread) -> boost::asio::awaitable<bool> {
        // The connection to be stopped is busy with its statement and cannot carry the KILL
        // itself, hence a second one.
        auto second = co_await MysqlConn::connect(options);
        if (!second) co_return false;
        // KILL returns no rows, so a cap of 0 is enough. The result is true only if the server
        // accepted the command.
        co_return static_cast<bool>(co_await fetch_rows(**second, "KILL QUERY " + std::to_string(thread), 0));
    };
}

TEST_F(MysqlConnTest, AStatementPastItsTimeLimitIsKilledAndTheConnectionGoesOn) {
    // Over TLS, as connections are made unless told otherwise, and in the clear.
    for (const auto tls : {MysqlTls::prefer, MysqlTls::disable}) {
        const Mariadb& server = tls == MysqlTls::disable ? *servers().plain : *servers().tls;
        SCOPED_TRACE(tls == MysqlTls::disable ? "plain" : "tls");
        auto made = connect(options(server, tls));
        ASSERT_TRUE(made.ok()) << made.error().message;
        auto& conn = *made;
        conn->set_stopper(direct_stopper(options(server, tls)));
        ResultCollector collector(10);
        // The sleep is 120 times as long as the limit, so it is the limit that ends the statement.
        auto ran = rt.block_on(run_within(*conn, "SELECT SLEEP(120)", collector, std::chrono::seconds(1)));
        ASSERT_FALSE(ran.ok());
        // The caller is told about the limit and does not see the server's "interrupted" error
        // that the KILL brings about.
        EXPECT_EQ(ran.error().message, statement_limit_text(std::chrono::seconds(1)));
        EXPECT_TRUE(collector.results().empty());
        EXPECT_TRUE(conn->usable());
        EXPECT_EQ(must(*conn, "SELECT 'next'").rows, (std::vector<Row>{{"next"}}));
    }
}

// How many statements of `sql` the server still runs.
std::string running(const Mariadb& server, const std::string& sql) {
    // The text is put between single quotes as it is, so it must contain none. INFO is compared
    // for equality, so the counting query, whose own text is longer, does not count itself.
    std::string count =
        server.admin("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO = '" + sql + "'");
    while (!count.empty() && (count.back() == '\n' || count.back() == ' ')) count.pop_back();
    // With the trailing newline and blanks gone, callers can compare the count with a plain "0".
    return count;
}

// Polls `probe` until it is true or a minute has passed.
bool within_a_minute(const std::function<bool()>& probe) {
    // The probe is asked before the clock, so it runs at least once, and one that holds already
    // returns without a sleep.
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (!probe()) {
        if (std::chrono::steady_clock::now() >= limit) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A capped plain read answers with its first rows while its stop is still held back; what follows
// depends on the stop: taken, the connection's next statement gets its own answer (one given up
// while it waited leaves the connection in step); not taken, the
// connection is left unusable and the server's statement ends with it; a connection let go
// meanwhile still has its statement stopped.
TEST_F(MysqlConnTest, ACappedPlainReadAnswersBeforeItsStopIsDone) {
    // A million rows joined with a million make 10^12, so the statement will not end by itself
    // while the test watches. If it is gone from the server, something stopped it.
    constexpr const char* kEndless = "SELECT a.seq FROM seq_1_to_1000000 a, seq_1_to_1000000 b";
    enum class Then { taken, refused, let_go };
    for (const Then then : {Then::taken, Then::refused, Then::let_go}) {
        SCOPED_TRACE(static_cast<int>(then));
        auto conn = connected();
        // Shared ownership, because in the let_go case the stop may still be using the gate and
        // the flag after this pass's connection has been given up.
        auto gate = std::make_shared<runtime::Notify>();
        auto asked = std::make_shared<std::atomic<bool>>(false);
        auto kill = direct_stopper(options(*servers().tls));
        // Everything is captured by value, the pointers included. The flag is set before the wait,
        // so the test can tell a stop that was asked for and is held from one that was not asked
        // for.
        conn->set_stopper([=](std::uint64_t thread) -> boost::asio::awaitable<bool> {
            *asked = true;
            co_await gate->notified();
            if (then == Then::refused) co_return false;
            co_return co_await kill(thread);
        });
        // There are two layers: the outer value is empty if the 60 seconds ran out, and the inner
        // Result holds the statement's own outcome. Were the answer to wait for the stop, the
        // closed gate would make the deadline expire.
        const auto answer = rt.block_on(runtime::with_deadline(60s, fetch_rows(*conn, kEndless, 1000)));
        ASSERT_TRUE(answer) << "no answer while the stop was held back";
        ASSERT_TRUE(*answer) << (*answer).error().message;
        const QueryResult& capped = **answer;
        ASSERT_EQ(capped.rows.size(), 1000u);
        EXPECT_EQ(capped.rows.front(), (Row{"1"}));
        // Expects a.seq to be the fastest changing side of the join, which gives 1 to 1000. With b
        // on the inside the column would read 1 a thousand times.
        EXPECT_EQ(capped.rows.back(), (Row{"1000"}));
        EXPECT_TRUE(capped.truncated);
        EXPECT_EQ(capped.rowsAffected, std::nullopt);
        EXPECT_TRUE(*asked);
        // This is the smart pointer's reset, which destroys the connection object. conn->reset(),
        // used further down, resets the session.
        if (then == Then::let_go) conn.reset();
        if (then == Then::taken) {
            // A statement given up while it waits for the stop leaves the connection to it.
            ResultCollector waiting(10);
            // The gate is still shut, so the statement can only wait for its turn, and the 200 ms
            // run out.
            const auto cut = rt.block_on(runtime::with_deadline(200ms, conn->run("SELECT 'cut'", waiting)));
            EXPECT_FALSE(cut && *cut) << "a statement ran before the stop was done";
            EXPECT_TRUE(conn->usable());
        }
        // From here the stop goes on: it reports false when refused, and otherwise sends the KILL.
        gate->notify_one();
        if (then == Then::taken) {
            // Rows of the endless statement may still have been on their way. Getting "next" shows
            // that they were read off and not taken for this answer.
            EXPECT_EQ(must(*conn, "SELECT 'next'").rows, (std::vector<Row>{{"next"}}));
            EXPECT_TRUE(conn->usable());
        } else if (then == Then::refused) {
            EXPECT_FALSE(fetch(*conn, "SELECT 'next'"));
            // The statement failed before a byte of it was sent, so a caller may send it again on
            // another connection.
            EXPECT_EQ(conn->failed_before_start(), StartFailure::unsent);
            EXPECT_FALSE(conn->usable());
            EXPECT_FALSE(rt.block_on(conn->reset()));
        }
        // Asks the server itself, and polls because the statement ends there some time after the
        // client's side is done.
        EXPECT_TRUE(within_a_minute([&] { return running(*servers().tls, kEndless) == "0"; }));
    }
}

// The test program's own TCP sockets whose peer is 127.0.0.1:`port`.
int sockets_to(std::uint16_t port) {
    int found = 0;
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        // Fails for descriptors that are closed, are no sockets or have no peer, and these are
        // passed over.
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
        if (peer.sin_family == AF_INET && ntohs(peer.sin_port) == port) ++found;
    }
    return found;
}

// A runtime that stops while a capped read's stop is still held back drops the connection's task
// unfinished. The task was the connection's last owner (the session let go of it): the connection
// closes with it, and its turn on the connection is let go before the connection is freed (a
// memory checker sees the order).
TEST_F(MysqlConnTest, ARuntimeStoppedWhileACappedReadSettlesClosesItsConnection) {
    constexpr const char* kEndless = "SELECT a.seq FROM seq_1_to_1000000 a, seq_1_to_1000000 b";
    const std::uint16_t port = servers().tls->port();
    // Other connections to the same port may be open already, so the checks below compare with
    // this count and not with zero.
    const int before = sockets_to(port);
    {
        // A runtime of its own in an inner block, so that it can be destroyed at the closing brace
        // while the test goes on to look at the sockets.
        runtime::Runtime own(2);
        auto made = own.block_on(MysqlConn::connect(options(*servers().tls)));
        ASSERT_TRUE(made.ok()) << made.error().message;
        std::unique_ptr<MysqlConn> conn = std::move(*made);
        auto asked = std::make_shared<std::atomic<bool>>(false);
        // The stop waits on a timer of the runtime, so that the runtime's end is what ends it.
        conn->set_stopper([asked](std::uint64_t) -> boost::asio::awaitable<bool> {
            boost::asio::steady_timer hold(co_await boost::asio::this_coro::executor, std::chrono::hours(1));
            *asked = true;
            (void)co_await hold.async_wait(runtime::kUseTuple);
            co_return true;
        });
        const auto answer = own.block_on(runtime::with_deadline(60s, fetch_rows(*conn, kEndless, 1000)));
        ASSERT_TRUE(answer) << "no answer while the stop was held back";
        ASSERT_TRUE(*answer) << (*answer).error().message;
        EXPECT_EQ((**answer).rows.size(), 1000u);
        // Makes sure that the stop is under way and waiting on its timer when the runtime ends.
        ASSERT_TRUE(within_a_minute([&] { return asked->load(); })) << "the stop was never asked for";
        conn.reset();
        // The session has let go of the connection, yet its socket is still open: the task that
        // waits for the stop is what keeps it.
        EXPECT_GT(sockets_to(port), before) << "the connection closed before its stop was done";
    }
    // Checked once and without polling, so the socket has to be closed by the time the runtime's
    // destructor has returned.
    EXPECT_EQ(sockets_to(port), before) << "the connection outlived its runtime";
}

TEST_F(MysqlConnTest, AServerThatGoesSilentEndsTheStatementAndLeavesTheConnectionUnusable) {
    // Stands between this connection and the server, so the test can silence the path while the
    // server itself stays up.
    testpeers::StallProxy proxy(servers().tls->port());
    auto through = options(*servers().tls);
    through.port = proxy.port();
    auto conn = connect(through);
    ASSERT_TRUE(conn.ok()) << conn.error().message;
    (*conn)->set_stopper(direct_stopper(options(*servers().tls)));
    // Comes after the login, so it is the statement that meets the silence. The stopper was given
    // the server's own port and does not pass through the proxy.
    proxy.stall();
    ResultCollector collector(10);
    auto ran = rt.block_on(run_within(**conn, "SELECT 'never answered'", collector, std::chrono::seconds(1)));
    ASSERT_FALSE(ran.ok());
    EXPECT_EQ(ran.error().message, statement_limit_text(std::chrono::seconds(1)));
    // The answer could still arrive late and be taken for that of a later statement, so the
    // connection must not be used again. This differs from a statement killed in time, whose end
    // is read.
    EXPECT_FALSE((*conn)->usable());
    // The next statement goes to a fresh connection, which works.
    auto fresh = connected();
    EXPECT_EQ(must(*fresh, "SELECT 'after'").rows, (std::vector<Row>{{"after"}}));
}

TEST_F(MysqlConnTest, EveryConnectionAsksTcpToFindADeadPeer) {
    auto conn = connected();
    // Guards against a loop that matches no socket, which would otherwise pass without having
    // checked anything.
    int checked = 0;
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
        if (peer.sin_family != AF_INET || ntohs(peer.sin_port) != servers().tls->port()) continue;
        // A failed lookup gives -1, which equals none of the expected values, so it shows up as a
        // mismatch.
        const auto option = [fd](int level, int name) {
            int value = -1;
            socklen_t size = sizeof value;
            return ::getsockopt(fd, level, name, &value, &size) == 0 ? value : -1;
        };
        EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
        EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), kKeepaliveIdle.count());
        EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), kKeepaliveInterval.count());
        EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), kKeepaliveCount);
        // TCP_USER_TIMEOUT is in milliseconds, while the keepalive times above are in seconds,
        // hence the cast.
        EXPECT_EQ(option(IPPROTO_TCP, TCP_USER_TIMEOUT),
                  std::chrono::duration_cast<std::chrono::milliseconds>(kUnackedLimit).count());
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

}  // namespace mysql_conn_test
