/*
 * Reads an SQL script as UTF-8 text, splits it by the engine's rules and runs the statements one
 * after another on a watched connection, under a stall limit. Failures either end the run or are
 * collected in the summary, while a stop request or a stalled connection ends it in both modes.
 */
#include "db/dump/restore.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "db/conn/runner.hpp"
#include "db/conn/stall.hpp"
#include "db/sql_split.hpp"
#include "text/utf8.hpp"

namespace quorv::db {

namespace {

constexpr std::size_t kProgressEvery = 25;
constexpr std::size_t kPreviewCharacters = 120;

// Leaves every other mode of the session as it is.
constexpr std::string_view kClearNoBackslashEscapes =
    "SET SESSION sql_mode = TRIM(BOTH ',' FROM REPLACE(CONCAT(',', @@SESSION.sql_mode, ','), "
    "',NO_BACKSLASH_ESCAPES,', ','))";

// The first `count` characters of `text` (a byte that starts no character counts as one).
std::string_view first_characters(std::string_view text, std::size_t count) {
    // Moves by whole code points, so the cut never falls inside a well-formed UTF-8 sequence.
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) {
        const auto point = text::well_formed_code_point_at(text, pos);
        pos += point ? point->length : 1;
    }
    return text.substr(0, pos);
}

}  // namespace

Result<std::string> read_script_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return make_error(Errc::io, "Could not read " + path + ": " + std::strerror(errno));
    std::ostringstream bytes;
    // An empty file sets the fail bit on `bytes`, not on `in`, so it is returned as an empty
    // script.
    bytes << in.rdbuf();
    if (in.bad()) return make_error(Errc::io, "Could not read " + path + ": " + std::strerror(errno));
    std::string text = std::move(bytes).str();
    if (!text::is_valid_utf8(text))
        return make_error(Errc::invalid_argument, "Could not read " + path + ": " + std::string(kNotUtf8));
    return text;
}

std::string statement_failure(std::size_t number, std::string_view statement, std::string_view error) {
    std::string out = "Statement " + std::to_string(number) + " (";
    out += first_characters(statement, kPreviewCharacters);
    out += "\xE2\x80\xA6): ";
    out += error;
    return out;
}

namespace {

// The statements on the watched connection: one the server stopped sending to ends the restore,
// also when failures are only listed.
boost::asio::awaitable<Result<JobSummary>> restore_on(WatchedConn& conn, Engine engine,
                                                      std::string_view script, bool keep_going,
                                                      const Job& job) {
    // Runs before any script statement, so that backslashes in string literals act as escapes. The
    // added commas let the replacement match a whole mode name at either end of the list:
    // "A,NO_BACKSLASH_ESCAPES" becomes ",A,NO_BACKSLASH_ESCAPES,", then ",A,", then "A".
    if (is_mysql_family(engine)) QUORV_CO_CHECK(co_await fetch_rows(conn, kClearNoBackslashEscapes, 0));
    const std::vector<std::string> statements = split_sql_script(engine, script);
    const std::uint64_t n = statements.size();
    JobSummary summary;
    for (std::size_t i = 0; i < statements.size(); ++i) {
        // Checked between statements only; `i` counts those already attempted, including failed
        // ones when `keep_going` is set.
        if (job.stop_requested())
            co_return make_error(Errc::cancelled, "Stopped after " + std::to_string(i) + " of " +
                                                      std::to_string(n) + " statements");
        // Reports before statements 1, 26, 51 and so on.
        if (i % kProgressEvery == 0) job.progress("Running", i, n, summary.rows);
        Result<QueryResult> ran = co_await fetch_rows(conn, statements[i], 0);
        if (ran) {
            summary.rows += ran->rowsAffected.value_or(0);
            ++summary.statements;
            continue;
        }
        // Tested before `keep_going`, because the remaining statements would need the same stalled
        // connection.
        if (conn.stalled()) co_return ran.error();
        // Numbers start at 1 for the reader, so index 2 is reported as "Statement 3".
        std::string failure = statement_failure(i + 1, statements[i], ran.message());
        if (!keep_going) co_return make_error(ran.error().kind, std::move(failure));
        summary.failed.push_back(std::move(failure));
    }
    job.progress("Done", n, n, summary.rows);
    co_return summary;
}

}  // namespace

boost::asio::awaitable<Result<JobSummary>> run_restore(SqlConn& conn, Engine engine, std::string_view script,
                                                       bool keep_going, const Job& job,
                                                       TransferLimits limits) {
    // Lives in this coroutine's frame, so it outlasts the awaited restore that refers to it;
    // `script` is only a view and must be kept alive by the caller until then.
    WatchedConn watched(conn);
    co_return co_await within_stall_limit(watched, restore_on(watched, engine, script, keep_going, job),
                                          limits, "restore");
}

}  // namespace quorv::db
