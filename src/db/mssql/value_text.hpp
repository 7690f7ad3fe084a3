// The text form of one SQL Server value (a cell of a result row), from its type and its bytes as
// the server sent them (without the length prefix; a PLP value's chunks joined).
#pragma once

#include <span>

#include "db/mssql/tds_types.hpp"
#include "db/result.hpp"

namespace quorv::db::mssql {

// Integers in decimal, floats shortest, bit 1/0, money and decimals with their scale's digits
// (decimal scale 0 as "n.0"), GUIDs upper case 8-4-4-4-12, binary and udt as hex, character data in
// UTF-8 (non-Unicode by the column's code page), dates and times as YYYY-MM-DD HH:MM:SS with the
// fraction cut to 3, 6 or 9 digits (none when zero), datetimeoffset as RFC 3339 with +HH:MM. A value
// whose bytes do not fit its type (a bad length, a date out of range) is null.
Cell mssql_value_text(const TypeInfo& info, std::span<const std::byte> value);

}  // namespace quorv::db::mssql
