// SQLite's engine record: a database file, whose main database is the only one.
#include "db/engine_record.hpp"
#include "db/sql_quote.hpp"

namespace quorv::db {

namespace sqlite_record {

// The schema plays no part: always the main database of the file.
std::vector<std::string> objects_sql(Engine, std::string_view) {
    // The backslash escapes the underscore, which LIKE would otherwise take as any single
    // character. Without it a user's table named sqlitedata would be hidden together with SQLite's
    // own sqlite_ tables.
    return {
        R"(SELECT name, type AS kind FROM sqlite_master WHERE type IN ('table','view') AND name NOT LIKE 'sqlite\_%' ESCAPE '\' ORDER BY name)"};
}

std::optional<std::string> definition_sql(Engine engine, std::optional<std::string_view>,
                                          std::string_view name, std::string_view) {
    // The name is compared as a quoted literal because it is data in sqlite_master here, not an
    // identifier. The schema and the last argument are not used.
    return "SELECT sql AS def FROM sqlite_master WHERE name = " + quote_sql_literal(engine, name);
}

// No server sessions to stop.
std::optional<std::string> kill_sql(std::int64_t, bool) {
    return std::nullopt;
}

std::string rename_table_sql(Engine engine, std::optional<std::string_view> schema, std::string_view current,
                             std::string_view name) {
    return "RENAME TABLE " + quote_qualified_name(engine, schema, current) + " TO " +
           quote_qualified_name(engine, schema, name);
}

std::string drop_index_sql(Engine engine, std::string_view, std::optional<std::string_view>, bool,
                           std::string_view name) {
    // Index names are unique within an SQLite database, so the statement needs no table name.
    return "DROP INDEX " + quote_sql_ident(engine, name);
}

// The match is exact and lower-case, the spelling cell_of gives to a column whose first value is a
// blob.
bool binary_type(std::string_view t) {
    return t == "blob";
}

EngineRecord make_record() {
    EngineRecord r;
    r.engine = Engine::sqlite;
    r.product = "SQLite";
    r.log_name = "Sqlite";
    r.default_port = 0;
    r.local_file = true;
    r.quoting = QuoteStyle::double_quote;
    r.binary_type = binary_type;
    r.typed_values = true;
    r.only_database = "main";
    r.read_only_sql = "PRAGMA query_only = ON";
    r.server_info_sql = "SELECT 'SQLite ' || sqlite_version() AS v, 'main' AS db, NULL AS u";
    r.objects_sql = objects_sql;
    r.definition_sql = definition_sql;
    r.kill_sql = kill_sql;
    r.rename_table_sql = rename_table_sql;
    r.drop_index_sql = drop_index_sql;
    r.dump_start = "PRAGMA foreign_keys = OFF;\n";
    r.dump_end = "PRAGMA foreign_keys = ON;\n";
    return r;
}

}  // namespace sqlite_record

const EngineRecord& sqlite_engine() noexcept {
    // Built on the first call and shared from then on; C++ makes this initialisation run once even
    // when threads race for it.
    static const EngineRecord record = sqlite_record::make_record();
    return record;
}

}  // namespace quorv::db
