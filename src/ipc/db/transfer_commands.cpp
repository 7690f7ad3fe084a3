// Moving rows between a database and local files: exporting a table or one query's result
// (db_export, on the database's "__export__" session) and previewing a CSV file before an import
// (db_csv_preview, reading the file on the blocking pool).
#include <memory>
#include <string>
#include <utility>

#include "db/csv/csv.hpp"
#include "db/export/export.hpp"
#include "db/export/export_file.hpp"
#include "db/registry/sessions.hpp"
#include "db/sql_quote.hpp"
#include "db/store/route_guard.hpp"
#include "ipc/db/commands.hpp"
#include "ipc/db/connect.hpp"
#include "ipc/db/frame.hpp"
#include "runtime/blocking.hpp"

namespace quorv::ipc::db_cmd {

namespace {

constexpr std::string_view kExportOwner = "__export__";
constexpr std::size_t kPreviewRecords = 20;

}  // namespace

Task<std::uint64_t> db_export(state::AppState& state, ExportArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<db::OpenDatabase> entry, co_await resolve_sql_database(state, args.id));
    const db::Engine engine = entry->conn.engine;
    const std::optional<std::string> schema = db::effective_schema(engine, args.schema, args.database);
    QUORV_CO_TRY(db::ExportFile file, db::ExportFile::create(args.path));

    QUORV_CO_TRY(std::shared_ptr<db::SessionConn> session,
                 co_await db::open_sql_connection(*entry, args.database, std::string(kExportOwner)));
    auto conn = co_await session->conn.lock();
    if (!*conn) co_return make_error(Errc::not_found, std::string(db::kNotConnected));
    db::BrokenRunGuard guard(*session, *conn);

    db::ExportSource source;
    if (args.table) {
        std::optional<std::string_view> qualifier;
        if (schema) qualifier = *schema;
        source.table = db::quote_qualified_name(engine, qualifier, *args.table);
    } else {
        source.query = args.query;
    }
    co_return co_await db::export_rows(**conn, engine, source, args.format, file);
}

Task<std::vector<std::vector<std::string>>> db_csv_preview(state::AppState& state, CsvPreviewArgs& args) {
    QUORV_CO_CHECK(databases_on(state));
    if (!db::is_one_character(args.delimiter))
        co_return make_error(Errc::invalid_argument,
                             "invalid value: string \"" + args.delimiter + "\", expected a character");
    // Read on the blocking pool, and only as far as the preview goes: the file may be large, or slow.
    co_return co_await runtime::run_blocking(
        [&args] { return db::read_csv_records(args.path, args.delimiter, kPreviewRecords); });
}

}  // namespace quorv::ipc::db_cmd
