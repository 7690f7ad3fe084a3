// Sessions on the database test servers through the product's own drivers: PostgreSQL as the
// cluster's superuser and MariaDB as the server's test user, both without TLS, and the scripted
// TDS peer through the SQL Server driver. A session that cannot log in fails the running case and
// gives nullptr.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "db/conn/sql_conn.hpp"
#include "peers/mariadb.hpp"
#include "peers/postgres.hpp"
#include "peers/tds_script_server.hpp"
#include "runtime/runtime.hpp"

namespace quorv::testpeers {

// `port`, when given, is where the session connects instead of the server's own port (a proxy in
// front of it).
std::unique_ptr<db::SqlConn> postgres_session(runtime::Runtime& rt, const PostgresServer& server,
                                              const std::string& database, std::uint16_t port = 0);
// An empty `database` chooses none.
std::unique_ptr<db::SqlConn> mariadb_session(runtime::Runtime& rt, const Mariadb& server,
                                             const std::string& database, std::uint16_t port = 0);
// As the user "quorv" with the password "secret", which the peer takes.
std::unique_ptr<db::SqlConn> mssql_session(runtime::Runtime& rt, const TdsScriptServer& server);

}  // namespace quorv::testpeers
