/*
 * Looks up each catalogue query in the engine's record: fixed texts are copied out, while object
 * and definition queries are built by calling what the record holds for them.
 */
#include "db/catalog/queries.hpp"

#include "db/engine_record.hpp"

namespace quorv::db::catalog_sql {

namespace {

// Gives the caller its own string. An absent text stays nullopt, so "no such query" remains
// distinct from an empty text.
std::optional<std::string> text_of(std::optional<std::string_view> sql) {
    if (!sql) return std::nullopt;
    return std::string(*sql);
}

}  // namespace

std::optional<std::string> databases(Engine engine) {
    return text_of(engine_record(engine).databases_sql);
}

std::optional<std::string> schemas(Engine engine) {
    return text_of(engine_record(engine).schemas_sql);
}

std::vector<std::string> objects(Engine engine, std::string_view schema) {
    return engine_record(engine).objects_sql(engine, schema);
}

std::optional<std::string> definition(Engine engine, std::optional<std::string_view> schema,
                                      std::string_view name, std::string_view kind) {
    return engine_record(engine).definition_sql(engine, schema, name, kind);
}

std::optional<std::string> server_info(Engine engine) {
    return text_of(engine_record(engine).server_info_sql);
}

}  // namespace quorv::db::catalog_sql
