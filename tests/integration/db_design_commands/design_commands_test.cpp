// db_preview_design and db_apply_design: the preview answers the builders' statements or their
// sentence at once; applying refuses a read-only connection and a design the builders refuse
// before anything runs, carries a design out on the database's "__meta__" session (a MariaDB
// design without a schema goes to the database named) and reloads the table on that session.
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <filesystem>
#include <fstream>

#include "db/conn/runner.hpp"
#include "fixture.hpp"
#include "ipc/db/design_commands.hpp"
#include "records/records.hpp"
#include "support/skip_unless_ci.hpp"

namespace db_registry_test {
namespace {

namespace asio = boost::asio;

// The design most SQLite cases here create. `default` holds SQL text, so the single quotes in
// `'none'` belong to the value. It has no `originalName` and no `original` on its columns, which
// marks a table that does not exist yet.
constexpr const char* kItems =
    R"({"name":"items","columns":[{"name":"id","dataType":"integer","autoIncrement":true},)"
    R"({"name":"label","dataType":"text","notNull":true,"default":"'none'"}],"primaryKey":["id"]})";

// Two routes lead to the same work. The cases that go through `ok` and `rejected` use the command
// as the dispatcher runs it, while `apply_with_reload` calls `apply_design` directly with a reload
// of its own and so can see which table the reload was asked for.
class DesignCommands : public DbRegistryTest {
  protected:
    // Opening the stream creates the file, or cuts an existing one to zero bytes, and SQLite takes
    // a zero-byte file as an empty database. The returned path goes into the connection record.
    std::string empty_database(const std::string& name) {
        const std::filesystem::path path = home.data_dir() / name;
        std::ofstream(path).flush();
        return path.string();
    }

    // apply_design with a reload that answers the table's column names as a design.
    Result<db::TableDesign> apply_with_reload(ipc::db_cmd::ApplyDesignArgs args) {
        // Cleared on entry so that the list describes this call alone. That is what lets a case
        // read an empty list as "the reload was not called".
        reloads.clear();
        // The coroutine reaches `this` through the closure object, not through its own frame, so
        // `reload` has to stay alive until the coroutine ends. It does, because `block_on` below
        // returns before this local goes out of scope.
        ipc::db_cmd::DesignReload reload =
            [this](db::SqlConn& conn, db::Engine engine, std::optional<std::string> schema,
                   std::string table) -> asio::awaitable<Result<db::TableDesign>> {
            // The schema is written in front when there is one: `design_shop` and `t` give
            // "design_shop.t", while an absent schema and `items` give "items".
            reloads.push_back((schema ? *schema + "." : std::string()) + table);
            const std::string sql =
                engine == db::Engine::sqlite
                    ? "SELECT name FROM pragma_table_info('" + table + "')"
                    : "SELECT column_name FROM information_schema.columns WHERE table_schema = '" +
                          schema.value_or("") + "' AND table_name = '" + table +
                          "' ORDER BY ordinal_position";
            QUORV_CO_TRY(db::QueryResult result, co_await db::fetch_rows(conn, sql, 100));
            db::TableDesign design;
            design.name = table;
            design.schema = schema;
            // Only the column names are filled in; types, keys and defaults stay at their initial
            // values. Cases using this reload can therefore compare names and the column count but
            // not a whole design.
            for (const db::Row& row : result.rows) {
                db::ColumnDef column;
                column.name = row.at(0).value_or("");
                design.columns.push_back(column);
            }
            co_return design;
        };
        // The closure is a temporary that lives to the end of this return statement, and
        // `block_on` finishes within it. The references to `args` and `reload` therefore hold for
        // the whole run of the coroutine.
        return shell->runtime().block_on([&]() -> asio::awaitable<Result<db::TableDesign>> {
            co_return co_await ipc::db_cmd::apply_design(*state, args, reload);
        }());
    }

    // Builds the arguments from JSON texts. Without `old` the member stays empty, which asks for a
    // new table; with it, the change runs from `old` to `next`. Both texts must parse as a design,
    // since the results are dereferenced straight away.
    static ipc::db_cmd::ApplyDesignArgs args(const std::string& id, const std::string& database,
                                             const std::optional<std::string>& old, const std::string& next) {
        ipc::db_cmd::ApplyDesignArgs a;
        a.id = id;
        a.database = database;
        if (old) a.old = *records::from_json<db::TableDesign>(*old);
        a.new_ = *records::from_json<db::TableDesign>(next);
        return a;
    }

