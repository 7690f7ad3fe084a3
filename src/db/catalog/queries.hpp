// The catalogue's SQL texts per engine. Names and schemas only ever enter a text through the
// quoting of sql_quote.hpp (string literals and identifiers of the engine); nothing is spliced raw.
// Nothing (nullopt) where the engine has no such query.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine.hpp"

namespace quorv::db::catalog_sql {

std::optional<std::string> databases(Engine engine);
std::optional<std::string> schemas(Engine engine);
// The object queries of a schema, run in this order (empty for Redis).
std::vector<std::string> objects(Engine engine, std::string_view schema);
// The definition query; for MySQL and MariaDB the SHOW CREATE statement (read with fetch_rows,
// one row). Nothing for Redis.
std::optional<std::string> definition(Engine engine, std::optional<std::string_view> schema,
                                      std::string_view name, std::string_view kind);
std::optional<std::string> server_info(Engine engine);

}  // namespace quorv::db::catalog_sql
