// docs/limits.md names every deadline and cap beside the constant that holds it. Each row's value
// is read from the table and compared with the constant, and every constant listed here has its
// row: a number changed on one side only fails here.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "ai/client.hpp"
#include "container/engine_api.hpp"
#include "container/engine_client.hpp"
#include "db/conn/limits.hpp"
#include "db/conn/reply_writer.hpp"
#include "db/conn/stall.hpp"
#include "db/csv/csv_parser.hpp"
#include "db/mssql/mssql.hpp"
#include "db/mysql/mysql_conn.hpp"
#include "db/pool/pool.hpp"
#include "db/postgres/pg_conn.hpp"
#include "db/redis/client.hpp"
#include "db/redis/resp.hpp"
#include "dispatch/origin.hpp"
#include "k8s/api_client.hpp"
#include "k8s/browse.hpp"
#include "k8s/exec_channels.hpp"
#include "k8s/pod_log.hpp"
#include "logging/startup.hpp"
#include "plugin/lua/machine.hpp"
#include "plugin/marketplace.hpp"
#include "process/line_splitter.hpp"
#include "recipe/registry.hpp"
#include "sftp/listing_pieces.hpp"
#include "sftp/remote_run.hpp"
#include "sftp/text_files.hpp"
#include "shell/connection.hpp"
#include "ssh/knownhosts/hostfile.hpp"
#include "theme/registry.hpp"
#include "update/update_check.hpp"
#include "vault/turso_api/endpoints.hpp"

