// The texts the Redis browser shows: an error as the user reads it, a reply value as text, and the
// parsing of INFO, INFO keyspace and CLIENT LIST replies and of a saved database number.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/redis/reply.hpp"

namespace quorv::db::redis {

inline constexpr std::string_view kWantsPassword =
    "The server wants a password, or the one given was refused";

// A cluster node's answer for a key another node holds, followed by that node's address and ".".
inline constexpr std::string_view kClusterMoved =
    "This server is a node of a Redis cluster; the key is held by the node at ";
inline constexpr std::string_view kClusterAsk =
    "This server is a node of a Redis cluster; the key is being moved to the node at ";

// kWantsPassword when the text holds NOAUTH or WRONGPASS anywhere; a cluster's MOVED or ASK
// redirection as kClusterMoved or kClusterAsk with the node's address; the text unchanged otherwise.
std::string redis_error_text(std::string_view error);

// An element as text: an integer in decimal, a bulk string read as UTF-8 (invalid sequences
// replaced by U+FFFD), a simple string unchanged (OK as "OK"), anything else in its debug form.
std::string redis_value_text(const Reply& reply);

// A key as the browser shows it: its text when it is UTF-8; otherwise its UTF-8 parts as they are
// and each byte that is not part of one as "\xNN" (two lower-case hex digits), so those bytes
// stand out instead of all looking alike.
std::string redis_key_text(std::string_view bytes);
// The lossless form a key travels in beside redis_key_text: two lower-case hex digits per byte
// when the key is not UTF-8, nothing for a UTF-8 key (its text is the key).
std::optional<std::string> redis_key_bytes(std::string_view bytes);
// The bytes of such hex digits; nothing for an odd count or a character that is no hex digit.
std::optional<std::string> bytes_of_hex(std::string_view digits);

// The `database` field of a saved connection as a database number: an optional sign, then digits
// only; anything else (also missing or empty, or out of range) is 0.
std::int64_t redis_database_number(const std::optional<std::string>& field);

using InfoPairs = std::vector<std::pair<std::string, std::string>>;
using InfoSection = std::pair<std::string, InfoPairs>;
using InfoSections = std::vector<InfoSection>;

// "# Name" lines open sections; "field:value" lines go to the last one (to "Server" before any
// header); other lines are skipped. Lines are split at LF (a CR before it dropped) and trimmed.
InfoSections parse_redis_info(std::string_view text);

// The (database, keys) pairs of "dbN:keys=K,..." lines, with `default_db` added with 0 keys when
// missing, sorted by database.
std::vector<std::pair<std::int64_t, std::uint64_t>> parse_keyspace(std::string_view text,
                                                                   std::int64_t default_db);

// "Redis <version>" or "Valkey <version>" by the first redis_version or valkey_version field,
// "Redis" alone without either.
std::string redis_version_text(const InfoSections& sections);

// One map per line of CLIENT LIST: the line's space-separated pieces split at their first "=";
// pieces without "=" are skipped.
std::vector<std::map<std::string, std::string>> parse_client_list(std::string_view text);

}  // namespace quorv::db::redis
