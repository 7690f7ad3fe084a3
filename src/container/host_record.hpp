// A saved container host: where an engine runs (this machine or behind a saved SSH session), which
// engine, its environment, whether it refuses changes, and when it was last opened. The same JSON
// object comes from the front end, goes back to it and is kept in the DevOps store; as an array it
// holds the values in order. Unknown keys are ignored; `id`, `name`, `route` and `engine` are
// required; the others may be left out (not given as null). `socketPath`, for Podman on this
// machine, is the API socket the user chose; it is left out when empty (Podman's reported one).
#pragma once

#include <cstdint>
#include <string>

#include "records/container_records.hpp"
#include "records/traits.hpp"
#include "sessions/route_value.hpp"

namespace quorv::container {

struct ContainerHost {
    std::string id;
    std::string name;
    sessions::Route route;
    records::Engine engine = records::Engine::docker;
    records::Environment environment = records::Environment::none;
    bool readOnly = false;
    // Milliseconds since 1970-01-01 UTC of the last successful opening; 0: never.
    std::uint64_t lastUsedAt = 0;
    std::string socketPath;
    bool operator==(const ContainerHost&) const = default;
};
BOOST_DESCRIBE_STRUCT(ContainerHost, (),
                      (id, name, route, engine, environment, readOnly, lastUsedAt, socketPath))

}  // namespace quorv::container

namespace quorv::records {

template <>
struct record_traits<container::ContainerHost> {
    static constexpr std::string_view name = "ContainerHost";
    static constexpr std::string_view defaults[] = {"environment", "readOnly", "lastUsedAt", "socketPath"};
    static constexpr std::string_view omit_empty[] = {"socketPath"};
};

}  // namespace quorv::records
