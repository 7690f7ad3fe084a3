// Designs loaded back from SQLite files through the SQLite driver: AUTOINCREMENT, declared types
// with lengths, a text default holding CHECK (...), stored generated columns after a
// parenthesised type and virtual ones in the short AS ( form, named and unnamed checks, a UNIQUE
// constraint, a partial unique index with a descending key, an expression index, foreign keys
// with and without a column list and their actions, a trigger, a key in declared order, and a
// table that does not exist.
#include <gtest/gtest.h>

#include <fstream>

#include "db/sqlite/sqlite_conn.hpp"
#include "design_peers.hpp"
#include "peers/process.hpp"

namespace quorv::db::design_test {
namespace {

class SqliteDesign : public DesignCase {
  protected:
    void SetUp() override {
        dir_ = std::make_unique<testpeers::TempDir>("quorv-design-sqlite");
        const auto file = dir_->path() / "shop.db";
        std::ofstream(file).flush();  // an empty file is an empty database
        auto conn = run(SqliteConn::open(file.string()));
        ASSERT_TRUE(conn) << conn.message();
        session_ = std::move(*conn);
        for (const char* sql : {
                 "CREATE TABLE customers (id INTEGER PRIMARY KEY, email TEXT UNIQUE)",
                 "CREATE TABLE orders (\n"
                 "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                 "  customer_id INTEGER REFERENCES customers ON DELETE CASCADE,\n"
                 "  code VARCHAR(12) NOT NULL DEFAULT 'x',\n"
                 "  price DECIMAL(10, 2),\n"
                 "  qty INT,\n"
                 "  note TEXT DEFAULT 'CHECK (1 = 0)',\n"
                 "  total NUMERIC(10,2) GENERATED ALWAYS AS (price * qty) STORED,\n"
                 "  half REAL AS (price / 2),\n"
                 "  deleted_at TEXT,\n"
                 "  CONSTRAINT positive_qty CHECK (qty > 0),\n"
                 "  CHECK (price >= 0),\n"
                 "  UNIQUE (code, qty),\n"
                 "  FOREIGN KEY (code) REFERENCES customers (email) ON UPDATE SET NULL\n"
                 ")",
                 "CREATE UNIQUE INDEX live_codes ON orders (code DESC, qty) WHERE deleted_at IS NULL",
                 "CREATE INDEX by_lower ON orders (lower(code))",
                 "CREATE TRIGGER orders_ai AFTER INSERT ON orders BEGIN UPDATE orders SET qty = qty WHERE id "
                 "= "
                 "NEW.id; END",
                 "CREATE TABLE pairs (a INT, b INT NOT NULL, PRIMARY KEY (b, a))",
             })
            exec(*session_, sql);
    }
    std::unique_ptr<testpeers::TempDir> dir_;
    std::unique_ptr<SqlConn> session_;
};

TEST_F(SqliteDesign, ATableWithEveryKindOfItem) {
    TableDesign want;
    want.columns = {
        {.name = "id", .dataType = "integer", .autoIncrement = true},
        {.name = "customer_id", .dataType = "integer"},
        {.name = "code", .dataType = "varchar", .length = 12, .notNull = true, .default_ = "'x'"},
        {.name = "price", .dataType = "decimal", .length = 10, .scale = 2},
        {.name = "qty", .dataType = "int"},
        {.name = "note", .dataType = "text", .default_ = "'CHECK (1 = 0)'"},
        {.name = "total",
         .dataType = "numeric",
         .length = 10,
         .scale = 2,
         .generated = "price * qty",
         .generatedStored = true},
        {.name = "half", .dataType = "real", .generated = "price / 2"},
        {.name = "deleted_at", .dataType = "text"},
    };
    want.primaryKey = {"id"};
    want.indexes = {
        {.name = "by_lower", .columns = {{"lower(code)", false, std::nullopt, true}}},
        {.name = "live_codes",
         .columns = {{"code", true, std::nullopt}, {"qty", false, std::nullopt}},
         .unique = true,
         .whereClause = "deleted_at IS NULL"},
        {.name = "sqlite_autoindex_orders_1",
         .columns = {{"code", false, std::nullopt}, {"qty", false, std::nullopt}},
         .unique = true,
         .constraint = true},
    };
    want.foreignKeys = {
        {.name = "fk_orders_0",
         .columns = {"code"},
         .refTable = "customers",
         .refColumns = {"email"},
         .onUpdate = "SET NULL"},
        {.name = "fk_orders_1",
         .columns = {"customer_id"},
         .refTable = "customers",
         .refColumns = {""},
         .onDelete = "CASCADE"},
    };
    // The CHECK inside the quoted default is no check.
    want.checks = {{std::nullopt, "positive_qty", "qty > 0"}, {std::nullopt, "check_2", "price >= 0"}};
    want.triggers = {{.name = "orders_ai",
                      .definition =
                          "CREATE TRIGGER orders_ai AFTER INSERT ON orders BEGIN UPDATE orders SET qty = "
                          "qty WHERE id = NEW.id; END"}};
    expect_design(load(*session_, Engine::sqlite, std::nullopt, "orders"),
                  loaded_form(want, std::nullopt, "orders"));
}

TEST_F(SqliteDesign, AKeyInDeclaredOrderWithoutAutoincrement) {
    TableDesign want;
    want.columns = {{.name = "a", .dataType = "int"}, {.name = "b", .dataType = "int", .notNull = true}};
    want.primaryKey = {"b", "a"};
    expect_design(load(*session_, Engine::sqlite, std::nullopt, "pairs"),
                  loaded_form(want, std::nullopt, "pairs"));
}

TEST_F(SqliteDesign, ATableThatDoesNotExistIsNotFound) {
    auto missing = load(*session_, Engine::sqlite, std::nullopt, "ghost");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.message(), "Table ghost was not found");
}

}  // namespace
}  // namespace quorv::db::design_test
