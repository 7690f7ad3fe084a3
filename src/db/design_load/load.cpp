/*
 * Loads the design of one table, whatever the engine. load_table_design picks a reader factory
 * from a constant table indexed by engine, has read_design run the reader over the connection, and
 * hands the result to finish_table_design, which rejects a design without columns and stamps the
 * names on it. Each load makes a reader of its own, so no state passes from one call to the next.
 */
#include <array>
#include <memory>
#include <string>
#include <utility>

#include "db/design_load/design_load.hpp"
#include "db/design_load/mssql_design.hpp"
#include "db/design_load/mysql_design.hpp"
#include "db/design_load/postgres_design.hpp"
#include "db/design_load/sqlite_design.hpp"
#include "db/engine_record.hpp"

namespace quorv::db {

namespace {

using ReaderResult = Result<std::unique_ptr<DesignReader>>;
// The reader of each engine's design of `table`, in the schema asked for or the engine's default.
using ReaderOf = ReaderResult (*)(Engine engine, std::optional<std::string_view> schema,
                                  std::string_view table);

ReaderResult postgres_reader(Engine, std::optional<std::string_view> schema, std::string_view table) {
    return std::unique_ptr<DesignReader>(std::make_unique<PgDesignReader>(schema.value_or("public"), table));
}

ReaderResult mysql_reader(Engine engine, std::optional<std::string_view> schema, std::string_view table) {
    return std::unique_ptr<DesignReader>(
        std::make_unique<MysqlDesignReader>(engine, schema.value_or(""), table));
}

ReaderResult sqlite_reader(Engine, std::optional<std::string_view>, std::string_view table) {
    return std::unique_ptr<DesignReader>(std::make_unique<SqliteDesignReader>(table));
}

ReaderResult mssql_reader(Engine, std::optional<std::string_view> schema, std::string_view table) {
    return std::unique_ptr<DesignReader>(std::make_unique<MssqlDesignReader>(schema.value_or("dbo"), table));
}

ReaderResult no_reader(Engine, std::optional<std::string_view>, std::string_view) {
    return make_error(Errc::invalid_argument, "Redis has no tables");
}

// One line per engine, in the order of the enumeration.
constexpr auto kReaders = std::to_array<ReaderOf>({
    postgres_reader,
    mysql_reader,
    mysql_reader,
    sqlite_reader,
    mssql_reader,
    no_reader,
});
// to_array takes its size from the list, so a forgotten line fails here. Only the count is
// checked: the entries share one type, and two swapped lines would still compile.
static_assert(kReaders.size() == engine_count, "every engine has its design reader");

}  // namespace

// `schema` and `table` are views that are read again after the co_await, so the caller's texts,
// like `conn`, must live until the coroutine has finished.
boost::asio::awaitable<Result<TableDesign>> load_table_design(SqlConn& conn, Engine engine,
                                                              std::optional<std::string_view> schema,
                                                              std::string_view table) {
    // For Redis the entry gives an error instead of a reader, before `conn` is used.
    QUORV_CO_TRY(std::unique_ptr<DesignReader> reader, kReaders[engine_index(engine)](engine, schema, table));
    auto design = co_await read_design(conn, *reader);
    if (!design) co_return design.error();
    co_return finish_table_design(std::move(*design), schema, table);
}

Result<TableDesign> finish_table_design(TableDesign design, std::optional<std::string_view> schema,
                                        std::string_view table) {
    // A design without columns is how a missing table shows when its column query succeeds with no
    // rows.
    if (design.columns.empty())
        return make_error(Errc::not_found, "Table " + std::string(table) + " was not found");
    // This keeps what the caller asked for, not the default a factory filled in: without a schema,
    // SQL Server reads "dbo" but the design's schema stays absent.
    design.schema = schema ? std::optional<std::string>(std::string(*schema)) : std::nullopt;
    design.originalName = std::string(table);
    design.name = std::string(table);
    for (auto& c : design.columns) c.original = c.name;
    for (auto& i : design.indexes) i.original = i.name;
    for (auto& k : design.foreignKeys) k.original = k.name;
    for (auto& c : design.checks) c.original = c.name;
    for (auto& t : design.triggers) t.original = t.name;
    return design;
}

}  // namespace quorv::db
