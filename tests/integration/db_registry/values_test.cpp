// Every engine answers a query whose values the page cannot take as they are: bytes that are not
// UTF-8, a NUL character, a 10 MB text and a binary column. Each gets its row, through db_execute
// and the command layer, with the bytes that are not UTF-8 written as hexadecimal text.
#include <boost/json/parse.hpp>

#include <filesystem>
#include <fstream>

#include "fixture.hpp"
#include "support/skip_unless_ci.hpp"

namespace db_registry_test {
namespace {

// Builds a list with one Case per engine, then takes each through the same steps: connect, run the
// query, compare its single row cell by cell, disconnect. PostgreSQL and MariaDB join the list
// only when their skip reason is empty, while SQLite needs just an empty file. The four columns
// come in the same order for each engine: bad bytes, a NUL, the big text, binary data.
constexpr std::size_t kBig = 10U << 20;

class ValueCommands : public DbRegistryTest {};

TEST_F(ValueCommands, EveryEngineAnswersValuesThatAreNotPlainText) {
    const std::string big(kBig, 'x');
    // The length is passed because the constructor would otherwise stop at the NUL and keep only
    // "a".
    const std::string nul("a\0b", 3);
    struct Case {
        std::string engine;
        std::string record;
        std::string database;
        std::string query;
        std::vector<std::string> cells;
    };
    std::vector<Case> cases;

    if (auto reason = testpeers::postgres_skip_reason(); reason.empty()) {
        // A SQL_ASCII database keeps whatever bytes a text is given.
        Peers::postgres().psql("DROP DATABASE IF EXISTS bytes_as_given");
        Peers::postgres().psql(
            "CREATE DATABASE bytes_as_given TEMPLATE template0 ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE "
            "'C'");
        // PostgreSQL text cannot hold a NUL, so that column is a bytea here. A bytea arrives in
        // the server's own form, \x610062, while the text with bad bytes gets the 0x prefix.
        cases.push_back({"postgres",
                         pg_record("pg", Peers::postgres().port()),
                         "bytes_as_given",
                         "SELECT E'\\xff\\xfe'::text AS bad, 'a\\000b'::bytea AS nul, repeat('x', " +
                             std::to_string(kBig) + ") AS big, '\\x00ff'::bytea AS bin",
                         {"0xfffe", "\\x610062", big, "\\x00ff"}});
    } else {
        QUORV_SKIP_UNLESS_CI(reason);
    }
    if (auto reason = testpeers::mariadb_skip_reason(); reason.empty()) {
        // A NUL is valid UTF-8, so a, NUL, b comes back as those three bytes; 00ff is not valid
        // and turns into 0x00ff.
        cases.push_back({"mariadb",
                         mariadb_record("maria"),
                         "",
                         "SELECT x'fffe' AS bad, CONCAT('a', CHAR(0), 'b') AS nul, REPEAT('x', " +
                             std::to_string(kBig) + ") AS big, CAST(x'00ff' AS BINARY) AS bin",
                         {"0xfffe", nul, big, "0x00ff"}});
    } else {
        QUORV_SKIP_UNLESS_CI(reason);
    }
    const std::filesystem::path file = home.data_dir() / "values.db";
    std::ofstream(file).flush();
    // SQLite has no repeat function: hex writes two zeros per byte, so 5,242,880 zero bytes give
    // 10,485,760 digits, which replace turns into x.
    cases.push_back({"sqlite",
                     sqlite_record("lite", file.string()),
                     "main",
                     "SELECT cast(x'fffe' AS text) AS bad, cast(x'610062' AS text) AS nul, "
                     "replace(hex(zeroblob(" +
                         std::to_string(kBig / 2) + ")), '0', 'x') AS big, x'00ff' AS bin",
                     {"0xfffe", nul, big, "0x00ff"}});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.engine);
        const std::string id(json::parse(c.record).at("id").as_string());
        connect(id, c.record);
        const json::value done = execute(id, c.database, "tab", c.query);
        const json::value& rows = done.at("results").at(0).at("rows");
        ASSERT_EQ(rows.as_array().size(), 1U);
        const json::array& row = rows.at(0).as_array();
        // The loop indexes both lists with i, so unequal lengths must stop the case here.
        ASSERT_EQ(row.size(), c.cells.size());
        for (std::size_t i = 0; i < row.size(); ++i) {
            ASSERT_TRUE(row[i].is_string()) << i;
            const std::string cell(row[i].as_string());
            EXPECT_EQ(cell.size(), c.cells[i].size()) << i;
            // EXPECT_TRUE with a 40-character excerpt keeps a mismatch in the big cell from
            // printing 10 MB twice.
            EXPECT_TRUE(cell == c.cells[i]) << i << ": " << cell.substr(0, 40);
        }
        ok("db_disconnect", R"({"id":)" + quoted(id) + "}");
    }
}

}  // namespace
}  // namespace db_registry_test
