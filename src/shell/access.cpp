#include "shell/access.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>

#include "net/http_serving.hpp"
#include "shell/url_text.hpp"

namespace quorv::shell {

namespace {

std::string_view query_of(std::string_view target) {
    auto hash = target.find('#');
    if (hash != std::string_view::npos) target = target.substr(0, hash);
    auto q = target.find('?');
    return q == std::string_view::npos ? std::string_view{} : target.substr(q + 1);
}

}  // namespace

Result<SessionToken> SessionToken::generate() {
    std::array<unsigned char, 32> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        return make_error("The session token could not be drawn from the system's random source.");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(64);
    for (unsigned char b : bytes) {
        hex.push_back(kHex[b >> 4]);
        hex.push_back(kHex[b & 15]);
    }
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return SessionToken(std::move(hex));
}

bool SessionToken::matches(std::string_view presented) const {
    if (presented.size() != hex_.size() || hex_.empty()) return false;
    return CRYPTO_memcmp(presented.data(), hex_.data(), hex_.size()) == 0;
}

AccessPolicy::AccessPolicy(SessionToken token, std::uint16_t port)
    : token_(std::move(token)),
      port_(port),
      cookie_name_("quorv_session_" + std::to_string(port)),
      host_ip_("127.0.0.1:" + std::to_string(port)),
      host_name_("localhost:" + std::to_string(port)) {}

std::string AccessPolicy::set_cookie_value() const {
    return cookie_name_ + "=" + token_.hex() + "; HttpOnly; SameSite=Strict; Path=/";
}

std::string AccessPolicy::page_address() const {
    return "http://" + host_ip_ + "/?token=" + token_.hex();
}

bool AccessPolicy::host_allowed(std::string_view host) const {
    return host == host_ip_ || host == host_name_;
}

bool AccessPolicy::origin_allowed(std::string_view origin) const {
    constexpr std::string_view kScheme = "http://";
    if (!origin.starts_with(kScheme)) return false;
    return host_allowed(origin.substr(kScheme.size()));
}

bool AccessPolicy::cookie_valid(std::string_view header) const {
    // "a=1; quorv_session_PORT=<token>; b=2": every pair with our name must carry the token,
    // and at least one must be there.
    bool found = false;
    while (!header.empty()) {
        auto semi = header.find(';');
        auto pair = trim_blanks(header.substr(0, semi));
        header = semi == std::string_view::npos ? std::string_view{} : header.substr(semi + 1);
        auto eq = pair.find('=');
        if (eq == std::string_view::npos) continue;
        if (trim_blanks(pair.substr(0, eq)) != cookie_name_) continue;
        auto value = trim_blanks(pair.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (!token_.matches(value)) return false;
        found = true;
    }
    return found;
}

Verdict AccessPolicy::decide(const RequestFacts& request) const {
    if (!host_allowed(request.host)) return Verdict::Forbidden;
    if (target_path(request.target) == "/ipc") {
        if (!request.websocket_upgrade) return Verdict::Forbidden;
        if (!origin_allowed(request.origin)) return Verdict::Forbidden;
        return cookie_valid(request.cookie) ? Verdict::OpenChannel : Verdict::Forbidden;
    }
    if (request.websocket_upgrade) return Verdict::Forbidden;
    if (auto presented = query_parameter(request.target, "token")) {
        return token_.matches(*presented) ? Verdict::SetCookie : Verdict::Forbidden;
    }
    return cookie_valid(request.cookie) ? Verdict::Serve : Verdict::Forbidden;
}

std::optional<std::string> query_parameter(std::string_view target, std::string_view name) {
    auto query = query_of(target);
    while (!query.empty()) {
        auto amp = query.find('&');
        auto pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        auto eq = pair.find('=');
        auto key = percent_decode(pair.substr(0, eq), PlusSign::space);
        if (key != name) continue;
        return eq == std::string_view::npos ? std::string()
                                            : percent_decode(pair.substr(eq + 1), PlusSign::space);
    }
    return std::nullopt;
}

std::string target_without_token(std::string_view target) {
    std::string path(target_path(target));
    std::string kept;
    auto query = query_of(target);
    while (!query.empty()) {
        auto amp = query.find('&');
        auto pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        auto eq = pair.find('=');
        if (percent_decode(pair.substr(0, eq), PlusSign::space) == "token" || pair.empty()) continue;
        if (!kept.empty()) kept.push_back('&');
        kept.append(pair);
    }
    // The redirect stays on this server: a path that a browser would read as another host
    // ("//host", "/\\host") or that holds a backslash or control character becomes "/".
    const bool plain_path = path.starts_with('/') && !path.starts_with("//") &&
                            std::none_of(path.begin(), path.end(), [](char c) {
                                return c == '\\' || static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
                            });
    if (!plain_path) path = "/";
    return kept.empty() ? path : path + "?" + kept;
}

std::string_view target_path(std::string_view target) {
    return net::target_path(target);
}

bool well_formed_request(const boost::beast::http::request<boost::beast::http::string_body>& req,
                         const AccessPolicy& policy, std::string& target) {
    if (!net::one_host_header(req)) return false;
    std::string_view given = req.target();
    if (given.starts_with('/')) {
        target = std::string(given);
        return true;
    }
    constexpr std::string_view kScheme = "http://";
    if (!given.starts_with(kScheme)) return false;
    given.remove_prefix(kScheme.size());
    const auto slash = given.find_first_of("/?#");
    const std::string_view authority = given.substr(0, slash);
    if (!policy.host_allowed(authority) || authority != req[boost::beast::http::field::host]) return false;
    target = slash == std::string_view::npos ? std::string("/") : std::string(given.substr(slash));
    if (!target.starts_with('/')) target.insert(0, "/");
    return true;
}

}  // namespace quorv::shell
