// One value of a result written back as a literal of the engine's SQL grammar, so that an INSERT
// of it gives the server the same value again: NULL as NULL, a number of a numeric column bare
// when its text is a number literal of that grammar, binary data as the engine's hexadecimal
// literal, and every other value as a string literal escaped by the engine's rules. What the
// value is comes from the server's own bytes (ResultSink::keeps_bytes) and, for SQLite, from each
// value's storage class (ResultSink::keeps_storage_classes). Pure and infallible.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/engine.hpp"

namespace quorv::db {

// How the session that read the values reads string literals.
struct LiteralRules {
    Engine engine = Engine::postgres;
    // MySQL/MariaDB: the session runs with NO_BACKSLASH_ESCAPES, so a backslash in a string
    // literal is an ordinary character.
    bool no_backslash_escapes = false;
};

// The literal of one value. `type` is the result column's type name (lower case), for SQLite the
// value's storage class. By engine:
// - PostgreSQL: a bare number for int2/int4/int8/numeric/float4/float8 whose text is a number
//   literal (not NaN, not an infinity, not a negative zero); otherwise '...' with apostrophes
//   doubled, or, when the text holds a backslash or bytes that are not UTF-8, an E'...' literal
//   with \\, '' and \xHH escapes: either reads the same whatever standard_conforming_strings is;
// - MySQL/MariaDB: a binary column's bytes (blob, binary, bit, geometry) and a text that is not
//   UTF-8 as X'...'; a bare number for the integer and decimal types, float and double; other
//   texts as '...' with apostrophes doubled and, unless no_backslash_escapes, backslashes, NUL,
//   carriage returns, line feeds and Ctrl-Z as backslash escapes; under no_backslash_escapes a
//   text holding NUL or a carriage return (which the mariadb tool refuses or changes) as
//   _utf8mb4 X'...';
// - SQLite: by the storage class: a blob as X'...', an integer or a real bare, a text as '...' or,
//   when it holds a NUL or a carriage return or is not UTF-8, CAST(X'...' AS TEXT);
// - SQL Server: a binary column's "0x..." value bare, a bare number for the integer and decimal
//   types, everything else as N'...'.
std::string sql_value_literal(const LiteralRules& rules, std::string_view type,
                              std::optional<std::string_view> value);

// True when `text` is a number literal every engine here reads as written: an optional minus,
// digits, optionally a point and digits, optionally e or E, an optional sign and digits.
bool plain_number_literal(std::string_view text);

}  // namespace quorv::db
