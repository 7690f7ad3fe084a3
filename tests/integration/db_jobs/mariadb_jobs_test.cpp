// A MariaDB database with triggers, foreign keys and backslashes in its values backed up and
// restored into a fresh database: the same columns, keys, indexes and triggers, the same rows, and
// backslashes intact although the restoring session had NO_BACKSLASH_ESCAPES set.
#include "jobs_fixture.hpp"

namespace quorv::db::jobs_test {
namespace {

// A test object is made anew for each case, so the database shop is built once and remembered in a
// static flag. Cases only read shop and write to copies, which keeps its row counts fixed.
class MariadbJobs : public JobCase {
  protected:
    void SetUp() override {
        JobCase::SetUp();
        // The flag is raised only after the statements have run. The admin session names no
        // database because shop does not exist yet, and USE shop gives the unqualified
        // seq_1_to_1500 a current database. Every fourth order is inserted with a NULL note, which
        // orders_note turns into 'auto;note'.
        if (!ready_) {
            auto admin = mariadb_session("");
            ASSERT_TRUE(admin);
            // NOLINTBEGIN(bugprone-suspicious-missing-comma): long statements are split across lines
            exec(
                *admin,
                {"CREATE DATABASE shop", "USE shop",
                 "CREATE TABLE shop.customers (id int AUTO_INCREMENT PRIMARY KEY, name varchar(40) NOT NULL, "
                 "UNIQUE KEY by_name (name))",
                 "CREATE TABLE shop.orders (id int AUTO_INCREMENT PRIMARY KEY, customer int, qty int NOT "
                 "NULL "
                 "DEFAULT 1, note text, doubled int AS (qty * 2) VIRTUAL, KEY by_qty (qty), CONSTRAINT "
                 "to_customer FOREIGN KEY (customer) REFERENCES shop.customers (id) ON DELETE CASCADE, "
                 "CONSTRAINT positive CHECK (qty > 0))",
                 "CREATE TABLE shop.audit (id int AUTO_INCREMENT PRIMARY KEY, what varchar(80))",
                 "CREATE TRIGGER shop.orders_note BEFORE INSERT ON shop.orders FOR EACH ROW BEGIN IF "
                 "NEW.note "
                 "IS NULL THEN SET NEW.note = 'auto;note'; END IF; END",
                 "CREATE TRIGGER shop.orders_audit AFTER INSERT ON shop.orders FOR EACH ROW INSERT INTO "
                 "audit (what) VALUES (CONCAT('order ', NEW.id))",
                 "INSERT INTO shop.customers (name) VALUES ('ann'), ('bo''b'), ('back\\\\slash')",
                 "INSERT INTO shop.orders (customer, qty, note) SELECT 1 + seq % 3, 1 + seq % 9, IF(seq % 4 "
                 "= "
                 "0, NULL, CONCAT('n\\\\', seq)) FROM seq_1_to_1500"});
            // NOLINTEND(bugprone-suspicious-missing-comma)
            ready_ = true;
        }
    }

    // Lists the catalogue rows of one database as text. The queries run in a fixed order, each
    // sorts its rows, and none selects the schema name, so the lists of two databases with
    // different names can be compared directly.
    std::vector<std::string> design(SqlConn& conn, const std::string& db) {
        std::vector<std::string> out;
        const std::string in = "'" + db + "'";
        auto add = [&](const std::string& sql) {
            for (std::string& row : rows(conn, sql)) out.push_back(std::move(row));
        };
        add("SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COALESCE(COLUMN_DEFAULT, ''), EXTRA, "
            "COALESCE(GENERATION_EXPRESSION, '') FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = " +
            in + " ORDER BY TABLE_NAME, ORDINAL_POSITION");
        add("SELECT TABLE_NAME, INDEX_NAME, NON_UNIQUE, SEQ_IN_INDEX, COLUMN_NAME FROM "
            "information_schema.STATISTICS WHERE TABLE_SCHEMA = " +
            in + " ORDER BY TABLE_NAME, INDEX_NAME, SEQ_IN_INDEX");
        // KEY_COLUMN_USAGE also lists primary and unique keys. The inner join drops them, leaving
        // the foreign key to_customer with its delete and update rules.
        add("SELECT k.TABLE_NAME, k.CONSTRAINT_NAME, k.COLUMN_NAME, k.REFERENCED_TABLE_NAME, "
            "k.REFERENCED_COLUMN_NAME, r.DELETE_RULE, r.UPDATE_RULE FROM information_schema.KEY_COLUMN_USAGE "
            "k "
            "JOIN information_schema.REFERENTIAL_CONSTRAINTS r ON r.CONSTRAINT_SCHEMA = k.CONSTRAINT_SCHEMA "
            "AND "
            "r.CONSTRAINT_NAME = k.CONSTRAINT_NAME WHERE k.TABLE_SCHEMA = " +
            in + " ORDER BY 1, 2");
        add("SELECT TABLE_NAME, CONSTRAINT_NAME, CHECK_CLAUSE FROM information_schema.CHECK_CONSTRAINTS "
            "WHERE "
            "CONSTRAINT_SCHEMA = " +
            in + " ORDER BY 1, 2");
        add("SELECT TRIGGER_NAME, EVENT_OBJECT_TABLE, ACTION_TIMING, EVENT_MANIPULATION, ACTION_ORDER, "
            "ACTION_STATEMENT FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = " +
            in + " ORDER BY 1");
        return out;
    }
    // The table names are unqualified, so the figures come from the session's current database,
    // unlike design(), which filters by name. The note of order 1 is n\1, which brings a backslash
    // into the comparison.
    std::vector<std::string> counts(SqlConn& conn) {
        return rows(
            conn,
            "SELECT (SELECT COUNT(*) FROM customers), (SELECT COUNT(*) FROM orders), (SELECT COUNT(*) "
            "FROM audit), (SELECT SUM(qty) FROM orders), (SELECT GROUP_CONCAT(name ORDER BY id) FROM "
            "customers), (SELECT note FROM orders WHERE id = 1)");
    }

