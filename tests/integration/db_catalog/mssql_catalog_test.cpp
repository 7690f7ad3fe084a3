// The catalogue's SQL Server side through the TDS driver against the scripted TDS peer: the peer
// answers only the exact texts scripted here (anything else is its error 2812), so these cases
// check that the driver sends the catalogue's texts unchanged and that the replies become names,
// objects, definitions, server facts and a table's page with its count. What a real server would
// answer to these texts (sys.* views, OBJECT_DEFINITION, the paging syntax) is not checked here.
#include <gtest/gtest.h>

#include "catalog_peers.hpp"
#include "db/catalog/catalog.hpp"
#include "db/catalog/commands.hpp"
#include "db/catalog/queries.hpp"
#include "db/catalog/table_rows.hpp"
#include "peers/db_sessions.hpp"
#include "peers/tds_script_server.hpp"
#include "records/records.hpp"

namespace quorv::db::catalog_test {
namespace {

using testpeers::TdsReply;
namespace tds = testpeers::tds;

class MssqlCatalog : public CatalogCase {
  protected:
    void SetUp() override {
        server_ = testpeers::TdsScriptServer::start();
        session_ = testpeers::mssql_session(rt_, *server_);
        ASSERT_TRUE(session_);
    }
    static TdsReply texts(const std::string& column, const std::vector<std::optional<std::string>>& values) {
        TdsReply reply;
        reply.columns({{column, tds::nvarchar_type(4000)}});
        for (const auto& v : values) reply.row({v ? tds::nvarchar(*v) : tds::null_ushort()});
        reply.done(values.size());
        return reply;
    }
    std::unique_ptr<testpeers::TdsScriptServer> server_;
    std::unique_ptr<SqlConn> session_;
};

TEST_F(MssqlCatalog, SchemasObjectsAndDefinitions) {
    server_->on(*catalog_sql::schemas(Engine::mssql), texts("name", {"dbo", "sales"}));
    auto schemas = run(catalog_schemas(*session_, Engine::mssql, {"c", "master"}));
    ASSERT_TRUE(schemas) << schemas.message();
    EXPECT_EQ(*schemas, (std::vector<std::string>{"dbo", "sales"}));

    TdsReply objects;
    objects.columns({{"name", tds::nvarchar_type(128)},
                     {"kind", tds::nvarchar_type(2)},
                     {"rows", tds::intn_type(8)},
                     {"comment", tds::nvarchar_type(4000)}});
    objects.row({tds::nvarchar("t"), tds::nvarchar("U "), tds::intn(5, 8), tds::nvarchar("Orders")});
    objects.row({tds::nvarchar("v"), tds::nvarchar("V "), tds::null_bytelen(), tds::null_ushort()});
    objects.row({tds::nvarchar("p"), tds::nvarchar("P "), tds::null_bytelen(), tds::null_ushort()});
    objects.row({tds::nvarchar("f"), tds::nvarchar("FN"), tds::null_bytelen(), tds::null_ushort()});
    objects.row({tds::nvarchar("s"), tds::nvarchar("SO"), tds::null_bytelen(), tds::null_ushort()});
    objects.done(5);
    server_->on(catalog_sql::objects(Engine::mssql, "sales").front(), objects);
    auto listed = run(catalog_objects(*session_, Engine::mssql, {"c", "master", "sales"}));
    ASSERT_TRUE(listed) << listed.message();
    EXPECT_EQ(records::to_json(*listed), R"([{"name":"t","kind":"table","rows":5,"comment":"Orders"},)"
                                         R"({"name":"v","kind":"view","rows":null,"comment":null},)"
                                         R"({"name":"p","kind":"procedure","rows":null,"comment":null},)"
                                         R"({"name":"f","kind":"function","rows":null,"comment":null},)"
                                         R"({"name":"s","kind":"sequence","rows":null,"comment":null}])");

    // Without a schema a definition comes from dbo; a name without one gives the empty text.
    server_->on(*catalog_sql::definition(Engine::mssql, std::nullopt, "v", "view"),
                texts("def", {"CREATE VIEW v AS SELECT 1 AS a"}));
    server_->on(*catalog_sql::definition(Engine::mssql, std::nullopt, "t", "table"),
                texts("def", {std::nullopt}));
    auto def = run(catalog_definition(*session_, Engine::mssql, {"c", "master", std::nullopt, "v", "view"}));
    ASSERT_TRUE(def) << def.message();
    EXPECT_EQ(*def, "CREATE VIEW v AS SELECT 1 AS a");
    auto none =
        run(catalog_definition(*session_, Engine::mssql, {"c", "master", std::nullopt, "t", "table"}));
    ASSERT_TRUE(none) << none.message();
    EXPECT_EQ(*none, "");
    EXPECT_TRUE(server_->wait_for_batch("SELECT OBJECT_DEFINITION(OBJECT_ID(N'[dbo].[v]')) AS def"));
}

TEST_F(MssqlCatalog, ServerInfoFirstLine) {
    TdsReply info;
    info.columns(
        {{"v", tds::nvarchar_type(4000)}, {"db", tds::nvarchar_type(128)}, {"u", tds::nvarchar_type(128)}});
    info.row({tds::nvarchar("Microsoft SQL Server 2022 (RTM)\r\n\tCopyright"), tds::nvarchar("master"),
              tds::nvarchar("sa")});
    info.done(1);
    server_->on(*catalog_sql::server_info(Engine::mssql), info);
    auto got = run(server_info(*session_, Engine::mssql));
    ASSERT_TRUE(got) << got.message();
    EXPECT_EQ(*got, (ServerInfo{"Microsoft SQL Server 2022 (RTM)", "master", "sa"}));
}

TEST_F(MssqlCatalog, TableRows) {
    TableRowsArgs args{"c", "master", "dbo", "t", 0, 50, {}, std::nullopt};
    auto query = build_table_rows_query(Engine::mssql, args);
    ASSERT_TRUE(query) << query.message();
    EXPECT_EQ(query->page,
              "SELECT * FROM [dbo].[t] ORDER BY (SELECT NULL) OFFSET 0 ROWS FETCH NEXT 50 ROWS ONLY");
    TdsReply page;
    page.columns({{"id", tds::intn_type(4)}});
    page.row({tds::intn(1, 4)});
    page.row({tds::intn(2, 4)});
    page.done(2);
    server_->on(query->page, page);
    TdsReply count;
    count.columns({{"", tds::intn_type(4)}});
    count.row({tds::intn(2, 4)});
    count.done(1);
    server_->on(*query->count, count);
    auto got = run(run_table_rows(*session_, *query));
    ASSERT_TRUE(got) << got.message();
    EXPECT_EQ(got->result.rows, (std::vector<Row>{{"1"}, {"2"}}));
    EXPECT_EQ(got->total, 2);

    // A count that is no integer text, or a count that fails, leaves the page with total null.
    args.filter = "id > 0";
    query = build_table_rows_query(Engine::mssql, args);
    ASSERT_TRUE(query) << query.message();
    server_->on(query->page, page);
    server_->on(*query->count, texts("n", {"2.0"}));
    got = run(run_table_rows(*session_, *query));
    ASSERT_TRUE(got) << got.message();
    EXPECT_EQ(got->result.rows.size(), 2u);
    EXPECT_EQ(got->total, std::nullopt);
    args.filter = "id > 1";
    query = build_table_rows_query(Engine::mssql, args);
    ASSERT_TRUE(query) << query.message();
    server_->on(query->page, page);  // the count is not scripted: the peer's error 2812
    got = run(run_table_rows(*session_, *query));
    ASSERT_TRUE(got) << got.message();
    EXPECT_EQ(got->total, std::nullopt);
    EXPECT_TRUE(server_->wait_for_batch(*query->count));
}

}  // namespace
}  // namespace quorv::db::catalog_test
