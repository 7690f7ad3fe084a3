// Running the statements of row edits on a locked session connection: one transaction, refused
// whole when a statement fails or an update or delete matches no row.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/conn/sql_conn.hpp"
#include "db/edit/row_edit.hpp"
#include "db/engine.hpp"
#include "db/result.hpp"

namespace quorv::db {

struct TransactionStatements {
    std::string_view begin;
    std::string_view commit;
    std::string_view rollback;
};

// "BEGIN TRANSACTION", "COMMIT TRANSACTION", "ROLLBACK TRANSACTION" for SQL Server; "BEGIN",
// "COMMIT", "ROLLBACK" for the others.
TransactionStatements transaction_statements(Engine engine);

// Builds the statements of `edits` with the connection's backslash mode and runs them between the
// engine's begin and commit, with no rows kept. A failing statement p gives "Change p failed: E.
// Nothing was saved.", an update or delete at p that reports 0 rows "Change p matched no row;
// someone else changed or removed it since it was loaded. Nothing was saved.", both after a roll
// back; a failing begin or commit gives the server's text unchanged. Answers one result per edit.
boost::asio::awaitable<Result<std::vector<QueryResult>>> apply_row_edits(
    SqlConn& conn, Engine engine, std::optional<std::string_view> schema, std::string_view table,
    const std::vector<RowEdit>& edits);

}  // namespace quorv::db
