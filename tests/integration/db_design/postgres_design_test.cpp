// Designs carried out on PostgreSQL 15: a table with an identity column, a serial column, a
// two-column key, a check, a stored generated column, a partial index, a unique constraint, a
// foreign key and comments; then altered in place; a failing statement changes nothing.
#include <gtest/gtest.h>

#include "design_builders.hpp"
#include "design_peers.hpp"

namespace quorv::db::design_test {
namespace {

using ::design_test::as_loaded;
using ::design_test::col;
using ::design_test::table;
using Rows = std::vector<std::string>;

// Has to be applied before orders_design, whose foreign key refers to this table. The primary key
// on id is needed as well, because PostgreSQL accepts only unique columns as the target of a
// foreign key.
TableDesign parent_design() {
    TableDesign d = table("customers", {col("id", "integer")});
    d.schema = "public";
    d.columns[0].notNull = true;
    d.primaryKey = {"id"};
    return d;
}

// The alter step and the comment query address columns by position: qty is index 3 here and column
// number 4 in the catalogue. Keep the order when adding columns.
TableDesign orders_design() {
    ColumnDef id = col("id", "integer");
    id.notNull = true;
    // On a plain integer column this gives an identity column, which reads back with is_identity
    // YES and no default. The serial column code instead gets a nextval default and is no
    // identity.
    id.autoIncrement = true;
    ColumnDef tenant = col("tenant", "integer");
    tenant.notNull = true;
    ColumnDef code = col("code", "serial");
    code.notNull = true;  // as a serial column always is
    ColumnDef qty = col("qty", "numeric");
    qty.length = 10;
    qty.scale = 2;
    qty.default_ = "1";
    qty.comment = "how many";
    ColumnDef twice = col("twice", "integer");
    // generatedStored is not set, yet the column ends up stored (attgenerated "s" below), the only
    // kind PostgreSQL 15 has.
    twice.generated = "tenant * 2";
    // Left nullable on purpose: the foreign key sets it to null when the customer is deleted.
    ColumnDef customer = col("customer", "integer");
    TableDesign d = table("orders", {id, tenant, code, qty, twice, customer});
    d.schema = "public";
    d.primaryKey = {"id", "tenant"};
    d.primaryKeyName = "orders_pkey";
    d.checks = {{std::nullopt, "qty_positive", "qty > 0"}};
    IndexDef big;
    big.name = "ix_big";
    // The true asks for descending order and comes back as "qty DESC" in the index definition.
    big.columns = {{"qty", true, std::nullopt}};
    big.whereClause = "qty > 10";
    IndexDef unique_code;
    unique_code.name = "uq_code";
    unique_code.columns = {{"tenant", false, std::nullopt}, {"code", false, std::nullopt}};
    // Makes this a UNIQUE constraint, listed in pg_constraint with type u, and not merely an
    // index.
    unique_code.constraint = true;
    d.indexes = {big, unique_code};
    ForeignKeyDef fk;
    fk.name = "fk_customer";
    fk.columns = {"customer"};
    fk.refSchema = "public";
    fk.refTable = "customers";
    fk.refColumns = {"id"};
    fk.onDelete = "set null";
    d.foreignKeys = {fk};
    d.comment = "Orders";
    return d;
}

TEST_F(DesignCase, PostgresCreateThenAlter) {
    auto conn = postgres_session("shop");
    ASSERT_TRUE(conn);
    // The parent table goes in first, since creating orders with its foreign key would fail
    // without it.
    ASSERT_TRUE(apply(*conn, Engine::postgres, std::nullopt, parent_design()).ok());
    const TableDesign created = orders_design();
    Status made = apply(*conn, Engine::postgres, std::nullopt, created);
    ASSERT_TRUE(made.ok()) << made.message();

    // The default of the generated column reads as empty and is_generated says ALWAYS. The numeric
    // default stays 1, without the two decimals of the column's scale.
    EXPECT_EQ(rows(*conn,
                   "SELECT column_name, is_identity, coalesce(column_default, ''), is_generated, is_nullable "
                   "FROM information_schema.columns WHERE table_name = 'orders' ORDER BY ordinal_position"),
              (Rows{"id|YES||NEVER|NO", "tenant|NO||NEVER|NO",
                    "code|NO|nextval('orders_code_seq'::regclass)|NEVER|NO", "qty|NO|1|NEVER|YES",
                    "twice|NO||ALWAYS|YES", "customer|NO||NEVER|YES"}));
    // PostgreSQL prints constraints from their parsed form, so the text differs from the design:
    // the constant 0 gains a cast to numeric, "set null" is in capitals, and customers has no
    // schema because public is on the search path.
    EXPECT_EQ(rows(*conn,
                   "SELECT conname, contype, pg_get_constraintdef(oid) FROM pg_constraint "
                   "WHERE conrelid = 'public.orders'::regclass ORDER BY conname"),
              (Rows{"fk_customer|f|FOREIGN KEY (customer) REFERENCES customers(id) ON DELETE SET NULL",
                    "orders_pkey|p|PRIMARY KEY (id, tenant)", "qty_positive|c|CHECK ((qty > (0)::numeric))",
                    "uq_code|u|UNIQUE (tenant, code)"}));
    EXPECT_EQ(
        rows(*conn, "SELECT pg_get_indexdef('public.ix_big'::regclass)"),
        Rows{"CREATE INDEX ix_big ON public.orders USING btree (qty DESC) WHERE (qty > (10)::numeric)"});
    // The 4 is the column number of qty, counted from 1.
    EXPECT_EQ(rows(*conn,
                   "SELECT obj_description('public.orders'::regclass, 'pg_class'), "
                   "col_description('public.orders'::regclass, 4)"),
              Rows{"Orders|how many"});

    // Altered: renamed, a column renamed and retyped, a column added, the check replaced, the
    // partial index dropped, a hash index added and the comment removed.
    const TableDesign loaded = as_loaded(created);
    // Each edit below goes to this copy; loaded remains the old state that the statements are
    // derived from.
    TableDesign next = loaded;
    next.name = "orders_2026";
    // Three changes meet on one column: a new name, precision 10 to 12 with the scale still 2, and
    // NOT NULL. The table is empty, so no existing null can stand in the way.
    next.columns[3].name = "quantity";
    next.columns[3].length = 12;
    next.columns[3].notNull = true;
    next.columns.push_back(col("note", "text"));
    // The check keeps its name but its expression differs, so it has to be replaced. The
    // expression already uses the column's new name.
    next.checks[0].expression = "quantity >= 0";
    // The first entry is ix_big; uq_code moves up and must survive the change.
    next.indexes.erase(next.indexes.begin());
    IndexDef by_note;
    by_note.name = "ix_note";
    by_note.columns = {{"note", false, std::nullopt}};
    // The method is given in capitals and comes back as "hash" in the index definition.
    by_note.method = "HASH";
    next.indexes.push_back(by_note);
    // No comment on the new side, where loaded has one, means the stored comment is to be removed;
    // the "-" below stands for that null.
    next.comment.reset();
    const EditPreview plan = statements(Engine::postgres, loaded, next);
    EXPECT_TRUE(plan.transactional);
    // The table's own rename comes first, unlike the order of the edits above, which has no
    // influence on the plan. ASSERT stops the test before a differently ordered plan is applied.
    ASSERT_EQ(plan.statements.front(), R"(ALTER TABLE "public"."orders" RENAME TO "orders_2026")");
    Status altered = apply(*conn, Engine::postgres, loaded, next);
    ASSERT_TRUE(altered.ok()) << altered.message();

    EXPECT_EQ(rows(*conn,
                   "SELECT column_name, data_type, coalesce(numeric_precision::text, ''), is_nullable "
                   "FROM information_schema.columns WHERE table_name = 'orders_2026' AND column_name IN "
                   "('quantity', 'note') ORDER BY ordinal_position"),
              (Rows{"quantity|numeric|12|NO", "note|text||YES"}));
    EXPECT_EQ(rows(*conn,
                   "SELECT conname, pg_get_constraintdef(oid) FROM pg_constraint "
                   "WHERE conrelid = 'public.orders_2026'::regclass AND contype = 'c'"),
              Rows{"qty_positive|CHECK ((quantity >= (0)::numeric))"});
    // Renaming a table leaves the names of its constraints and their indexes alone, so the key is
    // still called orders_pkey.
    EXPECT_EQ(
        rows(*conn, "SELECT indexname FROM pg_indexes WHERE tablename = 'orders_2026' ORDER BY indexname"),
        (Rows{"ix_note", "orders_pkey", "uq_code"}));
    EXPECT_EQ(rows(*conn, "SELECT pg_get_indexdef('public.ix_note'::regclass)"),
              Rows{"CREATE INDEX ix_note ON public.orders_2026 USING hash (note)"});
    EXPECT_EQ(
        rows(*conn, "SELECT coalesce(obj_description('public.orders_2026'::regclass, 'pg_class'), '-')"),
        Rows{"-"});
    // The generated column stays generated; nothing changed it.
    EXPECT_EQ(rows(*conn,
                   "SELECT attgenerated FROM pg_attribute WHERE attrelid = 'public.orders_2026'::regclass "
                   "AND attname = 'twice'"),
              Rows{"s"});
    // The same designs again: nothing left to do.
    TableDesign after = as_loaded(next);
    // Comparing a design with itself must give an empty plan; otherwise saving an unchanged table
    // would run statements.
    EXPECT_TRUE(statements(Engine::postgres, after, after).statements.empty());
}

// Creating the table is statement 1 and succeeds; the index on a column that does not exist is
// statement 2 and fails. Both run in one transaction, so the table must vanish as well.
TEST_F(DesignCase, PostgresFailingStatementChangesNothing) {
    auto conn = postgres_session("shop");
    ASSERT_TRUE(conn);
    TableDesign d = table("broken", {col("a", "integer")});
    IndexDef ix;
    ix.name = "ix_missing";
    ix.columns = {{"no_such_column", false, std::nullopt}};
    d.indexes = {ix};
    Status failed = apply(*conn, Engine::postgres, std::nullopt, d);
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.message().starts_with("Statement 2 failed, nothing was changed: "))
        << failed.message();
    EXPECT_NE(failed.message().find("no_such_column"), std::string::npos) << failed.message();
    // Looks in pg_class, which also lists indexes, so nothing named broken of either kind may
    // remain.
    EXPECT_EQ(rows(*conn, "SELECT count(*) FROM pg_class WHERE relname = 'broken'"), Rows{"0"});
    // The session is usable afterwards: the transaction was rolled back.
    EXPECT_EQ(rows(*conn, "SELECT 1"), Rows{"1"});
}

TEST_F(DesignCase, PostgresPrimaryKeyAndIdentityChange) {
    auto conn = postgres_session("shop");
    ASSERT_TRUE(conn);
    TableDesign d = table("keyed", {col("a", "integer"), col("b", "integer")});
    d.columns[0].notNull = true;
    // b starts as NOT NULL because PostgreSQL demands that of an identity column, and b is about
    // to become one.
    d.columns[1].notNull = true;
    d.primaryKey = {"a"};
    // The key is given its name so that it can be found again under keyed_pkey after it changes
    // from (a) to (a, b).
    d.primaryKeyName = "keyed_pkey";
    ASSERT_TRUE(apply(*conn, Engine::postgres, std::nullopt, d).ok());
    const TableDesign loaded = as_loaded(d);
    TableDesign next = loaded;
    next.primaryKey = {"a", "b"};
    // Turns an existing plain column into an identity column, where the create test only makes one
    // from the start.
    next.columns[1].autoIncrement = true;
    Status changed = apply(*conn, Engine::postgres, loaded, next);
    ASSERT_TRUE(changed.ok()) << changed.message();
    EXPECT_EQ(rows(*conn, "SELECT pg_get_constraintdef(oid) FROM pg_constraint WHERE conname = 'keyed_pkey'"),
              Rows{"PRIMARY KEY (a, b)"});
    EXPECT_EQ(rows(*conn,
                   "SELECT is_identity FROM information_schema.columns WHERE table_name = 'keyed' AND "
                   "column_name = 'b'"),
              Rows{"YES"});
}

}  // namespace
}  // namespace quorv::db::design_test
