// The SQL dump of one schema (or one MySQL or MariaDB database, or a SQLite file): a plain SQL
// text that recreates its sequences, tables, rows, indexes, foreign keys and triggers, and
// optionally its views and routines, on the same kind of server. The backup job writes it into a
// file that replaces its target once complete; the restore job runs such a file's statements.
//
//   options.hpp       DumpOptions, what a backup writes
//   table_source.hpp  DumpTable and TableSource: a table's design and its statements
//   design_source     the TableSource that reads a table's design and builds its statements
//   sources.hpp       the table source a backup reads through
//   statements.hpp    the texts of a dump by engine
//   output.hpp        DumpOutput and the file that replaces its target
//   writer.hpp        write_sql_dump
//   backup.hpp        a dump into a file, kept only when complete
//   restore.hpp       running a script's statements with progress, stop and keepGoing
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "db/conn/sql_conn.hpp"
#include "db/conn/stall.hpp"
#include "db/dump/options.hpp"
#include "db/dump/output.hpp"
#include "db/dump/table_source.hpp"
#include "db/engine.hpp"
#include "db/jobs/job.hpp"

namespace quorv::db {

inline constexpr std::string_view kBackupStopped = "Stopped; no backup was written";

struct DumpRequest {
    Engine engine = Engine::postgres;
    std::string database;
    // The schema to dump; none for MySQL, MariaDB and SQLite.
    std::optional<std::string> schema;
    DumpOptions options;
};

// Writes the dump of `request` into `out` on the locked connection, reading each table's design
// through `source`, and flushes it. Reports "Reading", "Copying" and "Done" progress on `job`, and
// looks at the job's stop flag before each table and each page of rows (kBackupStopped). Only
// reads: opens nothing and starts no transaction. Errors are the failing step's sentence; what was
// written by then stays written (a backup's file is then never put in its target's place). Goes on
// while the server answers; once a statement has not answered within `limits.first_answer`, or the
// server has sent nothing for `limits.stall` after answering, the statement is stopped on the
// server and the dump answers transfer_no_answer_text or transfer_stall_text.
boost::asio::awaitable<Result<JobSummary>> write_sql_dump(SqlConn& conn, const DumpRequest& request,
                                                          TableSource& source, DumpOutput& out,
                                                          const Job& job, TransferLimits limits = {});

}  // namespace quorv::db
