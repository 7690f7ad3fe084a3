// Facts about a connected server: what testing a connection answers and what connecting learns.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/traits.hpp"

namespace quorv::db {

// How the connection to the server travels: inside TLS or in the clear.
enum class Encryption { tls, plain };
BOOST_DESCRIBE_ENUM(Encryption, tls, plain)

struct ServerInfo {
    std::string version;  // its first line only
    std::optional<std::string> currentDatabase;
    std::optional<std::string> currentUser;
    // Which of TLS or plain the connection uses, where the driver knows it (Redis); left out
    // otherwise.
    std::optional<Encryption> encryption = std::nullopt;
    bool operator==(const ServerInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(ServerInfo, (), (version, currentDatabase, currentUser, encryption))

}  // namespace quorv::db

namespace quorv::records {
template <>
struct record_traits<db::ServerInfo> {
    static constexpr std::string_view name = "ServerInfo";
    static constexpr std::string_view omit_empty[] = {"encryption"};
};
}  // namespace quorv::records
