// Browsing an open connection's catalogue and paging its tables through the commands: the
// "__meta__" session of the database concerned, the schema each command picks, a refused filter
// that runs nothing, and the frame's refusals.
#include <boost/json/serialize.hpp>

#include <filesystem>
#include <fstream>

#include "db/catalog/table_rows.hpp"
#include "fixture.hpp"
#include "support/skip_unless_ci.hpp"

namespace db_registry_test {
namespace {

// The SQLite cases work on a file of their own under the fixture's home; the PostgreSQL case
// shares one server with the rest of the run, so what it creates there has to be dropped again.
class CatalogCommands : public DbRegistryTest {
  protected:
    // A SQLite file with a table of three rows and a view over it, connected as "f".
    void connect_sqlite() {
        // An empty file is a valid, empty SQLite database. The temporary stream is closed at the
        // end of its statement, before db_connect opens the path.
        const std::filesystem::path path = home.data_dir() / "catalog.db";
        std::ofstream(path).flush();
        connect("f", sqlite_record("f", path.string()));
        // These statements run as owner "tab", while browsing goes through another session.
        // Because the data is in a file, both see the same table and view.
        execute("f", "main", "tab", "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)");
        execute("f", "main", "tab", "INSERT INTO t VALUES (1, 'ant'), (2, 'bee'), (3, 'cat')");
        execute("f", "main", "tab", "CREATE VIEW v AS SELECT name FROM t");
    }
    // `filter` and `order` are spliced in as raw JSON, so a filter is either null or a string that
    // brings its own quotes, as in R"("id > 1")". The limit of 2 is below the table's three rows,
    // which lets a case tell the page from the total.
    static std::string rows_args(const std::string& filter, const std::string& order = "[]") {
        return R"({"id":"f","database":"main","schema":null,"table":"t","offset":0,"limit":2,"order":)" +
               order + R"(,"filter":)" + filter + "}";
    }
};

TEST_F(CatalogCommands, ASqliteFileIsBrowsedAndPagedOnItsMetaSession) {
    connect_sqlite();
    EXPECT_EQ(json::serialize(ok("db_databases", R"({"id":"f"})")), R"(["main"])");
    // SQLite has no schemas to list, which is why the commands below pass a null schema.
    EXPECT_EQ(json::serialize(ok("db_schemas", R"({"id":"f","database":"main"})")), "[]");

    const json::value objects = ok("db_objects", R"({"id":"f","database":"main","schema":null})");
    // The objects are folded into one text such as "t:table v:view ". The space after each kind
    // ends it, so a search for "t:table " cannot match a longer kind.
    std::string kinds;
    for (const auto& o : objects.as_array())
        kinds += std::string(o.at("name").as_string()) + ":" + std::string(o.at("kind").as_string()) + " ";
    EXPECT_NE(kinds.find("t:table "), std::string::npos) << kinds;
    EXPECT_NE(kinds.find("v:view "), std::string::npos) << kinds;
    const json::value definition =
        ok("db_definition", R"({"id":"f","database":"main","schema":null,"name":"v","kind":"view"})");
    EXPECT_NE(std::string(definition.as_string()).find("CREATE VIEW v"), std::string::npos) << definition;

    // The first page, sorted by name descending, with its count; a filter narrows it.
    const json::value page = ok("db_table_rows", rows_args("null", R"([{"column":"name","desc":true}])"));
    // Descending order gives cat, bee, ant, and the limit of 2 drops ant. Cells are strings even
    // for the integer id, while the total is a JSON number and counts all three rows, not the two
    // on the page.
    EXPECT_EQ(json::serialize(page.at("result").at("rows")), R"([["3","cat"],["2","bee"]])");
    EXPECT_EQ(page.at("total"), json::value(3));
    // Only ids 2 and 3 pass the filter, so the total has to be counted with the filter applied.
    const json::value filtered = ok("db_table_rows", rows_args(R"("id > 1")"));
    EXPECT_EQ(filtered.at("total"), json::value(2));

    // A filter that would do more than filter is refused, and nothing ran.
    EXPECT_EQ(rejected("db_table_rows", rows_args(R"("1=1; DELETE FROM t")")), db::kFilterNotACondition);
    // A comment marker would hide any SQL placed after the filter, so it is refused with the same
    // message as a second statement.
    EXPECT_EQ(rejected("db_table_rows", rows_args(R"("1=1 --")")), db::kFilterNotACondition);
    // Had the DELETE been run, this would read 0.
    const json::value count = execute("f", "main", "tab", "SELECT count(*) FROM t");
    EXPECT_EQ(first_cell(count), "3");
}

TEST_F(CatalogCommands, TheFrameRefusesBeforeAnySessionIsTouched) {
    EXPECT_EQ(rejected("db_schemas", R"({"id":"nothing","database":"main"})"), "Not connected");
    EXPECT_EQ(
        rejected("db_table_rows", R"({"id":"nothing","database":"main","table":"t","offset":0,"limit":10,)"
                                  R"("order":[],"filter":null})"),
        "Not connected");
    // "f" is never connected in this case, yet the answer is now the switch's message and not "Not
    // connected": the switch is checked before the connection is looked up.
    switch_databases(false);
    EXPECT_EQ(rejected("db_databases", R"({"id":"f"})"), kSwitchOff);
    EXPECT_EQ(rejected("db_definition", R"({"id":"f","database":"d","name":"n","kind":"view"})"), kSwitchOff);
}

TEST_F(CatalogCommands, APostgresDatabaseListsItsSchemasAndARoutineWithNamedParametersHasItsDefinition) {
    if (auto reason = testpeers::postgres_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
    connect("pg", pg_record("pg", Peers::postgres().port()));
    const json::value databases = ok("db_databases", R"({"id":"pg"})");
    EXPECT_NE(json::serialize(databases).find(R"("postgres")"), std::string::npos) << databases;
    const json::value schemas = ok("db_schemas", R"({"id":"pg","database":"postgres"})");
    // Stops the case here on an empty list, since at(0) below would throw.
    ASSERT_FALSE(schemas.as_array().empty());
    EXPECT_EQ(schemas.at(0), json::value("public"));

    // OR REPLACE lets the case run again on a server where an earlier run stopped at an assertion
    // before its DROP.
    execute(
        "pg", "postgres", "tab",
        "CREATE OR REPLACE FUNCTION catalog_scale(x integer) RETURNS integer LANGUAGE sql AS 'SELECT x * 2'");
    const json::value objects = ok("db_objects", R"({"id":"pg","database":"postgres","schema":"public"})");
    // The last function listed wins, so the check expects no other function after this one in
    // public.
    std::string listed;
    for (const auto& o : objects.as_array())
        if (o.at("kind") == json::value("function")) listed = std::string(o.at("name").as_string());
    ASSERT_EQ(listed, "catalog_scale(x integer)") << objects;
    // The listed name, parameters included, goes back unchanged as the name to look up. PostgreSQL
    // tells overloads apart by their arguments, so the bare name would not always be enough.
    const std::string args = R"({"id":"pg","database":"postgres","schema":"public","name":)" +
                             db_registry_test::quoted(listed) + R"(,"kind":"function"})";
    const json::value definition = ok("db_definition", args);
    EXPECT_NE(std::string(definition.as_string()).find("x * 2"), std::string::npos) << definition;
    // Argument types alone identify the function here; parameter names are optional in DROP
    // FUNCTION.
    execute("pg", "postgres", "tab", "DROP FUNCTION catalog_scale(integer)");
}

}  // namespace
}  // namespace db_registry_test
