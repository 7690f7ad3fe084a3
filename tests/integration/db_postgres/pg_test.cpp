// The PostgreSQL driver through the statement runner and the pool, against a real server: the
// runner's edge cases, type names, invalid UTF-8, TLS modes, login errors, cancelling a running
// statement, the reset between owners, a run cut off while rows stream, and a capped read whose
// stop finishes in the background, also when its connection or its runtime goes first.
#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/conn/collector.hpp"
#include "db/conn/runner.hpp"
#include "db/pool/pool.hpp"
#include "db/postgres/pg_conn.hpp"
#include "peers/postgres.hpp"
#include "runtime/blocking.hpp"
#include "runtime/deadline.hpp"
#include "runtime/notify.hpp"
#include "runtime/runtime.hpp"
#include "runtime/use_tuple.hpp"
#include "support/skip_unless_ci.hpp"

namespace pg_test {

using namespace quorv;
using namespace quorv::db;
using namespace std::chrono_literals;
namespace asio = boost::asio;

// The server every test of this program shares (started on first use, stopped at exit).
class PgEnvironment : public ::testing::Environment {
  public:
    void TearDown() override {
        plain.reset();
        server.reset();
    }
    static testpeers::PostgresServer& shared() {
        if (!server) {
            server = testpeers::PostgresServer::start();
            auto made = server->psql("CREATE DATABASE ascii TEMPLATE template0 ENCODING 'SQL_ASCII'");
            if (made.status != 0) throw std::runtime_error(made.output);
            // Databases in one-byte encodings, owned by a login without any privilege of its own.
            for (const char* sql :
                 {"CREATE ROLE plain LOGIN PASSWORD 'plain-Pass-1'",
                  "CREATE DATABASE latin OWNER plain ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' "
                  "TEMPLATE template0",
                  "CREATE DATABASE ascii_plain OWNER plain ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'C' "
                  "TEMPLATE template0"}) {
                made = server->psql(sql);
                if (made.status != 0) throw std::runtime_error(made.output);
            }
        }
        return *server;
    }
    static testpeers::PostgresServer& without_tls() {
        if (!plain) plain = testpeers::PostgresServer::start({.ssl = false});
        return *plain;
    }
    static inline std::unique_ptr<testpeers::PostgresServer> server;
    static inline std::unique_ptr<testpeers::PostgresServer> plain;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PgEnvironment);

class DbPostgres : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto reason = testpeers::postgres_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
    }
    PgOptions options(std::uint16_t port = 0, std::string db = "postgres") {
        PgOptions o;
        o.host = "127.0.0.1";
        o.port = port != 0 ? port : PgEnvironment::shared().port();
        o.user = testpeers::kPgUser;
        o.dbname = std::move(db);
        o.password = testpeers::kPgPassword;
        return o;
    }
    std::unique_ptr<ConnPool> pool(PgOptions o, PoolSettings settings = {}) {
        auto made = rt.block_on(ConnPool::create([o] { return open_pg_conn(o); }, settings));
        EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.message());
        return made.ok() ? std::move(*made) : nullptr;
    }
    std::unique_ptr<SqlConn> lease(ConnPool& p) {
        auto got = rt.block_on(p.acquire());
        EXPECT_TRUE(got.ok()) << (got.ok() ? "" : got.message());
        return got.ok() ? std::move(*got) : nullptr;
    }
    Result<QueryResult> fetch(SqlConn& conn, const std::string& sql, std::uint64_t max_rows = 1000) {
        return rt.block_on(fetch_rows(conn, sql, max_rows));
    }
    std::string first_cell(SqlConn& conn, const std::string& sql) {
        auto r = fetch(conn, sql);
        if (!r.ok()) return "error: " + r.message();
        if (r->rows.empty() || r->rows[0].empty() || !r->rows[0][0]) return "(null)";
        return *r->rows[0][0];
    }
    runtime::Runtime rt{4};
};

