// The outcome of one SQL text as the front end receives it: result columns, rows of text-or-null
// cells, the row-cap flag, the count of changed rows and the time taken.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/traits.hpp"

namespace quorv::db {

struct ResultColumn {
    std::string name;
    // Lower case; empty for a SQLite column with no stored non-null value.
    std::string typeName;
    bool operator==(const ResultColumn&) const = default;
};
BOOST_DESCRIBE_STRUCT(ResultColumn, (), (name, typeName))

// A value's text form, or nothing for SQL NULL. Binary data is "0x" and lower-case hex digits.
using Cell = std::optional<std::string>;
using Row = std::vector<Cell>;

struct QueryResult {
    std::string statement;
    std::vector<ResultColumn> columns;
    std::vector<Row> rows;
    bool truncated = false;
    std::optional<std::uint64_t> rowsAffected;
    std::uint64_t elapsedMs = 0;
};
BOOST_DESCRIBE_STRUCT(QueryResult, (), (statement, columns, rows, truncated, rowsAffected, elapsedMs))

}  // namespace quorv::db
