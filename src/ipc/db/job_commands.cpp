// The backup, restore and CSV import jobs (db_backup, db_restore, db_import_csv) and stopping a job
// (db_cancel_job). Each job works on a session of its own ("__backup__", "__restore__",
// "__import__") of the open connection, holds that session's lock for its whole run and lets go of
// it before its final event.
#include <memory>
#include <string>
#include <utility>

#include "db/csv/import.hpp"
#include "db/dump/backup.hpp"
#include "db/dump/restore.hpp"
#include "db/dump/sources.hpp"
#include "db/dump/writer.hpp"
#include "db/engine_record.hpp"
#include "db/registry/sessions.hpp"
#include "db/sql_quote.hpp"
#include "ipc/db/commands.hpp"
#include "ipc/db/connect.hpp"
#include "ipc/db/frame.hpp"
#include "ipc/db/jobs.hpp"
#include "runtime/blocking.hpp"

namespace quorv::ipc::db_cmd {

namespace asio = boost::asio;

namespace {

// Sessions are kept per database and owner, so a backup and an import of the same database do not
// wait for each other, while a second backup of it waits for the first one's lock.
constexpr std::string_view kBackupOwner = "__backup__";
constexpr std::string_view kRestoreOwner = "__restore__";
constexpr std::string_view kImportOwner = "__import__";

// The engines with schemas (PostgreSQL and SQL Server) dump the schema asked for; the others have none.
std::optional<std::string> dump_schema(db::Engine engine, const std::optional<std::string>& schema) {
    // A schema sent for an engine without schemas is dropped, not refused: "public" for a SQLite
    // file becomes no schema at all.
    if (db::engine_record(engine).schemas_sql) return schema;
    return std::nullopt;
}

// A coroutine that does nothing until it is awaited, long after the command's arguments may be
// gone. That is why it takes its parameters by value and shares ownership of the entry.
db::JobWork backup_work(std::shared_ptr<db::OpenDatabase> entry, db::DumpRequest request, std::string path,
                        db::Job job) {
    // Refers into this coroutine's own `job`, so the lambda below must copy the job and not move
    // it.
    const std::string& unique = job.id();
    // The lambda is itself a coroutine and reads its captures through the closure, so `dump` has
    // to outlive the awaitable it returns; it is therefore handed over whole to back_up_to_file.
    db::DumpInto dump = [entry, request = std::move(request),
                         job](db::DumpOutput& out) -> asio::awaitable<Result<db::JobSummary>> {
        // The session is opened inside the job, so a server that cannot be reached fails the job,
        // not the db_backup call, which has already answered with an id.
        QUORV_CO_TRY(std::shared_ptr<db::SessionConn> session,
                     co_await db::open_sql_connection(*entry, request.database, std::string(kBackupOwner)));
        auto conn = co_await session->conn.lock();
        // Holding the lock does not mean there is a connection behind it: the slot can be empty,
        // and dereferencing it below would be undefined.
        if (!*conn) co_return make_error(Errc::not_found, std::string(db::kNotConnected));
        // Declared after the lock so that it is destroyed first, while the connection is still
        // locked.
        db::BrokenRunGuard guard(*session, *conn);
        const std::unique_ptr<db::TableSource> source = db::dump_table_source();
        co_return co_await db::write_sql_dump(**conn, request, *source, out, job);
    };
    co_return co_await db::back_up_to_file(std::move(path), unique, std::move(dump));
}

// Owns the script text for the whole run, as run_restore works on it across suspensions. The lock,
// the null check and the guard follow the same order as in the backup.
db::JobWork restore_work(std::shared_ptr<db::OpenDatabase> entry, std::string database, std::string script,
                         bool keep_going, db::Job job) {
    QUORV_CO_TRY(std::shared_ptr<db::SessionConn> session,
                 co_await db::open_sql_connection(*entry, std::move(database), std::string(kRestoreOwner)));
    auto conn = co_await session->conn.lock();
    if (!*conn) co_return make_error(Errc::not_found, std::string(db::kNotConnected));
    db::BrokenRunGuard guard(*session, *conn);
    co_return co_await db::run_restore(**conn, entry->conn.engine, script, keep_going, job);
}

// Holding the plan by shared pointer keeps its rows and target alive until the import has
// finished.
db::JobWork import_work(std::shared_ptr<db::OpenDatabase> entry, std::string database,
                        std::shared_ptr<const db::ImportPlan> plan, db::Job job) {
    QUORV_CO_TRY(std::shared_ptr<db::SessionConn> session,
                 co_await db::open_sql_connection(*entry, std::move(database), std::string(kImportOwner)));
    auto conn = co_await session->conn.lock();
    if (!*conn) co_return make_error(Errc::not_found, std::string(db::kNotConnected));
    db::BrokenRunGuard guard(*session, *conn);
    // The import takes the flag by reference and needs one in any case; a job without a flag gets
    // a private one that nobody raises. The local variable keeps the flag alive during the import.
    const db::StopFlag flag = job.stop_flag() ? job.stop_flag() : std::make_shared<std::atomic<bool>>(false);
    // Captures `job` by reference, which holds because the job lives in this coroutine's frame
    // until the import returns. With 500 of 2000 done it reports 500, 2000 and again 500 as the
    // last figure.
    const db::ImportProgress progress = [&job](std::uint64_t done, std::uint64_t total) {
        job.progress("Importing", done, total, done);
    };
    co_return co_await db::import_csv_rows(**conn, entry->conn.engine, plan->rows, plan->target, *flag,
                                           progress);
}

}  // namespace

Task<std::string> db_backup(dispatch::FrontendCall& call, state::AppState& state, BackupArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<db::OpenDatabase> entry, co_await resolve_sql_database(state, args.id));
    const db::Engine engine = entry->conn.engine;
    db::DumpRequest request{engine, args.database, dump_schema(engine, args.schema), args.options};
    std::string path = args.path;
    // Named before the co_await: GCC 12 destroys a temporary converted inside one twice.
    MakeJobWork make = [entry, request, path](db::Job job) {
        // Copies the captures, as the lambda is not mutable, and moves only the job. This call
        // builds the suspended work; nothing runs yet.
        return backup_work(entry, request, path, std::move(job));
    };
    co_return co_await start_db_job(call, state, std::move(make));
}

