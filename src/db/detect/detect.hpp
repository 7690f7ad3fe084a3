// Database server detection: the servers a host's listing shows, completed by probing the
// well-known database ports, with MySQL-family servers told apart by their greeting. The command
// handler supplies how to run the listing on the host (none: this machine, nothing listed) and how
// to probe a port (through the host's SSH connection, or directly from this machine).
//
//   module db_detect:   detected.hpp (records, known ports, the listing command),
//                       listen_address.hpp, detect_output.hpp, detect.hpp, probes.hpp
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/detect/detected.hpp"

namespace quorv::db {

// Runs one fixed shell command on the host and gives its standard output.
using RemoteRun = std::function<boost::asio::awaitable<Result<std::string>>(std::string command)>;

// Opens a connection to host:port and gives the bytes the server sent first (possibly none); nothing
// when no connection could be opened.
using PortProbe =
    std::function<boost::asio::awaitable<std::optional<std::string>>(std::string host, std::uint16_t port)>;

// 1. With `run`: the listing command on the host, read by parse_detect_output; a failing run is
//    dropped and the list starts empty. 2. Each well-known port that no entry has (on any host) is
//    probed on 127.0.0.1 and, when found, appended with label null (a MySQL port with the engine of
//    its greeting). 3. Every mysql entry whose label is null or lacks "maria" is probed on its own
//    host and port, and takes the engine of its greeting when found. Runs one step at a time.
boost::asio::awaitable<std::vector<DetectedDatabase>> detect_databases(const RemoteRun* run,
                                                                       const PortProbe& probe);

}  // namespace quorv::db