    static inline bool ready_ = false;
};

TEST_F(MariadbJobs, BackupThenRestoreIntoAFreshDatabaseKeepsTriggersKeysAndBackslashes) {
    auto source = mariadb_session("shop");
    ASSERT_TRUE(source);
    const auto path = dir_ / "shop.sql";
    JobRecord backup;
    const DumpRequest request{Engine::mariadb, "shop", std::nullopt,
                              DumpOptions{std::nullopt, true, true, false, false}};
    auto summary = back_up(*source, request, path, backup);
    ASSERT_TRUE(summary.ok()) << summary.message();
    EXPECT_EQ(summary->tables, 3U);
    // Three customers, 1500 orders, and 1500 audit rows that orders_audit wrote while the orders
    // were inserted.
    EXPECT_EQ(summary->rows, 3U + 1500U + 1500U);
    backup.expect_progress_then_one_end("done");
    const std::string text = read(path);
    EXPECT_TRUE(text.starts_with("-- Quorv backup of MariaDB shop\n"));
    // The body of orders_note holds semicolons, both between its statements and inside
    // 'auto;note'. With the usual delimiter the trigger would be cut at the first of them.
    EXPECT_NE(text.find("DELIMITER ;;\nCREATE TRIGGER `orders_note` BEFORE INSERT ON `orders`"),
              std::string::npos);
    // The C++ literal stands for two backslashes in the file, which MariaDB reads as one in its
    // default mode.
    EXPECT_NE(text.find("'back\\\\slash'"), std::string::npos);

    exec(*source, {"CREATE DATABASE shop_copy"});
    auto target = mariadb_session("shop_copy");
    ASSERT_TRUE(target);
    // Dumps always double backslashes; the restore clears this mode for its session.
    exec(*target, {"SET SESSION sql_mode = CONCAT(@@SESSION.sql_mode, ',NO_BACKSLASH_ESCAPES')"});
    JobRecord restored;
    auto ran = restore(*target, Engine::mariadb, path, false, restored);
    ASSERT_TRUE(ran.ok()) << ran.message();
    restored.expect_progress_then_one_end("done");
    // This asks the session that ran the restore, since sql_mode is set per session. Had the mode
    // stayed on, the doubled backslashes would have been stored as two characters.
    EXPECT_EQ(rows(*target, "SELECT @@SESSION.sql_mode LIKE '%NO_BACKSLASH_ESCAPES%'"),
              (std::vector<std::string>{"0"}));

    // The trigger texts match because their bodies say audit without a database name, so the
    // copy's trigger writes to the copy's own table.
    EXPECT_EQ(design(*target, "shop_copy"), design(*source, "shop"));
    EXPECT_EQ(counts(*target), counts(*source));
    // One backslash in the value, written as two in C++. Customer 3 is the last of the three names
    // inserted.
    EXPECT_EQ(rows(*target, "SELECT name FROM customers WHERE id = 3"),
              (std::vector<std::string>{"back\\slash"}));
    // The triggers work on the copy.
    exec(*target, {"INSERT INTO orders (customer, qty) VALUES (1, 2)"});
    // The insert left note out, so the text can only come from the BEFORE trigger. It runs after
    // the comparisons above because it changes the copy.
    EXPECT_EQ(rows(*target, "SELECT note FROM orders ORDER BY id DESC LIMIT 1"),
              (std::vector<std::string>{"auto;note"}));
    // 1500 restored audit rows and one from the insert just made. Had the trigger also fired while
    // the orders were restored, there would be more.
    EXPECT_EQ(rows(*target, "SELECT COUNT(*) FROM audit"), (std::vector<std::string>{"1501"}));
}

}  // namespace
}  // namespace quorv::db::jobs_test
