/*
 * Writes a dump in a fixed order that lets the script run from top to bottom: session settings,
 * sequences, tables, rows, views and routines, then indexes, foreign keys and triggers.
 * write_sql_dump wraps the connection in a watcher and runs dump_into under the time limits;
 * dump_into lists the objects once, loads the design of each selected table, and then writes
 * section by section from those two lists. Rows are the exception: copy_rows streams them in
 * pages, so a table is not held in memory whole. A failed step ends the dump, except for a view or
 * routine whose definition cannot be read.
 */
#include "db/dump/writer.hpp"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "db/catalog/catalog.hpp"
#include "db/conn/runner.hpp"
#include "db/conn/stall.hpp"
#include "db/dump/statements.hpp"
#include "db/engine_record.hpp"
#include "db/sql_quote.hpp"
#include "text/utf8.hpp"

namespace quorv::db {

namespace asio = boost::asio;

namespace {

// Also the test for the last page: fewer rows than this ends the table. 2500 rows take three
// queries, and exactly 2000 also take three, the last one empty.
constexpr std::uint64_t kPageRows = 1000;
// Rows per INSERT. A page of 250 rows becomes three statements, of 100, 100 and 50 rows.
constexpr std::size_t kInsertRows = 100;

Error stopped() {
    return make_error(Errc::cancelled, std::string(kBackupStopped));
}

// The view points into the optional passed in, so that one has to outlive it; a temporary would
// leave it dangling.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

std::string qualified(Engine engine, const DumpTable& table) {
    return quote_qualified_name(engine, view_of(table.schema), table.name);
}

// No list selects every table, while an empty list selects none. Names are compared exactly,
// letter case included.
bool selected(const DumpOptions& options, const std::string& name) {
    if (!options.tables) return true;
    return std::ranges::find(*options.tables, name) != options.tables->end();
}

// Gives the kind word object_definition is called with, or null for an object to leave out, either
// because its option is off or because it is written elsewhere: tables and triggers from their
// DumpTable, sequences ahead of the tables.
const char* definition_kind(ObjectKind kind, const DumpOptions& options) {
    switch (kind) {
        case ObjectKind::view:
            return options.views ? "view" : nullptr;
        case ObjectKind::materializedView:
            return options.views ? "materializedView" : nullptr;
        case ObjectKind::function:
            return options.routines ? "function" : nullptr;
        case ObjectKind::procedure:
            return options.routines ? "procedure" : nullptr;
        case ObjectKind::table:
        case ObjectKind::sequence:
        case ObjectKind::trigger:
            break;
    }
    return nullptr;
}

// Copies one table's rows page by page; gives the number of rows written.
asio::awaitable<Result<std::uint64_t>> copy_rows(SqlConn& conn, Engine engine, const DumpTable& table,
                                                 DumpOutput& out, const Job& job, std::uint64_t position,
                                                 std::uint64_t count) {
    std::vector<std::string> insertable;
    for (const DumpColumn& column : table.columns)
        if (!column.generated) insertable.push_back(column.name);
    // Returning here, before IDENTITY_INSERT is switched on, means a table with only generated
    // columns adds nothing to the dump.
    if (insertable.empty()) co_return std::uint64_t{0};
    const std::string name = qualified(engine, table);
    const std::string columns = quoted_name_list(engine, insertable);
    std::optional<std::string> order;
    if (!table.primaryKey.empty()) order = quoted_name_list(engine, table.primaryKey);
    // SQL Server refuses explicit values for an identity column unless IDENTITY_INSERT is on, and
    // allows it for one table per session at a time. So it is switched off again after this
    // table's last row, before the next table's begins.
    const bool identity =
        engine == Engine::mssql && std::ranges::any_of(table.columns, &DumpColumn::autoIncrement);
    if (identity) QUORV_CO_CHECK(out.write(identity_insert_statement(engine, name, true)));

    // SQLite values are read with their storage class beside them, so each is written as what it is.
    const bool typed = engine_record(engine).typed_values;
    const std::string base = "SELECT " + dump_select_list(engine, insertable, typed) + " FROM " + name;
    std::uint64_t rows = 0;
    for (std::uint64_t offset = 0;; offset += kPageRows) {
        if (job.stop_requested()) co_return stopped();
        // Each page is a query of its own, so the primary key order is what keeps the pages from
        // overlapping or skipping rows.
        const std::string query = order_by_clause(engine, base, view_of(order), kPageRows, offset);
        QUORV_CO_TRY(QueryResult page, co_await fetch_raw_rows(conn, query, kPageRows));
        if (!page.rows.empty()) {
            // The types come from the page's own result columns, which match the cells by
            // position. With typed there are two result columns per table column, and row_literals
            // takes the storage class from the row instead.
            std::vector<std::string> types;
            types.reserve(page.columns.size());
            for (const ResultColumn& column : page.columns) types.push_back(column.typeName);
            const std::span<const Row> all(page.rows);
            for (std::size_t from = 0; from < all.size(); from += kInsertRows) {
                const std::size_t n = std::min(kInsertRows, all.size() - from);
                const auto literals = row_literals(engine, types, all.subspan(from, n), typed);
                QUORV_CO_CHECK(out.write(
                    insert_literals_statement(engine, name, columns, literals, table.identityAlways)));
            }
        }
        rows += page.rows.size();
        if (!page.rows.empty()) job.progress("Copying " + table.name, position, count, rows);
        if (page.rows.size() < kPageRows) break;
    }
    if (identity) QUORV_CO_CHECK(out.write(identity_insert_statement(engine, name, false)));
    co_return rows;
}

// The dump itself, on the watched connection: a definition that failed because the server stopped
// sending ends it rather than being listed as failed.
asio::awaitable<Result<JobSummary>> dump_into(WatchedConn& conn, const DumpRequest& request,
                                              TableSource& source, DumpOutput& out, const Job& job) {
    const Engine engine = request.engine;
    const DumpOptions& options = request.options;
    // Listing the catalogue needs a name in every case, so the database stands in for a missing
    // schema. The design schema below is filled in that way only for the MySQL family; for SQLite
    // it stays absent.
    const std::string catalogue_schema = request.schema ? *request.schema : request.database;
    std::optional<std::string> design_schema = request.schema;
    if (!design_schema && is_mysql_family(engine) && !request.database.empty())
        design_schema = request.database;
    // An empty schema counts as absent here, so the header shows the database name instead.
    const std::string header_name =
        request.schema && !request.schema->empty() ? *request.schema : request.database;

    // This one list serves three times, for the tables, the sequences and the definitions, and its
    // order is the order within each section.
    QUORV_CO_TRY(std::vector<DbObject> objects, co_await list_objects(conn, engine, catalogue_schema));
    std::vector<std::string> names;
    for (const DbObject& object : objects)
        if (object.kind == ObjectKind::table && selected(options, object.name)) names.push_back(object.name);
    const std::uint64_t n = names.size();

    QUORV_CO_CHECK(out.write(dump_header(engine, header_name)));
    if (const auto start = dump_session_start(engine)) QUORV_CO_CHECK(out.write(*start));

    // All designs are read before the first CREATE is written, so a table that cannot be loaded
    // ends the dump with no more than the header and session settings in the output.
    std::vector<DumpTable> tables;
    tables.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (job.stop_requested()) co_return stopped();
        job.progress("Reading " + names[i], i, n, 0);
        QUORV_CO_TRY(DumpTable table, co_await source.load(conn, engine, design_schema, names[i]));
        tables.push_back(std::move(table));
    }

