// db_export of tables and query results, byte-compared with the expected files: CSV, JSON and SQL
// on SQLite, PostgreSQL and MariaDB; a table of 12,000 rows read whole; a query that fails after rows
// were streamed leaves the file as the export leaves it before the query runs, and a table's export
// that fails leaves none.
#include <boost/json/serialize.hpp>

#include <algorithm>

#include "support/skip_unless_ci.hpp"
#include "transfer_fixture.hpp"

namespace db_registry_test {
namespace {

// The rows of the expected files, inserted through the row edits.
constexpr const char* kPeople =
    R"([{"kind":"insert","values":[["id","1"],["name","plain"],["note","a,b"]]},)"
    R"({"kind":"insert","values":[["id","2"],["name"," lead"],["note","say \"hi\""]]},)"
    R"({"kind":"insert","values":[["id","3"],["name","two\nlines"],["note",null]]},)"
    R"({"kind":"insert","values":[["id","4"],["name",""],["note","\u00e9 \u00fc"]]},)"
    R"({"kind":"insert","values":[["id","5"],["name","back\\slash"],["note","trail "]]}])";

class ExportCommands : public TransferTest {
  protected:
    void fill_people(const std::string& id, const std::string& database, const std::string& create) {
        execute(id, database, "tab", "DROP TABLE IF EXISTS people", true);
        execute(id, database, "tab", create, true);
        ok("db_apply_edits", R"({"id":)" + quoted(id) + R"(,"database":)" + quoted(database) +
                                 R"(,"schema":null,"table":"people","edits":)" + kPeople + "}");
    }
    // db_export into a file of the test's folder; answers the row count.
    json::value export_to(const std::string& id, const std::string& database, const std::string& source,
                          const std::string& format, const std::filesystem::path& path) {
        return ok("db_export", export_args(id, database, source, format, path));
    }
    static std::string export_args(const std::string& id, const std::string& database,
                                   const std::string& source, const std::string& format,
                                   const std::filesystem::path& path) {
        return R"({"id":)" + quoted(id) + R"(,"database":)" + quoted(database) + R"(,"schema":null,)" +
               source + R"(,"format":)" + quoted(format) + R"(,"path":)" + quoted(path.string()) + "}";
    }
    // The table, its query in id order, every format.
    void export_people(const std::string& id, const std::string& database, const std::string& sql_file) {
        const std::string table = R"("table":"people","query":null)";
        const std::string query = R"("table":null,"query":"SELECT id, name, note FROM people ORDER BY id")";
        for (const auto& source : {table, query}) {
            EXPECT_EQ(export_to(id, database, source, "csv", file("p.csv")), json::value(5));
            EXPECT_EQ(read_file(file("p.csv")), expected("people.csv")) << source;
            EXPECT_EQ(export_to(id, database, source, "json", file("p.json")), json::value(5));
            EXPECT_EQ(read_file(file("p.json")), expected("people.json")) << source;
        }
        EXPECT_EQ(export_to(id, database, table, "sql", file("p.sql")), json::value(5));
        EXPECT_EQ(read_file(file("p.sql")), expected(sql_file));
    }
    // A query failing at its 6000th row, after thousands of rows were streamed into the file.
    void export_failing_query(const std::string& id, const std::string& database, const std::string& query) {
        const std::string source = R"("table":null,"query":)" + quoted(query);
        for (const auto& [format, left] :
             {std::pair{"csv", ""}, std::pair{"json", "[\n"}, std::pair{"sql", ""}}) {
            std::ofstream(file("fail.out")) << "an earlier file";
            const std::string message =
                rejected("db_export", export_args(id, database, source, format, file("fail.out")));
            EXPECT_FALSE(message.empty());
            EXPECT_EQ(read_file(file("fail.out")), left) << format << ": " << message;
        }
    }
};

TEST_F(ExportCommands, ASqliteTableAndQueryAreWrittenByteForByte) {
    connect_sqlite("f", "export.db");
    fill_people("f", "main", "CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT, note TEXT)");
    export_people("f", "main", "people.sql");

    // An empty result: the header alone, the JSON brackets, an empty SQL file.
    const std::string empty = R"("table":null,"query":"SELECT id, name FROM people WHERE id < 0")";
    EXPECT_EQ(export_to("f", "main", empty, "json", file("e.json")), json::value(0));
    EXPECT_EQ(read_file(file("e.json")), "[\n\n]\n");
    EXPECT_EQ(export_to("f", "main", empty, "sql", file("e.sql")), json::value(0));
    EXPECT_EQ(read_file(file("e.sql")), "");

    // Refusals after the file is created: JSON keeps its opening line.
    EXPECT_EQ(rejected("db_export", export_args("f", "main", R"("table":null,"query":"SELECT 1; SELECT 2")",
                                                "json", file("r.json"))),
              "Only a single SELECT can be exported");
    EXPECT_EQ(read_file(file("r.json")), "[\n");
    EXPECT_EQ(rejected("db_export", export_args("f", "main", R"("table":null,"query":"DELETE FROM people")",
                                                "csv", file("r.csv"))),
              "Only a single SELECT can be exported");
    EXPECT_EQ(rejected("db_export",
                       export_args("f", "main", R"("table":null,"query":null)", "json", file("r.json"))),
              "Nothing to export");
    EXPECT_EQ(read_file(file("r.json")), "[\n");
    const std::filesystem::path nowhere = file("no-such-folder") / "x.csv";
    EXPECT_EQ(
        rejected("db_export", export_args("f", "main", R"("table":"people","query":null)", "csv", nowhere)),
        "Could not write " + nowhere.string() + ": No such file or directory");

    export_failing_query(
        "f", "main",
        "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 10000) "
        "SELECT i, CASE WHEN i = 6000 THEN abs(-9223372036854775807 - 1) ELSE i END AS v FROM c");
    EXPECT_EQ(cell("f", "main", "SELECT count(*) FROM people"), "5");
}

