// Importing parsed CSV rows on a session of the registry: batches of 200 inside one transaction
// (401 rows in three statements), a failing batch or a cancel leaving the table empty, a file of
// only a header, and a backslash stored as read on MariaDB in both backslash modes.
#include <atomic>

#include "db/csv/import.hpp"
#include "support/skip_unless_ci.hpp"
#include "transfer_fixture.hpp"

namespace db_registry_test {
namespace {

namespace asio = boost::asio;
using quorv::db::CsvRecord;

// An empty `error` means the import succeeded. On failure `summary` keeps its default value, while
// `progress` still holds the reports made before the failure, in call order.
struct Outcome {
    std::string error;
    quorv::records::job_event::Summary summary;
    std::vector<std::uint64_t> progress;
};

// `run_import` goes through the same two steps in each test, planning from a file and then running
// on a session, so the SQLite, PostgreSQL and MariaDB cases differ only in how they connect and
// create `people`. That table must exist before the plan is made.
class ImportRows : public TransferTest {
  protected:
    // Plans the import of `csv` (header true, mapping as given, empty as NULL) and runs it on the
    // "__import__" session.
    Outcome run_import(const std::string& id, const std::string& database, std::optional<std::string> schema,
                       const std::string& csv, std::vector<std::optional<std::string>> mapping,
                       bool cancel = false) {
        const std::filesystem::path path = file("import.csv");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the plan reads it. Each run overwrites the previous CSV.
        std::ofstream(path, std::ios::binary) << csv;
        quorv::db::ImportSpec spec{path.string(), ",", true, std::move(mapping), true};
        const quorv::db::Engine engine = engine_of(id);
        auto plan = quorv::db::plan_csv_import(engine, schema, "people", spec);
        // A refused plan ends here, before a session is opened, and its message lands in the same
        // field as an import error.
        if (!plan) return {plan.message(), {}, {}};
        Outcome outcome;
        // With `cancel` true the flag is already set when the import starts, so the result does
        // not depend on timing.
        std::atomic<bool> stop{cancel};
        // Capturing locals by reference works because `on_session` blocks until the coroutine has
        // finished.
        on_session(id, database, "__import__", [&](quorv::db::SqlConn& conn) -> asio::awaitable<void> {
            auto done = co_await quorv::db::import_csv_rows(conn, engine, plan->rows, plan->target, stop,
                                                            [&](std::uint64_t rows, std::uint64_t total) {
                                                                EXPECT_EQ(total, plan->rows.size());
                                                                outcome.progress.push_back(rows);
                                                            });
            if (done)
                outcome.summary = *done;
            else
                outcome.error = done.message();
        });
        return outcome;
    }
    // The registry lock taken here is released when the coroutine ends, before `on_session` takes
    // it again. The id must already be connected, since the lookup result is dereferenced
    // directly.
    quorv::db::Engine engine_of(const std::string& id) {
        return shell->runtime().block_on([&]() -> asio::awaitable<quorv::db::Engine> {
            auto open = co_await state->slot<quorv::db::DatabaseSlot>().state.lock();
            co_return (*quorv::db::lookup_sql_database(open->open, id))->conn.engine;
        }());
    }
    // Row numbers start at 1, so the default `failing` of 0 matches no row. `numbered(2, 2)` gives
    // the header, `1,row 1` and `2,` with an empty name.
    static std::string numbered(int rows, int failing = 0) {
        std::string csv = "n,name\n";
        for (int i = 1; i <= rows; ++i)
            csv += std::to_string(i) + "," + (i == failing ? "" : "row " + std::to_string(i)) + "\n";
        return csv;
    }
    // Expects an empty `people` table whose `id` is unique and whose `name` refuses NULL, and
    // leaves it empty again for the caller.
    void batches_and_failures(const std::string& id, const std::string& database,
                              std::optional<std::string> schema) {
        const Outcome ok = run_import(id, database, schema, numbered(401), {"id", "name"});
        ASSERT_EQ(ok.error, "");
        EXPECT_EQ(ok.summary, (quorv::records::job_event::Summary{1, 401, 3, {}}));
        // Progress is a running total after each batch, not a batch size: 200, 200 + 200, then the
        // single row left over.
        EXPECT_EQ(ok.progress, (std::vector<std::uint64_t>{200, 400, 401}));
        EXPECT_EQ(cell(id, database, "SELECT count(*) FROM people"), "401");
        EXPECT_EQ(cell(id, database, "SELECT name FROM people WHERE id = 401"), "row 401");
        // The next imports reuse ids from 1 and expect a count of 0 afterwards, so these rows have
        // to go first.
        execute(id, database, "tab", "DELETE FROM people", true);

        // Row 250 has no name (NULL, refused by NOT NULL): the second batch fails, nothing stays.
        const Outcome failed = run_import(id, database, schema, numbered(401, 250), {"id", "name"});
        // The bytes E2 80 93 are an en dash in UTF-8. The literal is split after them because a
        // hex escape takes in every hex digit that follows, so `400` would become part of it.
        EXPECT_EQ(failed.error.rfind("Rows 201\xE2\x80\x93"
                                     "400: ",
                                     0),
                  0u)
            << failed.error;
        EXPECT_TRUE(failed.error.ends_with(". Nothing was imported.")) << failed.error;
        // The first batch was reported before the second failed, so a progress report does not
        // mean that its rows are committed.
        EXPECT_EQ(failed.progress, (std::vector<std::uint64_t>{200}));
        EXPECT_EQ(cell(id, database, "SELECT count(*) FROM people"), "0");

        const Outcome stopped = run_import(id, database, schema, numbered(10), {"id", "name"}, true);
        EXPECT_EQ(stopped.error, "Stopped; nothing was imported");
        EXPECT_EQ(cell(id, database, "SELECT count(*) FROM people"), "0");

        // Only a header: nothing inserted, the cancel never looked at.
        const Outcome header = run_import(id, database, schema, "n,name\n", {"id", "name"}, true);
        EXPECT_EQ(header.error, "");
        EXPECT_EQ(header.summary, (quorv::records::job_event::Summary{1, 0, 0, {}}));
        EXPECT_TRUE(header.progress.empty());
    }
};

TEST_F(ImportRows, ASqliteTableGetsBatchesInOneTransaction) {
    connect_sqlite("f", "import.db");
    // SQLite assigns an INTEGER PRIMARY KEY that an insert leaves out, which the import without an
    // `id` mapping below relies on.
    execute("f", "main", "tab", "CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT NOT NULL, mail TEXT)",
            true);
    batches_and_failures("f", "main", std::nullopt);
    // Mapping null, name, null, mail: fields 1 and 3; a short row gets NULL for mail.
    const Outcome mapped = run_import("f", "main", std::nullopt, "a,b,c,d\n1,ann,x,a@x\n2,bob\n",
                                      {std::nullopt, "name", std::nullopt, "mail"});
    EXPECT_EQ(mapped.error, "");
    // Without `coalesce`, joining a NULL mail would make bob's whole text NULL, and `group_concat`
    // would drop him silently.
    EXPECT_EQ(
        cell("f", "main", "SELECT group_concat(name || ':' || coalesce(mail, 'NULL'), ' ') FROM people"),
        "ann:a@x bob:NULL");
    EXPECT_EQ(run_import("f", "main", std::nullopt, "a\n1\n", {std::nullopt}).error,
              "Map at least one column");
}

TEST_F(ImportRows, APostgresTableGetsBatchesInOneTransaction) {
    if (auto reason = testpeers::postgres_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
    connect("pg", pg_record("pg", Peers::postgres().port()));
    execute("pg", "postgres", "tab", "DROP TABLE IF EXISTS public.people", true);
    execute("pg", "postgres", "tab",
            "CREATE TABLE public.people (id integer PRIMARY KEY, name text NOT NULL)", true);
    batches_and_failures("pg", "postgres", "public");
}

TEST_F(ImportRows, AMariadbTableKeepsBackslashesInBothModes) {
    if (auto reason = testpeers::mariadb_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
    const std::string mode = global_sql_mode();
    for (const bool plain : {false, true}) {
        // A new global mode applies only to sessions opened after it, so it is set before
        // `connect`, and each pass uses its own id. The comma is added only when the mode already
        // has entries.
        set_global_sql_mode(plain ? mode + (mode.empty() ? "" : ",") + "NO_BACKSLASH_ESCAPES" : mode);
        const std::string id = plain ? "plain" : "escape";
        connect(id, mariadb_record(id, R"(,"database":"qt")"));
        execute(id, "qt", "tab", "DROP TABLE IF EXISTS people", true);
        execute(id, "qt", "tab", "CREATE TABLE people (id INT PRIMARY KEY, name VARCHAR(20) NOT NULL)", true);
        if (!plain) batches_and_failures(id, "qt", std::nullopt);
        execute(id, "qt", "tab", "DELETE FROM people", true);
        const Outcome done = run_import(id, "qt", std::nullopt, "n,name\n1,a\\b 'c'\n", {"id", "name"});
        EXPECT_EQ(done.error, "");
        // The field is `a\b 'c'`, bytes 61 5C 62 20 27 63 27. In the default mode an unescaped
        // `\b` would be stored as a backspace, 08; under NO_BACKSLASH_ESCAPES a doubled backslash
        // would be stored as 5C5C. One fixed way of quoting would therefore fail one pass.
        EXPECT_EQ(cell(id, "qt", "SELECT HEX(name) FROM people"), "615C6220276327") << id;
    }
    // The global mode outlives this test's connections, so the saved value is put back.
    set_global_sql_mode(mode);
}

}  // namespace
}  // namespace db_registry_test
