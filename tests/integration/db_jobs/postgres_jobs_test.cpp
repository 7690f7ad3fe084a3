// A PostgreSQL schema backed up and restored into a fresh database: the same columns, constraints,
// indexes, triggers and views, the same rows (2,500 of them in pages of 1000), and sequences that
// go on after the restored rows, expression indexes; a trigger that calls a function of the
// schema, and tables whose identity columns are GENERATED ALWAYS and BY DEFAULT; stopping a backup and a
// failing write keep an earlier file.
#include <sys/resource.h>

#include <csignal>

#include "jobs_fixture.hpp"

namespace quorv::db::jobs_test {
namespace {

// The database shop is built once and shared by the cases that only read it. Cases that need other
// tables make databases of their own, so the exact counts of rows, events and statements for shop
// stay true.
class PostgresJobs : public JobCase {
  protected:
    void SetUp() override {
        JobCase::SetUp();
        auto& server = JobPeers::postgres();
        // A PostgreSQL connection belongs to one database, so shop is created by one call and
        // filled by a second that connects to it.
        if (!ready_) {
            ASSERT_EQ(server.psql("CREATE DATABASE shop").status, 0);
            // The sizes are chosen for paging: 2500 orders fill two pages and half a third, pairs
            // fills exactly one page of 1000, and loose is empty and has no key. Every fourth
            // order has a NULL note, which the partial index orders_note leaves out. Quantities
            // run from 1 to 9, within the CHECK.
            const auto made = server.psql(
                "CREATE TABLE customers (id serial PRIMARY KEY, name text NOT NULL UNIQUE);"
                "CREATE TABLE orders (id serial PRIMARY KEY, customer int REFERENCES customers (id) ON "
                "DELETE "
                "CASCADE, qty int NOT NULL DEFAULT 1 CHECK (qty > 0), note text, total numeric(10,2) "
                "GENERATED ALWAYS AS (qty * 2.5) STORED);"
                "CREATE INDEX orders_note ON orders (lower(note)) WHERE note IS NOT NULL;"
                "CREATE INDEX orders_mix ON orders ((qty * 2), lower(note) DESC, customer);"
                "CREATE TABLE pairs (a int, b int, PRIMARY KEY (a, b));"
                "CREATE TABLE loose (v text);"
                "CREATE FUNCTION touch() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN NEW.note := "
                "coalesce(NEW.note, 'auto'); RETURN NEW; END$$;"
                "CREATE VIEW big_orders AS SELECT id, qty FROM orders WHERE qty > 5;"
                "INSERT INTO customers (name) VALUES ('ann'), ('bo''b'), ('back\\slash');"
                "INSERT INTO orders (customer, qty, note) SELECT 1 + g % 3, 1 + g % 9, CASE WHEN g % 4 = 0 "
                "THEN "
                "NULL ELSE 'n' || g END FROM generate_series(1, 2500) g;"
                "INSERT INTO pairs SELECT g, g * 2 FROM generate_series(1, 1000) g;",
                "shop");
            ASSERT_EQ(made.status, 0) << made.output;
            ready_ = true;
        }
    }

    // The catalogue rows a restore must bring back, by kind.
    std::vector<std::string> design(SqlConn& conn) {
        // Each query sorts its rows and the kinds follow in a fixed order, so two databases can be
        // compared as plain lists.
        std::vector<std::string> out;
        auto add = [&](const std::string& sql) {
            for (std::string& row : rows(conn, sql)) out.push_back(std::move(row));
        };
        add("SELECT table_name, column_name, data_type, is_nullable, coalesce(column_default, ''), "
            "is_generated, coalesce(generation_expression, '') FROM information_schema.columns WHERE "
            "table_schema = 'public' ORDER BY table_name, ordinal_position");
        add("SELECT conrelid::regclass::text, conname, pg_get_constraintdef(oid) FROM pg_constraint WHERE "
            "connamespace = 'public'::regnamespace ORDER BY 1, 2");
        // The full index definition is compared, which covers the expressions, the DESC and the
        // WHERE clause as well as the names.
        add("SELECT indexname, indexdef FROM pg_indexes WHERE schemaname = 'public' ORDER BY 1");
        add("SELECT viewname, definition FROM pg_views WHERE schemaname = 'public' ORDER BY 1");
        // Only the names of the sequences are listed. Where they stand is checked by inserting
        // into the copy.
        add("SELECT sequencename FROM pg_sequences WHERE schemaname = 'public' ORDER BY 1");
        return out;
    }
    std::vector<std::string> counts(SqlConn& conn) {
        return rows(conn,
                    "SELECT (SELECT count(*) FROM customers), (SELECT count(*) FROM orders), (SELECT "
                    "count(*) FROM pairs), (SELECT count(*) FROM loose), (SELECT sum(qty) FROM orders), "
                    "(SELECT string_agg(name, ',' ORDER BY id) FROM customers)");
    }

