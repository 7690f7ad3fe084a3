// The Redis browser's commands: the databases with their key counts, a page of keys with their
// types and times to live, the preview of one key, a typed command (with the read-only and
// confirmation rules of the SQL editor), INFO and the connected clients. Each resolves the open
// Redis connection first, then works on the client of the database concerned.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/redis/text.hpp"
#include "ipc/db/commands.hpp"
#include "records/redis_records.hpp"
#include "records/traits.hpp"

namespace quorv::ipc::db_cmd {

struct RedisScanArgs {
    std::string id;
    std::int64_t db = 0;
    std::string pattern;
    std::string cursor;
    std::uint64_t count = 0;
};
BOOST_DESCRIBE_STRUCT(RedisScanArgs, (), (id, db, pattern, cursor, count))

// `keyBytes` (hex digits, as a listed key carries them) when given, else `key`'s text.
struct RedisGetArgs {
    std::string id;
    std::int64_t db = 0;
    std::string key;
    std::optional<std::string> keyBytes;
};
BOOST_DESCRIBE_STRUCT(RedisGetArgs, (), (id, db, key, keyBytes))

// `argBytes` when given (each argument's bytes as hex digits, for a key that is not UTF-8), else
// `args` (then `line` is ignored), else `line` split as a console does.
struct RedisCommandArgs {
    std::string id;
    std::int64_t db = 0;
    std::optional<std::string> line;
    std::optional<std::vector<std::string>> args;
    bool confirmed = false;
    std::optional<std::vector<std::string>> argBytes;
};
BOOST_DESCRIBE_STRUCT(RedisCommandArgs, (), (id, db, line, args, confirmed, argBytes))

using RedisDatabaseList = std::vector<std::pair<std::int64_t, std::uint64_t>>;
using RedisClientList = std::vector<std::map<std::string, std::string>>;

// [[number, keys], ...] by number, the default database always among them.
Task<RedisDatabaseList> db_redis_databases(state::AppState& state, ConnectionIdArgs& args);
// SCAN with COUNT clamped to 10..2000, then TYPE and PTTL of every key in one pipeline.
Task<records::RedisKeyPage> db_redis_scan(state::AppState& state, RedisScanArgs& args);
Task<records::RedisKeyPreview> db_redis_get(state::AppState& state, RedisGetArgs& args);
// A server error is an answer ("(error) ..."), not a rejection; nothing is sent for "confirm".
Task<records::RedisReply> db_redis_command(state::AppState& state, RedisCommandArgs& args);
// INFO of the default database: [[section, [[field, value], ...]], ...].
Task<db::redis::InfoSections> db_redis_info(state::AppState& state, ConnectionIdArgs& args);
// CLIENT LIST, one map of field to value per client.
Task<RedisClientList> db_redis_clients(state::AppState& state, ConnectionIdArgs& args);

}  // namespace quorv::ipc::db_cmd

namespace quorv::records {
template <>
struct record_traits<ipc::db_cmd::RedisScanArgs> {
    static constexpr std::string_view name = "DbRedisScanArgs";
};
template <>
struct record_traits<ipc::db_cmd::RedisGetArgs> {
    static constexpr std::string_view name = "DbRedisGetArgs";
};
template <>
struct record_traits<ipc::db_cmd::RedisCommandArgs> {
    static constexpr std::string_view name = "DbRedisCommandArgs";
};
}  // namespace quorv::records