Task<std::string> db_restore(dispatch::FrontendCall& call, state::AppState& state, RestoreArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<db::OpenDatabase> entry, co_await resolve_sql_database(state, args.id));
    // Refused before the script is read, so a read-only connection costs no file access and no job
    // is registered.
    if (entry->conn.readOnly) co_return make_error(Errc::refused, std::string(kReadOnlyConnection));
    // The file is read on the blocking pool: a large or slow one must not hold a runtime worker.
    QUORV_CO_TRY(std::string script,
                 co_await runtime::run_blocking([&args] { return db::read_script_file(args.path); }));
    // std::function needs a copyable callable, and copying this one would copy the script with it;
    // through the shared pointer only the pointer is copied.
    auto shared_script = std::make_shared<std::string>(std::move(script));
    std::string database = args.database;
    const bool keep_going = args.keepGoing;
    MakeJobWork make = [entry, database, shared_script, keep_going](db::Job job) {
        // Moves the text out of the shared string, so `make` is good for one call: a second would
        // restore whatever the move left behind. start_db_job calls it once.
        return restore_work(entry, database, std::move(*shared_script), keep_going, std::move(job));
    };
    // Errors before this point, such as an unreadable file, reject the command itself; errors from
    // the work become the job's result.
    co_return co_await start_db_job(call, state, std::move(make));
}

Task<std::string> db_import_csv(dispatch::FrontendCall& call, state::AppState& state, ImportArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<db::OpenDatabase> entry, co_await resolve_sql_database(state, args.id));
    if (entry->conn.readOnly) co_return make_error(Errc::refused, std::string(kReadOnlyConnection));
    const db::Engine engine = entry->conn.engine;
    const std::optional<std::string> schema = db::effective_schema(engine, args.schema, args.database);
    // A view into `schema`, which must stay in place until the planning on the blocking pool has
    // finished. It stays empty when there is no schema.
    std::optional<std::string_view> in;
    if (schema) in = *schema;
    // Read and parsed on the blocking pool, like the restore's script.
    QUORV_CO_TRY(db::ImportPlan plan, co_await runtime::run_blocking([&] {
                     return db::plan_csv_import(engine, in, args.table, args.spec);
                 }));
    // Shared as const because the plan is only read: unlike the restore's script, nothing is moved
    // out of it when the work is made.
    auto shared_plan = std::make_shared<const db::ImportPlan>(std::move(plan));
    std::string database = args.database;
    MakeJobWork make = [entry, database, shared_plan](db::Job job) {
        return import_work(entry, database, shared_plan, std::move(job));
    };
    co_return co_await start_db_job(call, state, std::move(make));
}

Task<void> db_cancel_job(state::AppState& state, CancelJobArgs& args) {
    // No connection is named here, only a job, so the switch is checked directly.
    QUORV_CO_CHECK(databases_on(state));
    // Only raises the flag. The answer is ok for an unknown or finished job too, and does not mean
    // that the work has stopped yet.
    co_await stop_db_job(state, args.job);
    co_return ok_status();
}

}  // namespace quorv::ipc::db_cmd
