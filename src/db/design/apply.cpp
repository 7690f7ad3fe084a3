/*
 * Runs the statement list of an EditPreview in order on one connection and stops at the first
 * failure. A transactional list is wrapped in begin and commit here; any other list runs step by
 * step, with cleanup for SQLite and a report of the position for the other engines. Both paths
 * send the list's statements through run_step, which also turns rows from the foreign key check
 * into an error.
 */
#include "db/design/apply.hpp"

#include <cstddef>
#include <string>

#include "db/conn/runner.hpp"
#include "db/design/alter_table.hpp"

namespace quorv::db {

namespace {

using boost::asio::awaitable;

struct TransactionWords {
    const char* begin;
    const char* commit;
    const char* rollback;
};

TransactionWords transaction_words(Engine engine) {
    // In T-SQL a bare BEGIN opens a statement block, so the longer words are needed.
    if (engine == Engine::mssql) return {"BEGIN TRANSACTION", "COMMIT TRANSACTION", "ROLLBACK TRANSACTION"};
    return {"BEGIN", "COMMIT", "ROLLBACK"};
}

// One statement; the foreign-key check of a SQLite rebuild fails when it lists any row.
awaitable<Status> run_step(SqlConn& conn, const std::string& statement) {
    const bool check = statement == kForeignKeyCheck;
    Result<QueryResult> result = co_await fetch_rows(conn, statement, check ? 1 : 0);
    if (!result.ok()) co_return std::move(result).error();
    if (check && (!result->rows.empty() || result->truncated)) {
        std::string text = "the foreign key check found rows that refer to missing rows";
        // SQLite's check returns table, rowid, parent and key index, so cells 0 and 2 name the two
        // tables; they are added only when both are present.
        if (!result->rows.empty() && result->rows.front().size() >= 3 && result->rows.front()[0] &&
            result->rows.front()[2])
            text += " (a row of \"" + *result->rows.front()[0] + "\" refers to \"" +
                    *result->rows.front()[2] + "\")";
        co_return make_error(Errc::database, std::move(text));
    }
    co_return Status{};
}

awaitable<Status> run_in_transaction(SqlConn& conn, Engine engine, const EditPreview& preview) {
    const TransactionWords words = transaction_words(engine);
    Result<QueryResult> begun = co_await fetch_rows(conn, words.begin, 0);
    if (!begun.ok()) co_return std::move(begun).error();
    for (std::size_t i = 0; i < preview.statements.size(); ++i) {
        Status step = co_await run_step(conn, preview.statements[i]);
        // The rollback's own result is ignored so that the caller gets the error of the failing
        // statement, with its kind kept. Numbering starts at 1 and leaves out the begin.
        if (step.ok()) continue;
        (void)co_await fetch_rows(conn, words.rollback, 0);
        co_return make_error(step.error().kind, "Statement " + std::to_string(i + 1) +
                                                    " failed, nothing was changed: " + step.error().message);
    }
    Result<QueryResult> committed = co_await fetch_rows(conn, words.commit, 0);
    if (!committed.ok()) co_return std::move(committed).error();
    co_return Status{};
}

awaitable<Status> run_steps(SqlConn& conn, Engine engine, const EditPreview& preview) {
    const std::size_t n = preview.statements.size();
    for (std::size_t i = 0; i < n; ++i) {
        Status step = co_await run_step(conn, preview.statements[i]);
        if (step.ok()) continue;
        const std::string p = std::to_string(i + 1);
        if (engine == Engine::sqlite) {
            (void)co_await fetch_rows(conn, "ROLLBACK", 0);
            (void)co_await fetch_rows(conn, "PRAGMA foreign_keys = ON", 0);
            co_return make_error(
                step.error().kind,
                "Step " + p + " failed and the table was left as it was: " + step.error().message);
        }
        // MySQL commits implicitly around DDL, so a failure at i = 2 of 5 reports "Step 3 of 5"
        // while the first two stay applied.
        co_return make_error(step.error().kind,
                             "Step " + p + " of " + std::to_string(n) + " failed: " + step.error().message +
                                 ". MySQL applies each step on its own, so the ones before it "
                                 "are in place; reopen the table to see where it stands.");
    }
    co_return Status{};
}

}  // namespace

awaitable<Status> run_design_statements(SqlConn& conn, Engine engine, const EditPreview& preview) {
    if (preview.transactional) co_return co_await run_in_transaction(conn, engine, preview);
    co_return co_await run_steps(conn, engine, preview);
}

}  // namespace quorv::db
