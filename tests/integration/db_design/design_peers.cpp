/*
 * Registers the shared servers with the test program and implements the helpers of the design
 * cases. A design is first turned into statements by preview_table_design and then run on a
 * session, while plain SQL goes through fetch_rows; everything asynchronous is driven to its end
 * on the case's own runtime.
 */
#include "design_peers.hpp"

#include "db/conn/runner.hpp"
#include "db/design/alter_table.hpp"
#include "db/design/apply.hpp"
#include "db/mysql/mysql_conn.hpp"
#include "db/postgres/pg_conn.hpp"
#include "peers/db_sessions.hpp"

namespace quorv::db::design_test {
namespace {

// Registered during static initialization, before the tests run. GoogleTest takes ownership and
// deletes the object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DesignPeers);

}  // namespace

void DesignPeers::prepare_postgres(testpeers::PostgresServer& server) {
    testpeers::psql_or_throw(server, "CREATE DATABASE shop", "postgres");
}

void DesignPeers::prepare_mariadb(testpeers::Mariadb& server) {
    server.admin("CREATE DATABASE shop");
}

std::unique_ptr<SqlConn> DesignCase::postgres_session(const std::string& database) {
    return testpeers::postgres_session(rt_, DesignPeers::postgres(), database);
}

std::unique_ptr<SqlConn> DesignCase::mariadb_session(const std::string& database) {
    return testpeers::mariadb_session(rt_, DesignPeers::mariadb(), database);
}

EditPreview DesignCase::statements(Engine engine, const std::optional<TableDesign>& old,
                                   const TableDesign& next) {
    auto built = preview_table_design(engine, old, next);
    EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.message());
    // The failure above is not fatal, so an empty preview is returned and the case goes on.
    return built.ok() ? *built : EditPreview{};
}

Status DesignCase::apply(SqlConn& conn, Engine engine, const std::optional<TableDesign>& old,
                         const TableDesign& next) {
    auto built = preview_table_design(engine, old, next);
    // A refusal is returned without failing the case, so a test can assert on it; nothing has run
    // on the server.
    if (!built.ok()) return std::move(built).error();
    return run(run_design_statements(conn, engine, *built));
}

std::vector<std::string> DesignCase::rows(SqlConn& conn, const std::string& sql) {
    // Reads at most 1000 rows.
    auto result = run(fetch_rows(conn, sql, 1000));
    EXPECT_TRUE(result.ok()) << sql << ": " << (result.ok() ? "" : result.message());
    std::vector<std::string> out;
    if (!result.ok()) return out;
    for (const Row& row : result->rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) line += "|";
            // A row of 1, NULL and a becomes "1|NULL|a", so a cell with the text NULL looks the
            // same as a missing one.
            line += row[i] ? *row[i] : std::string("NULL");
        }
        out.push_back(std::move(line));
    }
    return out;
}

void DesignCase::exec(SqlConn& conn, const std::string& sql) {
    auto result = run(fetch_rows(conn, sql, 0));
    EXPECT_TRUE(result.ok()) << sql << ": " << (result.ok() ? "" : result.message());
}

}  // namespace quorv::db::design_test
