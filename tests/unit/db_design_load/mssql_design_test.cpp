// The SQL Server reader on recorded sys.* rows: the OBJECT_ID expression of every query, column
// types with byte lengths and max, defaults and their constraints, identity, collations against
// the database's, computed columns, the primary key, unique constraints, filtered indexes,
// foreign keys with the server's action descriptions, checks, triggers and the comment.
#include <gtest/gtest.h>

#include "db/design_load/mssql_design.hpp"
#include "feed.hpp"

namespace quorv::db {
namespace {

using design_test::feed;
using design_test::row;
using design_test::Rows;

// Drives the reader through feed, which hands it recorded rows in the order it asks: columns,
// indexes, foreign keys, checks, triggers, comment. The first case answers with no rows and looks
// at the SQL text. The second answers with rows and compares the resulting design with a
// hand-built one as JSON, so a field that should stay unset counts as much as one that is set. The
// last case calls the action mapping directly.
TEST(MssqlDesign, QueriesNameTheTableByOneObjectId) {
    MssqlDesignReader reader("sa'les", "or]ders");
    // Six queries come even though none gets a row, so the reader does not stop early on an empty
    // answer.
    auto fed = feed(reader, {});
    ASSERT_EQ(fed.queries.size(), 6u);
    // Two layers of quoting: a closing bracket is doubled inside the bracketed name (or]ders
    // becomes [or]]ders]), and a single quote is doubled because the whole name sits in an N'...'
    // literal (sa'les becomes sa''les).
    const std::string object = "OBJECT_ID(N'[sa''les].[or]]ders]')";
    EXPECT_EQ(fed.queries[3].sql,
              "SELECT name, definition AS def FROM sys.check_constraints WHERE parent_object_id = " + object +
                  " ORDER BY name");
    EXPECT_EQ(fed.queries[4].sql,
              "SELECT name, OBJECT_DEFINITION(object_id) AS def FROM sys.triggers WHERE parent_id = " +
                  object + " ORDER BY name");
    EXPECT_EQ(fed.queries[5].sql,
              "SELECT CAST(value AS nvarchar(4000)) AS c FROM sys.extended_properties WHERE major_id = " +
                  object + " AND minor_id = 0 AND name = 'MS_Description'");
    for (const auto& q : fed.queries) {
        EXPECT_NE(q.sql.find(object), std::string::npos) << q.sql;
        EXPECT_FALSE(q.failure_ignored);
    }
}

TEST(MssqlDesign, RowsBecomeTheDesign) {
    // Stands for the database's own collation: title and code have the same one and come out
    // without a collation, while body has another and keeps it.
    const char* db = "SQL_Latin1_General_CP1_CI_AS";
    const Rows columns = {
        row({{"name", "id"},
             {"type", "int"},
             {"len", "4"},
             {"prec", "10"},
             {"scale", "0"},
             {"nullable", "0"},
             {"ident", "1"},
             {"db_coll", db}}),
        row({{"name", "title"},
             {"type", "nvarchar"},
             {"len", "100"},
             {"nullable", "1"},
             {"coll", db},
             {"db_coll", db},
             {"comment", "Title"}}),
        row({{"name", "body"},
             {"type", "NVARCHAR"},
             {"len", "-1"},
             {"nullable", "1"},
             {"coll", "Latin1_General_BIN"},
             {"db_coll", db}}),
        row({{"name", "blob"}, {"type", "varbinary"}, {"len", "-1"}, {"nullable", "1"}}),
        row({{"name", "code"},
             {"type", "char"},
             {"len", "10"},
             {"nullable", "0"},
             {"coll", db},
             {"db_coll", db},
             {"df_name", "DF_t_code"},
             {"df", "('x')"}}),
        row({{"name", "price"},
             {"type", "decimal"},
             {"len", "9"},
             {"prec", "18"},
             {"scale", "4"},
             {"nullable", "0"},
             {"df_name", "DF_t_price"},
             {"df", "((0))"}}),
        row({{"name", "at"},
             {"type", "datetime2"},
             {"len", "8"},
             {"prec", "27"},
             {"scale", "7"},
             {"nullable", "1"},
             {"df_name", "DF_t_at"},
             {"df", "(getdate())"}}),
        row({{"name", "total"},
             {"type", "decimal"},
             {"len", "13"},
             {"prec", "29"},
             {"scale", "4"},
             {"nullable", "1"},
             {"gen", "([price]*(2))"},
             {"persisted", "1"}}),
        row({{"name", "virt"},
             {"type", "int"},
             {"len", "4"},
             {"nullable", "1"},
             {"gen", "([id]+(1))"},
             {"persisted", "0"}}),
    };
    // One row per index column; rows of one name form one index. The second IX_f row contradicts
    // the first on uniq, ucon and method, and the expected index keeps the first row's values,
    // taking just the column and its direction from the second.
    const Rows indexes = {
        row({{"name", "PK_t"},
             {"pk", "1"},
             {"uniq", "1"},
             {"ucon", "0"},
             {"method", "CLUSTERED"},
             {"col", "id"},
             {"descending", "0"}}),
        row({{"name", "PK_t"},
             {"pk", "1"},
             {"uniq", "1"},
             {"ucon", "0"},
             {"method", "CLUSTERED"},
             {"col", "code"},
             {"descending", "0"}}),
        row({{"name", "IX_f"},
             {"pk", "0"},
             {"uniq", "1"},
             {"ucon", "0"},
             {"method", "NONCLUSTERED"},
             {"pred", "([at] IS NOT NULL)"},
             {"col", "at"},
             {"descending", "1"}}),
        row({{"name", "IX_f"},
             {"pk", "0"},
             {"uniq", "0"},
             {"ucon", "1"},
             {"method", "CLUSTERED"},
             {"col", "title"},
             {"descending", "0"}}),
        row({{"name", "UQ_code"},
             {"pk", "0"},
             {"uniq", "1"},
             {"ucon", "1"},
             {"method", "NONCLUSTERED"},
             {"col", "code"},
             {"descending", "0"}}),
    };
    const Rows foreign_keys = {
        row({{"name", "FK_a"},
             {"col", "id"},
             {"ref_col", "pid"},
             {"ref_schema", "dbo"},
             {"ref_table", "p"},
             {"upd", "NO_ACTION"},
             {"del", "CASCADE"}}),
        row({{"name", "FK_b"},
             {"col", "code"},
             {"ref_col", "c"},
             {"ref_schema", "sales"},
             {"ref_table", "q"},
             {"upd", "SET_NULL"},
             {"del", "SET_DEFAULT"}}),
    };
    const Rows checks = {row({{"name", "CK_price"}, {"def", "([price]>(0))"}}),
                         row({{"name", "CK_odd"}, {"def", "[a]>(0)"}})};
    const Rows triggers = {
        row({{"name", "tr_t"}, {"def", "CREATE TRIGGER tr_t ON t AFTER INSERT AS SELECT 1"}})};
    const Rows comment = {row({{"c", "Things"}})};

    MssqlDesignReader reader("dbo", "t");
    // Answers are matched to queries by position alone, so their order must follow the reader's.
    auto fed = feed(reader, {columns, indexes, foreign_keys, checks, triggers, comment});

    TableDesign want;
    ColumnDef id;
    id.name = "id";
    id.dataType = "int";
    id.notNull = true;
    id.autoIncrement = true;
    ColumnDef title;
    title.name = "title";
    title.dataType = "nvarchar";
    // len counts bytes and nvarchar takes two per character: 100 / 2 = 50. The char column below
    // keeps its 10 as it is.
    title.length = 50;
    title.comment = "Title";
    ColumnDef body;
    body.name = "body";
    // A len of -1 means max, which becomes part of the type name, with length left unset. The
    // recorded NVARCHAR also comes out in lower case.
    body.dataType = "nvarchar(max)";
    body.collation = "Latin1_General_BIN";
    ColumnDef blob;
    blob.name = "blob";
    blob.dataType = "varbinary(max)";
    ColumnDef code;
    code.name = "code";
    code.dataType = "char";
    code.length = 10;
    code.notNull = true;
    // Defaults and computed expressions keep the server's outer parentheses, unlike the checks.
    code.default_ = "('x')";
    code.defaultConstraint = "DF_t_code";
    ColumnDef price;
    price.name = "price";
    price.dataType = "decimal";
    // For decimal the length is the precision, 18, and not the 9 bytes of storage in len.
    price.length = 18;
    price.scale = 4;
    price.notNull = true;
    price.default_ = "((0))";
    price.defaultConstraint = "DF_t_price";
    ColumnDef at;
    at.name = "at";
    // The recorded len, prec and scale (8, 27 and 7) are dropped for this type, as are those of
    // the int column id.
    at.dataType = "datetime2";
    at.default_ = "(getdate())";
    at.defaultConstraint = "DF_t_at";
    ColumnDef total;
    total.name = "total";
    total.dataType = "decimal";
    total.length = 29;
    total.scale = 4;
    total.generated = "([price]*(2))";
    // Set because persisted is "1"; virt has "0" and keeps the flag off.
    total.generatedStored = true;
    ColumnDef virt;
    virt.name = "virt";
    virt.dataType = "int";
    virt.generated = "([id]+(1))";
    want.columns = {id, title, body, blob, code, price, at, total, virt};
    // Columns of the pk rows go here in row order, and PK_t must not show up among the indexes as
    // well.
    want.primaryKey = {"id", "code"};
    want.primaryKeyName = "PK_t";
    want.indexes = {
        {std::nullopt,
         "IX_f",
         {{"at", true, std::nullopt}, {"title", false, std::nullopt}},
         true,
         false,
         "nonclustered",
         "([at] IS NOT NULL)",
         std::nullopt},
        {std::nullopt,
         "UQ_code",
         {{"code", false, std::nullopt}},
         true,
         true,
         "nonclustered",
         std::nullopt,
         std::nullopt},
    };
    // The delete action stands before the update action, the reverse of the rows: FK_b has upd
    // SET_NULL and del SET_DEFAULT. NO_ACTION leaves the field empty.
    want.foreignKeys = {
        {std::nullopt, "FK_a", {"id"}, "dbo", "p", {"pid"}, "CASCADE", std::nullopt},
        {std::nullopt, "FK_b", {"code"}, "sales", "q", {"c"}, "SET DEFAULT", "SET NULL"},
    };
    // One outer pair is removed: ([price]>(0)) gives [price]>(0), with the inner pair intact.
    // [a]>(0) does not open with a parenthesis and stays whole.
    want.checks = {{std::nullopt, "CK_price", "[price]>(0)"}, {std::nullopt, "CK_odd", "[a]>(0)"}};
    want.triggers = {{std::nullopt, "tr_t", "CREATE TRIGGER tr_t ON t AFTER INSERT AS SELECT 1"}};
    want.comment = "Things";
    EXPECT_EQ(design_test::json(fed.design), design_test::json(want));
}

// The server's descriptions use underscores where SQL uses spaces. NO_ACTION, the default
// behaviour, maps to absent just like a null cell, so a foreign key without a special action
// carries none.
TEST(MssqlDesign, ReferentialActions) {
    EXPECT_EQ(mssql_referential_action(std::nullopt), std::nullopt);
    EXPECT_EQ(mssql_referential_action("NO_ACTION"), std::nullopt);
    EXPECT_EQ(mssql_referential_action("CASCADE"), "CASCADE");
    EXPECT_EQ(mssql_referential_action("SET_NULL"), "SET NULL");
    EXPECT_EQ(mssql_referential_action("SET_DEFAULT"), "SET DEFAULT");
}

}  // namespace
}  // namespace quorv::db
