#include "share/ice.hpp"

#include <fmt/format.h>

#include "logging/log.hpp"
#include "records/records.hpp"
#include "text/utf8.hpp"

namespace quorv::share {

namespace {

constexpr std::string_view kLogTarget = "quorv_lib::share::ice";

std::string_view trim(std::string_view s) noexcept {
    return text::trim_white_space_end(text::trim_white_space_start(s));
}

bool starts_with_nocase(std::string_view s, std::string_view lower_prefix) noexcept {
    if (s.size() < lower_prefix.size()) return false;
    for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_prefix[i]) return false;
    }
    return true;
}

bool non_empty(const std::optional<std::string>& s) noexcept {
    return s && !s->empty();
}

Error ice_error(IceServerErrc code, std::string sentence) {
    return make_error(ErrorKind{Errc::invalid_argument, kIceDomain, static_cast<int>(code)},
                      std::move(sentence));
}

void trim_optional(std::optional<std::string>& field) {
    if (!field) return;
    std::string trimmed(trim(*field));
    if (trimmed.empty())
        field.reset();
    else
        *field = std::move(trimmed);
}

}  // namespace

std::vector<IceServer> default_ice_servers() {
    return {
        IceServer{{"stun:stun.l.google.com:19302"}, std::nullopt, std::nullopt},
        IceServer{{"stun:stun.cloudflare.com:3478"}, std::nullopt, std::nullopt},
    };
}

bool is_stun_url(std::string_view url) noexcept {
    return starts_with_nocase(url, "stun:") || starts_with_nocase(url, "stuns:");
}

bool is_turn_url(std::string_view url) noexcept {
    return starts_with_nocase(url, "turn:") || starts_with_nocase(url, "turns:");
}

std::vector<IceServer> normalize_ice_servers(std::vector<IceServer> servers) {
    for (IceServer& server : servers) {
        std::vector<std::string> urls;
        urls.reserve(server.urls.size());
        for (const std::string& url : server.urls) {
            std::string_view trimmed = trim(url);
            if (!trimmed.empty()) urls.emplace_back(trimmed);
        }
        server.urls = std::move(urls);
        trim_optional(server.username);
        trim_optional(server.credential);
    }
    return servers;
}

Status validate_ice_server(const IceServer& server) {
    if (server.urls.empty()) return ice_error(IceServerErrc::no_urls, "An ICE server needs at least one URL");
    const bool has_credentials = non_empty(server.username) && non_empty(server.credential);
    for (const std::string& raw : server.urls) {
        const std::string_view url = trim(raw);
        const bool turn = is_turn_url(url);
        const bool stun = is_stun_url(url);
        if (!turn && !stun) {
            return ice_error(IceServerErrc::bad_scheme,
                             fmt::format("`{}` must start with stun:, stuns:, turn: or turns:", url));
        }
        std::string_view host = url.substr(url.find(':') + 1);
        host = host.substr(0, host.find('?'));
        if (trim(host).empty())
            return ice_error(IceServerErrc::no_host, fmt::format("`{}` has no host", url));
        if (turn && !has_credentials) {
            return ice_error(
                IceServerErrc::turn_needs_credentials,
                fmt::format("`{}` is a TURN server, which needs a username and credential", url));
        }
        if (stun && has_credentials) {
            return ice_error(
                IceServerErrc::stun_has_credentials,
                fmt::format(
                    "`{}` is a STUN server; STUN takes no credentials, so these would be sent for nothing",
                    url));
        }
    }
    return ok_status();
}

Status validate_ice_servers(const std::vector<IceServer>& servers) {
    if (servers.size() > kMaxIceServers) {
        return ice_error(IceServerErrc::too_many, fmt::format("{} servers is more than the cap of {}",
                                                              servers.size(), kMaxIceServers));
    }
    for (const IceServer& server : servers) {
        if (Status status = validate_ice_server(server); !status) return status;
    }
    return ok_status();
}

std::vector<IceServer> load_ice_servers(std::string_view stored) {
    Result<std::vector<IceServer>> parsed = records::from_json<std::vector<IceServer>>(stored);
    if (!parsed) {
        QLOG_WARN(kLogTarget, "Persisted ICE servers unreadable ({}); using defaults", parsed.message());
        return default_ice_servers();
    }
    if (!validate_ice_servers(*parsed)) {
        QLOG_WARN(kLogTarget, "Persisted ICE servers failed validation; using defaults");
        return default_ice_servers();
    }
    return std::move(parsed).value();
}

}  // namespace quorv::share
