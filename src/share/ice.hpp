// ICE servers for session sharing: the records, the built-in default list and the checks a
// list must pass before it is put in force.
#pragma once

#include <boost/describe.hpp>

#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "records/traits.hpp"

namespace quorv::share {

struct IceServer {
    std::vector<std::string> urls;
    std::optional<std::string> username;
    std::optional<std::string> credential;

    bool operator==(const IceServer&) const = default;
};
BOOST_DESCRIBE_STRUCT(IceServer, (), (urls, username, credential))

struct IceSettings {
    bool enabled = false;
    std::vector<IceServer> iceServers;

    bool operator==(const IceSettings&) const = default;
};
BOOST_DESCRIBE_STRUCT(IceSettings, (), (enabled, iceServers))

// A list holds at most this many servers.
inline constexpr std::size_t kMaxIceServers = 8;

// Two public STUN servers, one URL each, no credentials.
std::vector<IceServer> default_ice_servers();

// Checks a list; the first failure's sentence is the error.
Status validate_ice_servers(const std::vector<IceServer>& servers);

}  // namespace quorv::share

template <>
struct quorv::records::record_traits<quorv::share::IceServer> {
    static constexpr std::string_view name = "IceServer";
    static constexpr std::string_view omit_empty[] = {"username", "credential"};
    static constexpr std::string_view defaults[] = {"username", "credential"};
};

template <>
struct quorv::records::record_traits<quorv::share::IceSettings> {
    static constexpr std::string_view name = "IceSettings";
};
