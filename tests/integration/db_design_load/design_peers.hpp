// The servers of the design-loading tests, shared by every case of the program and started on
// first use (a PostgreSQL 15 cluster and a MariaDB server from tests/peers), sessions on them
// through the real drivers, and the comparison of a loaded design with the expected record.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "db/conn/sql_conn.hpp"
#include "db/design/model.hpp"
#include "db/engine.hpp"
#include "peers/db_servers.hpp"
#include "runtime/runtime.hpp"

namespace quorv::db::design_test {

class DesignPeers : public testpeers::DbServers<DesignPeers> {};

class DesignCase : public ::testing::Test {
  protected:
    template <class T>
    T run(boost::asio::awaitable<T> task) {
        return rt_.block_on(std::move(task));
    }
    // open_pg_conn as the superuser, without TLS; fails the case when it cannot log in.
    std::unique_ptr<SqlConn> postgres_session(const std::string& database);
    // MysqlConn::connect as the peer's user, without a database.
    std::unique_ptr<SqlConn> mariadb_session();
    // Runs every statement of `sql` (the drivers run one statement per text for SQLite) and fails
    // the case on an error.
    void exec(SqlConn& conn, const std::string& sql);
    Result<TableDesign> load(SqlConn& conn, Engine engine, std::optional<std::string_view> schema,
                             std::string_view table);

    runtime::Runtime rt_{2};
};

// The record with every `original` set to its `name` and the table's names set, as a load
// finishes it.
TableDesign loaded_form(TableDesign design, std::optional<std::string> schema, const std::string& table);

// Equal JSON forms, printed when they differ.
void expect_design(const Result<TableDesign>& got, const TableDesign& want);

}  // namespace quorv::db::design_test
