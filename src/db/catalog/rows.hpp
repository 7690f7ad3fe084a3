// Introspection rows: one result row as a map from the lower-cased column name to the cell's text
// (nothing for NULL), their typed readers, and the lists built from them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/catalog/records.hpp"
#include "db/result.hpp"

namespace quorv::db {

using IntrospectionRow = std::map<std::string, Cell, std::less<>>;

// Column names lower-cased (full Unicode lower-casing) and paired with each row's cells, up to the
// shorter of the two; of two names that lower-case alike the later column wins.
std::vector<IntrospectionRow> introspection_rows(const QueryResult& result);

// The cell under `key`; nothing when the key is missing or the cell is NULL.
std::optional<std::string> row_text(const IntrospectionRow& row, std::string_view key);
// The empty text where row_text gives nothing.
std::string row_text_or_empty(const IntrospectionRow& row, std::string_view key);
// The lower-cased text is exactly "1", "t", "y", "yes" or "true".
bool row_flag(const IntrospectionRow& row, std::string_view key);
// Decimal digits after at most one "+", the fraction after the first "." dropped; nothing for
// anything else or an overflow.
std::optional<std::uint32_t> row_u32(const IntrospectionRow& row, std::string_view key);
// As row_u32, a "-" allowed too, fitting a signed 64-bit number.
std::optional<std::int64_t> row_i64(const IntrospectionRow& row, std::string_view key);

// The text under "name" of every row, in order, the empty text where there is none.
std::vector<std::string> column_strings(const std::vector<IntrospectionRow>& rows);

// One session per row, from "id", "usr", "db", "client", "state", "secs" (an integer, else null)
// and "query"; isSelf when "id" is a signed 64-bit decimal (optional sign, digits only) that is one
// of `own_server_ids`.
std::vector<ServerSession> server_session_rows(const std::vector<IntrospectionRow>& rows,
                                               std::span<const std::int64_t> own_server_ids);

}  // namespace quorv::db
