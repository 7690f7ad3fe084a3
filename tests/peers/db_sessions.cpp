#include "peers/db_sessions.hpp"

#include <gtest/gtest.h>

#include "db/mssql/mssql.hpp"
#include "db/mysql/mysql_conn.hpp"
#include "db/postgres/pg_conn.hpp"

namespace quorv::testpeers {

std::unique_ptr<db::SqlConn> postgres_session(runtime::Runtime& rt, const PostgresServer& server,
                                              const std::string& database, std::uint16_t port) {
    db::PgOptions o;
    o.host = "127.0.0.1";
    // Zero means the server's own port; a proxy's port, say 6000, takes its place.
    o.port = port != 0 ? port : server.port();
    o.user = kPgUser;
    o.dbname = database;
    o.tls = db::PgTlsMode::disable;
    o.password = kPgPassword;
    auto conn = rt.block_on(db::open_pg_conn(o));
    EXPECT_TRUE(conn.ok()) << (conn.ok() ? "" : conn.message());
    // Moves the session out of the result, so the caller owns it.
    return conn.ok() ? std::move(*conn) : nullptr;
}

std::unique_ptr<db::SqlConn> mariadb_session(runtime::Runtime& rt, const Mariadb& server,
                                             const std::string& database, std::uint16_t port) {
    db::MysqlOptions o;
    o.host = "127.0.0.1";
    o.port = port != 0 ? port : server.port();
    o.user = Mariadb::kUser;
    o.tls = db::MysqlTls::disable;
    o.password = std::string(Mariadb::kPassword);
    // With an empty name the option keeps its default instead of being set to an empty text.
    if (!database.empty()) o.database = database;
    auto conn = rt.block_on(db::MysqlConn::connect(o));
    EXPECT_TRUE(conn.ok()) << (conn.ok() ? "" : conn.message());
    return conn.ok() ? std::move(*conn) : nullptr;
}

std::unique_ptr<db::SqlConn> mssql_session(runtime::Runtime& rt, const TdsScriptServer& server) {
    db::mssql::ConnectSettings s;
    s.host = "127.0.0.1";
    s.port = server.port();
    s.user = "quorv";
    s.password = "secret";
    auto conn = rt.block_on(db::mssql::connect(s));
    EXPECT_TRUE(conn.ok()) << (conn.ok() ? "" : conn.message());
    return conn.ok() ? std::move(*conn) : nullptr;
}

}  // namespace quorv::testpeers
