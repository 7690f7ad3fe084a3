// The servers of the design tests, shared by every case of the program and started on first use,
// sessions on them through the real drivers, and the two steps every case takes: carrying a design
// out (build, then run as the design command runs it) and reading the catalogue back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "db/conn/sql_conn.hpp"
#include "db/design/edit_preview.hpp"
#include "db/design/model.hpp"
#include "db/engine.hpp"
#include "peers/db_servers.hpp"
#include "runtime/runtime.hpp"

namespace quorv::db::design_test {

class DesignPeers : public testpeers::DbServers<DesignPeers> {
  public:
    static void prepare_postgres(testpeers::PostgresServer& server);
    static void prepare_mariadb(testpeers::Mariadb& server);
};

class DesignCase : public ::testing::Test {
  protected:
    template <class T>
    T run(boost::asio::awaitable<T> task) {
        return rt_.block_on(std::move(task));
    }
    std::unique_ptr<SqlConn> postgres_session(const std::string& database);
    std::unique_ptr<SqlConn> mariadb_session(const std::string& database);

    // Builds the statements (CREATE without `old`) and runs them as db_apply_design does.
    Status apply(SqlConn& conn, Engine engine, const std::optional<TableDesign>& old,
                 const TableDesign& next);
    // The built statements alone; fails the case on a builder refusal.
    EditPreview statements(Engine engine, const std::optional<TableDesign>& old, const TableDesign& next);
    // The rows of a catalogue query, each cell as text ("NULL" for none), cells joined with "|".
    std::vector<std::string> rows(SqlConn& conn, const std::string& sql);
    // Runs one statement outside any design; fails the case when it fails.
    void exec(SqlConn& conn, const std::string& sql);

    runtime::Runtime rt_{2};
};

}  // namespace quorv::db::design_test
