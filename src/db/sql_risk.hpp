// The SQL risk guard's rating of statement text by its words alone, for the engine of the
// connection: it knows nothing of the server, never fails, and rates what it does not
// recognise as a write.
#pragma once

#include <string_view>

#include "db/engine.hpp"
#include "db/risk.hpp"

namespace quorv::db {

// The class of one statement, decided by its first word outside parentheses.
Risk classify_sql(Engine engine, std::string_view statement);

// SQL Server: the highest class among the semicolon-separated statements of a whole batch (the
// reason of the first danger); read for a batch without statements. Every other engine:
// classify_sql.
Risk classify_sql_batch(Engine engine, std::string_view statement);

}  // namespace quorv::db