    // The tables the reload was asked for during the latest `apply_with_reload`, in call order.
    std::vector<std::string> reloads;
};

// The requests carry an engine and designs but no connection id, so no case here connects to
// anything first.
TEST_F(DesignCommands, PreviewAnswersStatementsOrTheBuildersSentence) {
    // A request without `old` is answered with a CREATE TABLE.
    const json::value created =
        ok("db_preview_design", std::string(R"({"engine":"sqlite","new":)") + kItems + "}");
    // The delimiter `j` is needed because the text itself contains `)"`, which would end a plain
    // raw string. Inside it `\"` and `\n` are two characters each, exactly as the serialized JSON
    // escapes them. The key is written on the `id` column because SQLite accepts AUTOINCREMENT
    // nowhere but directly after INTEGER PRIMARY KEY.
    const std::string expected =
        R"j({"statements":["CREATE TABLE \"items\" (\n  \"id\" INTEGER PRIMARY KEY AUTOINCREMENT NULL,\n)j"
        R"j(  \"label\" text NOT NULL DEFAULT 'none'\n)"],"transactional":true})j";
    EXPECT_EQ(json::serialize(created), expected);
    // `original` ties the new column `b` to the existing `a`, so the difference is one RENAME
    // COLUMN rather than a dropped and an added column, which would lose the data.
    const json::value altered = ok(
        "db_preview_design",
        R"({"engine":"postgres","old":{"name":"t","columns":[{"name":"a","dataType":"int"}]},)"
        R"("new":{"name":"t","originalName":"t","columns":[{"original":"a","name":"b","dataType":"int"}]}})");
    EXPECT_EQ(json::serialize(altered), R"({"statements":["ALTER TABLE \"t\" RENAME COLUMN \"a\" TO \"b\""],)"
                                        R"("transactional":true})");
    // An explicit null for `old` is accepted like a missing one, and the empty object for `new`
    // gets as far as the check of the table's name.
    EXPECT_EQ(rejected("db_preview_design", R"({"engine":"mysql","old":null,"new":{}})"),
              "The table needs a name");
    EXPECT_EQ(rejected("db_preview_design", R"({"engine":"redis","new":{"name":"t"}})"),
              "Redis has no tables to design");
    // The request refused below is the one that succeeded at the start of the case, so the refusal
    // comes from the switch. Previews placed after this line would be refused too.
    switch_databases(false);
    EXPECT_EQ(rejected("db_preview_design", std::string(R"({"engine":"sqlite","new":)") + kItems + "}"),
              kSwitchOff);
}

TEST_F(DesignCommands, ApplyRefusesBeforeAnythingRuns) {
    const std::string path = empty_database("refused.db");
    // The design sent on this connection is the valid `kItems`, so the connection's read-only
    // setting is left as the reason for the refusal.
    connect("ro", sqlite_record("ro", path, R"(,"readOnly":true)"));
    EXPECT_EQ(
        rejected("db_apply_design", R"({"id":"ro","database":"main","new":)" + std::string(kItems) + "}"),
        "This connection is read-only");
    // The empty design would be refused for its missing name as well. Getting "Not connected"
    // instead fixes the order: the connection is looked up before the design is judged.
    EXPECT_EQ(rejected("db_apply_design", R"({"id":"nobody","database":"main","new":{}})"), "Not connected");
    // Opens the same file for writing, so that the count below covers the read-only attempt as
    // well as the one on this connection.
    connect("rw", sqlite_record("rw", path));
    EXPECT_EQ(rejected("db_apply_design", R"({"id":"rw","database":"main","new":{"name":"t"}})"),
              "A table needs at least one field");
    // `sqlite_master` has a row for every table, index, view and trigger, so a count of 0 shows
    // that neither refused design left anything behind.
    const json::value tables = execute("rw", "main", "tab", "SELECT count(*) FROM sqlite_master");
    EXPECT_EQ(first_cell(tables), "0");
}

