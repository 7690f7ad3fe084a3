/*
 * Starts a throwaway PostgreSQL or MariaDB server for the tests and opens blocking client sessions
 * on it. A start function returns a Server holding the folder, the process and the port, or an
 * error text that a caller has to check before asking for a session. The session functions connect
 * to that server and hand back a SqlConn, whose run feeds one result into a ResultSink: columns
 * first, then the count of rows that do not fit, then the rows. Set-up statements go through the
 * same run with a sink that drops their rows.
 */
#include "servers.hpp"

#include <gtest/gtest.h>

#include <libpq-fe.h>
#include <mysql.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "runtime/runtime.hpp"

namespace quorv::db::test {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace std::chrono_literals;

// Ends with a slash, because program names are appended to it directly.
constexpr const char* kPgBin = "/usr/lib/postgresql/15/bin/";

// Prefixes a command with setpriv, which switches user, group and supplementary groups and then
// executes the command in its own place. The started process is therefore the server itself, not a
// wrapper around it.
std::vector<std::string> as_postgres(std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"setpriv", "--reuid=postgres", "--regid=postgres", "--init-groups"});
    return argv;
}

// Owns the connection it is given and closes it on destruction.
class PgSession final : public SqlConn {
  public:
    explicit PgSession(PGconn* conn) : conn_(conn) {}
    ~PgSession() override { PQfinish(conn_); }
    ConnKind kind() const override { return ConnKind::postgres; }
    bool usable() const override { return PQstatus(conn_) == CONNECTION_OK; }
    asio::awaitable<Result<void>> run(std::string_view sql, ResultSink& sink) override {
        // PQexec accepts several statements in one text but returns only the last result, so that
        // is the one the sink sees.
        PGresult* r = PQexec(conn_, std::string(sql).c_str());
        const auto status = PQresultStatus(r);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            // The text belongs to the result, so it is copied before PQclear frees it.
            std::string message = PQresultErrorMessage(r);
            PQclear(r);
            while (!message.empty() && message.back() == '\n') message.pop_back();
            co_return make_error(Errc::database, message);
        }
        std::vector<ResultColumn> columns;
        for (int c = 0; c < PQnfields(r); ++c) columns.push_back({PQfname(r, c), ""});
        sink.begin(std::move(columns));
        std::vector<Row> rows;
        for (int i = 0; i < PQntuples(r); ++i) {
            Row row;
            for (int c = 0; c < PQnfields(r); ++c) {
                // PQgetvalue gives an empty string for NULL too, so only this check keeps NULL
                // apart from empty text.
                if (PQgetisnull(r, i, c))
                    row.emplace_back();
                else
                    row.emplace_back(PQgetvalue(r, i, c));
            }
            rows.push_back(std::move(row));
        }
        // Each cell has been copied into a row by now, so the result can go before the coroutine
        // awaits the sink.
        PQclear(r);
        // Rows beyond the sink's room are counted and then cut: with 5 rows and room for 3,
        // skipped gets 2 and the first 3 are passed on. The count has to come before the resize,
        // which loses it.
        if (rows.size() > sink.room()) {
            sink.skipped(rows.size() - sink.room());
            rows.resize(sink.room());
        }
        co_await sink.rows(std::move(rows));
        co_return Result<void>{};
    }

  private:
    PGconn* conn_;
};

