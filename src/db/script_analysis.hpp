// The analysis of a whole script for the editor and the execute command: each statement's text,
// its risk class, and where it lies in the editor's string (UTF-16 positions).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine.hpp"
#include "db/risk.hpp"
#include "records/traits.hpp"

namespace quorv::db {

struct AnalyzedStatement {
    // The statement's bytes, exactly as in the script.
    std::string sql;
    // Its class; for SQL Server the class of the whole batch.
    Risk risk;
    // UTF-16 code units of the script before the statement's first byte and before its end.
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    bool operator==(const AnalyzedStatement&) const = default;
};
BOOST_DESCRIBE_STRUCT(AnalyzedStatement, (), (sql, risk, from, to))

// The statements of split_sql_statements, each rated with classify_sql_batch.
std::vector<AnalyzedStatement> classify_script(Engine engine, std::string_view script);

}  // namespace quorv::db

namespace quorv::records {

template <>
struct record_traits<db::AnalyzedStatement> {
    static constexpr std::string_view name = "AnalyzedStatement";
};

}  // namespace quorv::records
