// ICE servers for session sharing: the records, the built-in default list, the normalising and
// the checks a submitted list goes through before it is put in force, and the reading of the
// stored list.
#pragma once

#include <boost/describe.hpp>

#include <optional>
#include <string>
#include <string_view>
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

// Why a list is refused (the error's code in the domain kIceDomain).
inline constexpr std::string_view kIceDomain = "ice";
enum class IceServerErrc : int {
    no_urls = 1,
    bad_scheme,
    no_host,
    turn_needs_credentials,
    stun_has_credentials,
    too_many
};

// The URL with its ASCII letters lowered begins with "stun:" or "stuns:" (resp. "turn:" or "turns:").
bool is_stun_url(std::string_view url) noexcept;
bool is_turn_url(std::string_view url) noexcept;

// Trims every URL, username and credential of Unicode white space; drops URLs that are then
// empty and makes a username or credential that is then empty absent. Never drops an entry.
std::vector<IceServer> normalize_ice_servers(std::vector<IceServer> servers);

// The first fault of one entry.
Status validate_ice_server(const IceServer& server);
// Checks a list: the cap first, then each entry in order; the first failure's sentence is the error.
Status validate_ice_servers(const std::vector<IceServer>& servers);

// The list to put in force for the stored text of the setting "share_ice_servers": the stored
// list as it reads, or the defaults with a warning when it does not read or does not pass.
std::vector<IceServer> load_ice_servers(std::string_view stored);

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
