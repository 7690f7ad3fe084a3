// The records of the Redis browser: a page of keys with their types and times to live, the
// preview of one key (its contents by type), and the answer of a typed command (its text, or the
// reason it needs confirming first).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/shared_records.hpp"
#include "records/traits.hpp"

namespace quorv::records {

struct RedisKeyEntry {
    // The key as shown: its text, or for a key that is not UTF-8 its bytes with each byte outside
    // UTF-8 written "\xNN".
    std::string key;
    // TYPE's answer ("string", "hash", "none"...); empty when there was none.
    std::string kind;
    // PTTL's answer when it is 0 or more; null for no expiry or a key gone.
    std::optional<std::int64_t> ttlMs;
    // A key that is not UTF-8: its bytes as lower-case hex digits, which the commands take back
    // (`keyBytes`, `argBytes`); null for a UTF-8 key, whose text is the key.
    std::optional<std::string> keyBytes;
    // The user may not read this key (an ACL user limited to some keys): no kind or time to live
    // was learnt. Left out when false.
    bool denied = false;
    bool operator==(const RedisKeyEntry&) const = default;
};
BOOST_DESCRIBE_STRUCT(RedisKeyEntry, (), (key, kind, ttlMs, keyBytes, denied))

// One SCAN page: the cursor for the next page ("0" when the scan is complete) and its keys.
struct RedisKeyPage {
    std::string cursor;
    std::vector<RedisKeyEntry> keys;
    bool operator==(const RedisKeyPage&) const = default;
};
BOOST_DESCRIBE_STRUCT(RedisKeyPage, (), (cursor, keys))

using RedisTextPairs = std::vector<std::pair<std::string, std::string>>;

namespace redis_value {
// The whole value; "0x" and hexadecimal digits when it is not UTF-8 (`binary`).
struct String {
    std::string value;
    bool binary = false;
    bool operator==(const String&) const = default;
};
BOOST_DESCRIBE_STRUCT(String, (), (value, binary))
// Elements are shown as keys are: UTF-8 as it is, each byte outside it as "\xNN". When some
// element is not UTF-8, its bytes travel beside the texts as a key's do (`keyBytes`): one entry
// per element, its bytes as lower-case hex digits, or null for a UTF-8 one. Left out when every
// element is UTF-8.
using RedisElementBytes = std::vector<std::optional<std::string>>;
struct Hash {
    RedisTextPairs entries;
    // [field's bytes, value's bytes] per entry.
    std::vector<RedisElementBytes> entryBytes;
    bool operator==(const Hash&) const = default;
};
BOOST_DESCRIBE_STRUCT(Hash, (), (entries, entryBytes))
struct List {
    std::vector<std::string> items;
    RedisElementBytes itemBytes;
    bool operator==(const List&) const = default;
};
BOOST_DESCRIBE_STRUCT(List, (), (items, itemBytes))
struct Set {
    std::vector<std::string> members;
    RedisElementBytes memberBytes;
    bool operator==(const Set&) const = default;
};
BOOST_DESCRIBE_STRUCT(Set, (), (members, memberBytes))
// Members with their scores; a score that is not finite is null.
struct Zset {
    std::vector<std::pair<std::string, std::optional<double>>> members;
    RedisElementBytes memberBytes;
    bool operator==(const Zset&) const = default;
};
BOOST_DESCRIBE_STRUCT(Zset, (), (members, memberBytes))
// Entries newest first: [id, [[field, value], ...]].
struct Stream {
    std::vector<std::pair<std::string, RedisTextPairs>> entries;
    bool operator==(const Stream&) const = default;
};
BOOST_DESCRIBE_STRUCT(Stream, (), (entries))
struct None {
    bool operator==(const None&) const = default;
};
BOOST_DESCRIBE_STRUCT(None, (), ())
// A type this browser does not show (module types), by the server's name for it.
struct Other {
    std::string typeName;
    bool operator==(const Other&) const = default;
};
BOOST_DESCRIBE_STRUCT(Other, (), (typeName))
}  // namespace redis_value

template <>
struct record_traits<redis_value::Hash> {
    static constexpr std::string_view omit_empty[] = {"entryBytes"};
    static constexpr std::string_view defaults[] = {"entryBytes"};
};
template <>
struct record_traits<redis_value::List> {
    static constexpr std::string_view omit_empty[] = {"itemBytes"};
    static constexpr std::string_view defaults[] = {"itemBytes"};
};
template <>
struct record_traits<redis_value::Set> {
    static constexpr std::string_view omit_empty[] = {"memberBytes"};
    static constexpr std::string_view defaults[] = {"memberBytes"};
};
template <>
struct record_traits<redis_value::Zset> {
    static constexpr std::string_view omit_empty[] = {"memberBytes"};
    static constexpr std::string_view defaults[] = {"memberBytes"};
};

// Tagged by "kind": {"kind":"string","value":…,"binary":…}, {"kind":"hash","entries":…}, …
struct RedisPreviewValue
    : variant_of<redis_value::String, redis_value::Hash, redis_value::List, redis_value::Set,
                 redis_value::Zset, redis_value::Stream, redis_value::None, redis_value::Other> {
    using variant_of::variant_of;
};

template <>
struct record_traits<RedisPreviewValue> {
    static constexpr std::string_view name = "RedisPreviewValue";
    static constexpr std::string_view tag = "kind";
    static constexpr std::string_view names[] = {"string", "hash",   "list", "set",
                                                 "zset",   "stream", "none", "other"};
    static constexpr std::string_view variant_names[] = {"String", "Hash",   "List", "Set",
                                                         "Zset",   "Stream", "None", "Other"};
};

struct RedisKeyPreview {
    std::string key;
    std::optional<std::int64_t> ttlMs;
    // Elements of a collection, bytes of a string; 0 otherwise.
    std::uint64_t length = 0;
    // The preview holds fewer elements than `length`, or (a string) fewer bytes.
    bool truncated = false;
    RedisPreviewValue value;
    // As RedisKeyEntry's.
    std::optional<std::string> keyBytes;
    bool operator==(const RedisKeyPreview&) const = default;
};
BOOST_DESCRIBE_STRUCT(RedisKeyPreview, (), (key, ttlMs, length, truncated, value, keyBytes))

namespace redis_reply {
struct Done {
    RedisReplyText reply;
    bool operator==(const Done&) const = default;
};
BOOST_DESCRIBE_STRUCT(Done, (), (reply))
// Nothing was sent: the command needs the user's confirmation first.
struct Confirm {
    std::string reason;
    bool operator==(const Confirm&) const = default;
};
BOOST_DESCRIBE_STRUCT(Confirm, (), (reason))
}  // namespace redis_reply

// Tagged by "status": {"status":"done","reply":{"text":…,"isError":…}} or
// {"status":"confirm","reason":…}.
struct RedisReply : variant_of<redis_reply::Done, redis_reply::Confirm> {
    using variant_of::variant_of;
};

template <>
struct record_traits<RedisReply> {
    static constexpr std::string_view name = "RedisReply";
    static constexpr std::string_view tag = "status";
    static constexpr std::string_view names[] = {"done", "confirm"};
    static constexpr std::string_view variant_names[] = {"Done", "Confirm"};
};
template <>
struct record_traits<RedisKeyEntry> {
    static constexpr std::string_view name = "RedisKeyEntry";
    static constexpr std::string_view omit_empty[] = {"denied"};
    static constexpr std::string_view defaults[] = {"denied"};
};
template <>
struct record_traits<RedisKeyPage> {
    static constexpr std::string_view name = "RedisKeyPage";
};
template <>
struct record_traits<RedisKeyPreview> {
    static constexpr std::string_view name = "RedisKeyPreview";
};

}  // namespace quorv::records