    // A request for all tables, with views and routines. It is returned by value, so a case can
    // narrow its own copy.
    static DumpRequest everything() {
        return DumpRequest{Engine::postgres, "shop", "public",
                           DumpOptions{std::nullopt, true, true, true, true}};
    }

    static inline bool ready_ = false;
};

TEST_F(PostgresJobs, BackupThenRestoreIntoAFreshDatabaseGivesTheSameDesignAndRows) {
    auto source = postgres_session("shop");
    ASSERT_TRUE(source);
    const auto path = dir_ / "shop.sql";
    JobRecord backup;
    auto summary = back_up(*source, everything(), path, backup);
    ASSERT_TRUE(summary.ok()) << summary.message();
    EXPECT_EQ(summary->tables, 4U);
    // Customers, orders and pairs. The table loose counts among the four tables but adds no rows.
    EXPECT_EQ(summary->rows, 3U + 2500U + 1000U);
    EXPECT_TRUE(summary->failed.empty());
    backup.expect_progress_then_one_end("done");
    // Reading four tables, one page of customers, three of orders, one of pairs (its second is
    // empty), none of loose, then Done and the final event.
    EXPECT_EQ(backup.events.size(), 4U + 1U + 3U + 1U + 1U + 1U) << testing::PrintToString(backup.events);
    // No temporary or partial file may remain beside the finished backup.
    EXPECT_EQ(files(), (std::vector<std::string>{"shop.sql"}));
    const std::string text = read(path);
    EXPECT_TRUE(text.starts_with("-- Quorv backup of PostgreSQL public\n")) << text.substr(0, 200);
    EXPECT_NE(text.find("\nSET client_encoding = 'UTF8';\n"), std::string::npos);

    ASSERT_EQ(JobPeers::postgres().psql("CREATE DATABASE shop_copy").status, 0);
    auto target = postgres_session("shop_copy");
    ASSERT_TRUE(target);
    JobRecord restored;
    auto ran = restore(*target, Engine::postgres, path, false, restored);
    ASSERT_TRUE(ran.ok()) << ran.message();
    EXPECT_TRUE(ran->failed.empty());
    restored.expect_progress_then_one_end("done");

    // The comparisons come before the inserts below, which change the copy and move its sequences
    // on.
    EXPECT_EQ(design(*target), design(*source));
    EXPECT_EQ(counts(*target), counts(*source));
    // The sequences go on after the restored rows.
    EXPECT_EQ(rows(*target, "INSERT INTO orders (qty) VALUES (3) RETURNING id"),
              (std::vector<std::string>{"2501"}));
    // Three customers were restored with their ids, so the next is 4. A sequence left at its start
    // would give 1 and break the primary key.
    EXPECT_EQ(rows(*target, "INSERT INTO customers (name) VALUES ('cy') RETURNING id"),
              (std::vector<std::string>{"4"}));
}

TEST_F(PostgresJobs, AStoppedBackupKeepsTheEarlierFile) {
    auto source = postgres_session("shop");
    ASSERT_TRUE(source);
    const auto path = dir_ / "shop.sql";
    // The earlier file has the same name as the target, so any early overwrite would show in the
    // check at the end.
    write(path, "earlier backup");
    JobRecord record;
    // Stopped after the second page of orders.
    auto summary = back_up(*source, everything(), path, record, 6);
    // With the tables in name order, the six events are: reading customers, its page, reading
    // loose, reading orders, and the first two pages of orders. The stop therefore comes when part
    // of the dump has been produced.
    ASSERT_FALSE(summary.ok());
    EXPECT_EQ(summary.message(), "Stopped; no backup was written");
    // A stop is reported as failed; there is no third kind of ending.
    record.expect_progress_then_one_end("failed");
    EXPECT_EQ(read(path), "earlier backup");
    // The unfinished dump must be gone too, not only kept away from the earlier file.
    EXPECT_EQ(files(), (std::vector<std::string>{"shop.sql"}));
}

TEST_F(PostgresJobs, AFailingWriteKeepsTheEarlierFileAndNamesTheTarget) {
    auto source = postgres_session("shop");
    ASSERT_TRUE(source);
    const auto path = dir_ / "shop.sql";
    // This has to be written before the limit is lowered, since it is itself larger than 64 KiB.
    // Its size also makes a truncated file easy to tell from an untouched one.
    const std::string earlier(300000, 'e');
    write(path, earlier);
    // Files of this process may grow to 64 KiB for the length of the backup: the dump's write fails.
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default SIGXFSZ ends the process. While it is ignored, a write past the limit fails with
    // EFBIG instead, and the backup can report it.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without privileges. The dump of shop must be larger than this for the case to work.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    JobRecord record;
    auto summary = back_up(*source, everything(), path, record);
    // The limit and the handler hold for the whole process, so both are put back before any check
    // of the summary can leave the case early.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(summary.ok());
    // The message must name the path the caller asked for, followed by the system's text for
    // EFBIG.
    EXPECT_EQ(summary.message(), "Could not write " + path.string() + ": File too large");
    record.expect_progress_then_one_end("failed");
    EXPECT_EQ(read(path), earlier);
    EXPECT_EQ(files(), (std::vector<std::string>{"shop.sql"}));
}

TEST_F(PostgresJobs, TheTablesOptionPicksTablesButKeepsHeadingsAndSequences) {
    auto source = postgres_session("shop");
    ASSERT_TRUE(source);
    const auto path = dir_ / "none.sql";
    DumpRequest request = everything();
    // An empty list picks no table, while nullopt, as in everything(), picks all of them.
    request.options.tables = std::vector<std::string>{};
    request.options.views = false;
    request.options.routines = false;
    JobRecord record;
    auto summary = back_up(*source, request, path, record);
    ASSERT_TRUE(summary.ok()) << summary.message();
    EXPECT_EQ(summary->tables, 0U);
    EXPECT_EQ(summary->statements, 2U);  // the two sequences
    const std::string text = read(path);
    EXPECT_NE(text.find("CREATE SEQUENCE IF NOT EXISTS \"public\".\"orders_id_seq\";\n"), std::string::npos);
    // The three headings are written even with nothing under them. The one for views and routines
    // is left out when both options are off, as the next check shows.
    EXPECT_NE(text.find("\n-- Tables\n\n-- Rows\n\n-- Indexes, keys and triggers\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("-- Views and routines"), std::string::npos);
    // With no table to read, the closing Done message is the only progress event.
    EXPECT_EQ(record.kinds(), (std::vector<std::string>{"progress", "done"}));
}

TEST_F(PostgresJobs, ATriggerWhoseFunctionIsInTheSchemaRestoresAndFires) {
    auto& server = JobPeers::postgres();
    const auto made = server.psql("CREATE DATABASE hooks;", "postgres");
    ASSERT_EQ(made.status, 0) << made.output;
    // The row is inserted without a body, so the trigger has already filled it in the source, and
    // the dump holds 'filled' as an ordinary value.
    const auto filled = server.psql(
        "CREATE TABLE notes (id int PRIMARY KEY, body text);"
        "CREATE FUNCTION fill_body() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN NEW.body := "
        "coalesce(NEW.body, 'filled'); RETURN NEW; END$$;"
        "CREATE TRIGGER notes_fill BEFORE INSERT ON notes FOR EACH ROW EXECUTE FUNCTION fill_body();"
        "INSERT INTO notes (id) VALUES (1);",
        "hooks");
    ASSERT_EQ(filled.status, 0) << filled.output;
    auto source = postgres_session("hooks");
    ASSERT_TRUE(source);
    const auto path = dir_ / "hooks.sql";
    JobRecord backup;
    auto summary = back_up(
        *source,
        DumpRequest{Engine::postgres, "hooks", "public", DumpOptions{std::nullopt, true, true, true, true}},
        path, backup);
    ASSERT_TRUE(summary.ok()) << summary.message();
    EXPECT_TRUE(summary->failed.empty());

    ASSERT_EQ(server.psql("CREATE DATABASE hooks_copy").status, 0);
    auto target = postgres_session("hooks_copy");
    ASSERT_TRUE(target);
    JobRecord restored;
    auto ran = restore(*target, Engine::postgres, path, false, restored);
    // PostgreSQL refuses CREATE TRIGGER while its function does not exist, so this succeeds only
    // if the script creates fill_body before notes_fill. The script is printed on failure to show
    // the order.
    ASSERT_TRUE(ran.ok()) << ran.message() << "\n" << read(path);
    restored.expect_progress_then_one_end("done");
    EXPECT_EQ(rows(*target, "SELECT id, body FROM notes"), (std::vector<std::string>{"1 | filled"}));
    // The restored row could hold 'filled' without any trigger in the copy. A new row without a
    // body shows that the trigger is there and fires.
    EXPECT_EQ(rows(*target, "INSERT INTO notes (id) VALUES (2) RETURNING body"),
              (std::vector<std::string>{"filled"}));
}

TEST_F(PostgresJobs, IdentityTablesRestoreWithTheirOwnIdsAndKinds) {
    auto& server = JobPeers::postgres();
    ASSERT_EQ(server.psql("CREATE DATABASE tickets").status, 0);
    // Deleting ticket 2 leaves the ids 1 and 3, a gap that would close if the restore numbered the
    // rows anew. An ALWAYS column also refuses plain explicit ids, unlike the BY DEFAULT column of
    // notes, which has no primary key.
    const auto filled = server.psql(
        "CREATE TABLE tickets (id int GENERATED ALWAYS AS IDENTITY PRIMARY KEY, what text);"
        "INSERT INTO tickets (what) VALUES ('a'), ('b'), ('c');"
        "DELETE FROM tickets WHERE id = 2;"
        "CREATE TABLE notes (id bigint GENERATED BY DEFAULT AS IDENTITY, body text);"
        "INSERT INTO notes (body) VALUES ('x'), ('y');",
        "tickets");
    ASSERT_EQ(filled.status, 0) << filled.output;
    auto source = postgres_session("tickets");
    ASSERT_TRUE(source);
    const auto path = dir_ / "tickets.sql";
    JobRecord backup;
    auto summary = back_up(*source,
                           DumpRequest{Engine::postgres, "tickets", "public",
                                       DumpOptions{std::nullopt, true, true, false, false}},
                           path, backup);
    ASSERT_TRUE(summary.ok()) << summary.message();

    ASSERT_EQ(server.psql("CREATE DATABASE tickets_copy").status, 0);
    auto target = postgres_session("tickets_copy");
    ASSERT_TRUE(target);
    JobRecord restored;
    auto ran = restore(*target, Engine::postgres, path, false, restored);
    ASSERT_TRUE(ran.ok()) << ran.message();
    EXPECT_EQ(rows(*target, "SELECT id, what FROM tickets ORDER BY id"),
              (std::vector<std::string>{"1 | a", "3 | c"}));
    // The kind of each identity column must survive, even though the rows of tickets had to be
    // loaded with explicit ids.
    EXPECT_EQ(rows(*target,
                   "SELECT table_name, identity_generation FROM information_schema.columns WHERE "
                   "table_schema = 'public' AND column_name = 'id' ORDER BY 1"),
              (std::vector<std::string>{"notes | BY DEFAULT", "tickets | ALWAYS"}));
    // The highest restored id is 3, so the next must be 4, although only two rows exist.
    EXPECT_EQ(rows(*target, "INSERT INTO tickets (what) VALUES ('d') RETURNING id"),
              (std::vector<std::string>{"4"}));
    // Without a primary key on notes, a sequence that restarted at 1 would cause no error, so only
    // the returned id can reveal it.
    EXPECT_EQ(rows(*target, "INSERT INTO notes (body) VALUES ('z') RETURNING id"),
              (std::vector<std::string>{"3"}));
}

}  // namespace
}  // namespace quorv::db::jobs_test
