// The table source that reads a table from the server's own catalogue: PostgreSQL's pg_catalog
// (the CREATE TABLE text made from its columns and constraints, indexes and triggers by the
// server's own definition functions), MySQL's and MariaDB's SHOW CREATE TABLE and
// information_schema, and SQLite's stored schema texts. SQL Server tables are read through the
// design loader instead (design_source.hpp).
#pragma once

#include "db/dump/table_source.hpp"

namespace quorv::db {

class CatalogTableSource final : public TableSource {
  public:
    boost::asio::awaitable<Result<DumpTable>> load(SqlConn& conn, Engine engine,
                                                   std::optional<std::string> schema,
                                                   std::string table) override;
};

}  // namespace quorv::db
