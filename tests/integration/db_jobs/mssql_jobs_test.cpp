// A backup of a SQL Server schema through the TDS driver against the scripted TDS peer: the peer
// answers the catalogue's object list, the design loader's six texts and the pages of rows with
// recorded rows (anything else is its error 2812), and the dump is the script a design carried
// out on that server would start from, with its rows, identity values and index.
#include <gtest/gtest.h>

#include "db/catalog/queries.hpp"
#include "db/conn/runner.hpp"
#include "db/design_load/mssql_design.hpp"
#include "db/sql_quote.hpp"
#include "db/sql_split.hpp"
#include "jobs_fixture.hpp"
#include "peers/db_sessions.hpp"
#include "peers/tds_script_server.hpp"

namespace quorv::db::jobs_test {
namespace {

using testpeers::TdsReply;
namespace tds = testpeers::tds;

using Cell = std::optional<std::string>;

// One text column per name, every value a text or NULL.
TdsReply text_rows(const std::vector<std::string>& names, const std::vector<std::vector<Cell>>& rows) {
    TdsReply reply;
    std::vector<testpeers::TdsColumn> columns;
    // Every column is declared nvarchar, numbers included, so a caller writes "1" for a flag.
    for (const auto& name : names) columns.push_back({name, tds::nvarchar_type(4000)});
    reply.columns(columns);
    for (const auto& values : rows) {
        std::vector<testpeers::TdsBytes> cells;
        // In TDS an nvarchar value has a two-byte length, so its NULL is a two-byte marker. The
        // integer columns further down have a one-byte length and take null_bytelen instead.
        for (const auto& v : values) cells.push_back(v ? tds::nvarchar(*v) : tds::null_ushort());
        reply.row(cells);
    }
    // With no rows the reply still carries its column names and a count of 0, which is an empty
    // result and not an error.
    reply.done(rows.size());
    return reply;
}

// Each case starts its own scripted peer and a session to it, so replies scripted by one case are
// not seen by another. A case scripts its replies first and then runs the job, because a text
// without a reply is answered with an error.
class MssqlJobs : public JobCase {
  protected:
    void SetUp() override {
        JobCase::SetUp();
        server_ = testpeers::TdsScriptServer::start();
        session_ = testpeers::mssql_session(rt_, *server_);
        ASSERT_TRUE(session_);
    }
    // Scripts the design of dbo.t: an identity key and a text, an index on the text.
    void script_design() {
        // The query texts come from the design reader itself, so the scripted keys follow its
        // wording. Feeding it empty results moves it on to the next query. This relies on the
        // texts being the same when real rows are read.
        std::vector<std::string> queries;
        MssqlDesignReader reader("dbo", "t");
        while (auto query = reader.next()) {
            queries.push_back(query->sql);
            reader.read({});
        }
        // The replies below are assigned by position, so a reader that asks for more or fewer
        // texts has to be matched here first.
        ASSERT_EQ(queries.size(), 6u);
        // The columns query gets typed columns, not text. The second argument of each intn value
        // must equal the width declared for its column, such as 2 for len and 1 for prec.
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
        const auto none = tds::null_ushort();
        const auto no_number = tds::null_bytelen();
        columns.row({tds::nvarchar("id"), tds::nvarchar("int"), tds::intn(4, 2), tds::intn(10, 1),
                     tds::intn(0, 1), tds::intn(0, 1), tds::intn(1, 1), none, none, none, none, no_number,
                     none, db});
        // The length is in bytes and nvarchar takes two per character, so 100 becomes nvarchar(50)
        // in the script.
        columns.row({tds::nvarchar("title"), tds::nvarchar("nvarchar"), tds::intn(100, 2), tds::intn(0, 1),
                     tds::intn(0, 1), tds::intn(1, 1), tds::intn(0, 1), db, none, none, none, no_number, none,
                     db});
        columns.done(2);
        server_->on(queries[0], columns);
        // One row for each index column. PK_t is the primary key on id, and IX_title is the plain
        // index that the dump writes as a statement of its own.
        server_->on(queries[1],
                    text_rows({"name", "pk", "uniq", "ucon", "method", "pred", "col", "descending"},
                              {{"PK_t", "1", "1", "0", "CLUSTERED", std::nullopt, "id", "0"},
                               {"IX_title", "0", "0", "0", "NONCLUSTERED", std::nullopt, "title", "0"}}));
        // The table has none of these, yet each text still needs a reply: an unscripted one would
        // end the backup with error 2812.
        server_->on(queries[2],
                    text_rows({"name", "col", "ref_col", "ref_schema", "ref_table", "upd", "del"}, {}));
        server_->on(queries[3], text_rows({"name", "def"}, {}));
        server_->on(queries[4], text_rows({"name", "def"}, {}));
        server_->on(queries[5], text_rows({"c"}, {}));
    }

