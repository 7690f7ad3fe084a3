// SQL Server's engine record.
#include "db/engine_record.hpp"
#include "db/sql_quote.hpp"

namespace quorv::db {

namespace mssql_record {

// Rows are summed over index_id 0 (heap) and 1 (clustered index) only; counting the other indexes
// too would show a 100-row table with two of them as 300. The left join keeps objects without a
// description, and minor_id 0 picks the object's own text rather than a column's.
std::vector<std::string> objects_sql(Engine engine, std::string_view schema) {
    const std::string s = quote_sql_literal(engine, schema);
    return {
        "SELECT o.name, o.type AS kind, (SELECT SUM(p.rows) FROM sys.partitions p WHERE p.object_id "
        "= "
        "o.object_id AND p.index_id IN (0, 1)) AS rows, CAST(ep.value AS nvarchar(4000)) AS comment "
        "FROM "
        "sys.objects o LEFT JOIN sys.extended_properties ep ON ep.major_id = o.object_id AND "
        "ep.minor_id "
        "= 0 AND ep.name = 'MS_Description' WHERE o.schema_id = SCHEMA_ID(" +
        s + ") AND o.type IN ('U','V','P','FN','IF','TF','SO') AND o.is_ms_shipped = 0 ORDER BY o.name"};
}

std::optional<std::string> definition_sql(Engine engine, std::optional<std::string_view> schema,
                                          std::string_view name, std::string_view) {
    // Quoted twice: first as an identifier, then the whole name as a string literal, because
    // OBJECT_ID takes its name as text. An object that is not found gives one row with a NULL def.
    const std::string q = quote_qualified_name(engine, schema.value_or("dbo"), name);
    return "SELECT OBJECT_DEFINITION(OBJECT_ID(" + quote_sql_literal(engine, q) + ")) AS def";
}

// KILL ends the session: there is no statement that stops only its query.
std::optional<std::string> kill_sql(std::int64_t server_id, bool) {
    // The id is an integer, so its digits need no quoting.
    return "KILL " + std::to_string(server_id);
}

std::string rename_table_sql(Engine engine, std::optional<std::string_view> schema, std::string_view current,
                             std::string_view name) {
    const std::string in = schema ? std::string(*schema) : std::string("dbo");
    // sp_rename reads the old name as a path but takes the new one literally; brackets around the
    // new name would become part of it.
    return "EXEC sp_rename " + quote_sql_literal(engine, mssql_rename_path({in, std::string(current)})) +
           ", " + quote_sql_literal(engine, name);
}

std::string drop_index_sql(Engine engine, std::string_view table, std::optional<std::string_view>,
                           bool constraint, std::string_view name) {
    // Only the index name is quoted here; the table text is pasted in as given, so the caller must
    // pass it in SQL form. An index that backs a constraint cannot be removed by DROP INDEX, hence
    // the two statements.
    const std::string quoted = quote_sql_ident(engine, name);
    if (constraint) return "ALTER TABLE " + std::string(table) + " DROP CONSTRAINT " + quoted;
    return "DROP INDEX " + quoted + " ON " + std::string(table);
}

// The comparison is case-sensitive and expects lower-case type names; varbinary(16) matches by its
// substring, while image must match whole.
bool binary_type(std::string_view t) {
    return t.find("binary") != std::string_view::npos || t == "image" || t.starts_with("bigvarbin") ||
           t.starts_with("bigbinary");
}

EngineRecord make_record() {
    EngineRecord r;
    r.engine = Engine::mssql;
    r.product = "SQL Server";
    r.log_name = "Mssql";
    r.default_port = 1433;
    r.quoting = QuoteStyle::bracket;
    r.binary_type = binary_type;
    r.unnamed_database = "master";
    r.server_id_sql = "SELECT @@SPID";
    r.cancel_ends_session = true;
    r.databases_sql =
        "SELECT name FROM sys.databases WHERE state = 0 AND HAS_DBACCESS(name) = 1 ORDER BY name";
    // The brackets make the underscore literal. As a wildcard it would match any character, and
    // the pattern would drop dbo along with db_owner and its like.
    r.schemas_sql =
        "SELECT name FROM sys.schemas WHERE name NOT IN ('sys', 'INFORMATION_SCHEMA', 'guest') "
        "AND name NOT "
        "LIKE 'db[_]%' ORDER BY CASE WHEN name = 'dbo' THEN 0 ELSE 1 END, name";
    r.server_info_sql = "SELECT @@VERSION AS v, DB_NAME() AS db, SUSER_SNAME() AS u";
    // The left join and OUTER APPLY keep idle sessions: they take state and start time from the
    // session itself and have a NULL query.
    r.session_list_sql =
        "SELECT s.session_id AS id, s.login_name AS usr, DB_NAME(s.database_id) AS db, "
        "s.host_name AS client, COALESCE(r.status, s.status) AS state, "
        "DATEDIFF(SECOND, COALESCE(r.start_time, s.last_request_start_time), SYSDATETIME()) "
        "AS secs, t.text AS query FROM sys.dm_exec_sessions s LEFT JOIN sys.dm_exec_requests r "
        "ON r.session_id = s.session_id OUTER APPLY sys.dm_exec_sql_text(r.sql_handle) t "
        "WHERE s.is_user_process = 1 ORDER BY secs DESC";
    r.objects_sql = objects_sql;
    r.definition_sql = definition_sql;
    r.kill_sql = kill_sql;
    r.rename_table_sql = rename_table_sql;
    r.drop_index_sql = drop_index_sql;
    // GO is a batch separator that client tools recognise on a line of its own, not a statement
    // for the server.
    r.statement_terminator = "\nGO\n";
    return r;
}

}  // namespace mssql_record

const EngineRecord& mssql_engine() noexcept {
    static const EngineRecord record = mssql_record::make_record();
    return record;
}

}  // namespace quorv::db
