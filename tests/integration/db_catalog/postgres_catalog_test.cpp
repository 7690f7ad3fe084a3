// The catalogue on a real PostgreSQL 15 cluster through the PostgreSQL driver: every PostgreSQL
// query text runs, public first among the schemas, relations then routines in name order, the
// kinds and row estimates, a schema name with an apostrophe, the definitions of views,
// materialized views and routines (named and variadic parameters too), the server's facts, the
// browsing commands' choice of schema, and a table's pages.
#include <gtest/gtest.h>

#include "catalog_peers.hpp"
#include "db/catalog/catalog.hpp"
#include "db/catalog/commands.hpp"
#include "db/catalog/table_rows.hpp"
#include "records/records.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::db::catalog_test {
namespace {

class PostgresCatalog : public CatalogCase {
  protected:
    void SetUp() override {
        if (auto reason = testpeers::postgres_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        session_ = postgres_session("postgres");
        ASSERT_TRUE(session_);
    }
    Result<std::string> definition(std::optional<std::string_view> schema, std::string_view name,
                                   std::string_view kind) {
        return run(object_definition(*session_, Engine::postgres, schema, name, kind));
    }
    std::unique_ptr<SqlConn> session_;
};

TEST_F(PostgresCatalog, DatabasesAndSchemas) {
    auto databases = run(list_databases(*session_, Engine::postgres));
    ASSERT_TRUE(databases) << databases.message();
    EXPECT_EQ(*databases, (std::vector<std::string>{"postgres", "shop"}));  // no templates
    auto schemas = run(list_schemas(*session_, Engine::postgres));
    ASSERT_TRUE(schemas) << schemas.message();
    EXPECT_EQ(*schemas, (std::vector<std::string>{"public", "O'Brien", "zeta"}));
}

TEST_F(PostgresCatalog, Objects) {
    auto objects = run(list_objects(*session_, Engine::postgres, "public"));
    ASSERT_TRUE(objects) << objects.message();
    EXPECT_EQ(
        records::to_json(*objects),
        R"([{"name":"events","kind":"table","rows":null,"comment":null},)"
        R"({"name":"m_orders","kind":"materializedView","rows":null,"comment":null},)"
        R"({"name":"orders","kind":"table","rows":3,"comment":"Orders"},)"
        R"({"name":"orders_id_seq","kind":"sequence","rows":null,"comment":null},)"
        R"({"name":"s_seq","kind":"sequence","rows":null,"comment":null},)"
        R"({"name":"v_orders","kind":"view","rows":null,"comment":null},)"
        R"j({"name":"add(integer, integer)","kind":"function","rows":null,"comment":null},)j"
        R"j({"name":"scale(x integer)","kind":"function","rows":null,"comment":null},)j"
        R"j({"name":"total(VARIADIC nums integer[], OUT s integer)","kind":"function","rows":null,"comment":null}])j");
    auto quoted = run(list_objects(*session_, Engine::postgres, "O'Brien"));
    ASSERT_TRUE(quoted) << quoted.message();
    EXPECT_EQ(records::to_json(*quoted),
              R"([{"name":"x","kind":"table","rows":null,"comment":null},)"
              R"j({"name":"p_touch()","kind":"procedure","rows":null,"comment":null}])j");
    auto none = run(list_objects(*session_, Engine::postgres, "shop"));
    ASSERT_TRUE(none) << none.message();
    EXPECT_TRUE(none->empty());
}

TEST_F(PostgresCatalog, ViewDefinitions) {
    auto view = definition(std::nullopt, "v_orders", "view");
    ASSERT_TRUE(view) << view.message();
    EXPECT_TRUE(view->starts_with("CREATE OR REPLACE VIEW \"public\".\"v_orders\" AS\n SELECT")) << *view;
    EXPECT_NE(view->find("WHERE orders.qty > 1"), std::string::npos) << *view;
    auto mat = definition("public", "m_orders", "materializedView");
    ASSERT_TRUE(mat) << mat.message();
    EXPECT_TRUE(
        mat->starts_with("CREATE MATERIALIZED VIEW \"public\".\"m_orders\" AS\n SELECT count(*) AS n"))
        << *mat;
    // A view that does not exist fails with the server's sentence.
    auto missing = definition(std::nullopt, "nope", "view");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.message().find("relation \"public.nope\" does not exist"), std::string::npos)
        << missing.message();
}

// Every routine of the object list has its definition under the name the list gave it: with bare
// argument types, with named parameters and with variadic and output ones (none of which
// regprocedure reads), and a procedure in a schema with an apostrophe.
TEST_F(PostgresCatalog, RoutineDefinitionsByTheListedName) {
    struct Case {
        std::optional<std::string> schema;
        std::string name;
        std::string kind;
        std::string head;
    };
    const Case cases[] = {
        {std::nullopt, "add(integer, integer)", "function",
         "CREATE OR REPLACE FUNCTION public.add(integer, integer)"},
        {std::nullopt, "scale(x integer)", "function", "CREATE OR REPLACE FUNCTION public.scale(x integer)"},
        {"public", "total(VARIADIC nums integer[], OUT s integer)", "function",
         "CREATE OR REPLACE FUNCTION public.total(VARIADIC nums integer[], OUT s integer)"},
        {"O'Brien", "p_touch()", "procedure", "CREATE OR REPLACE PROCEDURE \"O'Brien\".p_touch()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto def = definition(c.schema, c.name, c.kind);
        ASSERT_TRUE(def) << def.message();
        EXPECT_TRUE(def->starts_with(c.head)) << *def;
    }
    // The name with the bare argument types finds the routine too.
    auto bare = definition(std::nullopt, "scale(integer)", "function");
    ASSERT_TRUE(bare) << bare.message();
    EXPECT_TRUE(bare->starts_with("CREATE OR REPLACE FUNCTION public.scale(x integer)")) << *bare;
    // A routine that does not exist, or a name in another spelling, has no definition.
    for (const char* name : {"nope()", "add(int, int)", "scale(y integer)"}) {
        auto def = definition(std::nullopt, name, "function");
        ASSERT_TRUE(def) << def.message();
        EXPECT_EQ(*def, "") << name;
    }
}

TEST_F(PostgresCatalog, ServerInfo) {
    auto info = run(server_info(*session_, Engine::postgres));
    ASSERT_TRUE(info) << info.message();
    EXPECT_TRUE(info->version.starts_with("PostgreSQL 15")) << info->version;
    EXPECT_EQ(info->version.find('\n'), std::string::npos);
    EXPECT_EQ(info->currentDatabase, "postgres");
    EXPECT_EQ(info->currentUser, "postgres");
}

TEST_F(PostgresCatalog, BrowsingCommands) {
    auto schemas = run(catalog_schemas(*session_, Engine::postgres, {"c", "postgres"}));
    ASSERT_TRUE(schemas) << schemas.message();
    EXPECT_EQ(schemas->front(), "public");
    // Without a schema the database's name is the schema: nothing unless one has that name.
    auto none = run(catalog_objects(*session_, Engine::postgres, {"c", "postgres", std::nullopt}));
    ASSERT_TRUE(none) << none.message();
    EXPECT_TRUE(none->empty());
    auto listed = run(catalog_objects(*session_, Engine::postgres, {"c", "postgres", "O'Brien"}));
    ASSERT_TRUE(listed) << listed.message();
    EXPECT_EQ(listed->size(), 2u);
    // Without a schema a definition comes from public.
    auto def = run(
        catalog_definition(*session_, Engine::postgres, {"c", "postgres", std::nullopt, "v_orders", "view"}));
    ASSERT_TRUE(def) << def.message();
    EXPECT_TRUE(def->starts_with("CREATE OR REPLACE VIEW \"public\".\"v_orders\"")) << *def;
}

TEST_F(PostgresCatalog, TableRows) {
    TableRowsArgs args;
    args.id = "c";
    args.database = "postgres";
    args.table = "orders";
    args.limit = 2;
    args.order = {{"qty", true}};
    auto query = build_table_rows_query(Engine::postgres, args);
    ASSERT_TRUE(query) << query.message();
    auto first = run(run_table_rows(*session_, *query));
    ASSERT_TRUE(first) << first.message();
    EXPECT_EQ(first->result.statement, R"(SELECT * FROM "orders" ORDER BY "qty" DESC LIMIT 2 OFFSET 0)");
    ASSERT_EQ(first->result.rows.size(), 2u);
    EXPECT_EQ(first->result.rows[0][1], "3");
    EXPECT_EQ(first->result.rows[1][1], "2");
    EXPECT_EQ(first->total, 3);

    // The second page has no count; a column holding a double quote is quoted, and the filter
    // applies to the page and the count alike.
    args.offset = 1;
    args.order = {{"sta\"te", false}, {"id", false}};
    args.filter = " \"sta\"\"te\" = 'open' ";
    query = build_table_rows_query(Engine::postgres, args);
    ASSERT_TRUE(query) << query.message();
    auto later = run(run_table_rows(*session_, *query));
    ASSERT_TRUE(later) << later.message();
    ASSERT_EQ(later->result.rows.size(), 1u);
    EXPECT_EQ(later->result.rows[0][0], "3");
    EXPECT_EQ(later->total, std::nullopt);
    args.offset = 0;
    query = build_table_rows_query(Engine::postgres, args);
    ASSERT_TRUE(query) << query.message();
    auto counted = run(run_table_rows(*session_, *query));
    ASSERT_TRUE(counted) << counted.message();
    EXPECT_EQ(counted->total, 2);

    // A table in a schema; a failing page fails with the server's sentence.
    TableRowsArgs other{"c", "postgres", "O'Brien", "x", 0, 50, {}, std::nullopt};
    query = build_table_rows_query(Engine::postgres, other);
    ASSERT_TRUE(query) << query.message();
    auto quoted = run(run_table_rows(*session_, *query));
    ASSERT_TRUE(quoted) << quoted.message();
    EXPECT_EQ(quoted->result.rows, (std::vector<Row>{{"7"}}));
    EXPECT_EQ(quoted->total, 1);
    other.filter = "no_such_column = 1";
    query = build_table_rows_query(Engine::postgres, other);
    ASSERT_TRUE(query) << query.message();
    auto failed = run(run_table_rows(*session_, *query));
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.message().find("no_such_column"), std::string::npos) << failed.message();

    // A refused filter never reaches the server: the table is still whole afterwards.
    args.filter = "1=1; DELETE FROM orders";
    EXPECT_FALSE(build_table_rows_query(Engine::postgres, args));
    EXPECT_EQ(CatalogPeers::postgres().psql("SELECT count(*) FROM orders").output, "3\n");
}

}  // namespace
}  // namespace quorv::db::catalog_test
