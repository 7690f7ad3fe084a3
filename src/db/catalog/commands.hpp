// The bodies of the catalogue browsing commands: which database's session they need (the caller
// opens and locks the "__meta__" session of `database`), which schema each operation gets, and the
// operation itself. The command layer decodes the arguments, resolves the open connection, opens
// and locks the session, calls the body with the connection's engine and answers its result.
//
//   db_databases   list_databases on the session of the connection's default database
//   db_schemas     catalog_schemas      -> array of names
//   db_objects     catalog_objects      -> array of DbObject
//   db_definition  catalog_definition   -> one text (possibly empty)
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/catalog/records.hpp"
#include "db/conn/sql_conn.hpp"
#include "db/engine.hpp"
#include "records/traits.hpp"

namespace quorv::db {

struct SchemasArgs {
    std::string id;  // the open connection (its saved connection's id)
    std::string database;
};
BOOST_DESCRIBE_STRUCT(SchemasArgs, (), (id, database))

struct ObjectsArgs {
    std::string id;
    std::string database;
    std::optional<std::string> schema;  // absent and null both mean none
};
BOOST_DESCRIBE_STRUCT(ObjectsArgs, (), (id, database, schema))

struct DefinitionArgs {
    std::string id;
    std::string database;
    std::optional<std::string> schema;
    std::string name;  // as db_objects sent it (a PostgreSQL routine with its argument types)
    std::string kind;  // an ObjectKind name
};
BOOST_DESCRIBE_STRUCT(DefinitionArgs, (), (id, database, schema, name, kind))

// PostgreSQL and SQL Server list their schemas; the other engines answer [] without a query.
boost::asio::awaitable<Result<std::vector<std::string>>> catalog_schemas(SqlConn& conn, Engine engine,
                                                                         const SchemasArgs& args);

// The schema is "schema" when given, else the text of "database", for every engine.
std::string objects_schema(const ObjectsArgs& args);
boost::asio::awaitable<Result<std::vector<DbObject>>> catalog_objects(SqlConn& conn, Engine engine,
                                                                      const ObjectsArgs& args);

// The schema is "schema" when given; else "database" for MySQL and MariaDB (whose schemas are
// databases) and none for the other engines (PostgreSQL then reads "public", SQL Server "dbo").
std::optional<std::string> definition_schema(Engine engine, const DefinitionArgs& args);
boost::asio::awaitable<Result<std::string>> catalog_definition(SqlConn& conn, Engine engine,
                                                               const DefinitionArgs& args);

}  // namespace quorv::db

namespace quorv::records {
template <>
struct record_traits<db::SchemasArgs> {
    static constexpr std::string_view name = "DbSchemasArgs";
};
template <>
struct record_traits<db::ObjectsArgs> {
    static constexpr std::string_view name = "DbObjectsArgs";
};
template <>
struct record_traits<db::DefinitionArgs> {
    static constexpr std::string_view name = "DbDefinitionArgs";
};
}  // namespace quorv::records
