// What a connection in progress reports while it connects. Cores are handed these; the command
// layer wires them to front-end events and to the connection log.
#pragma once

#include <functional>
#include <string_view>

namespace quorv::ssh {

// One connection stage ("connect", "kex", "hostkey", "auth", "shell"); empty for connections that
// report none (jump hosts, routes).
using StageSink = std::function<void(std::string_view stage)>;

// Log levels of the connection log, lowest first.
enum class LogLevel { trace, debug, info, warn, error };

// One line for the connection log of the connection in progress. Never given a secret.
using ConnectionLogSink = std::function<void(LogLevel level, std::string_view line)>;

}  // namespace quorv::ssh
