// The catalogue of a SQLite file through the SQLite driver: the objects of the main database
// whatever the schema, the engine's own tables left out, definitions by name, the library's
// version, and a table's pages with names that hold the engine's quote characters.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "catalog_peers.hpp"
#include "db/catalog/catalog.hpp"
#include "db/catalog/commands.hpp"
#include "db/catalog/table_rows.hpp"
#include "db/conn/runner.hpp"
#include "db/sqlite/sqlite_conn.hpp"
#include "peers/process.hpp"

namespace quorv::db::catalog_test {
namespace {

// Gives each test a fresh database file holding two tables and a view.
class SqliteCatalog : public CatalogCase {
  protected:
    void SetUp() override {
        dir_ = std::make_unique<testpeers::TempDir>("quorv-catalog-sqlite");
        const auto file = dir_->path() / "shop.db";
        {
            std::ofstream created(file);  // an empty file is an empty database
        }
        auto conn = run(SqliteConn::open(file.string()));
        ASSERT_TRUE(conn) << conn.message();
        session_ = std::move(*conn);
        // The driver runs one statement per text.
        for (const char* sql :
             {"CREATE TABLE orders (id INTEGER PRIMARY KEY AUTOINCREMENT, qty INT)",
              "INSERT INTO orders (qty) VALUES (5), (20), (30)", "CREATE TABLE \"it's\" (\"a\"\"b\" TEXT)",
              "INSERT INTO \"it's\" VALUES ('x'), ('y')",
              "CREATE VIEW big AS SELECT * FROM orders WHERE qty > 10"}) {
            // A failed statement stops the set-up here, and GoogleTest then skips the test body.
            auto made = run(run_statements(*session_, sql, 100));
            ASSERT_TRUE(made) << made.message();
        }
    }
    // Declared before the session so that it is destroyed after it: the connection closes while
    // its folder still exists.
    std::unique_ptr<testpeers::TempDir> dir_;
    std::unique_ptr<SqlConn> session_;
};

// Covers listing, definitions and server facts on one database, including a table whose name holds
// an apostrophe.
TEST_F(SqliteCatalog, ObjectsDefinitionsAndServer) {
    for (const char* schema : {"main", "anything"}) {
        auto objects = run(list_objects(*session_, Engine::sqlite, schema));
        ASSERT_TRUE(objects) << objects.message();
        // sqlite_sequence (made by AUTOINCREMENT) is the engine's own.
        EXPECT_EQ(records::to_json(*objects),
                  R"([{"name":"big","kind":"view","rows":null,"comment":null},)"
                  R"({"name":"it's","kind":"table","rows":null,"comment":null},)"
                  R"({"name":"orders","kind":"table","rows":null,"comment":null}])");
    }
    // Goes through the browsing command, while the next lookups call object_definition directly;
    // neither is given a schema.
    auto def = run(catalog_definition(*session_, Engine::sqlite, {"c", "main", std::nullopt, "big", "view"}));
    ASSERT_TRUE(def) << def.message();
    // SQLite stores the CREATE text as it was written, so the definition matches the set-up
    // statement character for character.
    EXPECT_EQ(*def, "CREATE VIEW big AS SELECT * FROM orders WHERE qty > 10");
    auto quoted = run(object_definition(*session_, Engine::sqlite, std::nullopt, "it's", "table"));
    ASSERT_TRUE(quoted) << quoted.message();
    EXPECT_EQ(*quoted, "CREATE TABLE \"it's\" (\"a\"\"b\" TEXT)");
    auto missing = run(object_definition(*session_, Engine::sqlite, std::nullopt, "nope", "view"));
    // An unknown name is a success with an empty definition, not an error.
    ASSERT_TRUE(missing) << missing.message();
    EXPECT_EQ(*missing, "");
    auto info = run(server_info(*session_, Engine::sqlite));
    ASSERT_TRUE(info) << info.message();
    EXPECT_TRUE(info->version.starts_with("SQLite 3.")) << info->version;
    EXPECT_EQ(info->currentDatabase, "main");
    // SQLite has no user accounts, so there is no user to report.
    EXPECT_EQ(info->currentUser, std::nullopt);
}

TEST_F(SqliteCatalog, TableRows) {
    // The schema plays no part.
    TableRowsArgs args{"c", "main", "ignored", "it's", 0, 10, {{"a\"b", true}}, std::nullopt};
    auto query = build_table_rows_query(Engine::sqlite, args);
    ASSERT_TRUE(query) << query.message();
    auto page = run(run_table_rows(*session_, *query));
    ASSERT_TRUE(page) << page.message();
    // A double quote inside a name is doubled and the name is then wrapped in quotes, so a"b
    // becomes "a""b"; the apostrophe in it's needs no change.
    EXPECT_EQ(page->result.statement, R"(SELECT * FROM "it's" ORDER BY "a""b" DESC LIMIT 10 OFFSET 0)");
    // The rows went in as x, y, so this order shows that the descending sort took effect.
    EXPECT_EQ(page->result.rows, (std::vector<Row>{{"y"}, {"x"}}));
    EXPECT_EQ(page->total, 2);

    // Of the quantities 5, 20 and 30, two pass the filter. With a limit of 1 the page holds one
    // row while the total still counts both, so the total follows the filter and not the page
    // size.
    TableRowsArgs filtered{"c", "main", std::nullopt, "orders", 0, 1, {}, "qty > 10"};
    query = build_table_rows_query(Engine::sqlite, filtered);
    ASSERT_TRUE(query) << query.message();
    page = run(run_table_rows(*session_, *query));
    ASSERT_TRUE(page) << page.message();
    EXPECT_EQ(page->result.rows.size(), 1u);
    EXPECT_EQ(page->total, 2);
}

}  // namespace
}  // namespace quorv::db::catalog_test
