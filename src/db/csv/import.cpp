/*
 * Loads a CSV file into a table in two steps. plan_csv_import reads the file and settles the
 * target without a connection, so a bad file or mapping fails before any statement is sent.
 * import_csv_rows then takes the plan's rows and target and inserts them in one transaction, where
 * a cancel or a failed batch rolls back and the commit comes after the last batch.
 */
#include "db/csv/import.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "db/conn/runner.hpp"
#include "db/edit/apply_edits.hpp"
#include "db/sql_quote.hpp"

namespace quorv::db {

Result<ImportPlan> plan_csv_import(Engine engine, std::optional<std::string_view> schema,
                                   std::string_view table, const ImportSpec& spec) {
    QUORV_TRY(std::vector<CsvRecord> rows, read_csv_file(spec.path, spec.delimiter));
    if (spec.header && !rows.empty()) rows.erase(rows.begin());
    std::vector<MappedColumn> columns = mapped_columns(spec.mapping);
    // Checked after the file is read, so an unreadable file is reported ahead of an empty mapping.
    if (columns.empty()) return make_error(Errc::invalid_argument, std::string(kMapAColumn));
    return ImportPlan{std::move(rows),
                      {quote_qualified_name(engine, schema, table), std::move(columns), spec.emptyAsNull}};
}

// The parameters are references used across suspensions, so the caller must keep them alive until
// the coroutine ends.
boost::asio::awaitable<Result<records::job_event::Summary>> import_csv_rows(
    SqlConn& conn, Engine engine, const std::vector<CsvRecord>& rows, const ImportTarget& target,
    std::atomic<bool>& cancel, const ImportProgress& progress) {
    const TransactionStatements tx = transaction_statements(engine);
    std::string column_list;
    for (const auto& column : target.columns) {
        if (!column_list.empty()) column_list += ", ";
        column_list += quote_sql_ident(engine, column.column);
    }
    if (auto begun = co_await fetch_rows(conn, tx.begin, 0); !begun) co_return begun.error();

    std::uint64_t batches = 0;
    for (std::size_t first = 0; first < rows.size(); first += kImportBatchRows) {
        // Looked at between batches only: a running INSERT is not interrupted, and a flag set
        // during the last batch no longer stops the commit.
        if (cancel.load()) {
            (void)co_await fetch_rows(conn, tx.rollback, 0);
            co_return make_error(Errc::cancelled, std::string(kImportStopped));
        }
        const std::size_t count = std::min(kImportBatchRows, rows.size() - first);
        const std::span<const CsvRecord> batch(rows.data() + first, count);
        std::string sql = "INSERT INTO " + target.table + " (" + column_list + ") VALUES ";
        const auto tuples =
            import_row_tuples(batch, target.columns, target.empty_as_null, engine, backslashes_of(conn));
        for (std::size_t i = 0; i < tuples.size(); ++i) {
            if (i > 0) sql += ", ";
            sql += tuples[i];
        }
        if (auto inserted = co_await fetch_rows(conn, sql, 0); !inserted) {
            (void)co_await fetch_rows(conn, tx.rollback, 0);
            // Row numbers count data rows from 1, without the header: the second batch of 450 rows
            // reports 201 to 400.
            co_return make_error(inserted.error().kind,
                                 fmt::format("Rows {}\xE2\x80\x93{}: {}. Nothing was imported.", first + 1,
                                             first + count, inserted.error().message));
        }
        ++batches;
        // Comes before the commit, so a full count does not yet mean the rows are stored.
        if (progress) progress(first + count, rows.size());
    }
    if (auto committed = co_await fetch_rows(conn, tx.commit, 0); !committed) co_return committed.error();
    co_return records::job_event::Summary{1, rows.size(), batches, {}};
}

}  // namespace quorv::db
