// The database servers of the catalogue tests, each started once per program in its own folder on
// a free port of 127.0.0.1, and plain blocking sessions on them that answer as a driver would
// (every cell as text, NULL as none). The sessions are for these tests only: they block their
// thread on the server, which the real drivers never do.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "db/conn/sql_conn.hpp"
#include "peers/process.hpp"

namespace quorv::db::test {

struct Server {
    std::unique_ptr<testpeers::TempDir> dir;
    testpeers::Child process;
    std::uint16_t port = 0;
    std::string socket;    // MariaDB's socket file
    std::string error;     // why it did not start ("" when it did)
    bool missing = false;  // the error is that the server or root is not available here
};

// PostgreSQL 15 as the postgres user (initdb refuses root), trust logins, C locale.
Server start_postgres();
// mariadbd with root logins without a password over its socket.
Server start_mariadb();

// Both fail the current test (ADD_FAILURE) when the server cannot be reached.
std::unique_ptr<SqlConn> postgres_session(const Server& server, const std::string& database);
std::unique_ptr<SqlConn> mariadb_session(const Server& server, const std::string& database);

// Runs statements for the test's set-up; fails the test on an error.
void execute(SqlConn& conn, const std::string& sql);

}  // namespace quorv::db::test
