/*
 * Starts the shared servers' test environment and supplies what the design-loading cases have in
 * common: sessions, setup statements, the load itself and the comparison. The session, `exec` and
 * `load` helpers use the case's runtime, the latter two blocking until their coroutine is done. A
 * case usually describes the design it wants by names alone, passes it through `loaded_form` to
 * fill in the `original` fields, and hands it to `expect_design` with the result of `load`.
 */
#include "design_peers.hpp"

#include "db/conn/runner.hpp"
#include "db/design_load/design_load.hpp"
#include "db/mysql/mysql_conn.hpp"
#include "db/postgres/pg_conn.hpp"
#include "peers/db_sessions.hpp"
#include "records/records.hpp"

namespace quorv::db::design_test {
namespace {

// Registered during static initialization, since googletest must know an environment before
// RUN_ALL_TESTS starts. Googletest takes ownership of the object, so nothing here deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DesignPeers);

}  // namespace

std::unique_ptr<SqlConn> DesignCase::postgres_session(const std::string& database) {
    return testpeers::postgres_session(rt_, DesignPeers::postgres(), database);
}

std::unique_ptr<SqlConn> DesignCase::mariadb_session() {
    return testpeers::mariadb_session(rt_, DesignPeers::mariadb(), "");
}

void DesignCase::exec(SqlConn& conn, const std::string& sql) {
    auto done = run(run_statements(conn, sql, 10));
    // ASSERT_TRUE returns from this function alone. The case is marked as failed, but the caller
    // carries on with its next line.
    ASSERT_TRUE(done) << sql << ": " << done.message();
}

Result<TableDesign> DesignCase::load(SqlConn& conn, Engine engine, std::optional<std::string_view> schema,
                                     std::string_view table) {
    return run(load_table_design(conn, engine, schema, table));
}

TableDesign loaded_form(TableDesign design, std::optional<std::string> schema, const std::string& table) {
    design.schema = std::move(schema);
    design.originalName = table;
    design.name = table;
    // In a loaded design nothing is renamed yet, so each item's `original` equals its `name`.
    // Expected records can therefore leave `original` out.
    for (auto& c : design.columns) c.original = c.name;
    for (auto& i : design.indexes) i.original = i.name;
    for (auto& k : design.foreignKeys) k.original = k.name;
    for (auto& c : design.checks) c.original = c.name;
    for (auto& t : design.triggers) t.original = t.name;
    return design;
}

void expect_design(const Result<TableDesign>& got, const TableDesign& want) {
    // The check comes first because the next line dereferences the result, which needs a loaded
    // design.
    ASSERT_TRUE(got) << got.message();
    EXPECT_EQ(records::to_json(*got), records::to_json(want));
}

}  // namespace quorv::db::design_test
