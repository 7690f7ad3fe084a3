// What sets one database engine apart from the others, in one record per engine: its names, its
// port, its quoting, the statements a session is set up with, its catalogue and monitor queries,
// the design statements that differ, and the framing of its dumps. Each engine's folder fills its
// record (src/db/<engine>/engine_record.cpp); engine_record() looks them up, so code that differs
// by engine reads a field rather than switching on the engine.
//
// The parts that need more than this layer (opening a connection, reading a table design, reading
// catalogue rows into objects) are records of their own layers, looked up the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe/enumerators.hpp>
#include <boost/mp11/algorithm.hpp>

#include "db/engine.hpp"

namespace quorv::db {

// The identifier quotes of a dialect: "name", `name` or [name].
enum class QuoteStyle { double_quote, backtick, bracket };

struct EngineRecord {
    Engine engine = Engine::postgres;
    // The product name ("PostgreSQL"), in dump headers.
    std::string_view product;
    // The short name of log lines ("Postgres").
    std::string_view log_name;
    // The port a connection without one reaches; 0 for a file.
    std::uint16_t default_port = 0;
    // Whether statements run on it: false for a key-value store.
    bool sql = true;
    // Whether it is a file on this device, opened directly rather than through a route.
    bool local_file = false;
    QuoteStyle quoting = QuoteStyle::double_quote;
    // Whether a column of this (lower-cased) type holds binary values, dumped as binary literals.
    bool (*binary_type)(std::string_view lower_type) = nullptr;
    // Whether each value has a type of its own, whatever its column's (SQLite's storage classes):
    // a dump reads it beside the value with typeof() and writes the value by it.
    bool typed_values = false;

    // The database a session opens: always `only_database` when there is one, else the
    // connection's own, else `unnamed_database`.
    std::optional<std::string_view> only_database;
    std::string_view unnamed_database;
    // Whether a new session selects its database with USE.
    bool use_database = false;
    // The query of the server's id of a session's connection, when the server numbers them.
    std::optional<std::string_view> server_id_sql;
    // The statement that makes a session of a read-only connection read-only, when there is one.
    std::optional<std::string_view> read_only_sql;
    // Whether the driver tells a statement the server never began from one it may have run, so
    // a connection the server closed is reopened under it.
    bool reopens = false;
    // Whether stopping a session's statement ends the session on the server.
    bool cancel_ends_session = false;

    // Catalogue queries; nothing where the engine has none.
    std::optional<std::string_view> databases_sql;
    std::optional<std::string_view> schemas_sql;
    std::optional<std::string_view> server_info_sql;
    std::optional<std::string_view> session_list_sql;
    // The object queries of a schema, run in this order (none for an engine without tables).
    std::vector<std::string> (*objects_sql)(Engine engine, std::string_view schema) = nullptr;
    // The query of an object's definition text.
    std::optional<std::string> (*definition_sql)(Engine engine, std::optional<std::string_view> schema,
                                                 std::string_view name, std::string_view kind) = nullptr;
    // The statement that stops the running statement of the session `server_id` (`only_query`)
    // or ends the session.
    std::optional<std::string> (*kill_sql)(std::int64_t server_id, bool only_query) = nullptr;

    // The statement renaming the table `current` of `schema` to `name`.
    std::string (*rename_table_sql)(Engine engine, std::optional<std::string_view> schema,
                                    std::string_view current, std::string_view name) = nullptr;
    // The statement dropping the index (or, with `constraint`, the key constraint) `name` of the
    // quoted table `table` of `schema`.
    std::string (*drop_index_sql)(Engine engine, std::string_view table,
                                  std::optional<std::string_view> schema, bool constraint,
                                  std::string_view name) = nullptr;

    // The statements that open and close a dump's session, and what ends each statement in it.
    std::optional<std::string_view> dump_start;
    std::optional<std::string_view> dump_end;
    std::string_view statement_terminator = ";\n";
};

// The record of `engine`.
const EngineRecord& engine_record(Engine engine) noexcept;

// How many engines there are.
inline constexpr std::size_t engine_count =
    boost::mp11::mp_size<boost::describe::describe_enumerators<Engine>>::value;

// The position of `engine` in the enumeration, for tables with one entry per engine.
constexpr std::size_t engine_index(Engine engine) noexcept {
    return static_cast<std::size_t>(engine);
}

// The records each engine's folder fills.
const EngineRecord& postgres_engine() noexcept;
const EngineRecord& mysql_engine() noexcept;
const EngineRecord& mariadb_engine() noexcept;
const EngineRecord& sqlite_engine() noexcept;
const EngineRecord& mssql_engine() noexcept;
const EngineRecord& redis_engine() noexcept;

}  // namespace quorv::db
