// Value literals of the statements that write rows (row edits, CSV imports), read as the session's
// server reads them: a MySQL/MariaDB session in sql_mode NO_BACKSLASH_ESCAPES takes a backslash as
// an ordinary character, so doubling it there would store two.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/conn/sql_conn.hpp"
#include "db/engine.hpp"

namespace quorv::db {

// How a string literal's backslashes are read: as escapes (MySQL's and MariaDB's default) or as
// ordinary characters. Other engines never escape with them; the value changes nothing there.
enum class Backslashes { escape, plain };

// quote_sql_literal of the engine, except that with `plain` a MySQL/MariaDB literal keeps its
// backslashes single.
std::string edit_value_literal(Engine engine, std::optional<std::string_view> value,
                               Backslashes backslashes = Backslashes::escape);

// The mode of the connection as its last reply reported it.
inline Backslashes backslashes_of(const SqlConn& conn) {
    return conn.no_backslash_escapes() ? Backslashes::plain : Backslashes::escape;
}

}  // namespace quorv::db
