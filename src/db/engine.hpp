// The database engine of a saved connection: which kind of server it reaches, and so which SQL
// dialect its statements are written in.
#pragma once

#include "records/traits.hpp"

namespace quorv::db {

// The order is significant: engines are told apart by their position in it. The stored and
// exchanged JSON texts are the enumerators' names.
enum class Engine { postgres, mysql, mariadb, sqlite, mssql, redis };
BOOST_DESCRIBE_ENUM(Engine, postgres, mysql, mariadb, sqlite, mssql, redis)

// MySQL and MariaDB share their SQL dialect.
constexpr bool is_mysql_family(Engine e) noexcept {
    return e == Engine::mysql || e == Engine::mariadb;
}

}  // namespace quorv::db
