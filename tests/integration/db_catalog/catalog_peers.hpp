// The servers of the catalogue tests, shared by every case of the program and started on first
// use (a PostgreSQL 15 cluster and a MariaDB server from tests/peers, each with the objects the
// cases browse), and sessions on them through the real drivers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/conn/sql_conn.hpp"
#include "peers/db_servers.hpp"
#include "runtime/runtime.hpp"

namespace quorv::db::catalog_test {

class CatalogPeers : public testpeers::DbServers<CatalogPeers> {
  public:
    static void prepare_postgres(testpeers::PostgresServer& server);
    static void prepare_mariadb(testpeers::Mariadb& server);
};

// A case on one engine's server: a runtime and a session through the engine's driver.
class CatalogCase : public ::testing::Test {
  protected:
    template <class T>
    T run(boost::asio::awaitable<T> task) {
        return rt_.block_on(std::move(task));
    }
    // open_pg_conn as the superuser, without TLS; fails the case when it cannot log in.
    std::unique_ptr<SqlConn> postgres_session(const std::string& database);
    // MysqlConn::connect as the peer's user; an empty database chooses none.
    std::unique_ptr<SqlConn> mariadb_session(const std::string& database);

    runtime::Runtime rt_{2};
};

}  // namespace quorv::db::catalog_test
