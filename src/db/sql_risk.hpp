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

// True for one statement that only returns rows (SELECT, WITH, VALUES or TABLE, rated read) and
// whose words name nothing that acts beyond those rows: no write at any depth, no row locks (FOR
// UPDATE, FOR SHARE, LOCK IN SHARE MODE), no function known to change state (nextval, advisory
// locks, set_config, GET_LOCK, …) and no MySQL variable assigned with :=. Such a statement can be
// stopped once enough rows have come, without changing what it did.
bool is_plain_read(Engine engine, std::string_view statement);

}  // namespace quorv::db
