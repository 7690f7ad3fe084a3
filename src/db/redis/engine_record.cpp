// Redis's engine record: a key-value store, so no SQL statement, catalogue or dump of its own.
#include "db/engine_record.hpp"
#include "db/sql_quote.hpp"

namespace quorv::db {

namespace redis_record {

// An empty list rather than an error, so a caller that loops over the statements simply runs none.
std::vector<std::string> objects_sql(Engine, std::string_view) {
    return {};
}

// No value, whatever the arguments, says there is no statement to send; an empty string would
// still look like one.
std::optional<std::string> definition_sql(Engine, std::optional<std::string_view>, std::string_view,
                                          std::string_view) {
    return std::nullopt;
}

std::optional<std::string> kill_sql(std::int64_t, bool) {
    return std::nullopt;
}

// Both names get the same schema, so the statement renames in place and cannot move a table to
// another schema.
std::string rename_table_sql(Engine engine, std::optional<std::string_view> schema, std::string_view current,
                             std::string_view name) {
    return "RENAME TABLE " + quote_qualified_name(engine, schema, current) + " TO " +
           quote_qualified_name(engine, schema, name);
}

std::string drop_index_sql(Engine engine, std::string_view table, std::optional<std::string_view>, bool,
                           std::string_view name) {
    return "DROP INDEX " + quote_sql_ident(engine, name) + " ON " + std::string(table);
}

bool binary_type(std::string_view) {
    return false;
}

EngineRecord make_record() {
    EngineRecord r;
    r.engine = Engine::redis;
    r.product = "Redis";
    r.log_name = "Redis";
    r.default_port = 6379;
    r.sql = false;
    r.quoting = QuoteStyle::double_quote;
    r.binary_type = binary_type;
    r.objects_sql = objects_sql;
    r.definition_sql = definition_sql;
    r.kill_sql = kill_sql;
    r.rename_table_sql = rename_table_sql;
    r.drop_index_sql = drop_index_sql;
    return r;
}

}  // namespace redis_record

// Built on the first call, once even when threads race for it, then shared by later calls. Under
// noexcept, a failed allocation while building ends the program.
const EngineRecord& redis_engine() noexcept {
    static const EngineRecord record = redis_record::make_record();
    return record;
}

}  // namespace quorv::db
