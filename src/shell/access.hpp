// Who may talk to the shell's HTTP server: the session token of this launch, the cookie that
// carries it, and the Host and Origin checks that every request must pass.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::shell {

// A random 32-byte token per launch, as 64 lower-case hex digits.
class SessionToken {
  public:
    // Draws a fresh token from the system's random source.
    static Result<SessionToken> generate();
    // A fixed token (tests).
    static SessionToken from_hex(std::string hex) { return SessionToken(std::move(hex)); }

    const std::string& hex() const { return hex_; }
    // Constant-time comparison with a presented value.
    bool matches(std::string_view presented) const;

  private:
    explicit SessionToken(std::string hex) : hex_(std::move(hex)) {}
    std::string hex_;
};

// What one request presents; empty views stand for absent headers.
struct RequestFacts {
    std::string_view target;  // "/path?query"
    std::string_view host;
    std::string_view origin;
    std::string_view cookie;
    bool websocket_upgrade = false;
};

enum class Verdict {
    Forbidden,    // 403, nothing runs
    SetCookie,    // the first request with ?token=: set the cookie, 303 to the page
    Serve,        // an asset request
    OpenChannel,  // the /ipc WebSocket upgrade
};

class AccessPolicy {
  public:
    AccessPolicy(SessionToken token, std::uint16_t port);

    std::uint16_t port() const { return port_; }
    const SessionToken& token() const { return token_; }
    // The cookie name: per port, since browsers share cookies between ports of one host.
    const std::string& cookie_name() const { return cookie_name_; }
    // "name=<token>; HttpOnly; SameSite=Strict; Path=/"
    std::string set_cookie_value() const;
    // "http://127.0.0.1:PORT/?token=..."
    std::string page_address() const;

    Verdict decide(const RequestFacts& request) const;

    bool host_allowed(std::string_view host) const;
    bool origin_allowed(std::string_view origin) const;
    bool cookie_valid(std::string_view cookie_header) const;

  private:
    SessionToken token_;
    std::uint16_t port_;
    std::string cookie_name_;
    std::string host_ip_;
    std::string host_name_;
};

// The most a request's body may take (a page sends no larger one).
inline constexpr std::size_t kPageBodyLimit = 64 * 1024;

// Why a request is not one the server reads: more than one Host header, or a target that is
// neither a path nor an absolute address of the server. On success `target` is the path form.
bool well_formed_request(const boost::beast::http::request<boost::beast::http::string_body>& req,
                         const AccessPolicy& policy, std::string& target);

// The value of query parameter `name` in a request target (percent-decoded), if present.
std::optional<std::string> query_parameter(std::string_view target, std::string_view name);
// The target without its `token` parameter ("/?token=x&editor=true" -> "/?editor=true").
std::string target_without_token(std::string_view target);
// The path part of a target (before '?' or '#').
std::string_view target_path(std::string_view target);

}  // namespace quorv::shell
