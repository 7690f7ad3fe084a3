// Designs that give columns each other's names, carried out on PostgreSQL and MariaDB: a chain
// (a becomes b while b becomes c), a swap, a ring of three and a new column that takes a renamed
// one's old name. Every value stays with its field, under the field's new name.
#include <gtest/gtest.h>

#include <functional>

#include "design_builders.hpp"
#include "design_peers.hpp"

namespace quorv::db::design_test {
namespace {

using ::design_test::as_loaded;
using ::design_test::col;
using ::design_test::table;
using Rows = std::vector<std::string>;

struct RenameCase {
    std::string name;
    // The field names of the new design, in order, each with the column it was ("" for a new one).
    std::vector<std::pair<std::string, std::string>> fields;
    // The columns afterwards with their values, in the table's order, as "name=value".
    Rows expected;
    // PostgreSQL's, where it differs: it adds a column at the end.
    std::optional<Rows> postgres = std::nullopt;
};

const RenameCase kCases[] = {
    {"chain", {{"b", "a"}, {"c", "b"}, {"z", "z"}}, {"b=1", "c=2", "z=3"}},
    {"swap", {{"b", "a"}, {"a", "b"}, {"z", "z"}}, {"b=1", "a=2", "z=3"}},
    {"ring", {{"b", "a"}, {"z", "b"}, {"a", "z"}}, {"b=1", "z=2", "a=3"}},
    {"new field in an old name",
     {{"a", ""}, {"b", "a"}, {"c", "b"}, {"z", "z"}},
     {"a=-", "b=1", "c=2", "z=3"},
     Rows{"b=1", "c=2", "z=3", "a=-"}},
};

TableDesign renamed(const TableDesign& loaded, const RenameCase& c) {
    TableDesign next = loaded;
    next.columns.clear();
    for (const auto& [name, was] : c.fields) {
        ColumnDef column = col(name, "int");
        if (!was.empty()) column.original = was;
        next.columns.push_back(column);
    }
    return next;
}

void check_renames(Engine engine, const std::string& schema,
                   const std::function<Status(const std::optional<TableDesign>&, const TableDesign&)>& apply,
                   const std::function<Rows(const std::string&)>& rows,
                   const std::function<void(const std::string&)>& exec) {
    for (const RenameCase& c : kCases) {
        SCOPED_TRACE(c.name);
        exec("DROP TABLE IF EXISTS names");
        TableDesign created = table("names", {col("a", "int"), col("b", "int"), col("z", "int")});
        created.schema = schema;
        const Status made = apply(std::nullopt, created);
        ASSERT_TRUE(made.ok()) << made.message();
        exec("INSERT INTO names (a, b, z) VALUES (1, 2, 3)");

        const Status altered = apply(as_loaded(created), renamed(as_loaded(created), c));
        ASSERT_TRUE(altered.ok()) << altered.message();
        Rows names = rows(engine == Engine::postgres
                              ? "SELECT column_name FROM information_schema.columns WHERE table_schema = "
                                "'public' AND table_name = 'names' ORDER BY ordinal_position"
                              : "SELECT column_name FROM information_schema.columns WHERE table_schema = "
                                "'shop' AND table_name = 'names' ORDER BY ordinal_position");
        Rows got;
        for (const std::string& name : names) {
            const std::string text =
                engine == Engine::postgres ? name + "::text" : "CAST(" + name + " AS CHAR)";
            const Rows value = rows("SELECT coalesce(" + text + ", '-') FROM names");
            got.push_back(name + "=" + (value.empty() ? "?" : value.front()));
        }
        EXPECT_EQ(got, engine == Engine::postgres && c.postgres ? *c.postgres : c.expected);
    }
}

TEST_F(DesignCase, PostgresColumnsThatTakeEachOthersNames) {
    auto conn = postgres_session("shop");
    ASSERT_TRUE(conn);
    check_renames(
        Engine::postgres, "public",
        [&](const std::optional<TableDesign>& old, const TableDesign& next) {
            return apply(*conn, Engine::postgres, old, next);
        },
        [&](const std::string& sql) { return rows(*conn, sql); },
        [&](const std::string& sql) { exec(*conn, sql); });
}

TEST_F(DesignCase, MariadbColumnsThatTakeEachOthersNames) {
    auto conn = mariadb_session("shop");
    ASSERT_TRUE(conn);
    check_renames(
        Engine::mariadb, "shop",
        [&](const std::optional<TableDesign>& old, const TableDesign& next) {
            return apply(*conn, Engine::mariadb, old, next);
        },
        [&](const std::string& sql) { return rows(*conn, sql); },
        [&](const std::string& sql) { exec(*conn, sql); });
}

}  // namespace
}  // namespace quorv::db::design_test
