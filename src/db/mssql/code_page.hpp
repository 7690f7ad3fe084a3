// The text of non-Unicode character values (char, varchar, text): the column's collation names a
// Windows code page, and iconv turns the bytes into UTF-8.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "db/mssql/tds_types.hpp"

namespace quorv::db::mssql {

// The iconv name of the code page of `collation` ("CP1252", "CP932", "UTF-8" for a UTF-8 collation).
// The sort id decides for the SQL collations that have one; otherwise the locale's primary language.
// A locale this table does not list reads as CP1252.
std::string_view code_page_of(const Collation& collation);

// `bytes` in `code_page` as UTF-8. A byte sequence the code page does not map becomes U+FFFD; a code
// page iconv does not know leaves the bytes as they are.
std::string decode_code_page(std::string_view code_page, std::span<const std::byte> bytes);

}  // namespace quorv::db::mssql
