// A database server found on a host, the well-known database ports, and the one listing command
// that detection runs on a remote host.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/engine.hpp"
#include "records/traits.hpp"

namespace quorv::db {

// Written as {"engine","host","port","label"}; label is null for a server found by probing.
struct DetectedDatabase {
    Engine engine = Engine::postgres;
    std::string host;  // the address as the probed host sees it
    std::uint16_t port = 0;
    std::optional<std::string> label;  // the container's or the listening process's name
    bool operator==(const DetectedDatabase&) const = default;
};
BOOST_DESCRIBE_STRUCT(DetectedDatabase, (), (engine, host, port, label))

struct KnownDbPort {
    std::uint16_t port;
    Engine engine;
};
// The fallback by port number, in the order the ports are probed.
inline constexpr std::array<KnownDbPort, 6> kKnownDbPorts{{{5432, Engine::postgres},
                                                           {5433, Engine::postgres},
                                                           {3306, Engine::mysql},
                                                           {3307, Engine::mysql},
                                                           {1433, Engine::mssql},
                                                           {6379, Engine::redis}}};

std::optional<Engine> known_port_engine(std::uint16_t port);

// A fixed text, never built from input: the listening TCP sockets with their processes, a line
// "@@DOCKER", the running containers as name TAB image TAB ports, and a line "@@END". Either tool
// may be missing, which leaves its part empty. The TABs are real tab characters (119 bytes).
inline constexpr std::string_view kDetectListingCommand =
    "ss -Hltnp 2>/dev/null; echo '@@DOCKER'; docker ps --format '{{.Names}}\t{{.Image}}\t{{.Ports}}' "
    "2>/dev/null; echo '@@END'";

}  // namespace quorv::db