namespace quorv {
namespace {

// A value in the table's units: seconds for times, bytes for sizes, the number for counts.
using Value = std::uint64_t;

// Coarser durations such as minutes convert to the parameter type by themselves. The cast drops
// any part of a second, so a limit of 1500 ms would compare as 1; limits listed through here
// should be whole seconds.
std::uint64_t seconds(std::chrono::steady_clock::duration d) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

// The code's values, by the name a row gives in backticks.
std::map<std::string, Value> code_values() {
    // These limits are default member values of a struct, so an object has to be made before they
    // can be read. The temporaries such as ClientSettings{} below serve the same end.
    const shell::SendLimits send{};
    // Each key must match, character for character, the text between the backticks in the table; a
    // dot marks a member of an object or a settings struct. A new limit needs both an entry here
    // and a row there, since the test compares the two sets in both directions.
    return {
        {"sftp::kBrowseTotal", seconds(sftp::kBrowseTotal)},
        {"sftp::kReadTotal", seconds(sftp::kReadTotal)},
        {"sftp::kListingPiecesTotal", seconds(sftp::kListingPiecesTotal)},
        {"sftp::kListingSentCeiling", sftp::kListingSentCeiling},
        {"sftp::kListingSentBytesCeiling", sftp::kListingSentBytesCeiling},
        {"sftp::kListingPieceWeight", sftp::kListingPieceWeight},
        {"sftp::kListingOutputCeiling", sftp::kListingOutputCeiling},
        {"sftp::kListingRecordLimit", sftp::kListingRecordLimit},
        {"ssh::knownhosts::kKnownHostsLineMax", ssh::knownhosts::kKnownHostsLineMax},
        {"sftp::kListingErrorLimit", sftp::kListingErrorLimit},
        {"sftp::kBrowseLimits.wait", seconds(sftp::kBrowseLimits.wait)},
        {"sftp::kBrowseLimits.output", sftp::kBrowseLimits.output},
        {"sftp::kReadLimit", sftp::kReadLimit},
        {"ssh::client::kExecStderrLimits.total", seconds(ssh::client::kExecStderrLimits.total)},
        {"dispatch::CallOrigin::kDefaultRunningLimit", dispatch::CallOrigin::kDefaultRunningLimit},
        {"dispatch::CallOrigin::kWaitingLimit", dispatch::CallOrigin::kWaitingLimit},
        {"shell::SendLimits::kPageMessageBytes", shell::SendLimits::kPageMessageBytes},
        {"shell::SendLimits.max_bytes", send.max_bytes},
        {"shell::SendLimits.bulk_bytes", send.bulk_bytes},
        {"shell::SendLimits.stall_timeout", seconds(send.stall_timeout)},
        {"db::kExecuteReplyBytes", db::kExecuteReplyBytes},
        {"db::kMaxExecuteRows", db::kMaxExecuteRows},
        {"db::PgConn::kCancelLimit", seconds(db::PgConn::kCancelLimit)},
        {"db::MysqlConn::kStopLimit", seconds(db::MysqlConn::kStopLimit)},
        {"db::kCatalogueCallLimit", seconds(db::kCatalogueCallLimit)},
        {"db::kDefaultStatementLimit", seconds(db::kDefaultStatementLimit)},
        {"db::kMaxStatementLimit", seconds(db::kMaxStatementLimit)},
        {"db::kStopGrace", seconds(db::kStopGrace)},
        {"db::kTransferStallLimit", seconds(db::kTransferStallLimit)},
        {"db::kTransferFirstAnswerLimit", seconds(db::kTransferFirstAnswerLimit)},
        {"db::kKeepaliveIdle", seconds(db::kKeepaliveIdle)},
        {"db::kKeepaliveInterval", seconds(db::kKeepaliveInterval)},
        {"db::kKeepaliveCount", static_cast<Value>(db::kKeepaliveCount)},
        {"db::kUnackedLimit", seconds(db::kUnackedLimit)},
        {"db::redis::kMaxReplyBytes", db::redis::kMaxReplyBytes},
        {"db::redis::ClientSettings.reply_limit", seconds(db::redis::ClientSettings{}.reply_limit)},
        {"k8s::kCallLimit", seconds(k8s::kCallLimit)},
        {"k8s::kMaxAnswer", k8s::kMaxAnswer},
        {"k8s::kMaxListAnswer", k8s::kMaxListAnswer},
        {"k8s::kMaxListRefusal", k8s::kMaxListRefusal},
        {"k8s::kMaxListItem", k8s::kMaxListItem},
        {"k8s::kMaxListRows", k8s::kMaxListRows},
        {"k8s::kMaxListBytes", k8s::kMaxListBytes},
        {"k8s::kMaxLogLine", k8s::kMaxLogLine},
        {"k8s::kMaxExecMessage", k8s::kMaxExecMessage},
        {"container::kEngineRequestLimit", seconds(container::kEngineRequestLimit)},
        {"container::kEngineAnswerTotal", seconds(container::kEngineAnswerTotal)},
        {"container::kEngineTransferStall", seconds(container::kEngineTransferStall)},
        {"container::kEngineAnswerLimit", container::kEngineAnswerLimit},
        {"process::kMaxLineBytes", process::kMaxLineBytes},
        {"recipe::kRecipeRequestLimit", seconds(recipe::kRecipeRequestLimit)},
        {"theme::kThemeRequestLimit", seconds(theme::kThemeRequestLimit)},
        {"plugin::kMarketplaceRequestLimit", seconds(plugin::kMarketplaceRequestLimit)},
        {"ai::AiOptions.chat_limit", seconds(ai::AiOptions{}.chat_limit)},
        {"ai::AiOptions.models_limit", seconds(ai::AiOptions{}.models_limit)},
        {"vault::turso_api::kRequestLimit", seconds(vault::turso_api::kRequestLimit)},
        {"update::UpdateCheckOptions.timeout", seconds(update::UpdateCheckOptions{}.timeout)},
        {"update::kMaxFeedBytes", update::kMaxFeedBytes},
        {"db::kMaxCsvFieldBytes", db::kMaxCsvFieldBytes},
        {"db::kMaxCsvRecordFields", db::kMaxCsvRecordFields},
        {"logging::kRotateThreshold", logging::kRotateThreshold},
        {"logging::kPreviousLogFiles", logging::kPreviousLogFiles},
        {"plugin::lua::kLogBurst", plugin::lua::kLogBurst},
        {"plugin::lua::kLogLinesPerSecond", plugin::lua::kLogLinesPerSecond},
        {"db::PoolSettings.acquire_timeout", seconds(db::PoolSettings{}.acquire_timeout)},
        {"db::PoolSettings.ping_limit", seconds(db::PoolSettings{}.ping_limit)},
        {"db::mssql::ConnectSettings.dial_limit", seconds(db::mssql::ConnectSettings{}.dial_limit)},
        {"db::mssql::ConnectSettings.login_limit", seconds(db::mssql::ConnectSettings{}.login_limit)},
    };
}

// "30 s", "5 MiB", "8": the value in the units above; nothing for a unit not known.
std::optional<Value> read_value(const std::string& cell) {
    // The cell is read as a number and then one word, with the space between them skipped by the
    // stream.
    std::istringstream in(cell);
    Value number = 0;
    std::string unit;
    // Reading stops at the first character that is not a digit. A cell with no leading number, or
    // with one too large for 64 bits, fails here; "4,096" gives 4 and then the unit ",096", which
    // is refused below.
    if (!(in >> number)) return std::nullopt;
    in >> unit;
    // A plain count leaves the unit empty, hence the "" entry with factor 1. Units are
    // case-sensitive, and a new one in the table must be added here first.
    static const std::map<std::string, Value> kUnits = {{"", 1},     {"s", 1},      {"min", 60},
                                                        {"h", 3600}, {"KiB", 1024}, {"MiB", 1024 * 1024}};
    auto it = kUnits.find(unit);
    if (it == kUnits.end()) return std::nullopt;
    // "5 MiB" becomes 5 * 1048576 = 5242880, and "60 min" becomes 3600.
    return number * it->second;
}

// Only spaces are removed, not tabs. Both positions are inclusive, hence the + 1: "  5 MiB " has
// from 2 and to 6, which keeps 5 characters. A blank cell has no first position and gives an empty
// string.
std::string trimmed(const std::string& s) {
    const auto from = s.find_first_not_of(' ');
    const auto to = s.find_last_not_of(' ');
    return from == std::string::npos ? std::string() : s.substr(from, to - from + 1);
}

// The rows of the table: name -> the value cell as written.
std::map<std::string, std::string> table_rows() {
    // The path comes from a macro. If the file cannot be opened the loop reads nothing and the map
    // stays empty, so the comparison goes on to report every constant as having no row.
    std::ifstream file(QUORV_LIMITS_TABLE);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that returns one.
    EXPECT_TRUE(file) << "cannot read " << QUORV_LIMITS_TABLE;
    std::map<std::string, std::string> rows;
    std::string line;
    while (std::getline(file, line)) {
        // A row is recognised by a pipe, one space and a backtick at the very start. This passes
        // over prose, headings and the dashes under a table's header, but also a row written with
        // other spacing.
        if (!line.starts_with("| `")) continue;
        std::vector<std::string> cells;
        std::string cell;
        // The leading pipe is dropped so that it does not make an empty first cell. "| `a::kB` |
        // text | 5 MiB |" gives the cells "`a::kB`", "text" and "5 MiB"; the closing pipe adds
        // none, as nothing follows it.
        std::istringstream in(line.substr(1));
        while (std::getline(in, cell, '|')) cells.push_back(trimmed(cell));
        // A row needs a name, at least one cell between and a value. A shorter line is passed over
        // silently here, and its constant then shows up as having no row.
        if (cells.size() < 3) continue;
        const std::string& name = cells[0];
        // Taking two off the length strips the backticks, so the first cell may hold the name and
        // nothing else. The value is the last cell, however many come before it. On a repeated
        // name emplace keeps the first row and returns false, which the next line reports.
        const bool fresh = rows.emplace(name.substr(1, name.size() - 2), cells.back()).second;
        EXPECT_TRUE(fresh) << name << " has two rows";
    }
    return rows;
}

// The loop goes from the table to the code and the last line from the code to the table; either
// one alone would miss a name present on only the other side.
TEST(LimitsTable, EveryRowHoldsTheNumberTheCodeUses) {
    const auto code = code_values();
    const auto rows = table_rows();
    for (const auto& [name, cell] : rows) {
        auto it = code.find(name);
        if (it == code.end()) {
            // A name unknown to the code is reported and skipped, so that one run lists all such
            // rows.
            ADD_FAILURE() << "the table names `" << name << "`, which this test does not read from the code";
            continue;
        }
        const auto value = read_value(cell);
        // This one is fatal because the next line dereferences the value. An unreadable cell
        // therefore ends the test, and the rows after it are not checked in that run.
        ASSERT_TRUE(value.has_value()) << name << ": `" << cell << "` is not a number with a known unit";
        // Values are compared after conversion, so "60 s" and "1 min" are equally right for the
        // same constant.
        EXPECT_EQ(*value, it->second) << name << ": the table says " << cell;
    }
    // Without this direction, deleting a row from the table would go unnoticed.
    for (const auto& [name, value] : code) EXPECT_TRUE(rows.contains(name)) << "`" << name << "` has no row";
}

// A query tab's reply, with room for what follows its rows, is a message the page can be sent.
TEST(LimitsTable, TheExecuteReplyFitsOneMessageToThePage) {
    // The room is 1 MiB (1 << 20 bytes), and the sum may exactly equal the page's limit. Raising
    // kExecuteReplyBytes may therefore mean raising kPageMessageBytes too.
    EXPECT_LE(db::kExecuteReplyBytes + (1u << 20), shell::SendLimits::kPageMessageBytes);
}

// The sentences that report a limit name the number the code uses.
TEST(LimitsTable, SentencesNameTheLimitTheyReport) {
    // Only the number followed by " seconds" is searched for, so the rest of the sentence can be
    // reworded freely.
    EXPECT_NE(std::string(k8s::kCallTimedOut).find(std::to_string(seconds(k8s::kCallLimit)) + " seconds"),
              std::string::npos)
        << k8s::kCallTimedOut;
    // Shifting right by 20 turns bytes into whole MiB and drops any remainder, so the sentence is
    // exact only while the limit is a whole number of MiB.
    EXPECT_NE(
        std::string(db::redis::kReplyTooLarge).find(std::to_string(db::redis::kMaxReplyBytes >> 20) + " MiB"),
        std::string::npos)
        << db::redis::kReplyTooLarge;
    // This compares the whole sentence, but builds the number from the constant, so a new limit
    // needs no edit here while a new wording does.
    EXPECT_EQ(
        container::engine_no_answer(container::kEngineAnswerTotal),
        "The engine did not answer within " + std::to_string(seconds(container::kEngineAnswerTotal)) + " s.");
    // The number is written out here, so a changed stall limit must be changed in this text as
    // well. It also fixes the unit: two minutes are told as 120 s. The second argument is the word
    // for the work that was stopped.
    EXPECT_EQ(db::transfer_stall_text(db::kTransferStallLimit, "export"),
              "The server sent nothing for 120 s; the export was stopped.");
    // The wait for the first answer is told in minutes, not as 3600 s, and its number is written
    // out too.
    EXPECT_EQ(db::transfer_no_answer_text(db::kTransferFirstAnswerLimit, "restore"),
              "The server did not answer the statement within 60 min; the restore was stopped.");
}

// The rows of a Kubernetes list fit in one message to the page, with room for the reply around them.
TEST(LimitsTable, AListsRowsFitInOneMessageToThePage) {
    // The comparison is strict, so a list filled to its limit still leaves space in the message;
    // rows that took up all of it would leave none for the reply that carries them.
    EXPECT_LT(k8s::kMaxListBytes, shell::SendLimits::kPageMessageBytes);
}

}  // namespace
}  // namespace quorv
