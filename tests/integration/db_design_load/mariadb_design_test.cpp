// Designs loaded back from a real MariaDB server: unsigned and auto-increment columns, a quoted
// text default, a column collation other than the table's, ON UPDATE, stored and virtual
// generated columns, an enum, the table's options and comment, a two-column primary key, a prefix
// and descending index with a comment, a unique key, the indexes foreign keys bring, foreign keys
// into the same and another database, a check and a trigger; the command's schema when none is
// given; and a table that does not exist.
#include <gtest/gtest.h>

#include "design_peers.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::db::design_test {
namespace {

// The tables are made once for the whole program and then only read, while every case gets a
// session of its own.
class MariadbDesign : public DesignCase {
  protected:
    void SetUp() override {
        if (auto reason = testpeers::mariadb_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        auto& server = DesignPeers::mariadb();
        // SetUp runs before each case, but the server is shared, and a second CREATE DATABASE
        // without IF NOT EXISTS would fail.
        if (!made_) {
            // The referenced tables come first because a foreign key needs its target to exist.
            // `customers.id` is INT UNSIGNED like `orders.customer`, since InnoDB demands the same
            // signedness on both sides of a key.
            server.admin(
                "CREATE DATABASE shop; CREATE DATABASE other;"
                "CREATE TABLE other.p (id INT PRIMARY KEY);"
                "CREATE TABLE shop.customers (id INT UNSIGNED PRIMARY KEY, region INT);"
                "CREATE TABLE shop.orders ("
                "id INT UNSIGNED NOT NULL AUTO_INCREMENT, tenant INT NOT NULL, "
                "label VARCHAR(40) DEFAULT 'it''s' COMMENT 'shown', note TEXT COLLATE utf8mb4_bin, "
                "price DECIMAL(10,2) NOT NULL DEFAULT 0, "
                "seen DATETIME DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, "
                "twice INT AS (tenant * 2) STORED, half INT AS (tenant DIV 2) VIRTUAL, "
                "kind ENUM('a','B') DEFAULT 'a', customer INT UNSIGNED, p_id INT, "
                "PRIMARY KEY (id, tenant), KEY by_label (label(10), seen DESC) COMMENT 'prefix', "
                "UNIQUE KEY u_kind (kind, tenant), "
                "CONSTRAINT fk_customer FOREIGN KEY (customer) REFERENCES shop.customers (id) ON DELETE "
                "CASCADE, "
                "CONSTRAINT fk_far FOREIGN KEY (p_id) REFERENCES other.p (id) ON UPDATE SET NULL ON DELETE "
                "RESTRICT, CONSTRAINT positive CHECK (price >= 0)"
                ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci AUTO_INCREMENT=42 "
                "COMMENT='Orders';"
                "CREATE TRIGGER shop.orders_bi BEFORE INSERT ON shop.orders FOR EACH ROW SET NEW.price = "
                "NEW.price + 0;");
            made_ = true;
        }
        session_ = mariadb_session();
        ASSERT_TRUE(session_);
    }
    // A member of the derived class, so it is destroyed before the runtime in `DesignCase` that it
    // was opened on.
    std::unique_ptr<SqlConn> session_;
    // Static because googletest builds a new fixture object for each case; an ordinary member
    // would be false again every time.
    static inline bool made_ = false;
};

TEST_F(MariadbDesign, ATableWithEveryKindOfItem) {
    TableDesign want;
    // Written as the server reports the columns, not as they were declared. INT comes back with
    // its display width, 10 when unsigned and 11 when signed; the default 0 of a DECIMAL(10,2)
    // becomes "0.00"; CURRENT_TIMESTAMP becomes `current_timestamp()`. Text defaults keep their
    // SQL quoting. `note` has a collation because it differs from the table's, while `label`
    // follows the table and has none. `half` is virtual, so `generatedStored` stays unset.
    want.columns = {
        {.name = "id",
         .dataType = "int",
         .length = 10,
         .notNull = true,
         .autoIncrement = true,
         .unsigned_ = true},
        {.name = "tenant", .dataType = "int", .length = 11, .notNull = true},
        {.name = "label", .dataType = "varchar", .length = 40, .default_ = "'it''s'", .comment = "shown"},
        {.name = "note", .dataType = "text", .collation = "utf8mb4_bin"},
        {.name = "price",
         .dataType = "decimal",
         .length = 10,
         .scale = 2,
         .notNull = true,
         .default_ = "0.00"},
        {.name = "seen",
         .dataType = "datetime",
         .default_ = "current_timestamp()",
         .onUpdate = "current_timestamp()"},
        {.name = "twice",
         .dataType = "int",
         .length = 11,
         .generated = "`tenant` * 2",
         .generatedStored = true},
        {.name = "half", .dataType = "int", .length = 11, .generated = "`tenant` DIV 2"},
        {.name = "kind", .dataType = "enum('a','B')", .default_ = "'a'"},
        {.name = "customer", .dataType = "int", .length = 10, .unsigned_ = true},
        {.name = "p_id", .dataType = "int", .length = 11},
    };
    want.primaryKey = {"id", "tenant"};
    // Sorted by name and without the primary key, which has its own field. `fk_customer` and
    // `fk_far` were never declared as indexes: InnoDB adds one for a foreign key whose columns no
    // index covers. In `by_label` the 10 is the prefix length of `label`, and true marks `seen` as
    // descending.
    want.indexes = {
        {.name = "by_label",
         .columns = {{"label", false, 10u}, {"seen", true, std::nullopt}},
         .method = "btree",
         .comment = "prefix"},
        {.name = "fk_customer", .columns = {{"customer", false, std::nullopt}}, .method = "btree"},
        {.name = "fk_far", .columns = {{"p_id", false, std::nullopt}}, .method = "btree"},
        {.name = "u_kind",
         .columns = {{"kind", false, std::nullopt}, {"tenant", false, std::nullopt}},
         .unique = true,
         .method = "btree"},
    };
    // `refSchema` is left out when the target is in the table's own database and set when it is in
    // another, as for `other.p`. `fk_customer` declares no ON UPDATE; RESTRICT is the server's
    // default coming back.
    want.foreignKeys = {
        {.name = "fk_customer",
         .columns = {"customer"},
         .refTable = "customers",
         .refColumns = {"id"},
         .onDelete = "CASCADE",
         .onUpdate = "RESTRICT"},
        {.name = "fk_far",
         .columns = {"p_id"},
         .refSchema = "other",
         .refTable = "p",
         .refColumns = {"id"},
         .onDelete = "RESTRICT",
         .onUpdate = "SET NULL"},
    };
    // The first value is `original`, which `loaded_form` fills in from the name.
    want.checks = {{std::nullopt, "positive", "`price` >= 0"}};
    // The names come back in back quotes, the table with its database in front, although the
    // statement was written without quotes. The body after FOR EACH ROW stays as written, without
    // the closing semicolon.
    want.triggers = {{.name = "orders_bi",
                      .definition =
                          "CREATE TRIGGER `orders_bi` BEFORE INSERT ON `shop`.`orders` FOR EACH ROW SET "
                          "NEW.price = NEW.price + 0"}};
    want.comment = "Orders";
    // Engine, character set, collation and the next auto-increment value. The last stays at 42 as
    // long as no case inserts into `orders`.
    want.options = {"InnoDB", "utf8mb4", "utf8mb4_general_ci", 42u};
    expect_design(load(*session_, Engine::mariadb, "shop", "orders"), loaded_form(want, "shop", "orders"));
}

TEST_F(MariadbDesign, ATableThatDoesNotExistIsNotFound) {
    auto missing = load(*session_, Engine::mariadb, "shop", "ghost");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.message(), "Table ghost was not found");
    // Without a schema nothing is read at all (the command passes the database instead).
    auto unnamed = load(*session_, Engine::mariadb, std::nullopt, "orders");
    // `orders` does exist in `shop`, so it is the absent schema that leads to the same answer as a
    // missing table.
    ASSERT_FALSE(unnamed);
    EXPECT_EQ(unnamed.message(), "Table orders was not found");
}

}  // namespace
}  // namespace quorv::db::design_test
