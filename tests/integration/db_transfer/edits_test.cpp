// Row edits through db_preview_edits and db_apply_edits: one transaction, a change that matches
// no row or fails rolling back the ones before it, refusals before the server is contacted, and a
// backslash stored as sent on PostgreSQL, SQLite and MariaDB in both backslash modes.
#include <boost/json/serialize.hpp>

#include "support/skip_unless_ci.hpp"
#include "transfer_fixture.hpp"

namespace db_registry_test {
namespace {

// Sends lists of row edits as JSON to db_apply_edits and db_preview_edits and checks the table or
// the SQL that results. The shared sequence is apply_and_check, which expects a table t with rows
// 1 and 2; an engine's case connects, creates that table, then calls it with its own id, database
// and schema. MariadbEdits also saves and restores the server's global sql_mode, because a mode
// set there outlives the connection. Refusals number the changes from 1, so the second entry of a
// list is "Change 2".
constexpr const char* kMatchedNoRow =
    "Change 2 matched no row; someone else changed or removed it since it was loaded. Nothing was saved.";

// The schema and the edits go in as raw JSON, the other three as plain text that is quoted here. A
// caller therefore passes null for no schema, or a string with its quotes included, such as
// "public".
std::string edits_args(const std::string& id, const std::string& database, const std::string& schema,
                       const std::string& table, const std::string& edits) {
    return R"({"id":)" + quoted(id) + R"(,"database":)" + quoted(database) + R"(,"schema":)" + schema +
           R"(,"table":)" + quoted(table) + R"(,"edits":)" + edits + "}";
}

// Update row 1, insert row 3 with a backslash and a quote, delete row 2.
constexpr const char* kEdits =
    R"([{"kind":"update","key":[{"column":"id","value":"1"}],"values":[{"column":"name","value":"uno"}]},)"
    R"({"kind":"insert","values":[{"column":"id","value":"3"},{"column":"name","value":"a\\b 'c'"}]},)"
    R"({"kind":"delete","key":[{"column":"id","value":"2"}]}])";
// Update row 1 to the value it already holds.
constexpr const char* kSameValue =
    R"([{"kind":"update","key":[{"column":"id","value":"1"}],"values":[{"column":"name","value":"uno"}]}])";
// Update row 1, then a row that is not there.
constexpr const char* kStaleEdits =
    R"([{"kind":"update","key":[{"column":"id","value":"1"}],"values":[{"column":"name","value":"changed"}]},)"
    R"({"kind":"update","key":[{"column":"id","value":"99"}],"values":[{"column":"name","value":"x"}]}])";
// The first delete matches row 1 and the second matches nothing, so row 1 must come back with the
// rollback.
constexpr const char* kStaleDelete =
    R"([{"kind":"delete","key":[{"column":"id","value":"1"}]},{"kind":"delete","key":[{"column":"id","value":"99"}]}])";
// Insert row 4, then a duplicate key.
constexpr const char* kFailingEdits =
    R"([{"kind":"insert","values":[{"column":"id","value":"4"},{"column":"name","value":"four"}]},)"
    R"({"kind":"insert","values":[{"column":"id","value":"1"},{"column":"name","value":"dup"}]}])";

class EditCommands : public TransferTest {
  protected:
    // Applies the edits on a table t (id, name) holding rows 1 and 2, then shows the rows as
    // "id:name;...".
    void apply_and_check(const std::string& id, const std::string& database, const std::string& schema) {
        const json::value results = ok("db_apply_edits", edits_args(id, database, schema, "t", kEdits));
        // An ASSERT in this helper ends the helper only; the case that called it carries on.
        ASSERT_EQ(results.as_array().size(), 3u) << results;
        EXPECT_EQ(results.at(0).at("rowsAffected"), json::value(1));
        // Row 1 went from one to uno, row 2 was deleted and row 3 was inserted. The name holds a
        // single backslash, doubled here for C++ and in kEdits for JSON.
        EXPECT_EQ(rows(id, database), "1:uno;3:a\\b 'c';");
        // Saving a cell with the value it already holds is no conflict.
        const json::value same = ok("db_apply_edits", edits_args(id, database, schema, "t", kSameValue));
        // MariaDB by default reports 0 affected rows for an UPDATE that changes nothing. Taken as
        // "matched no row", that count would make this harmless save look like a conflict.
        ASSERT_EQ(same.as_array().size(), 1u) << same;
        EXPECT_EQ(rows(id, database), "1:uno;3:a\\b 'c';");

        // The first change finds row 1 and would set it to "changed"; only the second, on row 99,
        // finds nothing.
        EXPECT_EQ(rejected("db_apply_edits", edits_args(id, database, schema, "t", kStaleEdits)),
                  kMatchedNoRow);
        EXPECT_EQ(rejected("db_apply_edits", edits_args(id, database, schema, "t", kStaleDelete)),
                  kMatchedNoRow);
        const std::string failed =
            rejected("db_apply_edits", edits_args(id, database, schema, "t", kFailingEdits));
        // The text between the two fixed ends comes from the engine and differs between them, so
        // only the start and the end are compared.
        EXPECT_EQ(failed.rfind("Change 2 failed: ", 0), 0u) << failed;
        EXPECT_TRUE(failed.ends_with(". Nothing was saved.")) << failed;
        // One read covers the three refused lists: a leak would show as "changed" in row 1, as a
        // missing row 1, or as an extra row 4.
        EXPECT_EQ(rows(id, database), "1:uno;3:a\\b 'c';");
    }
    // Joins the cells into one string, so a single comparison checks values, order and row count.
    // as_string throws on a JSON null, so the table must hold no NULL name when this is called.
    std::string rows(const std::string& id, const std::string& database) {
        const json::value done = execute(id, database, "tab", "SELECT id, name FROM t ORDER BY id");
        std::string out;
        for (const auto& row : done.at("results").at(0).at("rows").as_array())
            out += std::string(row.at(0).as_string()) + ":" + std::string(row.at(1).as_string()) + ";";
        return out;
    }
};

TEST_F(EditCommands, ASqliteTableIsEditedInOneTransaction) {
    connect_sqlite("f", "edits.db");
    execute("f", "main", "tab", "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)", true);
    execute("f", "main", "tab", "INSERT INTO t VALUES (1, 'one'), (2, 'two')", true);
    // The schema given here names nothing in the file, and the edits must reach t all the same.
    apply_and_check("f", "main", R"("ignored")");

    // An empty edit list runs the begin and the commit only.
    EXPECT_EQ(json::serialize(ok("db_apply_edits", edits_args("f", "main", "null", "t", "[]"))), "[]");
    // A preview names the table alone on SQLite and sends nothing.
    EXPECT_EQ(json::serialize(ok("db_preview_edits", edits_args("f", "main", R"("s")", "t",
                                                                R"([{"kind":"insert","values":[]}])"))),
              R"(["INSERT INTO \"t\" DEFAULT VALUES"])");
    // An edit that cannot be built is refused before any session is opened.
    EXPECT_EQ(rejected("db_apply_edits",
                       edits_args("f", "other", "null", "t", R"([{"kind":"update","key":[],"values":[]}])")),
              "An update needs at least one changed value");
    // Even an empty list needs an open connection.
    EXPECT_EQ(rejected("db_apply_edits", edits_args("nothing", "main", "null", "t", "[]")), "Not connected");
}

TEST_F(EditCommands, AReadOnlyConnectionRefusesEditsButPreviewsThem) {
    const std::filesystem::path path = file("readonly.db");
    // The file must exist before connect, and a read-only connection could not fill it. It stays
    // empty, without a table t.
    std::ofstream(path).flush();
    connect("r", sqlite_record("r", path.string(), R"(,"readOnly":true)"));
    // The list is empty, so the refusal depends on the connection and not on what the edits would
    // do.
    EXPECT_EQ(rejected("db_apply_edits", edits_args("r", "main", "null", "t", "[]")),
              "This connection is read-only");
    // The preview works although t does not exist, so it is built from the request alone. A null
    // key becomes IS NULL, because a comparison with = NULL would match no row. The key is written
    // here as a name and value pair, the short form of the object used above.
    EXPECT_EQ(
        json::serialize(ok("db_preview_edits", edits_args("r", "main", "null", "t",
                                                          R"([{"kind":"delete","key":[["id",null]]}])"))),
        R"(["DELETE FROM \"t\" WHERE \"id\" IS NULL"])");
}