class MariaSession final : public SqlConn {
  public:
    explicit MariaSession(MYSQL* conn) : conn_(conn) {}
    ~MariaSession() override { mysql_close(conn_); }
    ConnKind kind() const override { return ConnKind::mysql; }
    bool usable() const override { return true; }
    asio::awaitable<Result<void>> run(std::string_view sql, ResultSink& sink) override {
        // The length is passed along, so the text needs no terminating zero.
        if (mysql_real_query(conn_, sql.data(), sql.size()) != 0)
            co_return make_error(Errc::database, mysql_error(conn_));
        // Only the first statement's result reaches the sink. Later ones are still fetched and
        // freed, because the client library refuses a new command while results are pending.
        bool first = true;
        do {
            MYSQL_RES* res = mysql_store_result(conn_);
            if (!first) {
                if (res) mysql_free_result(res);
                // In a do-while loop, continue jumps to the condition, so the next result is still
                // requested.
                continue;
            }
            first = false;
            std::vector<ResultColumn> columns;
            std::vector<Row> rows;
            // A statement that returns no rows, such as an INSERT, has no result set; the sink
            // then gets empty columns and no rows.
            if (res) {
                const unsigned n = mysql_num_fields(res);
                MYSQL_FIELD* fields = mysql_fetch_fields(res);
                for (unsigned c = 0; c < n; ++c) columns.push_back({fields[c].name, ""});
                while (MYSQL_ROW row = mysql_fetch_row(res)) {
                    // The lengths keep cells with zero bytes whole, where reading up to a
                    // terminator would cut them.
                    unsigned long* lengths = mysql_fetch_lengths(res);
                    Row r;
                    for (unsigned c = 0; c < n; ++c) {
                        if (row[c] == nullptr)
                            r.emplace_back();
                        else
                            r.emplace_back(std::string(row[c], lengths[c]));
                    }
                    rows.push_back(std::move(r));
                }
                mysql_free_result(res);
            }
            sink.begin(std::move(columns));
            if (rows.size() > sink.room()) {
                sink.skipped(rows.size() - sink.room());
                rows.resize(sink.room());
            }
            co_await sink.rows(std::move(rows));
        } while (mysql_next_result(conn_) == 0);
        // The loop ends both when no result is left and when a later statement fails; the error
        // number tells the two apart.
        if (mysql_errno(conn_) != 0) co_return make_error(Errc::database, mysql_error(conn_));
        co_return Result<void>{};
    }

  private:
    MYSQL* conn_;
};

// Keeps nothing of what a set-up statement answers.
class IgnoreSink final : public ResultSink {
  public:
    void begin(std::vector<ResultColumn> c) override { columns_ = std::move(c); }
    std::vector<ResultColumn>& columns() override { return columns_; }
    // Unlimited room, so a session never has rows to skip for this sink.
    std::size_t room() const override { return SIZE_MAX; }
    asio::awaitable<void> rows(std::vector<Row>) override { co_return; }
    void skipped(std::uint64_t) override {}
    void affected(std::uint64_t) override {}
    void set_affected(std::optional<std::uint64_t>) override {}

  private:
    std::vector<ResultColumn> columns_;
};

}  // namespace

// On failure the returned Server carries an error, and missing is set only when the machine lacks
// the program, root or the postgres user. A failed chown, initdb or start leaves missing false, so
// callers can tell a broken start from an unsuitable machine.
Server start_postgres() {
    Server s;
    if (!fs::exists(std::string(kPgBin) + "postgres")) {
        s.error = "PostgreSQL 15 is not installed";
        s.missing = true;
        return s;
    }
    const passwd* pg = ::getpwnam("postgres");
    // Root is needed to give the folder away and to switch to the postgres user.
    if (pg == nullptr || ::geteuid() != 0) {
        s.error = "needs root and the postgres user";
        s.missing = true;
        return s;
    }
    s.dir = std::make_unique<testpeers::TempDir>("quorv-catalog-pg");
    const fs::path dir = s.dir->path();
    // Must precede initdb, which runs as postgres and creates its data folder inside this one.
    if (::chown(dir.c_str(), pg->pw_uid, pg->pw_gid) != 0) {
        s.error = "cannot hand the folder to postgres";
        return s;
    }
    auto made =
        testpeers::run(as_postgres({std::string(kPgBin) + "initdb", "-D", (dir / "data").string(), "-U",
                                    "postgres", "--auth=trust", "-E", "UTF8", "--locale=C", "--no-sync"}));
    if (made.status != 0) {
        s.error = "initdb failed: " + made.output;
        return s;
    }
    s.port = testpeers::free_port();
    s.process =
        testpeers::Child::start(as_postgres({std::string(kPgBin) + "postgres", "-D", (dir / "data").string(),
                                             "-p", std::to_string(s.port), "-k", dir.string(), "-c",
                                             "listen_addresses=127.0.0.1", "-c", "fsync=off"}),
                                {}, dir / "server.log");
    // An open port does not yet mean that sessions are accepted, which is why postgres_session
    // retries.
    if (!testpeers::wait_listening(s.port)) s.error = "PostgreSQL did not start listening";
    return s;
}

