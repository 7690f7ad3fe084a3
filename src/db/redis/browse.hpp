// What the Redis browser asks of one database's connection: INFO and its sections, the databases
// with their key counts, a page of keys with their types and times to live, the preview of one
// key, the connected clients, and a typed command with its read-only and confirmation rules. The
// pure steps (building a preview or a page from replies, the command's decision) are separate so
// that they can be checked without a server.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "db/redis/client.hpp"
#include "db/redis/scan_ahead.hpp"
#include "db/redis/text.hpp"
#include "records/redis_records.hpp"

namespace quorv::db::redis {

inline constexpr std::string_view kTypeACommand = "Type a command";
inline constexpr std::string_view kReadOnly = "This connection is read-only";
inline constexpr std::string_view kProduction = "This is a production connection";
inline constexpr std::string_view kNoSelect =
    "Pick the database in the list instead of SELECT; each database has its own connection";

// Preview bounds: list elements, sorted-set members, stream entries, the HSCAN/SSCAN COUNT hint,
// the bytes of a string value read (a longer one is previewed by its start, marked truncated) and
// the text of a collection's elements.
inline constexpr int kPreviewItems = 1000;
inline constexpr int kPreviewStreamEntries = 500;
inline constexpr std::uint64_t kPreviewStringBytes = std::uint64_t{1} << 20;
// The text a collection's preview holds at most (its elements' texts together); the elements past
// it are left out and the preview is marked truncated.
inline constexpr std::uint64_t kPreviewTextBytes = std::uint64_t{4} << 20;

// SCAN's COUNT: 10 for anything up to 10, at most 2000.
std::uint64_t clamp_scan_count(std::uint64_t count);
// SCAN <cursor> MATCH <pattern or *> COUNT <clamped count>.
Command scan_command(const std::string& cursor, const std::string& pattern, std::uint64_t count);

// The entries of a page: the TYPE and PTTL replies of key i at 2i and 2i+1; a key whose TYPE the
// server refused for the user's permissions (NOPERM) is marked `denied`, with no kind.
std::vector<records::RedisKeyEntry> key_entries(std::vector<std::string> keys,
                                                const std::vector<Reply>& type_and_pttl);

// The length and contents commands of a preview by type name (none for string's length and for
// "none" and other types).
std::vector<Command> preview_commands(const std::string& type, const std::string& key);
// The preview from TYPE's name, PTTL's reply and the replies of preview_commands in order.
records::RedisKeyPreview build_preview(std::string key, const std::string& type, const Reply& pttl,
                                       const std::vector<Reply>& replies);

// What db_redis_command does with an argument list: refuse with a sentence, ask for confirmation
// with a reason, or send it.
struct Refuse {
    std::string sentence;
};
struct Confirm {
    std::string reason;
};
struct Send {};
using CommandDecision = std::variant<Refuse, Confirm, Send>;
CommandDecision decide_command(const Command& args, bool read_only, bool production, bool confirmed);

// The reply of a sent command: console text, or "(error) " and the error's text.
records::RedisReplyText reply_text(const Reply& reply);

boost::asio::awaitable<Result<InfoSections>> redis_info(const Client& client);
boost::asio::awaitable<Result<std::vector<std::pair<std::int64_t, std::uint64_t>>>> redis_databases(
    const Client& client, std::int64_t default_db);
// A key page: a SCAN from `cursor`, then one pipeline of TYPE and PTTL of every key.
boost::asio::awaitable<Result<records::RedisKeyPage>> redis_scan(const Client& client, std::string cursor,
                                                                 std::string pattern, std::uint64_t count);

// A key page with the next page's SCAN asked ahead.
struct ScanStep {
    records::RedisKeyPage page;
    // The server's answer to the SCAN from `page.cursor`; none when the scan is complete or that
    // SCAN failed.
    std::optional<ScanAnswer> ahead;
};
// The page from `cursor`: its keys from `known` when the SCAN from there was asked ahead, else
// from a SCAN of its own; then one pipeline of TYPE and PTTL of every key followed, unless the
// scan is complete, by the SCAN of the next page. A page from an answer asked ahead thus takes one
// exchange with the server. Failures as redis_scan's; a SCAN ahead that fails fails nothing.
// `ask_ahead` false: the next page's SCAN is not sent (redis_scan).
boost::asio::awaitable<Result<ScanStep>> redis_scan_step(const Client& client, std::string cursor,
                                                         std::string pattern, std::uint64_t count,
                                                         std::optional<ScanAnswer> known,
                                                         bool ask_ahead = true);
boost::asio::awaitable<Result<records::RedisKeyPreview>> redis_key_preview(const Client& client,
                                                                           std::string key);
boost::asio::awaitable<Result<std::vector<std::map<std::string, std::string>>>> redis_clients(
    const Client& client);

// A failure of the client (or a server error made into one) as the user reads it.
Error redis_error(const Error& error);

}  // namespace quorv::db::redis
