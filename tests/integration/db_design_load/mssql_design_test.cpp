// SQL Server designs through the TDS driver against the scripted TDS peer: the peer answers the
// loader's six texts with recorded sys.* rows (anything else is its error 2812), so this checks
// that the loader sends them unchanged, one after another, names the table by dbo when no schema
// is given, and turns the driver's rows into the design. What a real server answers to these
// texts is not checked here.
#include <gtest/gtest.h>

#include "db/design_load/mssql_design.hpp"
#include "design_peers.hpp"
#include "peers/db_sessions.hpp"
#include "peers/tds_script_server.hpp"

namespace quorv::db::design_test {
namespace {

using testpeers::TdsReply;
namespace tds = testpeers::tds;

// One text column per name, every value a text or NULL.
TdsReply text_rows(const std::vector<std::string>& names,
                   const std::vector<std::vector<std::optional<std::string>>>& rows) {
    // Values are matched to names by position, so each row needs as many values as there are
    // names. An empty optional goes out as NULL, which the loader can tell from an empty text.
    TdsReply reply;
    std::vector<testpeers::TdsColumn> columns;
    for (const auto& name : names) columns.push_back({name, tds::nvarchar_type(4000)});
    reply.columns(columns);
    for (const auto& values : rows) {
        std::vector<testpeers::TdsBytes> cells;
        for (const auto& v : values) cells.push_back(v ? tds::nvarchar(*v) : tds::null_ushort());
        reply.row(cells);
    }
    // The closing token carries the row count, which is 0 for a reply without rows.
    reply.done(rows.size());
    return reply;
}

// Each case has its own scripted server, so replies scripted in one case and the batches it
// recorded do not reach another.
class MssqlDesign : public DesignCase {
  protected:
    void SetUp() override {
        server_ = testpeers::TdsScriptServer::start();
        session_ = testpeers::mssql_session(rt_, *server_);
        ASSERT_TRUE(session_);
        // A reader is run here without any connection, just to collect its query texts. The cases
        // then script replies for exactly these texts, so they need no copy of the SQL.
        MssqlDesignReader reader("dbo", "t");
        while (auto query = reader.next()) {
            queries_.push_back(query->sql);
            // Every `next` is answered by a `read` before the following one, as in a real load.
            // The empty result stands for a query without rows, and the reader still goes on to
            // its remaining queries.
            reader.read({});
        }
        // The cases index `queries_` from 0 to 5, so the count has to hold before they run; a
        // fatal failure in SetUp keeps the case body from running.
        ASSERT_EQ(queries_.size(), 6u);
    }
    // Declared before `session_` and so destroyed after it: the session goes away while its server
    // still exists.
    std::unique_ptr<testpeers::TdsScriptServer> server_;
    std::unique_ptr<SqlConn> session_;
    // The loader's texts for `dbo.t`, in the order in which it sends them.
    std::vector<std::string> queries_;
};

TEST_F(MssqlDesign, RecordedCatalogueRowsBecomeTheDesign) {
    // This reply is built by hand because its number columns are real integers; `text_rows` can
    // only make text columns.
    TdsReply columns;
    columns.columns({{"name", tds::nvarchar_type(128)},
                     {"type", tds::nvarchar_type(128)},
                     {"len", tds::intn_type(2)},
                     {"prec", tds::intn_type(1)},
                     {"scale", tds::intn_type(1)},
                     {"nullable", tds::intn_type(1)},
                     {"ident", tds::intn_type(1)},
                     {"coll", tds::nvarchar_type(128)},
                     {"df_name", tds::nvarchar_type(128)},
                     {"df", tds::nvarchar_type(4000)},
                     {"gen", tds::nvarchar_type(4000)},
                     {"persisted", tds::intn_type(1)},
                     {"comment", tds::nvarchar_type(4000)},
                     {"db_coll", tds::nvarchar_type(128)}});
    const auto db = tds::nvarchar("SQL_Latin1_General_CP1_CI_AS");
    // NULL is encoded according to the column's type: this form fits the nvarchar columns, and
    // `no_number` below fits the integer ones. Swapping them would garble the rest of the row for
    // the driver.
    const auto none = tds::null_ushort();
    const auto no_number = tds::null_bytelen();
    // The precision of 10 that comes with an int must not show up as a length: the expected `id`
    // has none. Not nullable and identity become `notNull` and `autoIncrement`.
    columns.row({tds::nvarchar("id"), tds::nvarchar("int"), tds::intn(4, 2), tds::intn(10, 1),
                 tds::intn(0, 1), tds::intn(0, 1), tds::intn(1, 1), none, none, none, none, no_number, none,
                 db});
    // The length is in bytes, and nvarchar takes two per character, so 100 becomes a length of 50.
    // The collation equals the database's in the last cell, so the design leaves it out.
    columns.row({tds::nvarchar("title"), tds::nvarchar("nvarchar"), tds::intn(100, 2), tds::intn(0, 1),
                 tds::intn(0, 1), tds::intn(1, 1), tds::intn(0, 1), db, tds::nvarchar("DF_t_title"),
                 tds::nvarchar("(N'x')"), none, no_number, tds::nvarchar("Title"), db});
    // A length of -1 stands for max, which goes into the type as `varchar(max)` with no length
    // beside it. This collation differs from the database's and is therefore kept.
    columns.row({tds::nvarchar("body"), tds::nvarchar("varchar"), tds::intn(-1, 2), tds::intn(0, 1),
                 tds::intn(0, 1), tds::intn(1, 1), tds::intn(0, 1), tds::nvarchar("Latin1_General_BIN"), none,
                 none, none, no_number, none, db});
    // For a decimal the precision 18 and scale 4 are used, and the 9 bytes of storage are not.
    // `persisted` is 1, so the computed column counts as stored.
    columns.row({tds::nvarchar("total"), tds::nvarchar("decimal"), tds::intn(9, 2), tds::intn(18, 1),
                 tds::intn(4, 1), tds::intn(1, 1), tds::intn(0, 1), none, none, none,
                 tds::nvarchar("([id]*(2))"), tds::intn(1, 1), none, db});
    columns.done(4);
    server_->on(queries_[0], columns);
    // One row per index column: the two `UQ_title` rows become one index with `title` ascending
    // and `id` descending. The `PK_t` row goes to the primary key and its name instead of the
    // index list. `ucon` 1 marks a unique constraint, and the method is expected in lower case.
    server_->on(
        queries_[1],
        text_rows({"name", "pk", "uniq", "ucon", "method", "pred", "col", "descending"},
                  {{"PK_t", "1", "1", "0", "CLUSTERED", std::nullopt, "id", "0"},
                   {"UQ_title", "0", "1", "1", "NONCLUSTERED", std::nullopt, "title", "0"},
                   {"UQ_title", "0", "1", "1", "NONCLUSTERED", std::nullopt, "id", "1"},
                   {"IX_live", "0", "0", "0", "NONCLUSTERED", "([total] IS NOT NULL)", "total", "0"}}));
    // The action columns are in the order update, delete. `SET_NULL` is the catalogue's spelling
    // and must come out as `SET NULL`.
    server_->on(queries_[2], text_rows({"name", "col", "ref_col", "ref_schema", "ref_table", "upd", "del"},
                                       {{"FK_t_p", "id", "pid", "dbo", "p", "SET_NULL", "CASCADE"}}));
    server_->on(queries_[3], text_rows({"name", "def"}, {{"CK_total", "([total]>(0))"}}));
    server_->on(queries_[4],
                text_rows({"name", "def"}, {{"tr_t", "CREATE TRIGGER tr_t ON t AFTER INSERT AS SELECT 1"}}));
    server_->on(queries_[5], text_rows({"c"}, {{"Things"}}));

    TableDesign want;
    want.columns = {
        {.name = "id", .dataType = "int", .notNull = true, .autoIncrement = true},
        {.name = "title",
         .dataType = "nvarchar",
         .length = 50,
         .default_ = "(N'x')",
         .comment = "Title",
         .defaultConstraint = "DF_t_title"},
        {.name = "body", .dataType = "varchar(max)", .collation = "Latin1_General_BIN"},
        {.name = "total",
         .dataType = "decimal",
         .length = 18,
         .scale = 4,
         .generated = "([id]*(2))",
         .generatedStored = true},
    };
    want.primaryKey = {"id"};
    want.primaryKeyName = "PK_t";
    want.indexes = {
        {.name = "UQ_title",
         .columns = {{"title", false, std::nullopt}, {"id", true, std::nullopt}},
         .unique = true,
         .constraint = true,
         .method = "nonclustered"},
        {.name = "IX_live",
         .columns = {{"total", false, std::nullopt}},
         .method = "nonclustered",
         .whereClause = "([total] IS NOT NULL)"},
    };
    want.foreignKeys = {{.name = "FK_t_p",
                         .columns = {"id"},
                         .refSchema = "dbo",
                         .refTable = "p",
                         .refColumns = {"pid"},
                         .onDelete = "CASCADE",
                         .onUpdate = "SET NULL"}};
    // The outer pair of parentheses is gone from `([total]>(0))` and the inner one stays. The
    // default, the computed column and the index filter above keep theirs.
    want.checks = {{std::nullopt, "CK_total", "[total]>(0)"}};
    want.triggers = {{.name = "tr_t", .definition = "CREATE TRIGGER tr_t ON t AFTER INSERT AS SELECT 1"}};
    want.comment = "Things";
    // The schema is absent, yet the scripted texts were made for `dbo`, so the load gets replies
    // only if it falls back to that name. The design itself still has no schema.
    expect_design(load(*session_, Engine::mssql, std::nullopt, "t"), loaded_form(want, std::nullopt, "t"));
    // Compares the whole record of the server, so a changed, repeated, reordered or extra query
    // fails here.
    EXPECT_EQ(server_->batches(), queries_);
}

TEST_F(MssqlDesign, NoRowsIsNotFoundAndAFailingQueryEndsTheLoad) {
    // Every query succeeds with no rows. This differs from the failing load below, where the
    // server answers with an error.
    for (const auto& q : queries_) server_->on(q, text_rows({"name"}, {}));
    auto missing = load(*session_, Engine::mssql, std::nullopt, "t");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.message(), "Table t was not found");

    // Another schema's texts are not scripted: the first one fails with the server's error.
    auto failed = load(*session_, Engine::mssql, "sales", "t");
    ASSERT_FALSE(failed);
    // The text after the colon is the start of the first query, so the load stopped there and
    // passed on the server's message.
    EXPECT_NE(failed.message().find("The peer has no reply scripted for: SELECT c.name"), std::string::npos)
        << failed.message();
    const auto batches = server_->batches();
    ASSERT_FALSE(batches.empty());
    EXPECT_NE(batches.back().find("OBJECT_ID(N'[sales].[t]')"), std::string::npos) << batches.back();
    // Six batches from the first load, which sent every query although the first had no rows, plus
    // one from the second: 7.
    EXPECT_EQ(batches.size(), queries_.size() + 1);  // nothing after the failing query
}

}  // namespace
}  // namespace quorv::db::design_test