TEST_F(ExportCommands, APostgresTableIsReadWholeAndAFailingQueryLeavesNoRows) {
    if (auto reason = testpeers::postgres_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
    connect("pg", pg_record("pg", Peers::postgres().port()));
    fill_people("pg", "postgres", "CREATE TABLE people (id integer PRIMARY KEY, name text, note text)");
    export_people("pg", "postgres", "people-postgres.sql");

    // 12,000 rows, every row once.
    execute("pg", "postgres", "tab", "DROP TABLE IF EXISTS many", true);
    execute("pg", "postgres", "tab", "CREATE TABLE many AS SELECT i AS n FROM generate_series(1, 12000) AS i",
            true);
    EXPECT_EQ(export_to("pg", "postgres", R"("table":"many","query":null)", "csv", file("many.csv")),
              json::value(12000));
    std::string want = "n\r\n";
    for (int i = 1; i <= 12000; ++i) want += std::to_string(i) + "\r\n";
    EXPECT_EQ(read_file(file("many.csv")), want);

    export_failing_query("pg", "postgres",
                         "SELECT i, 10 / (6000 - i) AS q FROM generate_series(1, 10000) AS i");

    // A table whose read fails after thousands of rows were written leaves no file: cut at a row's
    // end, it would look whole.
    execute("pg", "postgres", "tab", "DROP VIEW IF EXISTS failing", true);
    execute("pg", "postgres", "tab",
            "CREATE VIEW failing AS SELECT i, 10 / (6000 - i) AS q FROM generate_series(1, 10000) AS i",
            true);
    for (const char* format : {"csv", "json", "sql"}) {
        std::ofstream(file("failing.out")) << "an earlier file";
        EXPECT_EQ(rejected("db_export", export_args("pg", "postgres", R"("table":"failing","query":null)",
                                                    format, file("failing.out"))),
                  "division by zero")
            << format;
        EXPECT_FALSE(std::filesystem::exists(file("failing.out"))) << format;
    }
}

// The query whose result the page gets cut at the message size is exported with every row.
TEST_F(ExportCommands, AMillionRowQueryCutOnThePageIsExportedWhole) {
    if (auto reason = testpeers::postgres_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
    connect("pg", pg_record("pg", Peers::postgres().port()));
    const std::string query =
        R"("table":null,"query":"SELECT g, g::text AS t FROM generate_series(1, 1000000) g")";
    EXPECT_EQ(export_to("pg", "postgres", query, "csv", file("million.csv")), json::value(1'000'000));
    const std::string csv = read_file(file("million.csv"));
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1'000'001) << "the header and every row";
    EXPECT_TRUE(csv.ends_with("1000000,1000000\n") || csv.ends_with("1000000,1000000\r\n"))
        << csv.substr(csv.size() - 40);
    ok("db_disconnect", R"({"id":"pg"})");
}

TEST_F(ExportCommands, AMariadbTableIsQualifiedWithItsDatabaseAndAFailingQueryLeavesNoRows) {
    if (auto reason = testpeers::mariadb_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
    connect("m", mariadb_record("m", R"(,"database":"qt")"));
    fill_people("m", "qt", "CREATE TABLE people (id INT PRIMARY KEY, name VARCHAR(20), note VARCHAR(20))");
    export_people("m", "qt", "people-mariadb.sql");
    // The SQL of a query inserts into the quoted word export.
    EXPECT_EQ(export_to("m", "qt", R"("table":null,"query":"SELECT id FROM people WHERE id = 1")", "sql",
                        file("q.sql")),
              json::value(1));
    EXPECT_EQ(read_file(file("q.sql")), "INSERT INTO `export` (`id`) VALUES (1);\n");

    export_failing_query(
        "m", "qt", "SELECT seq, IF(seq = 6000, (SELECT 1 UNION SELECT 2), seq) AS v FROM seq_1_to_10000");
}

}  // namespace
}  // namespace db_registry_test
