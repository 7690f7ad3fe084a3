// Running an SQL script's statements one after the other on a locked connection, the way a backup
// is restored: progress every 25 statements, the job's stop flag looked at before each statement,
// and failing statements either ending the run or collected (keepGoing). Nothing is wrapped in a
// transaction: statements that ran stay applied.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "db/conn/sql_conn.hpp"
#include "db/conn/stall.hpp"
#include "db/engine.hpp"
#include "db/jobs/job.hpp"

namespace quorv::db {

inline constexpr std::string_view kNotUtf8 = "the file is not UTF-8 text";

// The whole file as UTF-8 text; else "Could not read {path}: {error}".
Result<std::string> read_script_file(const std::string& path);

// "Statement {number} ({first 120 characters}…): {error}".
std::string statement_failure(std::size_t number, std::string_view statement, std::string_view error);

// Runs the statements of `script` (split for `engine`). MySQL and MariaDB first clear the
// session's NO_BACKSLASH_ESCAPES mode, since dumps always double backslashes. A stop gives
// "Stopped after {i} of {n} statements"; a failing statement ends the run with its failure text
// unless `keep_going`, which lists it in the summary's `failed` and goes on. Sends a last "Done"
// progress before answering the summary. A statement may work before its first answer for
// `limits.first_answer`; once it has answered, the server may say nothing (no statement's end, no
// row) for `limits.stall`. Past either, the statement is stopped on the server and the restore ends
// with transfer_no_answer_text or transfer_stall_text, `keep_going` or not.
boost::asio::awaitable<Result<JobSummary>> run_restore(SqlConn& conn, Engine engine, std::string_view script,
                                                       bool keep_going, const Job& job,
                                                       TransferLimits limits = {});

}  // namespace quorv::db
