// The catalogue on a real PostgreSQL 15 cluster: every PostgreSQL query text runs, public first
// among the schemas, relations then routines in name order, the kinds and row estimates, a schema
// name with an apostrophe, the definitions of views, materialized views and routines, and the
// server's facts.
#include <gtest/gtest.h>

#include "db/catalog/catalog.hpp"
#include "records/records.hpp"
#include "runtime/runtime.hpp"
#include "servers.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::db {
namespace {

class PostgresCatalog : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server_ = new test::Server(test::start_postgres());
        if (!server_->error.empty()) return;
        auto admin = test::postgres_session(*server_, "postgres");
        if (!admin) return;
        test::execute(*admin, "CREATE DATABASE shop");
        test::execute(
            *admin,
            "CREATE TABLE orders (id serial PRIMARY KEY, qty int);"
            "COMMENT ON TABLE orders IS 'Orders';"
            "INSERT INTO orders (qty) VALUES (1), (2), (3);"
            "ANALYZE orders;"
            "CREATE TABLE events (at date) PARTITION BY RANGE (at);"
            "CREATE VIEW v_orders AS SELECT id, qty FROM orders WHERE qty > 1;"
            "CREATE MATERIALIZED VIEW m_orders AS SELECT count(*) AS n FROM orders;"
            "CREATE SEQUENCE s_seq;"
            "CREATE FUNCTION add(integer, integer) RETURNS integer LANGUAGE sql AS 'SELECT $1 + $2';"
            "CREATE FUNCTION scale(x integer) RETURNS integer LANGUAGE sql AS 'SELECT x * 2';"
            "CREATE SCHEMA \"O'Brien\";"
            "CREATE SCHEMA zeta;"
            "CREATE TABLE \"O'Brien\".x (a int);"
            "CREATE PROCEDURE \"O'Brien\".p_touch() LANGUAGE sql AS 'SELECT 1';");
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (server_->missing) QUORV_SKIP_UNLESS_CI(server_->error);
        ASSERT_EQ(server_->error, "");
        session_ = test::postgres_session(*server_, "postgres");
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
test::Server* PostgresCatalog::server_ = nullptr;

TEST_F(PostgresCatalog, Browse) {
    {
        SCOPED_TRACE("DatabasesAndSchemas");
        auto databases = run(list_databases(*session_, Engine::postgres));
        ASSERT_TRUE(databases) << databases.message();
        EXPECT_EQ(*databases, (std::vector<std::string>{"postgres", "shop"}));  // no templates
        auto schemas = run(list_schemas(*session_, Engine::postgres));
        ASSERT_TRUE(schemas) << schemas.message();
        EXPECT_EQ(*schemas, (std::vector<std::string>{"public", "O'Brien", "zeta"}));
    }
    {
        SCOPED_TRACE("Objects");
        auto objects = run(list_objects(*session_, Engine::postgres, "public"));
        ASSERT_TRUE(objects) << objects.message();
        EXPECT_EQ(records::to_json(*objects),
                  R"([{"name":"events","kind":"table","rows":null,"comment":null},)"
                  R"({"name":"m_orders","kind":"materializedView","rows":null,"comment":null},)"
                  R"({"name":"orders","kind":"table","rows":3,"comment":"Orders"},)"
                  R"({"name":"orders_id_seq","kind":"sequence","rows":null,"comment":null},)"
                  R"({"name":"s_seq","kind":"sequence","rows":null,"comment":null},)"
                  R"({"name":"v_orders","kind":"view","rows":null,"comment":null},)"
                  R"j({"name":"add(integer, integer)","kind":"function","rows":null,"comment":null},)j"
                  R"j({"name":"scale(x integer)","kind":"function","rows":null,"comment":null}])j");
        auto quoted = run(list_objects(*session_, Engine::postgres, "O'Brien"));
        ASSERT_TRUE(quoted) << quoted.message();
        EXPECT_EQ(records::to_json(*quoted),
                  R"([{"name":"x","kind":"table","rows":null,"comment":null},)"
                  R"j({"name":"p_touch()","kind":"procedure","rows":null,"comment":null}])j");
        auto none = run(list_objects(*session_, Engine::postgres, "shop"));
        ASSERT_TRUE(none);
        EXPECT_TRUE(none->empty());
    }
    {
        SCOPED_TRACE("Definitions");
        auto view = run(object_definition(*session_, Engine::postgres, std::nullopt, "v_orders", "view"));
        ASSERT_TRUE(view) << view.message();
        EXPECT_TRUE(view->starts_with("CREATE OR REPLACE VIEW \"public\".\"v_orders\" AS\n SELECT")) << *view;
        EXPECT_NE(view->find("WHERE orders.qty > 1"), std::string::npos) << *view;
        auto mat =
            run(object_definition(*session_, Engine::postgres, "public", "m_orders", "materializedView"));
        ASSERT_TRUE(mat) << mat.message();
        EXPECT_TRUE(
            mat->starts_with("CREATE MATERIALIZED VIEW \"public\".\"m_orders\" AS\n SELECT count(*) AS n"))
            << *mat;
        // The routine's name-and-arguments form of the object list goes back unchanged.
        auto fn = run(object_definition(*session_, Engine::postgres, std::nullopt, "add(integer, integer)",
                                        "function"));
        ASSERT_TRUE(fn) << fn.message();
        EXPECT_TRUE(fn->starts_with("CREATE OR REPLACE FUNCTION public.add(integer, integer)")) << *fn;
        // The list names arguments as the server's identity form does ("x integer"), which regprocedure
        // does not read: such a routine's definition fails with the server's sentence.
        auto named =
            run(object_definition(*session_, Engine::postgres, std::nullopt, "scale(x integer)", "function"));
        ASSERT_FALSE(named);
        EXPECT_NE(named.message().find("invalid type name \"x integer\""), std::string::npos)
            << named.message();
        auto proc = run(object_definition(*session_, Engine::postgres, "O'Brien", "p_touch()", "procedure"));
        ASSERT_TRUE(proc) << proc.message();
        EXPECT_TRUE(proc->starts_with("CREATE OR REPLACE PROCEDURE \"O'Brien\".p_touch()")) << *proc;
        // A name that does not exist fails with the server's sentence.
        auto missing = run(object_definition(*session_, Engine::postgres, std::nullopt, "nope", "view"));
        ASSERT_FALSE(missing);
        EXPECT_NE(missing.message().find("relation \"public.nope\" does not exist"), std::string::npos)
            << missing.message();
    }
    {
        SCOPED_TRACE("ServerInfo");
        auto info = run(server_info(*session_, Engine::postgres));
        ASSERT_TRUE(info) << info.message();
        EXPECT_TRUE(info->version.starts_with("PostgreSQL 15")) << info->version;
        EXPECT_EQ(info->version.find('\n'), std::string::npos);
        EXPECT_EQ(info->currentDatabase, "postgres");
        EXPECT_EQ(info->currentUser, "postgres");
    }
}

}  // namespace
}  // namespace quorv::db
