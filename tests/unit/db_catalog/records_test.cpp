// The catalogue records' JSON: field order, null for absent values, the kind names, and the
// records built from each engine's object and server rows.
#include <gtest/gtest.h>

#include "db/catalog/catalog.hpp"
#include "records/records.hpp"

namespace quorv::db {
namespace {

using records::to_json;

// Builds rows by hand in the form the catalogue queries return, turns them into records and
// compares their JSON, so field order and nulls are checked together with the mapping. The number
// passed to objects_from_rows tells which query of the engine the rows came from: 0 for relations,
// 1 for routines. Kind codes, row counts and comments are read differently for different engines,
// which is why PostgreSQL, MySQL and SQL Server have their own tables of cases. Server rows go
// through server_info_from_rows and are compared as records.
IntrospectionRow record_row(std::initializer_list<std::pair<const std::string, Cell>> cells) {
    return IntrospectionRow(cells);
}

TEST(CatalogRecords, Json) {
    EXPECT_EQ(to_json(DbObject{"orders", ObjectKind::table, std::nullopt, std::nullopt}),
              R"({"name":"orders","kind":"table","rows":null,"comment":null})");
    // The record is written out as it stands: a negative count and an empty comment survive here.
    // Turning them into null is the work of objects_from_rows, for some engines.
    EXPECT_EQ(to_json(DbObject{"m", ObjectKind::materializedView, -2, ""}),
              R"({"name":"m","kind":"materializedView","rows":-2,"comment":""})");
    // These names are the JSON form of the kinds, so renaming an enumerator changes what readers
    // of the JSON receive.
    EXPECT_EQ(to_json(std::vector<ObjectKind>{
                  ObjectKind::table, ObjectKind::view, ObjectKind::materializedView, ObjectKind::function,
                  ObjectKind::procedure, ObjectKind::sequence, ObjectKind::trigger}),
              R"(["table","view","materializedView","function","procedure","sequence","trigger"])");
    EXPECT_EQ(
        to_json(ServerSession{"7", std::nullopt, "db", std::nullopt, std::nullopt, -4, std::nullopt, false}),
        R"({"id":"7","user":null,"database":"db","client":null,"state":null,"seconds":-4,"query":null,"isSelf":false})");
    EXPECT_EQ(to_json(ServerInfo{"PostgreSQL 15.8", std::nullopt, "u"}),
              R"({"version":"PostgreSQL 15.8","currentDatabase":null,"currentUser":"u"})");
    EXPECT_EQ(to_json(DetectResult{
                  Engine::mssql, {"master", "shop"}, "master", ServerInfo{"v", "master", std::nullopt}}),
              R"({"engine":"mssql","databases":["master","shop"],"defaultDatabase":"master",)"
              R"("server":{"version":"v","currentDatabase":"master","currentUser":null}})");
}

TEST(CatalogRecords, PostgresObjects) {
    // PostgreSQL gives one-letter codes, and their case matters: S is a sequence, while s is
    // unknown and becomes a table. A NULL or missing kind also becomes a table, and a missing name
    // becomes an empty string.
    const std::vector<IntrospectionRow> relations{
        record_row({{"name", Cell("a")}, {"kind", Cell("r")}, {"rows", Cell("-1")}, {"comment", Cell("")}}),
        record_row(
            {{"name", Cell("b")}, {"kind", Cell("p")}, {"rows", Cell("0")}, {"comment", std::nullopt}}),
        record_row({{"name", Cell("c")}, {"kind", Cell("v")}, {"rows", Cell("5")}}),
        record_row({{"name", Cell("d")}, {"kind", Cell("m")}, {"rows", Cell("5")}}),
        record_row({{"name", Cell("e")}, {"kind", Cell("S")}, {"rows", Cell("1")}}),
        record_row({{"name", Cell("f")}, {"kind", std::nullopt}, {"rows", Cell("12")}}),
        record_row({{"kind", Cell("s")}}),
    };
    // A count is kept just for tables and when it is not negative: -1 gives null and 0 stays 0,
    // but the 5 of a view is dropped. An empty comment stays empty and differs from NULL.
    EXPECT_EQ(to_json(objects_from_rows(Engine::postgres, 0, relations)),
              R"([{"name":"a","kind":"table","rows":null,"comment":""},)"
              R"({"name":"b","kind":"table","rows":0,"comment":null},)"
              R"({"name":"c","kind":"view","rows":null,"comment":null},)"
              R"({"name":"d","kind":"materializedView","rows":null,"comment":null},)"
              R"({"name":"e","kind":"sequence","rows":null,"comment":null},)"
              R"({"name":"f","kind":"table","rows":12,"comment":null},)"
              R"({"name":"","kind":"table","rows":null,"comment":null}])");
    // The same letter means something else in this query: p is a procedure here but a partitioned
    // table among the relations. An unknown code such as w becomes a function.
    const std::vector<IntrospectionRow> routines{
        record_row({{"name", Cell("add(integer, integer)")}, {"kind", Cell("f")}}),
        record_row({{"name", Cell("p()")}, {"kind", Cell("p")}}),
        record_row({{"name", Cell("w()")}, {"kind", Cell("w")}})};
    // The raw strings need the delimiter j because the routine names end in a parenthesis followed
    // by a quote, which would close a plain raw string early.
    EXPECT_EQ(to_json(objects_from_rows(Engine::postgres, 1, routines)),
              R"j([{"name":"add(integer, integer)","kind":"function","rows":null,"comment":null},)j"
              R"j({"name":"p()","kind":"procedure","rows":null,"comment":null},)j"
              R"j({"name":"w()","kind":"function","rows":null,"comment":null}])j");
}

TEST(CatalogRecords, MysqlObjects) {
    // The kind is compared with its case, so VIEW and SYSTEM VIEW are views while view falls back
    // to a table and keeps its count of 3.
    const std::vector<IntrospectionRow> tables{
        record_row(
            {{"name", Cell("t")}, {"kind", Cell("BASE TABLE")}, {"rows", Cell("-3")}, {"comment", Cell("")}}),
        record_row({{"name", Cell("n")},
                    {"kind", Cell("BASE TABLE")},
                    {"rows", std::nullopt},
                    {"comment", Cell("hi")}}),
        record_row(
            {{"name", Cell("v")}, {"kind", Cell("VIEW")}, {"rows", Cell("3")}, {"comment", Cell("VIEW")}}),
        record_row({{"name", Cell("s")}, {"kind", Cell("SYSTEM VIEW")}, {"rows", Cell("3")}}),
        record_row({{"name", Cell("l")}, {"kind", Cell("view")}, {"rows", Cell("3")}}),
    };
    // Two rules differ from PostgreSQL: the negative count -3 is passed on, and an empty comment
    // becomes null. A comment that merely says VIEW is kept as it is.
    EXPECT_EQ(to_json(objects_from_rows(Engine::mariadb, 0, tables)),
              R"([{"name":"t","kind":"table","rows":-3,"comment":null},)"
              R"({"name":"n","kind":"table","rows":null,"comment":"hi"},)"
              R"({"name":"v","kind":"view","rows":null,"comment":"VIEW"},)"
              R"({"name":"s","kind":"view","rows":null,"comment":null},)"
              R"({"name":"l","kind":"table","rows":3,"comment":null}])");
    // The exact word PROCEDURE makes a procedure; the lower-case form falls back to a function.
    const std::vector<IntrospectionRow> routines{
        record_row({{"name", Cell("p")}, {"kind", Cell("PROCEDURE")}}),
        record_row({{"name", Cell("f")}, {"kind", Cell("procedure")}})};
    EXPECT_EQ(to_json(objects_from_rows(Engine::mysql, 1, routines)),
              R"([{"name":"p","kind":"procedure","rows":null,"comment":null},)"
              R"({"name":"f","kind":"function","rows":null,"comment":null}])");
}

TEST(CatalogRecords, MssqlAndSqliteObjects) {
    // SQL Server pads its type codes to two characters, so U, V and P arrive with a trailing space
    // and must still be recognised. FN, IF and TF are all functions, and the unknown X becomes a
    // table that keeps its count.
    const std::vector<IntrospectionRow> objects{
        record_row({{"name", Cell("t")}, {"kind", Cell("U ")}, {"rows", Cell("-1")}, {"comment", Cell("")}}),
        record_row({{"name", Cell("v")}, {"kind", Cell("V ")}, {"rows", Cell("9")}}),
        record_row({{"name", Cell("p")}, {"kind", Cell("P ")}}),
        record_row({{"name", Cell("f")}, {"kind", Cell("FN")}}),
        record_row({{"name", Cell("i")}, {"kind", Cell("IF")}}),
        record_row({{"name", Cell("tf")}, {"kind", Cell("TF")}}),
        record_row({{"name", Cell("s")}, {"kind", Cell("SO")}}),
        record_row({{"name", Cell("x")}, {"kind", Cell("X")}, {"rows", Cell("4")}}),
    };
    // Here the count -1 and the empty comment both pass through unchanged, unlike in the
    // PostgreSQL and MySQL results respectively.
    EXPECT_EQ(to_json(objects_from_rows(Engine::mssql, 0, objects)),
              R"([{"name":"t","kind":"table","rows":-1,"comment":""},)"
              R"({"name":"v","kind":"view","rows":null,"comment":null},)"
              R"({"name":"p","kind":"procedure","rows":null,"comment":null},)"
              R"({"name":"f","kind":"function","rows":null,"comment":null},)"
              R"({"name":"i","kind":"function","rows":null,"comment":null},)"
              R"({"name":"tf","kind":"function","rows":null,"comment":null},)"
              R"({"name":"s","kind":"sequence","rows":null,"comment":null},)"
              R"({"name":"x","kind":"table","rows":4,"comment":null}])");
    // SQLite supplies neither count nor comment, so both end as null. The kind is again matched
    // with its case: View becomes a table.
    const std::vector<IntrospectionRow> sqlite{record_row({{"name", Cell("v")}, {"kind", Cell("view")}}),
                                               record_row({{"name", Cell("t")}, {"kind", Cell("table")}}),
                                               record_row({{"name", Cell("w")}, {"kind", Cell("View")}})};
    EXPECT_EQ(to_json(objects_from_rows(Engine::sqlite, 0, sqlite)),
              R"([{"name":"v","kind":"view","rows":null,"comment":null},)"
              R"({"name":"t","kind":"table","rows":null,"comment":null},)"
              R"({"name":"w","kind":"table","rows":null,"comment":null}])");
}

TEST(CatalogRecords, ServerInfoTakesTheFirstLine) {
    // No row means no server information, whereas a row of NULL cells gives a record with an empty
    // version.
    EXPECT_EQ(server_info_from_rows({}), std::nullopt);
    EXPECT_EQ(server_info_from_rows({record_row({{"v", Cell("Microsoft SQL Server 2022\r\n\tCopyright")},
                                                 {"db", Cell("master")},
                                                 {"u", Cell("sa")}})}),
              (ServerInfo{"Microsoft SQL Server 2022", "master", "sa"}));
    EXPECT_EQ(
        server_info_from_rows({record_row({{"v", std::nullopt}, {"db", std::nullopt}, {"u", std::nullopt}})}),
        (ServerInfo{"", std::nullopt, std::nullopt}));
    // The cut is made at a line feed, together with a carriage return right before it. A carriage
    // return on its own does not end the line.
    EXPECT_EQ(server_info_from_rows({record_row({{"v", Cell("a\rb")}})}),
              (ServerInfo{"a\rb", std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace quorv::db