TEST_F(DbPostgres, TheRunnersEdgeCasesOnARealServer) {
    auto p = pool(options());
    ASSERT_TRUE(p);
    auto conn = lease(*p);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(fetch(*conn, "CREATE TEMP TABLE t (id int4, name text)").ok());
    ASSERT_TRUE(fetch(*conn, "INSERT INTO t VALUES (1, 'a'), (2, ''), (3, NULL)").ok());

    struct Case {
        const char* sql;
        std::uint64_t max_rows;
        std::size_t rows;
        bool truncated;
        std::optional<std::uint64_t> affected;
        std::size_t columns;
    } cases[] = {
        {"SELECT g FROM generate_series(1, 5) g", 0, 0, true, std::nullopt, 1},
        {"SELECT g FROM generate_series(1, 5) g", 5, 5, false, std::nullopt, 1},
        {"SELECT g FROM generate_series(1, 6) g", 5, 5, true, std::nullopt, 1},
        {"SELECT id, name FROM t WHERE false", 1000, 0, false, std::nullopt, 2},
        {"UPDATE t SET name = name", 1000, 0, false, 3, 0},
        {"INSERT INTO t VALUES (4, 'd'), (5, 'e') RETURNING id", 1000, 2, false, 2, 1},
        {"SELECT 1 AS a; SELECT 2 AS b", 1000, 2, false, std::nullopt, 1},
        {"SELECT 1 AS a; SELECT 2 AS b", 1, 1, true, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        auto r = fetch(*conn, c.sql, c.max_rows);
        ASSERT_TRUE(r.ok()) << c.sql << ": " << r.message();
        EXPECT_EQ(r->rows.size(), c.rows) << c.sql << " cap " << c.max_rows;
        EXPECT_EQ(r->truncated, c.truncated) << c.sql << " cap " << c.max_rows;
        EXPECT_EQ(r->rowsAffected, c.affected) << c.sql;
        EXPECT_EQ(r->columns.size(), c.columns) << c.sql;
        EXPECT_EQ(r->statement, c.sql);
    }

    auto two = fetch(*conn, "SELECT 1 AS a; SELECT 2 AS b");
    ASSERT_TRUE(two.ok());
    EXPECT_EQ(two->columns, (std::vector<ResultColumn>{{"a", "int4"}}));
    EXPECT_EQ(two->rows, (std::vector<Row>{{"1"}, {"2"}}));

    auto values = fetch(*conn, "SELECT true, 42, NULL::text, ''::text, '\\x00ff'::bytea");
    ASSERT_TRUE(values.ok());
    EXPECT_EQ(values->rows, (std::vector<Row>{{"t", "42", std::nullopt, "", "\\x00ff"}}));
}

TEST_F(DbPostgres, APrepareThatFailsInsideATransactionLeavesTheTransactionAlive) {
    auto p = pool(options());
    ASSERT_TRUE(p);
    auto conn = lease(*p);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(fetch(*conn, "BEGIN").ok());
    ASSERT_TRUE(fetch(*conn, "CREATE TEMP TABLE kept (x int)").ok());
    // Two reads without rows: the prepare step refuses the text of two statements.
    auto two = fetch(*conn, "SELECT 1 WHERE false; SELECT 2 WHERE false");
    ASSERT_TRUE(two.ok()) << two.message();
    EXPECT_TRUE(two->columns.empty());
    auto one = fetch(*conn, "SELECT x FROM kept");
    ASSERT_TRUE(one.ok()) << one.message();
    EXPECT_EQ(one->columns, (std::vector<ResultColumn>{{"x", "int4"}}));
    EXPECT_TRUE(fetch(*conn, "COMMIT").ok());
}

TEST_F(DbPostgres, ColumnTypesAreNamedByTheirLowerCaseTypeNames) {
    auto p = pool(options());
    ASSERT_TRUE(p);
    auto conn = lease(*p);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(fetch(*conn, "DROP TYPE IF EXISTS \"Mood\"; CREATE TYPE \"Mood\" AS ENUM ('ok')").ok());
    const std::string sql =
        "SELECT 1::int4 AS i, 'x'::text AS s, now() AS ts, gen_random_uuid() AS u, '{}'::jsonb AS j, "
        "'\\x00'::bytea AS b, 'ok'::\"Mood\" AS m, ARRAY[1,2] AS a, ARRAY['ok'::\"Mood\"] AS ma";
    const std::vector<std::string> expected = {"int4",  "text", "timestamptz", "uuid", "jsonb",
                                               "bytea", "mood", "_int4",       "_mood"};
    for (const std::string& text : {sql, sql + " WHERE false"}) {
        auto r = fetch(*conn, text);
        ASSERT_TRUE(r.ok()) << r.message();
        std::vector<std::string> names;
        for (const auto& column : r->columns) names.push_back(column.typeName);
        EXPECT_EQ(names, expected) << text;
    }
}

TEST_F(DbPostgres, AValueThatIsNotUtf8IsWrittenAsHexadecimalText) {
    auto p = pool(options(0, "ascii"));
    ASSERT_TRUE(p);
    auto conn = lease(*p);
    ASSERT_TRUE(conn);
    // A SQL_ASCII database keeps any bytes: the server sends them on unconverted.
    auto r = fetch(*conn, "SELECT convert_from('\\x6162ff63', 'SQL_ASCII') AS v, 'ok' AS w");
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_EQ(r->rows.size(), 1U);
    EXPECT_EQ(r->rows[0], (Row{"0x6162ff63", "ok"}));
    EXPECT_TRUE(conn->usable());
    EXPECT_EQ(first_cell(*conn, "SELECT 'fine'"), "fine");
    // So it stays for the next owner of the pooled connection.
    conn.reset();
    auto next = lease(*p);
    ASSERT_TRUE(next);
    EXPECT_EQ(first_cell(*next, "SELECT convert_from('\\x6162ff63', 'SQL_ASCII')"), "0x6162ff63");
}

// Quorv speaks UTF-8 to a database in another encoding: the server converts what is read and
// written, stores the database's own bytes, and refuses a character the encoding cannot hold with
// its own error. A SQL_ASCII database converts nothing, so its bytes pass unchanged.
TEST_F(DbPostgres, ADatabaseInAnotherEncodingIsReadAndWrittenAsUtf8) {
    struct Case {
        const char* database;
        const char* written;  // through Quorv
        const char* stored;   // the database's bytes in hex; "" when the server refuses the value
        const char* refusal;  // part of the server's error
    } cases[] = {
        {"latin", "caf\u00e9", "636166e9", ""},
        {"latin", "\u00ff\u00b1 \u00c0", "ffb120c0", ""},
        {"latin", "plain ascii", "706c61696e206173636969", ""},
        {"latin", "\u03a9", "", "has no equivalent in encoding \"LATIN1\""},
        {"latin", "caf\u00e9 \u20ac", "", "has no equivalent in encoding \"LATIN1\""},
        {"ascii_plain", "caf\u00e9 \u03a9", "636166c3a920cea9", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.database) + ": " + c.written);
        PgOptions o = options(0, c.database);
        o.user = "plain";
        o.password = "plain-Pass-1";
        auto p = pool(o);
        ASSERT_TRUE(p);
        auto conn = lease(*p);
        ASSERT_TRUE(conn);
        ASSERT_TRUE(fetch(*conn, "DROP TABLE IF EXISTS words; CREATE TABLE words (v text)").ok());
        auto written = fetch(*conn, std::string("INSERT INTO words VALUES ('") + c.written + "')");
        const auto stored = PgEnvironment::shared().psql(
            "SELECT encode(convert_to(v, getdatabaseencoding()), 'hex') FROM words", c.database);
        ASSERT_EQ(stored.status, 0) << stored.output;
        if (*c.refusal != '\0') {
            ASSERT_FALSE(written.ok());
            EXPECT_NE(written.message().find(c.refusal), std::string::npos) << written.message();
            EXPECT_EQ(stored.output, "");
            continue;
        }
        ASSERT_TRUE(written.ok()) << written.message();
        EXPECT_EQ(stored.output, std::string(c.stored) + "\n");
        EXPECT_EQ(first_cell(*conn, "SELECT v FROM words"), c.written);
    }

    // A value the server stored from the database's own bytes reads as its characters.
    ASSERT_EQ(
        PgEnvironment::shared()
            .psql("DELETE FROM words; INSERT INTO words VALUES (convert_from('\\x636166e9ff', 'LATIN1'))",
                  "latin")
            .status,
        0);
    PgOptions o = options(0, "latin");
    o.user = "plain";
    o.password = "plain-Pass-1";
    auto p = pool(o);
    ASSERT_TRUE(p);
    auto conn = lease(*p);
    ASSERT_TRUE(conn);
    EXPECT_EQ(first_cell(*conn, "SELECT v FROM words"), "caf\u00e9\u00ff");
    EXPECT_EQ(first_cell(*conn, "SELECT length(v) FROM words"), "5");
    // The encoding stays UTF-8 for the next owner of the pooled connection.
    ASSERT_TRUE(fetch(*conn, "SET client_encoding TO 'LATIN1'").ok());
    conn.reset();
    auto next = lease(*p);
    ASSERT_TRUE(next);
    EXPECT_EQ(first_cell(*next, "SHOW client_encoding"), "UTF8");
    EXPECT_EQ(first_cell(*next, "SELECT v FROM words"), "caf\u00e9\u00ff");
}

