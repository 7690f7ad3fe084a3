// Facts about a connected server: what testing a connection answers and what connecting learns.
#pragma once

#include <optional>
#include <string>

#include "records/traits.hpp"

namespace quorv::db {

struct ServerInfo {
    std::string version;  // its first line only
    std::optional<std::string> currentDatabase;
    std::optional<std::string> currentUser;
    bool operator==(const ServerInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(ServerInfo, (), (version, currentDatabase, currentUser))

}  // namespace quorv::db
