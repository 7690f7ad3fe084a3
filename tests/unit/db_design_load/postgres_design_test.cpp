// The PostgreSQL reader on recorded catalogue rows: the seven query texts and their relation
// reference, columns (types, lengths, identity and its kind, serial, generated), the primary key, unique
// constraints placed after the plain indexes, index columns by their names and expressions as the
// server writes them, foreign
// keys grouped with their action codes, checks, triggers and the comment; and the type names and
// CHECK expressions.
#include <gtest/gtest.h>

#include "db/design_load/postgres_design.hpp"
#include "feed.hpp"

namespace quorv::db {
namespace {

using design_test::feed;
using design_test::row;
using design_test::Rows;

// Feeds the reader recorded answers for its seven queries, matched by position: columns, keys,
// indexes, foreign keys, checks, triggers, comment. One case reads the SQL it produced, another
// compares the design built from the rows with a hand-written one as JSON. Keys, indexes and
// foreign keys arrive one row per column and are joined by name. Type names and CHECK texts go
// through free functions, tested last on their own.
TEST(PgDesign, QueriesNameTheRelationOnce) {
    PgDesignReader reader("O'Brien", "or\"ders");
    auto fed = feed(reader, {});
    ASSERT_EQ(fed.queries.size(), 7u);
    // The names are quoted twice over: first as identifiers, where a double quote is doubled
    // (or"ders gives "or""ders"), then as a string literal for regclass, where a single quote is
    // doubled (O'Brien gives O''Brien).
    const std::string r = R"('"O''Brien"."or""ders"'::regclass)";
    // The WHERE clause compares schema and table as plain strings, so the double quote in or"ders
    // stays single there.
    EXPECT_EQ(
        fed.queries[0].sql,
        "SELECT c.column_name AS name, c.udt_name AS udt, c.data_type, c.character_maximum_length AS len, "
        "c.numeric_precision AS prec, c.numeric_scale AS scale, c.is_nullable, c.column_default AS dflt, "
        "c.is_identity, c.identity_generation AS ident_kind, c.is_generated, c.generation_expression AS gen, "
        "c.collation_name AS coll, "
        "col_description(" +
            r +
            ", c.ordinal_position::int) AS comment FROM information_schema.columns c WHERE c.table_schema = "
            "'O''Brien' AND c.table_name = 'or\"ders' ORDER BY c.ordinal_position");
    EXPECT_EQ(fed.queries[4].sql,
              "SELECT conname AS name, pg_get_constraintdef(oid, true) AS def FROM pg_constraint WHERE "
              "conrelid = " +
                  r + " AND contype = 'c' ORDER BY 1");
    EXPECT_EQ(fed.queries[6].sql, "SELECT obj_description(" + r + ", 'pg_class') AS c");
    for (const auto& q : fed.queries) EXPECT_FALSE(q.failure_ignored);
    // A table without rows is no error to the reader; refusing it is left to finish_table_design.
    EXPECT_TRUE(fed.design.columns.empty());
}

TEST(PgDesign, RowsBecomeTheDesign) {
    const Rows columns = {
        row({{"name", "id"},
             {"udt", "int4"},
             {"is_nullable", "NO"},
             {"dflt", std::nullopt},
             {"is_identity", "YES"},
             {"ident_kind", "ALWAYS"},
             {"is_generated", "NEVER"}}),
        row({{"name", "n"},
             {"udt", "int8"},
             {"is_nullable", "NO"},
             {"dflt", "nextval('t_n_seq'::regclass)"},
             {"is_identity", "NO"},
             {"ident_kind", "ALWAYS"}}),
        row({{"name", "code"},
             {"udt", "bpchar"},
             {"len", "3"},
             {"is_nullable", "YES"},
             {"coll", "C"},
             {"comment", "the code"}}),
        row({{"name", "price"}, {"udt", "numeric"}, {"prec", "10"}, {"scale", "2"}}),
        row({{"name", "amount"}, {"udt", "numeric"}, {"prec", std::nullopt}, {"scale", "0"}}),
        row({{"name", "tags"}, {"udt", "_varchar"}, {"len", "40"}}),
        row({{"name", "total"}, {"udt", "float8"}, {"is_generated", "ALWAYS"}, {"gen", "(price * 2)"}}),
    };
    // Kind p fills the primary key in row order, tenant before id. Kind u becomes a unique index
    // marked as a constraint.
    const Rows keys = {
        row({{"name", "t_pkey"}, {"kind", "p"}, {"col", "tenant"}, {"ord", "1"}}),
        row({{"name", "t_pkey"}, {"kind", "p"}, {"col", "id"}, {"ord", "2"}}),
        row({{"name", "a_unique"}, {"kind", "u"}, {"col", "code"}, {"ord", "1"}}),
        row({{"name", "a_unique"}, {"kind", "u"}, {"col", "n"}, {"ord", "2"}}),
    };
    // A null col marks an expression, whose text is then taken from def. For a real column the
    // name comes from col, since def may hold it with the double quotes of an identifier, as in
    // by_odd.
    const Rows indexes = {
        row({{"name", "by_email"},
             {"uniq", "f"},
             {"method", "btree"},
             {"pred", std::nullopt},
             {"def", "lower(email)"},
             {"col", std::nullopt},
             {"descending", "f"}}),
        row({{"name", "by_odd"},
             {"uniq", "t"},
             {"method", "btree"},
             {"pred", "(deleted_at IS NULL)"},
             {"def", "\"Odd Name\""},
             {"col", "Odd Name"},
             {"descending", "t"}}),
        row({{"name", "by_odd"},
             {"uniq", "t"},
             {"method", "btree"},
             {"pred", "(deleted_at IS NULL)"},
             {"def", "id"},
             {"col", "id"},
             {"descending", "f"}}),
    };
    // Action codes are single letters: a gives no action, c CASCADE, n SET NULL. The rr in fk_b
    // matches none of them and leaves the delete action empty.
    const Rows foreign_keys = {
        row({{"name", "fk_a"},
             {"col", "a1"},
             {"ref_col", "x1"},
             {"ref_schema", "public"},
             {"ref_table", "p"},
             {"upd", "a"},
             {"del", "c"}}),
        row({{"name", "fk_a"},
             {"col", "a2"},
             {"ref_col", "x2"},
             {"ref_schema", "public"},
             {"ref_table", "p"},
             {"upd", "a"},
             {"del", "c"}}),
        row({{"name", "fk_b"},
             {"col", "b"},
             {"ref_col", "y"},
             {"ref_schema", "other"},
             {"ref_table", "q"},
             {"upd", "n"},
             {"del", "rr"}}),
    };
    const Rows checks = {row({{"name", "positive"}, {"def", "CHECK (price > 0::numeric) NOT VALID"}})};
    const Rows triggers = {row({{"name", "trg"}, {"def", "CREATE TRIGGER trg BEFORE INSERT ON t"}})};
    const Rows comment = {row({{"c", "Orders"}})};

    PgDesignReader reader("public", "t");
    auto fed = feed(reader, {columns, keys, indexes, foreign_keys, checks, triggers, comment});

    TableDesign want;
    ColumnDef id;
    id.name = "id";
    id.dataType = "integer";
    id.notNull = true;
    // Identity is decided by is_identity. The column n has ident_kind ALWAYS too, but is_identity
    // NO, so neither flag is set there.
    id.autoIncrement = true;
    id.identityAlways = true;
    ColumnDef n;
    n.name = "n";
    n.dataType = "bigint";
    n.notNull = true;
    // A serial column keeps its nextval default as text and is not turned into autoIncrement.
    n.default_ = "nextval('t_n_seq'::regclass)";
    ColumnDef code;
    code.name = "code";
    code.dataType = "char";
    code.length = 3;
    code.collation = "C";
    code.comment = "the code";
    ColumnDef price;
    price.name = "price";
    price.dataType = "numeric";
    price.length = 10;
    price.scale = 2;
    ColumnDef amount;
    amount.name = "amount";
    // No precision means no scale either: the recorded scale of 0 is dropped, or the type would
    // have a scale without a length.
    amount.dataType = "numeric";
    ColumnDef tags;
    tags.name = "tags";
    // The leading underscore of _varchar marks an array. The recorded len of 40 is dropped.
    tags.dataType = "varchar[]";
    ColumnDef total;
    total.name = "total";
    total.dataType = "double precision";
    total.generated = "(price * 2)";
    // Set although the rows say nothing about storage: ALWAYS in is_generated is enough.
    total.generatedStored = true;
    want.columns = {id, n, code, price, amount, tags, total};
    want.primaryKey = {"tenant", "id"};
    want.primaryKeyName = "t_pkey";
    // a_unique was read before the plain indexes but stands after them, and it has no method,
    // since the key rows carry none. The fourth value in by_email's column marks an expression.
    want.indexes = {
        {std::nullopt,
         "by_email",
         {{"lower(email)", false, std::nullopt, true}},
         false,
         false,
         "btree",
         std::nullopt,
         std::nullopt},
        {std::nullopt,
         "by_odd",
         {{"Odd Name", true, std::nullopt}, {"id", false, std::nullopt}},
         true,
         false,
         "btree",
         "(deleted_at IS NULL)",
         std::nullopt},
        {std::nullopt,
         "a_unique",
         {{"code", false, std::nullopt}, {"n", false, std::nullopt}},
         true,
         true,
         std::nullopt,
         std::nullopt,
         std::nullopt},
    };
    want.foreignKeys = {
        {std::nullopt, "fk_a", {"a1", "a2"}, "public", "p", {"x1", "x2"}, "CASCADE", std::nullopt},
        {std::nullopt, "fk_b", {"b"}, "other", "q", {"y"}, std::nullopt, "SET NULL"},
    };
    want.checks = {{std::nullopt, "positive", "price > 0::numeric"}};
    want.triggers = {{std::nullopt, "trg", "CREATE TRIGGER trg BEFORE INSERT ON t"}};
    want.comment = "Orders";
    EXPECT_EQ(design_test::json(fed.design), design_test::json(want));
}

// An underscore is taken off before the lookup and [] added after it, so _int8 gives bigint[]. The
// lookup minds case, so INT4 passes unchanged, as does jsonb.
TEST(PgDesign, TypeNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"int2", "smallint"},
        {"int4", "integer"},
        {"_int8", "bigint[]"},
        {"bool", "boolean"},
        {"float4", "real"},
        {"float8", "double precision"},
        {"bpchar", "char"},
        {"_varchar", "varchar[]"},
        {"jsonb", "jsonb"},
        {"INT4", "INT4"},
        {"", ""},
    };
    for (const auto& [udt, want] : cases) EXPECT_EQ(pg_type_name(udt), want) << udt;
}

TEST(PgDesign, CheckExpressions) {
    // CHECK in capitals, a trailing NOT VALID and outer spaces are removed, then one pair of
    // parentheses if the rest both opens and closes with one. With NO INHERIT at the end the text
    // does not close with a parenthesis, so the pair stays. Stopping after one pair keeps (a > 0)
    // AND (b > 0) balanced; taking another would leave a > 0) AND (b > 0.
    const std::pair<const char*, const char*> cases[] = {
        {"CHECK (price > 0)", "price > 0"},
        {"  CHECK (price > 0) NOT VALID ", "price > 0"},
        {"CHECK (a > 0) NO INHERIT", "(a > 0) NO INHERIT"},
        {"CHECK ((a > 0) AND (b > 0))", "(a > 0) AND (b > 0)"},
        {"CHECK ((a > 0) OR (b > 0)) ", "(a > 0) OR (b > 0)"},
        {"check (a)", "check (a)"},
        {"()", ""},
        {"", ""},
    };
    for (const auto& [def, want] : cases) EXPECT_EQ(pg_check_expression(def), want) << def;
}

}  // namespace
}  // namespace quorv::db