TEST_F(DbPostgres, TlsModesAgainstServersWithAndWithoutTls) {
    const std::string in_tls = "SELECT ssl::text FROM pg_stat_ssl WHERE pid = pg_backend_pid()";
    struct Case {
        bool server_tls;
        PgTlsMode mode;
        const char* ssl;  // nullptr: the connection fails
    } cases[] = {
        {true, PgTlsMode::prefer, "true"},    {true, PgTlsMode::require, "true"},
        {true, PgTlsMode::disable, "false"},  {false, PgTlsMode::prefer, "false"},
        {false, PgTlsMode::require, nullptr},
    };
    for (const auto& c : cases) {
        auto o = options(c.server_tls ? PgEnvironment::shared().port() : PgEnvironment::without_tls().port());
        o.tls = c.mode;
        auto conn = rt.block_on(PgConn::connect(o));
        if (c.ssl == nullptr) {
            ASSERT_FALSE(conn.ok());
            EXPECT_EQ(conn.message(), "connection to server at \"127.0.0.1\", port " +
                                          std::to_string(o.port) +
                                          " failed: server does not support SSL, but SSL was required");
            continue;
        }
        ASSERT_TRUE(conn.ok()) << conn.message();
        EXPECT_EQ(first_cell(**conn, in_tls), c.ssl) << c.server_tls << " " << static_cast<int>(c.mode);
        EXPECT_EQ(first_cell(**conn, "SELECT current_setting('application_name')"), "Quorv");
    }
}

