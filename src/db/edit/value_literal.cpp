/*
 * Writes one value as SQL text, handing everything but a non-null MySQL or MariaDB value in plain
 * mode to quote_sql_literal.
 */
#include "db/edit/value_literal.hpp"

#include "db/sql_quote.hpp"

namespace quorv::db {

std::string edit_value_literal(Engine engine, std::optional<std::string_view> value,
                               Backslashes backslashes) {
    if (!value || !is_mysql_family(engine) || backslashes == Backslashes::escape)
        return quote_sql_literal(engine, value);
    std::string out;
    out.reserve(value->size() + 2);
    out += '\'';
    for (const char c : *value) {
        // Only apostrophes are doubled: O'Neil\x becomes 'O''Neil\x'.
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

}  // namespace quorv::db
