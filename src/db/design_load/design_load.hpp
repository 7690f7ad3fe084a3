// Loading the present design of one table: the engine's reader runs its catalogue queries one
// after another on a session connection whose lock the caller holds, and every design is then
// finished alike (the requested schema and name, every item's `original` set to its loaded name).
// Nothing is cached: every load asks the database afresh.
//
//   module db_design_load:  design_load.hpp (load_table_design, finish_table_design),
//                           reader.hpp (DesignReader, read_design),
//                           read_steps.hpp (what the readers share in reading their rows),
//                           postgres_design.hpp, sqlite_design.hpp, mysql_design.hpp,
//                           mssql_design.hpp (the readers of each engine's rows),
//                           sqlite_text.hpp (reading SQLite's stored CREATE texts),
//                           command.hpp (the table-design command's arguments and schema)
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string_view>

#include "core/result.hpp"
#include "db/conn/sql_conn.hpp"
#include "db/design/model.hpp"
#include "db/engine.hpp"

namespace quorv::db {

// The schema PostgreSQL reads when none is asked for is "public", SQL Server's "dbo", MySQL's and
// MariaDB's the empty text; SQLite reads its main database whatever `schema` says. Redis fails
// with "Redis has no tables" before any query. A failing query fails the load with its sentence,
// unchanged; a table without columns is "Table <table> was not found".
boost::asio::awaitable<Result<TableDesign>> load_table_design(SqlConn& conn, Engine engine,
                                                              std::optional<std::string_view> schema,
                                                              std::string_view table);

// What every loaded design gets: the not-found refusal for no columns, `schema` the requested one
// (absent when none was asked for), `originalName` and `name` the table, and `original` of every
// column, index, foreign key, check and trigger a copy of its `name`.
Result<TableDesign> finish_table_design(TableDesign design, std::optional<std::string_view> schema,
                                        std::string_view table);

}  // namespace quorv::db