// Two fields that both stand for one existing column are refused before anything runs: the
// table keeps its columns and its row; the plain rename then goes through.
TEST_F(DesignCommands, TwoFieldsForOneColumnLeaveThePostgresTableAsItWas) {
    if (auto reason = testpeers::postgres_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
    connect("pg", pg_record("pg", Peers::postgres().port()));
    // An earlier run against the same server may have left the table, and CREATE TABLE would then
    // fail on the existing name.
    execute("pg", "postgres", "tab", "DROP TABLE IF EXISTS design_heirs", true);
    execute("pg", "postgres", "tab", "CREATE TABLE design_heirs (id integer PRIMARY KEY, name text)");
    execute("pg", "postgres", "tab", "INSERT INTO design_heirs VALUES (1, 'kept')");
    // Puts the given columns between a fixed `id` and a fixed key. `design_heirs_pkey` is the name
    // PostgreSQL gives the unnamed PRIMARY KEY above, so the old and the new design agree on the
    // key and differ in nothing but the columns passed in.
    const auto design = [](const std::string& columns) {
        return R"({"name":"design_heirs","originalName":"design_heirs","columns":[)"
               R"({"original":"id","name":"id","dataType":"integer","notNull":true},)" +
               columns + R"(],"primaryKey":["id"],"primaryKeyName":"design_heirs_pkey"})";
    };
    // The table as it stands in the server, sent as `old` with both requests. It stays true for
    // the second one because the first changes nothing.
    const std::string loaded = design(R"({"original":"name","name":"name","dataType":"text"})");
    const auto apply = [&](const std::string& next) {
        return R"({"id":"pg","database":"postgres","old":)" + loaded + R"(,"new":)" + next + "}";
    };
    // The column names in table order as one text, for example "id,name", so a lost, added or
    // renamed column shows in a single comparison.
    const auto columns = [&] {
        return first_cell(execute("pg", "postgres", "tab",
                                  "SELECT string_agg(column_name, ',' ORDER BY ordinal_position) FROM "
                                  "information_schema.columns WHERE table_name = 'design_heirs'"));
    };

    // `title` and `name` both give `name` as their `original`. The sentence lists them in the
    // order of the design and then names the column they share.
    EXPECT_EQ(
        rejected("db_apply_design", apply(design(R"({"original":"name","name":"title","dataType":"text"},)"
                                                 R"({"original":"name","name":"name","dataType":"text"})"))),
        R"(Fields "title" and "name" both stand for the existing field "name"; only one can keep it)");
    EXPECT_EQ(columns(), "id,name");
    // Looks at the row as well as the columns: a column dropped and added again would have the
    // same name but would have lost 'kept'.
    EXPECT_EQ(first_cell(execute("pg", "postgres", "tab", "SELECT name FROM design_heirs")), "kept");

    const json::value renamed =
        ok("db_apply_design", apply(design(R"({"original":"name","name":"title","dataType":"text"})")));
    // Index 1 is the column after `id`, so the rename also kept its place in the answered design.
    EXPECT_EQ(renamed.at("columns").at(1).at("name"), json::value("title"));
    EXPECT_EQ(columns(), "id,title");
    // The old value under the new name shows that the column was renamed and not replaced.
    EXPECT_EQ(first_cell(execute("pg", "postgres", "tab", "SELECT title FROM design_heirs")), "kept");
}

TEST_F(DesignCommands, AnAppliedDesignComesBackAsTheTableDesignCommandLoadsIt) {
    const std::string path = empty_database("reloaded.db");
    connect("r", sqlite_record("r", path));
    const json::value applied =
        ok("db_apply_design", R"({"id":"r","database":"main","new":)" + std::string(kItems) + "}");
    // The design sent has no `originalName`, so its presence shows that the answer was loaded from
    // the database and is not the request sent back.
    EXPECT_EQ(applied.at("originalName"), json::value("items"));
    EXPECT_EQ(applied.at("primaryKey"), json::parse(R"(["id"])"));
    // Compares serialized texts, so the order of members counts as well as their values.
    EXPECT_EQ(json::serialize(applied),
              json::serialize(ok("db_table_design", R"({"id":"r","database":"main","table":"items"})")));
}

TEST_F(DesignCommands, SqliteDesignCreatedChangedAndReloaded) {
    const std::string path = empty_database("shop.db");
    connect("f", sqlite_record("f", path));
    auto created = apply_with_reload(args("f", "main", std::nullopt, kItems));
    ASSERT_TRUE(created.ok()) << created.message();
    // No prefix: although the request names the database "main", the reload receives no schema for
    // SQLite.
    EXPECT_EQ(reloads, std::vector<std::string>{"items"});
    ASSERT_EQ(created->columns.size(), 2u);
    EXPECT_EQ(created->columns[1].name, "label");

    // A rebuild whose copy fails (a NOT NULL column added without a default to a table with a
    // row) rolls back with the step's sentence and leaves the table as it was.
    execute("f", "main", "tab", "INSERT INTO items (label) VALUES ('one')");
    // The design of the table just created, with each `original` equal to its `name`. It serves as
    // `old` for both changes below.
    const std::string loaded =
        R"({"name":"items","originalName":"items","columns":[{"original":"id","name":"id","dataType":"integer",)"
        R"("autoIncrement":true},{"original":"label","name":"label","dataType":"text","notNull":true,)"
        R"("default":"'none'"}],"primaryKey":["id"]})";
    // `first` has no `original`, so it is a new column, and it stands before `id`. SQLite's ADD
    // COLUMN can only append, so this order takes a rebuild; the row inserted above then has no
    // value for the NOT NULL column.
    const std::string widened =
        R"({"name":"items","originalName":"items","columns":[{"name":"first","dataType":"text","notNull":true},)"
        R"({"original":"id","name":"id","dataType":"integer","autoIncrement":true},{"original":"label",)"
        R"("name":"label","dataType":"text","notNull":true,"default":"'none'"}],"primaryKey":["id"]})";
    auto failed = apply_with_reload(args("f", "main", loaded, widened));
    ASSERT_FALSE(failed.ok());
    // Only the beginning is compared because the database's own error text follows. The number
    // ties the case to the copy being the fourth step, so a change to the steps of a rebuild has
    // to be followed here.
    EXPECT_TRUE(failed.message().starts_with("Step 4 failed and the table was left as it was: "))
        << failed.message();
    // The reload runs after a successful change and not after a failed one.
    EXPECT_TRUE(reloads.empty());
    EXPECT_EQ(
        first_cell(execute("f", "main", "tab", "SELECT group_concat(name) FROM pragma_table_info('items')")),
        "id,label");
    EXPECT_EQ(first_cell(execute("f", "main", "tab", "SELECT label FROM items")), "one");

    // Through the dispatcher the change is carried out and the reload answers.
    const std::string renamed =
        R"({"name":"things","originalName":"items","columns":[{"original":"id","name":"id","dataType":"integer",)"
        R"("autoIncrement":true},{"original":"label","name":"title","dataType":"text","notNull":true,)"
        R"("default":"'none'"}],"primaryKey":["id"]})";
    // `loaded` still describes the table because the failed rebuild was rolled back. This design
    // renames the table and `label` in one go.
    auto done = apply_with_reload(args("f", "main", loaded, renamed));
    ASSERT_TRUE(done.ok()) << done.message();
    // The reload sets `name` from the table it is asked for, so "things" shows that it was called
    // with the new name and not with `items`.
    EXPECT_EQ(done->name, "things");
    EXPECT_EQ(first_cell(execute("f", "main", "tab", "SELECT title FROM things")), "one");
}

TEST_F(DesignCommands, MariadbDesignWithoutSchemaGoesToTheDatabaseNamed) {
    Peers::mariadb().admin("CREATE DATABASE IF NOT EXISTS design_shop");
    connect("m", mariadb_record("m"));
    // The design has no schema; `design_shop` comes in solely as the database of the request.
    auto created = apply_with_reload(
        args("m", "design_shop", std::nullopt, R"({"name":"t","columns":[{"name":"a","dataType":"int"}]})"));
    ASSERT_TRUE(created.ok()) << created.message();
    EXPECT_EQ(reloads, std::vector<std::string>{"design_shop.t"});
    // The reload copies the schema it receives into its answer, so this checks what `apply_design`
    // passed on.
    EXPECT_EQ(created->schema, "design_shop");
    // The reload looks for columns under `design_shop`. A table created in another database would
    // give an empty list here.
    ASSERT_EQ(created->columns.size(), 1u);
    EXPECT_EQ(created->columns[0].name, "a");
}

}  // namespace
}  // namespace db_registry_test
