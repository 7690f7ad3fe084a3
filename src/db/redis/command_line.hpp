// The Redis command line: a typed line split into arguments as a Redis console does, a command's
// risk class (the classes of the SQL guard), and any reply rendered as console text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/redis/reply.hpp"
#include "db/risk.hpp"

namespace quorv::db::redis {

inline constexpr std::string_view kUnclosedDouble = "Unclosed double quote";
inline constexpr std::string_view kUnclosedSingle = "Unclosed single quote";
inline constexpr std::string_view kBadEscape = "Bad escape \\x";

// Whitespace separates arguments; double-quoted parts know \n \r \t \xHH and \<any>; single-quoted
// parts are taken as they are; quoted parts and plain text next to each other make one argument.
// Failures (Errc::invalid_argument): kUnclosedDouble, kUnclosedSingle, kBadEscape + the characters
// after it. A blank line gives no arguments.
Result<Command> parse_redis_command_line(std::string_view line);

// read for the console's reading commands, session for MULTI/EXEC/DISCARD/WATCH/UNWATCH, danger
// with a reason for KEYS, DEBUG, FLUSHDB/FLUSHALL, SHUTDOWN, CONFIG changes, SCRIPT FLUSH and
// DEL/UNLINK of more than ten keys, write for everything else. No arguments: read.
Risk classify_redis_command(const Command& args);

// The reply as redis-cli shows it: "(integer) 5", "(nil)", quoted strings, numbered elements with
// nested arrays aligned under their first element. `indent` spaces start every line but the first.
std::string format_redis_reply(const Reply& reply, std::size_t indent = 0);

}  // namespace quorv::db::redis