    JobSummary summary;
    const std::string_view end = statement_terminator(engine);
    if (options.structure) {
        // Sequences go first because a column default may call nextval on one, and PostgreSQL
        // needs it to exist when the table is created. The table selection does not narrow them.
        if (engine == Engine::postgres) {
            for (const DbObject& object : objects) {
                if (object.kind != ObjectKind::sequence) continue;
                std::string line = "CREATE SEQUENCE IF NOT EXISTS ";
                line += quote_qualified_name(engine, view_of(request.schema), object.name);
                line += end;
                QUORV_CO_CHECK(out.write(line));
                ++summary.statements;
            }
        }
        QUORV_CO_CHECK(out.write("\n-- Tables\n"));
        for (const DumpTable& table : tables) {
            // Looked at only when structure is written; a dump of rows alone does not need the
            // CREATE statements and goes on.
            if (table.createError) co_return make_error(Errc::invalid_argument, *table.createError);
            for (const std::string& statement : table.create) {
                QUORV_CO_CHECK(out.write(statement));
                QUORV_CO_CHECK(out.write(end));
                ++summary.statements;
            }
        }
    }

    if (options.data) {
        QUORV_CO_CHECK(out.write("\n-- Rows\n"));
        for (std::size_t i = 0; i < tables.size(); ++i) {
            if (job.stop_requested()) co_return stopped();
            QUORV_CO_TRY(std::uint64_t rows, co_await copy_rows(conn, engine, tables[i], out, job, i, n));
            ++summary.tables;
            summary.rows += rows;
        }
    } else {
        // With no rows to copy, the summary counts the selected tables instead of the copied ones.
        summary.tables = n;
    }