TEST_F(DbPostgres, LoginAndConnectionFailuresHaveTheirOwnTexts) {
    auto o = options();
    o.password = "wrong";
    auto wrong = rt.block_on(ConnPool::create([o] { return open_pg_conn(o); }));
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.message(), "password authentication failed for user \"postgres\"");

    // A port nothing listens on: refused, which the pool retries until its time-out.
    auto refused = rt.block_on(PgConn::connect(options(testpeers::free_port())));
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().is(Errc::refused)) << refused.message();
}

TEST_F(DbPostgres, CancellingARunningStatementEndsItWithTheServersErrorAndKeepsTheConnection) {
    auto p = pool(options());
    ASSERT_TRUE(p);
    auto busy = lease(*p);
    auto control = lease(*p);
    ASSERT_TRUE(busy && control);
    const std::string pid = first_cell(*busy, "SELECT pg_backend_pid()");
    std::atomic<bool> done{false};
    std::optional<Result<QueryResult>> outcome;
    rt.spawn([](SqlConn& conn, std::optional<Result<QueryResult>>& out,
                std::atomic<bool>& flag) -> asio::awaitable<void> {
        out.emplace(co_await fetch_rows(conn, "SELECT pg_sleep(30)", 1000));
        flag = true;
    }(*busy, outcome, done));
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (first_cell(*control, "SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid +
                                    " AND state = 'active' AND query LIKE '%pg_sleep%'") != "1") {
        ASSERT_LT(std::chrono::steady_clock::now(), end);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(first_cell(*control, "SELECT pg_cancel_backend(" + pid + ")"), "t");
    while (!done) {
        ASSERT_LT(std::chrono::steady_clock::now(), end);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_FALSE(outcome->ok());
    EXPECT_EQ(outcome->message(), "canceling statement due to user request");
    EXPECT_TRUE(busy->usable());
    EXPECT_EQ(first_cell(*busy, "SELECT 7"), "7");
}

TEST_F(DbPostgres, TheNextOwnerInheritsNoTransactionOrSessionSettings) {
    PoolSettings one;
    one.max_connections = 1;
    auto p = pool(options(), one);
    ASSERT_TRUE(p);
    std::string pid;
    {
        auto first = lease(*p);
        ASSERT_TRUE(first);
        pid = first_cell(*first, "SELECT pg_backend_pid()");
        ASSERT_TRUE(fetch(*first, "BEGIN").ok());
        ASSERT_TRUE(fetch(*first, "CREATE TABLE leaked (x int)").ok());
        ASSERT_TRUE(fetch(*first, "SET search_path TO nowhere").ok());
    }
    auto next = lease(*p);
    ASSERT_TRUE(next);
    EXPECT_EQ(first_cell(*next, "SELECT pg_backend_pid()"), pid);  // the same server connection
    EXPECT_EQ(first_cell(*next, "SELECT count(*) FROM pg_catalog.pg_tables WHERE tablename = 'leaked'"), "0");
    EXPECT_EQ(first_cell(*next, "SHOW search_path"), "\"$user\", public");
}

// Takes the first batch of rows, says so, and then waits for ever.
class SignallingSink final : public ResultSink {
  public:
    explicit SignallingSink(runtime::Notify& first) : first_(first) {}
    void begin(std::vector<ResultColumn> c) override { columns_ = std::move(c); }
    std::vector<ResultColumn>& columns() override { return columns_; }
    std::size_t room() const override { return 1'000'000; }
    // The consumer falls behind after the first batch: the run waits here until it is cut off.
    asio::awaitable<void> rows(std::vector<Row> batch) override {
        rows_ += batch.size();
        first_.notify_one();
        co_await never_.notified();
    }
    void skipped(std::uint64_t) override {}
    void affected(std::uint64_t) override {}
    void set_affected(std::optional<std::uint64_t>) override {}
    std::size_t rows_seen() const { return rows_; }

  private:
    runtime::Notify& first_;
    runtime::Notify never_;
    std::vector<ResultColumn> columns_;
    std::size_t rows_ = 0;
};

TEST_F(DbPostgres, ARunCutOffWhileRowsStreamClosesItsConnectionAndThePoolStaysHealthy) {
    auto p = pool(options());
    ASSERT_TRUE(p);
    auto conn = lease(*p);
    ASSERT_TRUE(conn);
    const std::string pid = first_cell(*conn, "SELECT pg_backend_pid()");
    runtime::Notify first;
    SignallingSink sink(first);
    rt.block_on([](SqlConn& c, SignallingSink& s, runtime::Notify& f) -> asio::awaitable<void> {
        auto run = [](SqlConn& c, SignallingSink& s) -> asio::awaitable<Result<void>> {
            co_return co_await c.run("SELECT g, g::text FROM generate_series(1, 1000000) g", s);
        };
        (void)co_await runtime::first_of(run(c, s), f.notified());
    }(*conn, sink, first));
    EXPECT_GT(sink.rows_seen(), 0U);
    EXPECT_LT(sink.rows_seen(), 1'000'000U);
    EXPECT_FALSE(conn->usable());
    // Nothing goes out on it: a session's first statement may be sent again on a fresh one.
    EXPECT_FALSE(fetch(*conn, "SELECT 1").ok());
    EXPECT_EQ(conn->failed_before_start(), StartFailure::unsent);
    conn.reset();

    auto next = lease(*p);
    ASSERT_TRUE(next);
    EXPECT_NE(first_cell(*next, "SELECT pg_backend_pid()"), pid);
    EXPECT_EQ(first_cell(*next, "SELECT count(*) FROM generate_series(1, 10)"), "10");
    next.reset();
    rt.block_on(p->close());
    EXPECT_EQ(p->size(), 0U);
}

}  // namespace pg_test

namespace pg_test {

// Keeps the rows of a capped plain read up to its cap, and holds its first batch until `go`.
class HeldCapSink final : public ResultSink {
  public:
    HeldCapSink(std::size_t cap, runtime::Notify& go) : cap_(cap), go_(go) { set_stops_at_cap(true); }
    void begin(std::vector<ResultColumn> c) override { columns_ = std::move(c); }
    std::vector<ResultColumn>& columns() override { return columns_; }
    std::size_t room() const override { return cap_ - rows_; }
    asio::awaitable<void> rows(std::vector<Row> batch) override {
        if (rows_ == 0) co_await go_.notified();
        rows_ += batch.size();
    }
    void skipped(std::uint64_t count) override { skipped_ += count; }
    void affected(std::uint64_t) override {}
    void set_affected(std::optional<std::uint64_t>) override {}
    std::size_t rows_seen() const { return rows_; }
    std::uint64_t skipped_count() const { return skipped_; }

  private:
    std::size_t cap_;
    runtime::Notify& go_;
    std::vector<ResultColumn> columns_;
    std::size_t rows_ = 0;
    std::uint64_t skipped_ = 0;
};

// A plain read a little past its cap whose every row has come by the time the cap is reached
// (the server has ended it) needs no stop: it answers truncated, no cancel request goes out, and
// the connection's next statement gets its own answer.
TEST_F(DbPostgres, ACappedPlainReadWhoseRestHasComeNeedsNoStop) {
    auto& server = PgEnvironment::shared();
    const auto made =
        server.psql("CREATE TABLE IF NOT EXISTS just_past_cap AS SELECT g FROM generate_series(1, 1100) g");
    ASSERT_EQ(made.status, 0) << made.output;
    auto opened = rt.block_on(PgConn::connect(options()));
    ASSERT_TRUE(opened.ok()) << opened.message();
    std::unique_ptr<PgConn> conn = std::move(*opened);
    auto asked = std::make_shared<std::atomic<int>>(0);
    conn->set_before_cancel([=]() -> asio::awaitable<bool> {
        ++*asked;
        co_return true;
    });
    const std::string pid = std::to_string(conn->backend_pid());
    const auto idle = [&] {
        auto r = server.psql("SELECT state FROM pg_stat_activity WHERE pid = " + pid);
        return r.output.find("idle") != std::string::npos;
    };
    runtime::Notify go;
    HeldCapSink sink(1000, go);
    // The reader holds its first batch until the server has sent every row and gone idle.
    const auto ran =
        rt.block_on([](PgConn& c, HeldCapSink& s, runtime::Notify& g,
                       const std::function<bool()>& idle) -> asio::awaitable<std::optional<Result<void>>> {
            auto run = [](PgConn& c, HeldCapSink& s) -> asio::awaitable<Result<void>> {
                co_return co_await c.run("SELECT g FROM just_past_cap", s);
            };
            auto release = [](runtime::Notify& g,
                              const std::function<bool()>& idle) -> asio::awaitable<void> {
                const auto end = std::chrono::steady_clock::now() + 60s;
                while (!co_await runtime::run_blocking([&] { return idle(); }) &&
                       std::chrono::steady_clock::now() < end) {
                    asio::steady_timer pause(co_await asio::this_coro::executor, 20ms);
                    co_await pause.async_wait(asio::use_awaitable);
                }
                g.notify_one();
            };
            auto both = co_await runtime::both_of(run(c, s), release(g, idle));
            co_return std::move(std::get<0>(both));
        }(*conn, sink, go, idle));
    ASSERT_TRUE(ran && *ran) << (ran ? (*ran).error().message : "no answer");
    EXPECT_EQ(sink.rows_seen(), 1000u);
    EXPECT_GT(sink.skipped_count(), 0u);
    EXPECT_EQ(first_cell(*conn, "SELECT 'next'"), "next");
    EXPECT_EQ(asked->load(), 0) << "a cancel request went out for a statement that had ended";
    EXPECT_TRUE(conn->usable());
}

}  // namespace pg_test

namespace pg_test {

// A capped plain read of a real table answers with its first rows while its stop is still held
// back; what follows depends on the stop: taken, the connection's next statement gets its own
// answer (one given up while it waited leaves the connection in step); not taken, the connection
// is left unusable and the server's statement ends with it; a connection let go meanwhile still
// has its statement stopped.
TEST_F(DbPostgres, ACappedPlainReadAnswersBeforeItsStopIsDone) {
    auto& server = PgEnvironment::shared();
    const auto made =
        server.psql("CREATE TABLE IF NOT EXISTS capped_rows AS SELECT g FROM generate_series(1, 300000) g");
    ASSERT_EQ(made.status, 0) << made.output;
    constexpr const char* kRead = "SELECT g FROM capped_rows";
    const auto running = [&] {
        auto r = server.psql(std::string("SELECT count(*) FROM pg_stat_activity WHERE query = '") + kRead +
                             "' AND state = 'active'");
        while (!r.output.empty() && (r.output.back() == '\n' || r.output.back() == ' ')) r.output.pop_back();
        return r.output;
    };
    enum class Then { taken, refused, let_go };
    for (const Then then : {Then::taken, Then::refused, Then::let_go}) {
        SCOPED_TRACE(static_cast<int>(then));
        auto opened = rt.block_on(PgConn::connect(options()));
        ASSERT_TRUE(opened.ok()) << opened.message();
        std::unique_ptr<PgConn> conn = std::move(*opened);
        auto gate = std::make_shared<runtime::Notify>();
        auto asked = std::make_shared<std::atomic<bool>>(false);
        conn->set_before_cancel([=]() -> asio::awaitable<bool> {
            *asked = true;
            co_await gate->notified();
            co_return then != Then::refused;
        });
        const auto answer = rt.block_on(runtime::with_deadline(60s, fetch_rows(*conn, kRead, 1000)));
        ASSERT_TRUE(answer) << "no answer while the stop was held back";
        ASSERT_TRUE(*answer) << (*answer).error().message;
        const QueryResult& capped = **answer;
        ASSERT_EQ(capped.rows.size(), 1000u);
        EXPECT_EQ(capped.rows.front(), (Row{"1"}));
        EXPECT_EQ(capped.rows.back(), (Row{"1000"}));
        EXPECT_TRUE(capped.truncated);
        EXPECT_EQ(capped.rowsAffected, std::nullopt);
        ASSERT_EQ(capped.columns.size(), 1u);
        EXPECT_EQ(capped.columns[0].typeName, "int4");
        EXPECT_TRUE(*asked);
        if (then == Then::let_go) conn.reset();
        if (then == Then::taken) {
            // A statement given up while it waits for the stop leaves the connection to it.
            ResultCollector waiting(10);
            const auto cut = rt.block_on(runtime::with_deadline(200ms, conn->run("SELECT 'cut'", waiting)));
            EXPECT_FALSE(cut && *cut) << "a statement ran before the stop was done";
            EXPECT_TRUE(conn->usable());
            EXPECT_FALSE(conn->closed_by_server());
        }
        gate->notify_one();
        if (then == Then::taken) {
            EXPECT_EQ(first_cell(*conn, "SELECT 'next'"), "next");
            EXPECT_TRUE(conn->usable());
            EXPECT_TRUE(rt.block_on(conn->reset()));
        } else if (then == Then::refused) {
            EXPECT_FALSE(fetch(*conn, "SELECT 'next'").ok());
            EXPECT_EQ(conn->failed_before_start(), StartFailure::unsent);
            EXPECT_FALSE(conn->usable());
            EXPECT_FALSE(rt.block_on(conn->reset()));
        }
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (running() != "0") {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "the capped statement still runs";
            std::this_thread::sleep_for(20ms);
        }
    }
}

// A runtime that stops while a capped read's stop is still held back drops the connection's task
// unfinished. The task was the connection's last owner (the session let go of it): the connection
// closes with it, and its turn on the connection is let go before the connection is freed (a
// memory checker sees the order; the server sees the session end).
TEST_F(DbPostgres, ARuntimeStoppedWhileACappedReadSettlesClosesItsConnection) {
    auto& server = PgEnvironment::shared();
    const auto made =
        server.psql("CREATE TABLE IF NOT EXISTS capped_rows AS SELECT g FROM generate_series(1, 300000) g");
    ASSERT_EQ(made.status, 0) << made.output;
    const auto sessions_of = [&](int pid) {
        auto r = server.psql("SELECT count(*) FROM pg_stat_activity WHERE pid = " + std::to_string(pid));
        while (!r.output.empty() && (r.output.back() == '\n' || r.output.back() == ' ')) r.output.pop_back();
        return r.output;
    };
    int pid = 0;
    {
        runtime::Runtime own(2);
        auto opened = own.block_on(PgConn::connect(options()));
        ASSERT_TRUE(opened.ok()) << opened.message();
        std::unique_ptr<PgConn> conn = std::move(*opened);
        pid = conn->backend_pid();
        auto asked = std::make_shared<std::atomic<bool>>(false);
        // The stop waits on a timer of the runtime, so that the runtime's end is what ends it.
        conn->set_before_cancel([asked]() -> asio::awaitable<bool> {
            asio::steady_timer hold(co_await asio::this_coro::executor, std::chrono::hours(1));
            *asked = true;
            (void)co_await hold.async_wait(runtime::kUseTuple);
            co_return true;
        });
        const auto answer =
            own.block_on(runtime::with_deadline(60s, fetch_rows(*conn, "SELECT g FROM capped_rows", 1000)));
        ASSERT_TRUE(answer) << "no answer while the stop was held back";
        ASSERT_TRUE(*answer) << (*answer).error().message;
        EXPECT_EQ((**answer).rows.size(), 1000u);
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (!*asked) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "the stop was never asked for";
            std::this_thread::sleep_for(5ms);
        }
        conn.reset();
        EXPECT_EQ(sessions_of(pid), "1") << "the connection closed before its stop was done";
    }
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (sessions_of(pid) != "0") {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "the connection outlived its runtime";
        std::this_thread::sleep_for(20ms);
    }
}

}  // namespace pg_test