    // Members are destroyed in reverse order, so the session goes before the server it talks to,
    // and the runtime in the base class outlives both.
    std::unique_ptr<testpeers::TdsScriptServer> server_;
    std::unique_ptr<SqlConn> session_;
};

TEST_F(MssqlJobs, ABackupWritesTheTableItsRowsAndItsIndexAsGoBatches) {
    const std::vector<std::string> listing = catalog_sql::objects(Engine::mssql, "dbo");
    ASSERT_EQ(listing.size(), 1u);
    // The kind has a trailing space because SQL Server keeps object types as char(2).
    server_->on(listing[0], text_rows({"name", "kind", "rows", "comment"}, {{"t", "U ", "2", std::nullopt}}));
    script_design();
    TdsReply page;
    page.columns({{"id", tds::intn_type(4)}, {"title", tds::nvarchar_type(50)}})
        .row({tds::intn(1, 4), tds::nvarchar("it's")})
        .row({tds::intn(2, 4), tds::null_ushort()})
        .done(2);
    // The first page: up to 1000 rows from offset 0, ordered by the key. Two rows do not fill it,
    // so no second page is scripted.
    server_->on(order_by_clause(Engine::mssql, "SELECT [id], [title] FROM [dbo].[t]", "[id]", 1000, 0), page);

    DumpRequest request;
    request.engine = Engine::mssql;
    request.database = "shop";
    request.schema = "dbo";
    request.options = {std::nullopt, true, true, false, false};
    JobRecord record;
    const auto path = dir_ / "shop.sql";
    const Result<JobSummary> summary = back_up(*session_, request, path, record);
    ASSERT_TRUE(summary.ok()) << summary.message();
    record.expect_progress_then_one_end("done");
    EXPECT_EQ(summary->tables, 1u);
    EXPECT_EQ(summary->rows, 2u);

    const std::string text = read(path);
    const auto has = [&text](const std::string& part) { return text.find(part) != std::string::npos; };
    // The heading names the schema dbo, not the database shop.
    EXPECT_TRUE(text.starts_with("-- Quorv backup of SQL Server dbo\n")) << text;
    EXPECT_TRUE(has("CREATE TABLE [dbo].[t] (")) << text;
    EXPECT_TRUE(has("[id] int IDENTITY(1,1) NOT NULL")) << text;
    EXPECT_TRUE(has("[title] nvarchar(50)")) << text;
    // SQL Server takes explicit values for an identity column only while IDENTITY_INSERT is ON,
    // and for one table per session at a time, hence the OFF afterwards. The quote in it's is
    // doubled, and NULL stands without quotes.
    EXPECT_TRUE(
        has("SET IDENTITY_INSERT [dbo].[t] ON\nGO\n"
            "INSERT INTO [dbo].[t] ([id], [title]) VALUES\n  (N'1', N'it''s'),\n  (N'2', NULL)\nGO\n"
            "SET IDENTITY_INSERT [dbo].[t] OFF\nGO\n"))
        << text;
    EXPECT_TRUE(has(
        "-- Indexes, keys and triggers\nCREATE NONCLUSTERED INDEX [IX_title] ON [dbo].[t] ([title])\nGO\n"))
        << text;
    // Statements end with a GO line here, so no line may end in a semicolon.
    EXPECT_FALSE(has(";\n")) << text;
    // The table's statements and the index are the schema statements.
    EXPECT_GE(summary->statements, 2u);
}

TEST_F(MssqlJobs, ABackupRestoresBatchByBatchWithoutItsGoLines) {
    const std::vector<std::string> listing = catalog_sql::objects(Engine::mssql, "dbo");
    server_->on(listing.at(0),
                text_rows({"name", "kind", "rows", "comment"}, {{"t", "U ", "1", std::nullopt}}));
    script_design();
    TdsReply page;
    // The title is the text GO itself. It stands inside a literal with other text on its line, so
    // it must not be taken for a separator.
    page.columns({{"id", tds::intn_type(4)}, {"title", tds::nvarchar_type(50)}})
        .row({tds::intn(7, 4), tds::nvarchar("GO")})
        .done(1);
    server_->on(order_by_clause(Engine::mssql, "SELECT [id], [title] FROM [dbo].[t]", "[id]", 1000, 0), page);
    DumpRequest request;
    request.engine = Engine::mssql;
    request.database = "shop";
    request.schema = "dbo";
    request.options = {std::nullopt, true, true, false, false};
    JobRecord backup;
    const auto path = dir_ / "shop.sql";
    ASSERT_TRUE(back_up(*session_, request, path, backup).ok());

    // The server takes each batch the script's GO lines separate; a batch holding a GO line it
    // would refuse (the peer answers error 102 as the server does).
    std::size_t sets = 0;
    // The script is split here to learn the texts the restore will send, and each gets a reply.
    // The INSERT batch reports 1 row, which becomes the rows of the summary. The SET batches are
    // only counted, so the peer has to answer those by itself.
    for (const std::string& batch : split_sql_script(Engine::mssql, read(path))) {
        if (batch.find("SET IDENTITY_INSERT ") != std::string::npos) {
            ++sets;
            continue;
        }
        server_->on(batch, TdsReply().done(batch.find("INSERT INTO ") != std::string::npos ? 1 : 0));
    }
    // One ON and one OFF, for the single table.
    EXPECT_EQ(sets, 2u);
    JobRecord restored;
    const Result<JobSummary> summary = restore(*session_, Engine::mssql, path, false, restored);
    ASSERT_TRUE(summary.ok()) << summary.message();
    restored.expect_progress_then_one_end("done");
    // CREATE TABLE, SET ON, INSERT, SET OFF and CREATE INDEX. The primary key adds no statement of
    // its own.
    EXPECT_EQ(summary->statements, 5u);
    EXPECT_EQ(summary->rows, 1u);
    // The added line breaks let the search find a GO on the first or last line of a batch too. The
    // title N'GO' does not match, as it is not alone on its line.
    for (const std::string& batch : server_->batches()) {
        std::string lines = "\n" + batch + "\n";
        EXPECT_EQ(lines.find("\nGO\n"), std::string::npos) << batch;
    }
}

TEST_F(MssqlJobs, AScriptWithAGoLineInOneBatchIsRefusedByTheServer) {
    // GO is a separator for client tools and not part of the SQL Server language. fetch_rows gets
    // the text unsplit here, which shows that the peer would catch a restore that sent its GO
    // lines along.
    std::string script = "CREATE TABLE [dbo].[g] ([n] int NULL)\nGO\nSELECT 1";
    const Result<QueryResult> ran = run(fetch_rows(*session_, script, 10));
    ASSERT_FALSE(ran.ok());
    EXPECT_NE(ran.message().find("Incorrect syntax near 'GO'."), std::string::npos) << ran.message();
}

TEST_F(MssqlJobs, ACatalogueErrorEndsTheBackupWithTheServersSentence) {
    // Nothing scripted: the object list is answered with an error (the peer's 2812).
    DumpRequest request;
    request.engine = Engine::mssql;
    request.database = "shop";
    request.schema = "dbo";
    request.options = {std::nullopt, true, true, false, false};
    JobRecord record;
    const Result<JobSummary> summary = back_up(*session_, request, dir_ / "shop.sql", record);
    ASSERT_FALSE(summary.ok());
    // This is the peer's own wording, so the server's message has reached the summary. The next
    // check rules out a refusal that claims the engine is not supported.
    EXPECT_NE(summary.message().find("no reply scripted"), std::string::npos) << summary.message();
    EXPECT_EQ(summary.message().find("not available in this build"), std::string::npos) << summary.message();
    record.expect_progress_then_one_end("failed");
}

}  // namespace
}  // namespace quorv::db::jobs_test
