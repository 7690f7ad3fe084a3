// The table source a backup of each engine reads its tables through: SQL Server's, MySQL's and
// MariaDB's through the design loader and the design statement builders; PostgreSQL's and
// SQLite's through the server's own catalogue, whose definition texts keep what a design cannot
// yet hold (expression indexes, an ALWAYS identity, SQLite's UNIQUE constraints in their tables).
#pragma once

#include <memory>

#include "db/dump/table_source.hpp"
#include "db/engine.hpp"

namespace quorv::db {

std::unique_ptr<TableSource> dump_table_source(Engine engine);

}  // namespace quorv::db