TEST_F(EditCommands, APostgresTableIsEditedInOneTransaction) {
    if (auto reason = testpeers::postgres_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
    connect("pg", pg_record("pg", Peers::postgres().port()));
    execute("pg", "postgres", "tab", "DROP TABLE IF EXISTS public.t", true);
    execute("pg", "postgres", "tab", "CREATE TABLE public.t (id integer PRIMARY KEY, name text)", true);
    execute("pg", "postgres", "tab", "INSERT INTO public.t VALUES (1, 'one'), (2, 'two')", true);
    apply_and_check("pg", "postgres", R"("public")");
    // Without a schema the table name stays unqualified. The key is sent as the string '1', which
    // PostgreSQL converts to the column's integer type. The doubled backslash is JSON escaping:
    // the SQL holds one.
    EXPECT_EQ(json::serialize(
                  ok("db_preview_edits",
                     edits_args("pg", "postgres", "null", "t",
                                R"([{"kind":"update","key":[["id","1"]],"values":[["name","a\\b"]]}])"))),
              R"(["UPDATE \"t\" SET \"name\" = 'a\\b' WHERE \"id\" = '1'"])");
}

class MariadbEdits : public EditCommands {
  protected:
    void SetUp() override {
        if (auto reason = testpeers::mariadb_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        mode_ = global_sql_mode();
        // Set only once the mode has been read. TearDown also runs after a SetUp that skipped, and
        // would otherwise overwrite the server's mode with an empty string.
        read_mode_ = true;
    }
    void TearDown() override {
        if (read_mode_) set_global_sql_mode(mode_);
        EditCommands::TearDown();
    }
    // Puts t back to rows 1 and 2, the state apply_and_check starts from; that helper leaves rows
    // 1 and 3 behind.
    void make_table(const std::string& id) {
        execute(id, "qt", "tab", "DROP TABLE IF EXISTS t", true);
        execute(id, "qt", "tab", "CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(40))", true);
        execute(id, "qt", "tab", "INSERT INTO t VALUES (1, 'one'), (2, 'two')", true);
    }
    std::string mode_;
    // A separate flag is needed because an empty mode_ is also a valid mode that has to be
    // restored.
    bool read_mode_ = false;
};

TEST_F(MariadbEdits, ABackslashIsStoredAsSentInTheDefaultMode) {
    connect("m", mariadb_record("m", R"(,"database":"qt")"));
    make_table("m");
    apply_and_check("m", "qt", "null");
    // The bytes are a, 5C, b, space, 27, c, 27: one backslash and two quotes. HEX shows what is
    // stored, apart from how a client prints it.
    EXPECT_EQ(cell("m", "qt", "SELECT HEX(name) FROM t WHERE id = 3"), "615C6220276327");
}

TEST_F(MariadbEdits, ABackslashIsStoredAsSentWithNoBackslashEscapes) {
    // A global mode applies to sessions opened afterwards, so it is set before connect. The comma
    // is added only when there is a mode to append to.
    set_global_sql_mode(mode_ + (mode_.empty() ? "" : ",") + "NO_BACKSLASH_ESCAPES");
    connect("n", mariadb_record("n", R"(,"database":"qt")"));
    // Checks that the session took over the mode; otherwise this case would only repeat the one
    // before.
    EXPECT_NE(cell("n", "qt", "SELECT @@SESSION.sql_mode").find("NO_BACKSLASH_ESCAPES"), std::string::npos);
    make_table("n");
    apply_and_check("n", "qt", "null");
    // In this mode a backslash in a literal is an ordinary character, so one doubled for the
    // default mode would be stored as 5C5C.
    EXPECT_EQ(cell("n", "qt", "SELECT HEX(name) FROM t WHERE id = 3"), "615C6220276327");
    // The preview assumes the server's default mode.
    EXPECT_EQ(json::serialize(
                  ok("db_preview_edits",
                     edits_args("n", "qt", "null", "t",
                                R"([{"kind":"update","key":[["id","1"]],"values":[["name","a\\b"]]}])"))),
              R"(["UPDATE `qt`.`t` SET `name` = 'a\\\\b' WHERE `id` = '1'"])");
}

}  // namespace
}  // namespace db_registry_test
