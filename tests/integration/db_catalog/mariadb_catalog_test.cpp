// The catalogue on a real MariaDB server: every MySQL-family query text runs, all schemas listed,
// tables then routines, empty comments as null, views without counts, a database name with an
// apostrophe, SHOW CREATE read by its column name, and the server's facts.
#include <gtest/gtest.h>

#include "db/catalog/catalog.hpp"
#include "records/records.hpp"
#include "runtime/runtime.hpp"
#include "servers.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::db {
namespace {

class MariadbCatalog : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server_ = new test::Server(test::start_mariadb());
        if (!server_->error.empty()) return;
        auto admin = test::mariadb_session(*server_, "");
        if (!admin) return;
        for (const char* sql : {
                 "CREATE DATABASE shop",
                 "CREATE TABLE shop.t (id int PRIMARY KEY) COMMENT 'hello'",
                 "CREATE TABLE shop.e (id int)",
                 "INSERT INTO shop.t VALUES (1), (2)",
                 "CREATE VIEW shop.v AS SELECT id FROM shop.t",
                 "CREATE PROCEDURE shop.p() BEGIN SELECT 1; END",
                 "CREATE FUNCTION shop.f() RETURNS int DETERMINISTIC RETURN 1",
                 "CREATE DATABASE `O'Brien`",
                 "CREATE TABLE `O'Brien`.x (a int)",
             })
            test::execute(*admin, sql);
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (server_->missing) QUORV_SKIP_UNLESS_CI(server_->error);
        ASSERT_EQ(server_->error, "");
        session_ = test::mariadb_session(*server_, "shop");
        ASSERT_TRUE(session_);
    }
    template <class T>
    T run(boost::asio::awaitable<T> task) {
        return rt_.block_on(std::move(task));
    }

    static test::Server* server_;
    runtime::Runtime rt_{1, 1};
    std::unique_ptr<SqlConn> session_;
};
test::Server* MariadbCatalog::server_ = nullptr;

TEST_F(MariadbCatalog, Browse) {
    {
        SCOPED_TRACE("DatabasesAndSchemas");
        auto databases = run(list_databases(*session_, Engine::mariadb));
        ASSERT_TRUE(databases) << databases.message();
        // Every schema, the server's own too, in the server's collation (letter case aside).
        EXPECT_EQ(*databases, (std::vector<std::string>{"information_schema", "mysql", "O'Brien",
                                                        "performance_schema", "shop", "sys"}));
        auto schemas = run(list_schemas(*session_, Engine::mysql));
        ASSERT_TRUE(schemas);
        EXPECT_TRUE(schemas->empty());
    }
    {
        SCOPED_TRACE("Objects");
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
    {
        SCOPED_TRACE("Definitions");
        // Create View is the second column, Create Procedure and Create Function the third.
        auto view = run(object_definition(*session_, Engine::mariadb, "shop", "v", "view"));
        ASSERT_TRUE(view) << view.message();
        EXPECT_TRUE(view->starts_with("CREATE ")) << *view;
        EXPECT_NE(view->find("VIEW `v` AS select `t`.`id` AS `id` from `t`"), std::string::npos) << *view;
        auto proc = run(object_definition(*session_, Engine::mariadb, "shop", "p", "procedure"));
        ASSERT_TRUE(proc) << proc.message();
        EXPECT_NE(proc->find("PROCEDURE `p`()"), std::string::npos) << *proc;
        EXPECT_NE(proc->find("BEGIN SELECT 1; END"), std::string::npos) << *proc;
        auto fn = run(object_definition(*session_, Engine::mariadb, std::nullopt, "f", "function"));
        ASSERT_TRUE(fn) << fn.message();
        EXPECT_NE(fn->find("FUNCTION `f`()"), std::string::npos) << *fn;
        auto missing = run(object_definition(*session_, Engine::mariadb, "shop", "nope", "view"));
        EXPECT_FALSE(missing);
    }
    {
        SCOPED_TRACE("ServerInfo");
        auto info = run(server_info(*session_, Engine::mariadb));
        ASSERT_TRUE(info) << info.message();
        EXPECT_NE(info->version.find("MariaDB"), std::string::npos) << info->version;
        EXPECT_EQ(info->currentDatabase, "shop");
        EXPECT_EQ(info->currentUser, "root@localhost");
    }
}

}  // namespace
}  // namespace quorv::db
