// One table as the dump writes it, and where the dump gets it from: what was read of the table's
// design (its columns, key, foreign keys and triggers) and the statements that create the table and
// its indexes on the same kind of server.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "db/conn/sql_conn.hpp"
#include "db/engine.hpp"

namespace quorv::db {

struct DumpColumn {
    std::string name;
    // A generated (computed) column: never read or inserted.
    bool generated = false;
    bool autoIncrement = false;
};

struct DumpForeignKey {
    std::string name;
    std::vector<std::string> columns;
    // The table's own schema when absent.
    std::optional<std::string> refSchema;
    std::string refTable;
    std::vector<std::string> refColumns;
    // The actions as the server states them; nothing for the default.
    std::optional<std::string> onDelete;
    std::optional<std::string> onUpdate;
};

struct DumpTable {
    std::string name;
    // The schema the dump qualifies the table's name with; none leaves it to the session.
    std::optional<std::string> schema;
    std::vector<DumpColumn> columns;
    std::vector<std::string> primaryKey;
    // PostgreSQL: a column is GENERATED ALWAYS AS IDENTITY, which takes the rows' own values only
    // with OVERRIDING SYSTEM VALUE.
    bool identityAlways = false;
    // The statements that create the table with its columns, key and checks but without its
    // indexes, triggers and (except SQLite, which keeps them inside) foreign keys; or why they
    // could not be made.
    std::vector<std::string> create;
    std::optional<std::string> createError;
    // One statement per index.
    std::vector<std::string> indexes;
    // Written as ALTER TABLE after every table's rows (SQLite: never).
    std::vector<DumpForeignKey> foreignKeys;
    // Each trigger's whole definition.
    std::vector<std::string> triggers;
};

class TableSource {
  public:
    TableSource() = default;
    TableSource(const TableSource&) = delete;
    TableSource& operator=(const TableSource&) = delete;
    virtual ~TableSource() = default;
    // The table `table` of `schema` (none: the session's own) on the locked connection.
    virtual boost::asio::awaitable<Result<DumpTable>> load(SqlConn& conn, Engine engine,
                                                           std::optional<std::string> schema,
                                                           std::string table) = 0;
};

}  // namespace quorv::db