    // Views and routines come before the triggers, which may call a routine of the same schema
    // (PostgreSQL refuses a trigger whose function does not exist yet).
    if (options.views || options.routines) {
        QUORV_CO_CHECK(out.write("\n-- Views and routines\n"));
        for (const DbObject& object : objects) {
            const char* kind = definition_kind(object.kind, options);
            if (kind == nullptr) continue;
            Result<std::string> definition =
                co_await object_definition(conn, engine, view_of(design_schema), object.name, kind);
            if (conn.stalled()) co_return definition.error();
            // An error and a blank text are treated alike: the object's name goes into the summary
            // and the dump continues without it.
            if (!definition || text::trim_white_space(*definition).empty()) {
                summary.failed.push_back(object.name);
                continue;
            }
            QUORV_CO_CHECK(out.write(definition_statement(engine, *definition)));
            ++summary.statements;
        }
    }

    // Keys come after the rows of all tables, so a row may refer to a table filled later. Triggers
    // also wait, so they do not fire for the rows being inserted.
    if (options.structure) {
        QUORV_CO_CHECK(out.write("\n-- Indexes, keys and triggers\n"));
        for (const DumpTable& table : tables) {
            const std::string name = qualified(engine, table);
            for (const std::string& index : table.indexes) {
                QUORV_CO_CHECK(out.write(index));
                QUORV_CO_CHECK(out.write(end));
                ++summary.statements;
            }
            // SQLite has no ALTER TABLE ... ADD CONSTRAINT for foreign keys; its keys are already
            // inside the CREATE TABLE text.
            if (engine != Engine::sqlite) {
                for (const DumpForeignKey& key : table.foreignKeys) {
                    QUORV_CO_CHECK(out.write(foreign_key_statement(engine, name, table.schema, key)));
                    ++summary.statements;
                }
            }
            for (const std::string& trigger : table.triggers) {
                QUORV_CO_CHECK(out.write(definition_statement(engine, trigger)));
                ++summary.statements;
            }
            // Has to follow the rows, since the statement takes the column's largest value when
            // the script runs. These lines, like the INSERTs, are not counted in
            // summary.statements.
            if (engine == Engine::postgres) {
                for (const DumpColumn& column : table.columns)
                    if (column.autoIncrement)
                        QUORV_CO_CHECK(out.write(setval_statement(engine, name, column.name)));
            }
        }
    }

    if (const auto finish = dump_session_end(engine)) QUORV_CO_CHECK(out.write(*finish));
    // Flushing before the last progress means "Done" is reported only once the output has taken
    // everything.
    QUORV_CO_CHECK(out.flush());
    job.progress("Done", n, n, summary.rows);
    co_return summary;
}

}  // namespace

asio::awaitable<Result<JobSummary>> write_sql_dump(SqlConn& conn, const DumpRequest& request,
                                                   TableSource& source, DumpOutput& out, const Job& job,
                                                   TransferLimits limits) {
    // dump_into gets this same object, which is how it can ask whether the server stalled. It
    // lives in this coroutine's frame until the awaited dump has ended.
    WatchedConn watched(conn);
    co_return co_await within_stall_limit(watched, dump_into(watched, request, source, out, job), limits,
                                          "backup");
}

}  // namespace quorv::db
