// The byte stream an SSH session runs over, by the first way that applies: the session's proxy
// (SOCKS5, SOCKS4/4a or HTTP CONNECT), else the ProxyCommand, else a direct TCP connection under
// the networking options. The SSH handshake over it is the client's; nothing here retries another
// way when one fails.
#pragma once

#include <sys/types.h>

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "ssh/base/callbacks.hpp"
#include "ssh/base/transport.hpp"
#include "ssh/net/socket_options.hpp"
#include "ssh/proxy/proxy_command.hpp"

namespace quorv::ssh::proxy {

// The session's proxy record (its password already resolved).
struct ProxySettings {
    std::string proxy_type;  // "socks5", "socks4" or "http", any case
    std::string host;
    std::uint16_t port = 0;
    std::optional<std::string> username;  // used only when both are present
    std::optional<std::string> password;
};

struct TransportRequest {
    std::string host;  // the SSH server, as the session gives it
    std::uint16_t port = 22;
    std::string user;
    std::optional<ProxySettings> proxy;
    std::optional<ProxyCommandSetting> proxy_command;
    bool proxy_use_fdpass = false;
    net::SocketOptions socket;  // the direct path only
    bool interactive = false;   // terminal connections (the direct path only)
    ConnectionLogSink log;      // may be empty; receives the info lines below
};

// Which way was taken: the client words a failed SSH handshake by it ("Proxy SSH handshake failed:
// {}", "ProxyCommand: {}", or the library's text alone).
enum class TransportPath { direct, proxy, proxy_command };

struct OpenedTransport {
    Transport transport;
    TransportPath path = TransportPath::direct;
    std::optional<pid_t> child_pid;  // the ProxyCommand's shell
};

// Failures are SshError::connection_failed(...).to_error() with these texts: "Unsupported proxy
// type: {}", "SOCKS5 proxy error: {}", "SOCKS4 proxy error: {}", "HTTP proxy connect error: {}",
// "HTTP proxy write error: {}", "HTTP proxy read error: {}", "HTTP proxy rejected: {}", the
// ProxyCommand expansion's text, "ProxyCommand: {}" (ProxyUseFdpass, a failed start), or the socket
// connect's text. Logs "SSH connecting via {} proxy {}:{}" or "SSH connecting through ProxyCommand:
// {}" at info level. Await it on a runtime worker.
boost::asio::awaitable<Result<OpenedTransport>> open_transport(TransportRequest request);

// The refusal of ProxyUseFdpass for an expanded command (without the "ProxyCommand: " prefix).
std::string fdpass_refusal(const std::string& command_line);

}  // namespace quorv::ssh::proxy
