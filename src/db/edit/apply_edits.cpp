/*
 * Applies a list of row edits as one transaction, so either all of them are saved or none. The SQL
 * is built first, then run in order; the first failure, or a change that finds no row, becomes the
 * refusal that rolls everything back. On success the results line up with the edits, one for each.
 */
#include "db/edit/apply_edits.hpp"

#include <fmt/format.h>

#include <string>

#include "db/conn/runner.hpp"

namespace quorv::db {

TransactionStatements transaction_statements(Engine engine) {
    // In T-SQL a bare BEGIN opens a statement block, so the word TRANSACTION is needed there.
    if (engine == Engine::mssql) return {"BEGIN TRANSACTION", "COMMIT TRANSACTION", "ROLLBACK TRANSACTION"};
    return {"BEGIN", "COMMIT", "ROLLBACK"};
}

boost::asio::awaitable<Result<std::vector<QueryResult>>> apply_row_edits(
    SqlConn& conn, Engine engine, std::optional<std::string_view> schema, std::string_view table,
    const std::vector<RowEdit>& edits) {
    // Built before BEGIN, so an edit that cannot be turned into SQL returns with no transaction
    // open. Statement i belongs to edits[i], which the check below relies on.
    QUORV_CO_TRY(std::vector<std::string> statements,
                 row_edit_sql(engine, schema, table, edits, backslashes_of(conn)));
    const TransactionStatements tx = transaction_statements(engine);
    if (auto begun = co_await fetch_rows(conn, tx.begin, 0); !begun) co_return begun.error();

    std::vector<QueryResult> results;
    results.reserve(statements.size());
    std::optional<Error> refusal;
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const std::size_t position = i + 1;
        auto ran = co_await fetch_rows(conn, statements[i], 0);
        if (!ran) {
            refusal = make_error(ran.error().kind,
                                 fmt::format("Change {} failed: {}", position, ran.error().message));
            break;
        }
        // MySQL counts an updated row whose values were already those written as unaffected; it
        // was found all the same.
        const bool found = conn.matched_rows().value_or(0) > 0;
        // Zero affected with one matched row passes; zero for both is a refusal. Inserts are
        // exempt, and so is a result without a count.
        if (ran->rowsAffected && *ran->rowsAffected == 0 && !is_insert(edits[i]) && !found) {
            refusal = make_error(Errc::not_found,
                                 fmt::format("Change {} matched no row; someone else changed or removed it "
                                             "since it was loaded",
                                             position));
            break;
        }
        results.push_back(std::move(*ran));
    }
    // The rollback's own result is dropped so that the caller sees the error that caused it.
    if (refusal) {
        (void)co_await fetch_rows(conn, tx.rollback, 0);
        refusal->message += ". Nothing was saved.";
        co_return std::move(*refusal);
    }
    // A commit can still fail, for example on a deferred constraint in PostgreSQL, and then the
    // collected results are not returned.
    if (auto committed = co_await fetch_rows(conn, tx.commit, 0); !committed) co_return committed.error();
    co_return results;
}

}  // namespace quorv::db
