#include "share/ice.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace quorv::share {

std::vector<IceServer> default_ice_servers() {
    return {
        IceServer{{"stun:stun.l.google.com:19302"}, std::nullopt, std::nullopt},
        IceServer{{"stun:stun.cloudflare.com:3478"}, std::nullopt, std::nullopt},
    };
}

namespace {

std::string_view trim(std::string_view s) {
    auto is_space = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!s.empty() && is_space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && is_space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    }
    return true;
}

bool non_empty(const std::optional<std::string>& s) {
    return s && !s->empty();
}

}  // namespace

Status validate_ice_servers(const std::vector<IceServer>& servers) {
    if (servers.size() > kMaxIceServers) {
        return make_error(
            fmt::format("{} servers is more than the cap of {}", servers.size(), kMaxIceServers));
    }
    for (const auto& server : servers) {
        if (server.urls.empty()) return make_error("An ICE server needs at least one URL");
        const bool has_credentials = non_empty(server.username) && non_empty(server.credential);
        for (const auto& raw : server.urls) {
            const std::string_view url = trim(raw);
            const bool turn = starts_with_nocase(url, "turn:") || starts_with_nocase(url, "turns:");
            const bool stun = starts_with_nocase(url, "stun:") || starts_with_nocase(url, "stuns:");
            if (!turn && !stun) {
                return make_error(fmt::format("`{}` must start with stun:, stuns:, turn: or turns:", url));
            }
            std::string_view host = url.substr(url.find(':') + 1);
            host = host.substr(0, host.find('?'));
            if (trim(host).empty()) return make_error(fmt::format("`{}` has no host", url));
            if (turn && !has_credentials) {
                return make_error(
                    fmt::format("`{}` is a TURN server, which needs a username and credential", url));
            }
            if (stun && has_credentials) {
                return make_error(fmt::format(
                    "`{}` is a STUN server; STUN takes no credentials, so these would be sent for nothing",
                    url));
            }
        }
    }
    return {};
}

}  // namespace quorv::share
