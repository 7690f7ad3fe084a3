// Designs loaded back from a real PostgreSQL 15 cluster: a table in its own schema with an
// identity column, a serial one, character, numeric, array and stored generated columns, a
// collation, comments, a two-column unique constraint, a partial covering index with a descending
// key and a quoted column, checks (one NOT VALID), a two-column foreign key with ON DELETE
// CASCADE and a trigger; a table of the default schema with a two-column key and an expression
// index; and the failures.
#include <gtest/gtest.h>

#include "design_peers.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::db::design_test {
namespace {

// The schema objects are built once per program, each case using a session of its own.
class PostgresDesign : public DesignCase {
  protected:
    void SetUp() override {
        if (auto reason = testpeers::postgres_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        // Opened before the `made_` check because every case needs a session, and the first one
        // also uses it to build the tables.
        session_ = postgres_session("postgres");
        ASSERT_TRUE(session_);
        if (made_) return;
        // Run without IF NOT EXISTS, so a second pass over this block would fail; `made_` prevents
        // that.
        exec(*session_, "CREATE SCHEMA sales");
        // Comes before `sales.orders`, whose foreign key needs this two-column primary key to
        // exist.
        exec(*session_,
             "CREATE TABLE public.customers (tenant_id int, id int, email text, "
             "PRIMARY KEY (tenant_id, id))");
        exec(*session_, "CREATE INDEX by_lower_email ON public.customers (lower(email))");
        exec(*session_,
             "CREATE TABLE sales.orders ("
             "id integer GENERATED ALWAYS AS IDENTITY, n serial, tenant_id int NOT NULL, customer_id int, "
             "code char(3) COLLATE \"C\", title varchar(40) DEFAULT 'none', "
             "price numeric(10,2) NOT NULL DEFAULT 0, amount numeric, tags text[], "
             "total numeric GENERATED ALWAYS AS (price * 2) STORED, \"Odd Name\" text, deleted_at "
             "timestamptz, "
             "CONSTRAINT orders_pkey PRIMARY KEY (id), CONSTRAINT a_code_title UNIQUE (code, title), "
             "CONSTRAINT positive_price CHECK (price > 0), "
             "CONSTRAINT fk_customer FOREIGN KEY (tenant_id, customer_id) "
             "REFERENCES public.customers (tenant_id, id) ON DELETE CASCADE)");
        exec(*session_, "COMMENT ON TABLE sales.orders IS 'Orders'");
        exec(*session_, "COMMENT ON COLUMN sales.orders.title IS 'Shown title'");
        exec(*session_,
             "CREATE UNIQUE INDEX live_codes ON sales.orders (code DESC, \"Odd Name\") INCLUDE (title) "
             "WHERE deleted_at IS NULL");
        // Added in a statement of its own because PostgreSQL takes NOT VALID with ALTER TABLE ADD
        // CONSTRAINT.
        exec(*session_, "ALTER TABLE sales.orders ADD CONSTRAINT later CHECK (amount > 0) NOT VALID");
        // The trigger below names this function, so it has to exist first.
        exec(*session_,
             "CREATE FUNCTION sales.touch() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RETURN NEW; END$$");
        exec(*session_,
             "CREATE TRIGGER orders_touch BEFORE UPDATE ON sales.orders FOR EACH ROW EXECUTE FUNCTION "
             "sales.touch()");
        made_ = true;
    }
    // Destroyed before the runtime in the base class, on which it was opened.
    std::unique_ptr<SqlConn> session_;
    static inline bool made_ = false;
};

TEST_F(PostgresDesign, ATableOfItsOwnSchema) {
    TableDesign want;
    // Written in the server's terms. The identity column is `autoIncrement`, while `serial` is
    // merely a NOT NULL integer with a `nextval` default. Types take their short names, as in
    // `char` and `timestamptz`, and a plain `numeric` has neither length nor scale. Defaults and
    // generated expressions carry the casts PostgreSQL adds, so `price * 2` becomes `(price *
    // (2)::numeric)`. `id` is NOT NULL although the table's text does not say so.
    want.columns = {
        {.name = "id", .dataType = "integer", .notNull = true, .autoIncrement = true, .identityAlways = true},
        {.name = "n",
         .dataType = "integer",
         .notNull = true,
         .default_ = "nextval('sales.orders_n_seq'::regclass)"},
        {.name = "tenant_id", .dataType = "integer", .notNull = true},
        {.name = "customer_id", .dataType = "integer"},
        {.name = "code", .dataType = "char", .length = 3, .collation = "C"},
        {.name = "title",
         .dataType = "varchar",
         .length = 40,
         .default_ = "'none'::character varying",
         .comment = "Shown title"},
        {.name = "price", .dataType = "numeric", .length = 10, .scale = 2, .notNull = true, .default_ = "0"},
        {.name = "amount", .dataType = "numeric"},
        {.name = "tags", .dataType = "text[]"},
        {.name = "total",
         .dataType = "numeric",
         .generated = "(price * (2)::numeric)",
         .generatedStored = true},
        {.name = "Odd Name", .dataType = "text"},
        {.name = "deleted_at", .dataType = "timestamptz"},
    };
    want.primaryKey = {"id"};
    want.primaryKeyName = "orders_pkey";
    // The plain index stands before the one behind a constraint, although `a_code_title` sorts
    // first by name. `title` is missing from `live_codes` because INCLUDE columns are not key
    // columns. The constraint has no `method`, and the filter keeps its parentheses.
    want.indexes = {
        {.name = "live_codes",
         .columns = {{"code", true, std::nullopt}, {"Odd Name", false, std::nullopt}},
         .unique = true,
         .method = "btree",
         .whereClause = "(deleted_at IS NULL)"},
        {.name = "a_code_title",
         .columns = {{"code", false, std::nullopt}, {"title", false, std::nullopt}},
         .unique = true,
         .constraint = true},
    };
    // `onUpdate` stays unset because the key declares no ON UPDATE action. `refSchema` is given,
    // since the target is outside `sales`.
    want.foreignKeys = {{.name = "fk_customer",
                         .columns = {"tenant_id", "customer_id"},
                         .refSchema = "public",
                         .refTable = "customers",
                         .refColumns = {"tenant_id", "id"},
                         .onDelete = "CASCADE"}};
    // Sorted by name, so `later` precedes `positive_price` although it was added afterwards. The
    // expressions have no outer parentheses and show the cast the server adds, and nothing in the
    // record tells that `later` is NOT VALID.
    want.checks = {{std::nullopt, "later", "amount > 0::numeric"},
                   {std::nullopt, "positive_price", "price > 0::numeric"}};
    want.triggers = {{.name = "orders_touch",
                      .definition =
                          "CREATE TRIGGER orders_touch BEFORE UPDATE ON sales.orders FOR EACH ROW EXECUTE "
                          "FUNCTION sales.touch()"}};
    want.comment = "Orders";
    expect_design(load(*session_, Engine::postgres, "sales", "orders"), loaded_form(want, "sales", "orders"));
}

TEST_F(PostgresDesign, WithoutASchemaThePublicTableIsReadAndTheSchemaStaysAbsent) {
    TableDesign want;
    // The table's text gives no NOT NULL; `tenant_id` and `id` get it from the primary key, and
    // `email` stays nullable.
    want.columns = {
        {.name = "tenant_id", .dataType = "integer", .notNull = true},
        {.name = "id", .dataType = "integer", .notNull = true},
        {.name = "email", .dataType = "text"},
    };
    want.primaryKey = {"tenant_id", "id"};
    want.primaryKeyName = "customers_pkey";
    // The last value marks the entry as an expression: `lower(email)` is SQL text, not the name of
    // a column.
    want.indexes = {{.name = "by_lower_email",
                     .columns = {{"lower(email)", false, std::nullopt, true}},
                     .method = "btree"}};
    // The load reads `public.customers`, but the design keeps the absent schema it was asked with
    // instead of filling in "public".
    expect_design(load(*session_, Engine::postgres, std::nullopt, "customers"),
                  loaded_form(want, std::nullopt, "customers"));
}

TEST_F(PostgresDesign, Failures) {
    // The relation reference fails in the server for a table that does not exist.
    auto missing = load(*session_, Engine::postgres, std::nullopt, "ghost");
    // Unlike on MariaDB, this is the server's own error and not the loader's sentence, which is
    // why only a part of it is compared.
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.message().find("relation \"public.ghost\" does not exist"), std::string::npos)
        << missing.message();
    // A table that exists but has no columns is not found.
    exec(*session_, "CREATE TABLE sales.empty ()");
    // PostgreSQL allows a table without columns, so the queries run without an error here and the
    // loader has to judge by the missing rows.
    auto empty = load(*session_, Engine::postgres, "sales", "empty");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.message(), "Table empty was not found");
    // The session is a PostgreSQL one, so the sentence comes from the engine passed in and not
    // from what the connection is.
    auto redis = load(*session_, Engine::redis, std::nullopt, "t");
    ASSERT_FALSE(redis);
    EXPECT_EQ(redis.message(), "Redis has no tables");
}

}  // namespace
}  // namespace quorv::db::design_test