Server start_mariadb() {
    Server s;
    if (!fs::exists("/usr/sbin/mariadbd") || !fs::exists("/usr/bin/mariadb-install-db")) {
        s.error = "MariaDB is not installed";
        s.missing = true;
        return s;
    }
    if (::geteuid() != 0) {
        s.error = "needs root";
        s.missing = true;
        return s;
    }
    s.dir = std::make_unique<testpeers::TempDir>("quorv-catalog-maria");
    const fs::path dir = s.dir->path();
    // Its own temporary folder: installs side by side collide on the names of their files in /tmp.
    fs::create_directories(dir / "tmp");
    auto made =
        testpeers::run({"/usr/bin/mariadb-install-db", "--no-defaults", "--user=root",
                        "--auth-root-authentication-method=normal", "--datadir=" + (dir / "data").string(),
                        "--skip-test-db", "--tmpdir=" + (dir / "tmp").string()});
    if (made.status != 0) {
        s.error = "mariadb-install-db failed: " + made.output;
        return s;
    }
    s.port = testpeers::free_port();
    // Kept in the Server because mariadb_session connects through this socket, not through the
    // port.
    s.socket = (dir / "mysqld.sock").string();
    s.process = testpeers::Child::start(
        {"/usr/sbin/mariadbd", "--no-defaults", "--user=root", "--datadir=" + (dir / "data").string(),
         "--bind-address=127.0.0.1", "--port=" + std::to_string(s.port), "--socket=" + s.socket,
         "--skip-log-bin", "--pid-file=" + (dir / "mysqld.pid").string(),
         "--tmpdir=" + (dir / "tmp").string()},
        {}, dir / "server.log");
    if (!testpeers::wait_listening(s.port)) s.error = "mariadbd did not start listening";
    return s;
}

// Retries every 100 ms until kPeerStartLimit has passed, then reports the last reason. At least
// one attempt is made.
std::unique_ptr<SqlConn> postgres_session(const Server& server, const std::string& database) {
    const std::string info =
        "host=127.0.0.1 port=" + std::to_string(server.port) + " user=postgres dbname=" + database;
    const auto until = std::chrono::steady_clock::now() + testpeers::kPeerStartLimit;
    for (;;) {
        PGconn* conn = PQconnectdb(info.c_str());
        if (PQstatus(conn) == CONNECTION_OK) return std::make_unique<PgSession>(conn);
        // Copied before PQfinish, which frees the message; a failed connection has to be finished
        // as well.
        const std::string why = PQerrorMessage(conn);
        PQfinish(conn);
        // The server may still be starting up.
        if (std::chrono::steady_clock::now() >= until) {
            ADD_FAILURE() << why;
            return nullptr;
        }
        std::this_thread::sleep_for(100ms);
    }
}

// Tries once. An empty database name selects no default database, and the multi-statement flag
// lets one text hold several statements.
std::unique_ptr<SqlConn> mariadb_session(const Server& server, const std::string& database) {
    MYSQL* conn = mysql_init(nullptr);
    if (mysql_real_connect(conn, "localhost", "root", "", database.empty() ? nullptr : database.c_str(), 0,
                           server.socket.c_str(),
                           CLIENT_MULTI_RESULTS | CLIENT_MULTI_STATEMENTS) == nullptr) {
        ADD_FAILURE() << mysql_error(conn);
        mysql_close(conn);
        return nullptr;
    }
    return std::make_unique<MariaSession>(conn);
}

// Runs on a runtime of its own, so callers need none. The fatal assertion leaves only this
// function; the calling test goes on unless it checks for the failure.
void execute(SqlConn& conn, const std::string& sql) {
    IgnoreSink sink;
    runtime::Runtime rt(1, 1);
    auto done = rt.block_on(conn.run(sql, sink));
    ASSERT_TRUE(done) << sql << ": " << done.message();
}

}  // namespace quorv::db::test
