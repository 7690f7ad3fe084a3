// The engine records of MySQL and MariaDB, which share their SQL dialect.
#include "db/engine_record.hpp"
#include "db/sql_quote.hpp"

namespace quorv::db {

namespace mysql_record {

// Gives two statements, relations first and routines second, both with name and kind columns and
// sorted by name. The schema is compared with column values, so it is quoted as a literal and not
// as an identifier. TABLE_ROWS is only an estimate for InnoDB tables.
std::vector<std::string> objects_sql(Engine engine, std::string_view schema) {
    const std::string s = quote_sql_literal(engine, schema);
    return {
        "SELECT TABLE_NAME AS name, TABLE_TYPE AS kind, TABLE_ROWS AS `rows`, TABLE_COMMENT AS "
        "comment "
        "FROM information_schema.TABLES WHERE TABLE_SCHEMA = " +
            s + " ORDER BY 1",
        "SELECT ROUTINE_NAME AS name, ROUTINE_TYPE AS kind FROM information_schema.ROUTINES WHERE "
        "ROUTINE_SCHEMA = " +
            s + " ORDER BY 1"};
}

// The SHOW CREATE statement, read with fetch_rows (one row).
std::optional<std::string> definition_sql(Engine engine, std::optional<std::string_view> schema,
                                          std::string_view name, std::string_view kind) {
    // The comparison is exact and in lower case: "PROCEDURE", as ROUTINE_TYPE spells it, would end
    // up as FUNCTION.
    const char* keyword = kind == "view" ? "VIEW" : kind == "procedure" ? "PROCEDURE" : "FUNCTION";
    return std::string("SHOW CREATE ") + keyword + " " + quote_qualified_name(engine, schema, name);
}

// KILL QUERY ends the running statement and keeps the session; plain KILL ends the session. For id
// 42 with only_query set the text is "KILL QUERY 42".
std::optional<std::string> kill_sql(std::int64_t server_id, bool only_query) {
    return (only_query ? "KILL QUERY " : "KILL ") + std::to_string(server_id);
}

// The new name gets the same schema as the old one, because RENAME TABLE can also move a table to
// another database.
std::string rename_table_sql(Engine engine, std::optional<std::string_view> schema, std::string_view current,
                             std::string_view name) {
    return "RENAME TABLE " + quote_qualified_name(engine, schema, current) + " TO " +
           quote_qualified_name(engine, schema, name);
}

// Index names are unique only within their table, hence the ON clause. The table goes in as given,
// so the caller must pass it already quoted; only the index name is quoted here.
std::string drop_index_sql(Engine engine, std::string_view table, std::optional<std::string_view>, bool,
                           std::string_view name) {
    return "DROP INDEX " + quote_sql_ident(engine, name) + " ON " + std::string(table);
}

// The types whose values arrive as bytes of the binary character set.
bool binary_type(std::string_view t) {
    // The substring tests also cover names such as "tinyblob" and "varbinary", while bit and
    // geometry must match whole.
    return t.find("blob") != std::string_view::npos || t.find("binary") != std::string_view::npos ||
           t == "bit" || t == "geometry";
}

EngineRecord make_record(Engine engine, std::string_view product, std::string_view log_name) {
    EngineRecord r;
    r.engine = engine;
    r.product = product;
    r.log_name = log_name;
    r.default_port = 3306;
    r.quoting = QuoteStyle::backtick;
    r.binary_type = binary_type;
    r.use_database = true;
    r.server_id_sql = "SELECT CONNECTION_ID()";
    // Applies to the session's later transactions, not to one already open.
    r.read_only_sql = "SET SESSION TRANSACTION READ ONLY";
    r.reopens = true;
    r.databases_sql = "SELECT SCHEMA_NAME AS name FROM information_schema.SCHEMATA ORDER BY 1";
    r.server_info_sql = "SELECT VERSION() AS v, DATABASE() AS db, CURRENT_USER() AS u";
    // An empty STATE becomes null and gives way to COMMAND, so an idle session shows "Sleep".
    r.session_list_sql =
        "SELECT ID AS id, USER AS usr, DB AS db, HOST AS client, "
        "COALESCE(NULLIF(STATE, ''), COMMAND) AS state, TIME AS secs, INFO AS query "
        "FROM information_schema.PROCESSLIST ORDER BY TIME DESC";
    r.objects_sql = objects_sql;
    r.definition_sql = definition_sql;
    r.kill_sql = kill_sql;
    r.rename_table_sql = rename_table_sql;
    r.drop_index_sql = drop_index_sql;
    r.dump_start = "SET NAMES utf8mb4;\n";
    return r;
}

}  // namespace mysql_record

// Built on the first call, which the language makes thread-safe, and shared by reference
// afterwards.
const EngineRecord& mysql_engine() noexcept {
    static const EngineRecord record = mysql_record::make_record(Engine::mysql, "MySQL", "Mysql");
    return record;
}

// Differs from the MySQL record only in the engine value and the two names.
const EngineRecord& mariadb_engine() noexcept {
    static const EngineRecord record = mysql_record::make_record(Engine::mariadb, "MariaDB", "Mariadb");
    return record;
}

}  // namespace quorv::db
