/*
 * Settles which schema a browsing request means and passes it, with the caller's connection, to
 * the catalogue operations, whose result or error comes back unchanged. The schema rules are plain
 * functions, so they need no connection or coroutine.
 */
#include "db/catalog/commands.hpp"

#include "db/catalog/catalog.hpp"

namespace quorv::db {

namespace asio = boost::asio;

asio::awaitable<Result<std::vector<std::string>>> catalog_schemas(SqlConn& conn, Engine engine,
                                                                  const SchemasArgs& args) {
    (void)args;  // its database chose the session
    co_return co_await list_schemas(conn, engine);
}

std::string objects_schema(const ObjectsArgs& args) {
    // A present but empty schema still counts as given: "" with database "shop" yields "", not
    // "shop".
    return args.schema ? *args.schema : args.database;
}

asio::awaitable<Result<std::vector<DbObject>>> catalog_objects(SqlConn& conn, Engine engine,
                                                               const ObjectsArgs& args) {
    // Held in a named local because list_objects takes a view, which must stay valid until the
    // awaited call finishes.
    const std::string schema = objects_schema(args);
    co_return co_await list_objects(conn, engine, schema);
}

std::optional<std::string> definition_schema(Engine engine, const DefinitionArgs& args) {
    if (args.schema) return args.schema;
    if (is_mysql_family(engine)) return args.database;
    return std::nullopt;
}

asio::awaitable<Result<std::string>> catalog_definition(SqlConn& conn, Engine engine,
                                                        const DefinitionArgs& args) {
    const std::optional<std::string> schema = definition_schema(engine, args);
    // `in` points into `schema`, so that string must outlive the co_await below.
    std::optional<std::string_view> in;
    if (schema) in = *schema;
    co_return co_await object_definition(conn, engine, in, args.name, args.kind);
}

}  // namespace quorv::db
