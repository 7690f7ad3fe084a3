// The catalogue on a real MariaDB server through the MySQL driver: every MySQL-family query text
// runs, all schemas listed, tables then routines, empty comments as null, views without counts, a
// database name with an apostrophe, SHOW CREATE read by its column name, the server's facts, the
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

class MariadbCatalog : public CatalogCase {
  protected:
    void SetUp() override {
        if (auto reason = testpeers::mariadb_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        session_ = mariadb_session("shop");
        ASSERT_TRUE(session_);
    }
    std::unique_ptr<SqlConn> session_;
};

TEST_F(MariadbCatalog, DatabasesAndSchemas) {
    auto databases = run(list_databases(*session_, Engine::mariadb));
    ASSERT_TRUE(databases) << databases.message();
    // Every schema, the server's own too, in the server's collation (letter case aside).
    EXPECT_EQ(*databases, (std::vector<std::string>{"information_schema", "mysql", "O'Brien",
                                                    "performance_schema", "qt", "shop", "sys"}));
    auto schemas = run(list_schemas(*session_, Engine::mysql));
    ASSERT_TRUE(schemas);
    EXPECT_TRUE(schemas->empty());
}

TEST_F(MariadbCatalog, Objects) {
    auto objects = run(list_objects(*session_, Engine::mariadb, "shop"));
    ASSERT_TRUE(objects) << objects.message();
    ASSERT_EQ(objects->size(), 5u) << records::to_json(*objects);
    const auto& o = *objects;
    EXPECT_EQ(o[0], (DbObject{"e", ObjectKind::table, 0, std::nullopt}));
    EXPECT_EQ(o[1].name, "t");
    EXPECT_EQ(o[1].kind, ObjectKind::table);
    EXPECT_TRUE(o[1].rows.has_value());  // InnoDB's estimate
    EXPECT_EQ(o[1].comment, "hello");
    EXPECT_EQ(o[2], (DbObject{"v", ObjectKind::view, std::nullopt, std::string("VIEW")}));
    EXPECT_EQ(o[3], (DbObject{"f", ObjectKind::function, std::nullopt, std::nullopt}));
    EXPECT_EQ(o[4], (DbObject{"p", ObjectKind::procedure, std::nullopt, std::nullopt}));
    auto quoted = run(list_objects(*session_, Engine::mysql, "O'Brien"));
    ASSERT_TRUE(quoted) << quoted.message();
    ASSERT_EQ(quoted->size(), 1u);
    EXPECT_EQ((*quoted)[0].name, "x");
}

TEST_F(MariadbCatalog, Definitions) {
    // Create View is the second column, Create Procedure and Create Function the third.
    auto view = run(object_definition(*session_, Engine::mariadb, "shop", "v", "view"));
    ASSERT_TRUE(view) << view.message();
    EXPECT_TRUE(view->starts_with("CREATE ")) << *view;
    EXPECT_NE(view->find("VIEW `v` AS select `t`.`id` AS `id` from `t`"), std::string::npos) << *view;
    auto proc = run(object_definition(*session_, Engine::mariadb, "shop", "p", "procedure"));
    ASSERT_TRUE(proc) << proc.message();
    EXPECT_NE(proc->find("PROCEDURE `p`()"), std::string::npos) << *proc;
    EXPECT_NE(proc->find("SELECT 1"), std::string::npos) << *proc;
    auto fn = run(object_definition(*session_, Engine::mariadb, std::nullopt, "f", "function"));
    ASSERT_TRUE(fn) << fn.message();
    EXPECT_NE(fn->find("FUNCTION `f`()"), std::string::npos) << *fn;
    auto missing = run(object_definition(*session_, Engine::mariadb, "shop", "nope", "view"));
    EXPECT_FALSE(missing);
}

TEST_F(MariadbCatalog, ServerInfo) {
    auto info = run(server_info(*session_, Engine::mariadb));
    ASSERT_TRUE(info) << info.message();
    EXPECT_NE(info->version.find("MariaDB"), std::string::npos) << info->version;
    EXPECT_EQ(info->currentDatabase, "shop");
    EXPECT_EQ(info->currentUser, "u@%");
}

TEST_F(MariadbCatalog, BrowsingCommands) {
    // A session without a current database: the commands name it through their arguments.
    auto bare = mariadb_session("");
    ASSERT_TRUE(bare);
    auto schemas = run(catalog_schemas(*bare, Engine::mariadb, {"c", "shop"}));
    ASSERT_TRUE(schemas) << schemas.message();
    EXPECT_TRUE(schemas->empty());
    auto objects = run(catalog_objects(*bare, Engine::mariadb, {"c", "shop", std::nullopt}));
    ASSERT_TRUE(objects) << objects.message();
    EXPECT_EQ(objects->size(), 5u);
    auto def = run(catalog_definition(*bare, Engine::mysql, {"c", "shop", std::nullopt, "v", "view"}));
    ASSERT_TRUE(def) << def.message();
    EXPECT_NE(def->find("VIEW `shop`.`v` AS"), std::string::npos) << *def;
}

TEST_F(MariadbCatalog, TableRows) {
    auto bare = mariadb_session("");
    ASSERT_TRUE(bare);
    // Without a schema the table is that of the database.
    TableRowsArgs args{"c", "shop", std::nullopt, "t", 0, 2, {{"na`me", true}}, std::nullopt};
    auto query = build_table_rows_query(Engine::mariadb, args);
    ASSERT_TRUE(query) << query.message();
    auto first = run(run_table_rows(*bare, *query));
    ASSERT_TRUE(first) << first.message();
    EXPECT_EQ(first->result.statement, "SELECT * FROM `shop`.`t` ORDER BY `na``me` DESC LIMIT 2 OFFSET 0");
    EXPECT_EQ(first->result.rows, (std::vector<Row>{{"3", "c"}, {"2", "b"}}));
    EXPECT_EQ(first->total, 3);

    args.offset = 2;
    args.filter = "id >= 1";
    query = build_table_rows_query(Engine::mariadb, args);
    ASSERT_TRUE(query) << query.message();
    auto later = run(run_table_rows(*bare, *query));
    ASSERT_TRUE(later) << later.message();
    EXPECT_EQ(later->result.rows, (std::vector<Row>{{"1", "a"}}));
    EXPECT_EQ(later->total, std::nullopt);

    args.filter = "1=1; DELETE FROM shop.t";
    EXPECT_FALSE(build_table_rows_query(Engine::mariadb, args));
    EXPECT_EQ(CatalogPeers::mariadb().admin("SELECT COUNT(*) FROM shop.t"), "3\n");
}

}  // namespace
}  // namespace quorv::db::catalog_test
