// Which statements of a script may run at once on a saved connection: a read-only connection
// refuses the first statement that is neither a read nor a session statement, whatever was
// confirmed; otherwise, unless the user already confirmed, danger statements (and on a production
// connection also write statements) wait for confirmation.
#pragma once

#include <vector>

#include "core/result.hpp"
#include "db/connection.hpp"
#include "db/script_analysis.hpp"

namespace quorv::db {

// The statements that need confirmation (copies, in script order; empty: run them), or the
// read-only refusal: "This connection is read-only, so \"" + the statement's first 60 characters
// + "…\" was not run" (the ellipsis always written).
Result<std::vector<AnalyzedStatement>> check_statement_policy(
    const DbConnection& connection, const std::vector<AnalyzedStatement>& statements, bool confirmed);

}  // namespace quorv::db
