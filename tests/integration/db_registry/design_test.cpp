// Loading a table's design through db_table_design: the primary key and the originals of a
// SQLite table (what the table view marks its key columns with), the schema rule of each engine
// (PostgreSQL's public when none is given and left absent in the reply, MariaDB's database as
// the schema), a table that is not there, and the frame's refusals.
#include <boost/json/serialize.hpp>

#include <filesystem>
#include <fstream>

#include "fixture.hpp"
#include "support/skip_unless_ci.hpp"

namespace db_registry_test {
namespace {

// Every case goes through the same command; what varies is the engine behind the id and the schema
// that is sent.
class DesignCommand : public DbRegistryTest {
  protected:
    // `schema` is raw JSON, either null or a string with its own quotes. The other three are put
    // between quotes without escaping, so they must be plain names with no quote or backslash.
    static std::string args(const std::string& id, const std::string& database, const std::string& schema,
                            const std::string& table) {
        return R"({"id":")" + id + R"(","database":")" + database + R"(","schema":)" + schema +
               R"(,"table":")" + table + R"("})";
    }
};

TEST_F(DesignCommand, ASqliteTableAnswersItsKeyAndItsOriginals) {
    const std::filesystem::path path = home.data_dir() / "design.db";
    std::ofstream(path).flush();
    connect("f", sqlite_record("f", path.string()));
    // A key of two columns shows that primaryKey keeps the key's order, and leaves `name` as a
    // column outside the key.
    execute("f", "main", "tab", "CREATE TABLE t (tenant INT, id INT, name TEXT, PRIMARY KEY (tenant, id))");

    // A schema is sent on purpose: the table is still found, and the reply carries null instead of
    // "ignored".
    const json::value design = ok("db_table_design", args("f", "main", R"("ignored")", "t"));
    EXPECT_EQ(json::serialize(design.at("primaryKey")), R"(["tenant","id"])");
    EXPECT_EQ(design.at("schema"), json::value(nullptr));  // SQLite takes no schema
    EXPECT_EQ(design.at("name"), json::value("t"));
    EXPECT_EQ(design.at("originalName"), json::value("t"));
    ASSERT_EQ(design.at("columns").as_array().size(), 3u);
    // Comparing the serialised text pins the member names, their order and their defaults at once,
    // so a member added to the column's reply has to be added here too. The type declared as TEXT
    // comes back in lower case.
    EXPECT_EQ(
        json::serialize(design.at("columns").at(2)),
        R"({"original":"name","name":"name","dataType":"text","length":null,"scale":null,"notNull":false,)"
        R"("default":null,"autoIncrement":false,"identityAlways":false,"comment":null,"collation":null,)"
        R"("unsigned":false,)"
        R"("onUpdate":null,"generated":null,"generatedStored":false,"defaultConstraint":null})");

    // A missing table rejects the command with its name; it does not answer with an empty design.
    EXPECT_EQ(rejected("db_table_design", args("f", "main", "null", "ghost")), "Table ghost was not found");
}

// Needs both servers, so the case is skipped as a whole when either one cannot be used.
TEST_F(DesignCommand, EachEngineGetsItsSchema) {
    if (auto reason = testpeers::postgres_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
    if (auto reason = testpeers::mariadb_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
    connect("pg", pg_record("pg", Peers::postgres().port()));
    // The server outlives the case and the table is not dropped, hence IF NOT EXISTS.
    execute("pg", "postgres", "tab", "CREATE TABLE IF NOT EXISTS design_keys (k int PRIMARY KEY, v text)");
    const json::value pg = ok("db_table_design", args("pg", "postgres", "null", "design_keys"));
    EXPECT_EQ(pg.at("schema"), json::value(nullptr));
    EXPECT_EQ(json::serialize(pg.at("primaryKey")), R"(["k"])");
    // The table names no constraint, so this is PostgreSQL's own default, the table's name
    // followed by _pkey.
    EXPECT_EQ(pg.at("primaryKeyName"), json::value("design_keys_pkey"));

    // The key is declared as (b, a) while the columns come as a, b. A reply built from column
    // order would give ["a","b"] and fail below.
    Peers::mariadb().admin(
        "CREATE DATABASE IF NOT EXISTS design_db;"
        "CREATE TABLE IF NOT EXISTS design_db.pairs (a INT, b INT, PRIMARY KEY (b, a));");
    connect("m", mariadb_record("m"));
    const json::value maria = ok("db_table_design", args("m", "design_db", "null", "pairs"));
    // The request sent null, so the schema in the reply was filled in from the database's name.
    EXPECT_EQ(maria.at("schema"), json::value("design_db"));
    EXPECT_EQ(json::serialize(maria.at("primaryKey")), R"(["b","a"])");
    EXPECT_EQ(maria.at("options").at("engine"), json::value("InnoDB"));
}

TEST_F(DesignCommand, TheFrameRefuses) {
    EXPECT_EQ(rejected("db_table_design", args("nothing", "main", "null", "t")), "Not connected");
    // With the switch off the same kind of unknown id gets the switch's message, so that check
    // comes first.
    switch_databases(false);
    EXPECT_EQ(rejected("db_table_design", args("f", "main", "null", "t")), kSwitchOff);
}

}  // namespace
}  // namespace db_registry_test
