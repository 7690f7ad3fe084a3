// Cutting an SQL script into its statements, by the lexer's tokens for the engine: at statement
// ends outside routine bodies, at GO lines (SQL Server, whose statements are whole batches) and
// at DELIMITER lines (MySQL family).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine.hpp"

namespace quorv::db {

// Byte offsets into the script, `start` inclusive, `end` exclusive. A range never holds its
// terminator, a GO or DELIMITER line, or white space at either end.
struct StatementRange {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const StatementRange&) const = default;
};

// The statements of the script in order; pieces without any word (only comments, punctuation,
// literals or numbers) are left out.
std::vector<StatementRange> split_sql_statements(Engine engine, std::string_view script);

// The texts of split_sql_statements, copied.
std::vector<std::string> split_sql_script(Engine engine, std::string_view script);

}  // namespace quorv::db
