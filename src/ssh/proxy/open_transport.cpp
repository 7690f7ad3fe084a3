#include "ssh/proxy/open_transport.hpp"

#include <fmt/format.h>
#include <boost/algorithm/string/case_conv.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "logging/log.hpp"
#include "ssh/base/error.hpp"
#include "ssh/net/connect_socket.hpp"
#include "ssh/proxy/http_connect.hpp"
#include "ssh/proxy/socks.hpp"

namespace quorv::ssh::proxy {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kTarget = "quorv_lib::ssh::client";

Error failed(std::string text) {
    return SshError::connection_failed(std::move(text)).to_error();
}

void info(const ConnectionLogSink& log, const std::string& line) {
    QLOG_INFO(kTarget, "{}", line);
    if (log) log(LogLevel::info, line);
}

// A proxy given as "[::1]" or "::1" is the same address; the name or literal goes to our resolver.
std::string proxy_host(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

asio::awaitable<Result<OpenedTransport>> through_proxy(const TransportRequest& request) {
    const ProxySettings& proxy = *request.proxy;
    info(request.log,
         fmt::format("SSH connecting via {} proxy {}:{}", proxy.proxy_type, proxy.host, proxy.port));
    const std::string type = boost::algorithm::to_lower_copy(proxy.proxy_type);
    std::optional<ProxyCredentials> credentials;
    if (proxy.username && proxy.password) credentials = ProxyCredentials{*proxy.username, *proxy.password};

    OpenedTransport opened;
    opened.path = TransportPath::proxy;
    if (type == "socks5" || type == "socks4") {
        const std::string prefix = type == "socks5" ? "SOCKS5 proxy error: " : "SOCKS4 proxy error: ";
        if (type == "socks5" && credentials) {
            if (auto valid = check_socks5_credentials(*credentials); !valid)
                co_return failed(prefix + valid.message());
        }
        auto stream = co_await net::connect_plain(proxy_host(proxy.host), proxy.port);
        if (!stream) co_return failed(prefix + stream.message());
        // (No co_await inside a conditional expression: GCC destroys its temporaries twice.)
        Status done;
        if (type == "socks5") {
            done = co_await socks5_handshake(*stream, request.host, request.port,
                                             credentials ? &*credentials : nullptr);
        } else {
            done = co_await socks4_handshake(*stream, request.host, request.port);
        }
        if (!done) co_return failed(prefix + done.message());
        opened.transport = net::to_transport(std::move(*stream));
        co_return opened;
    }
    if (type == "http") {
        auto stream = co_await net::connect_plain(proxy_host(proxy.host), proxy.port);
        if (!stream) co_return failed("HTTP proxy connect error: " + stream.message());
        auto surplus = co_await http_connect_handshake(*stream, request.host, request.port,
                                                       credentials ? &*credentials : nullptr);
        if (!surplus) co_return failed(surplus.message());
        opened.transport = net::to_transport(std::move(*stream), std::move(*surplus));
        co_return opened;
    }
    co_return failed("Unsupported proxy type: " + proxy.proxy_type);
}

}  // namespace

std::string fdpass_refusal(const std::string& command_line) {
    return "ProxyUseFdpass is not supported on Linux: Quorv keeps the command running and talks to it "
           "over a socket pair, so remove ProxyUseFdpass to use this ProxyCommand (\"" +
           command_line + "\")";
}

asio::awaitable<Result<OpenedTransport>> open_transport(TransportRequest request) {
    if (request.proxy) co_return co_await through_proxy(request);

    if (request.proxy_command) {
        auto command_line =
            expand_proxy_command(*request.proxy_command, request.host, request.port, request.user);
        if (!command_line) co_return failed(command_line.message());
        info(request.log, "SSH connecting through ProxyCommand: " + *command_line);
        if (request.proxy_use_fdpass) co_return failed("ProxyCommand: " + fdpass_refusal(*command_line));
        auto child = spawn_proxy_command(*command_line);
        if (!child) co_return failed("ProxyCommand: " + child.message());
        OpenedTransport opened;
        opened.path = TransportPath::proxy_command;
        opened.child_pid = child->pid;
        opened.transport = std::move(child->transport);
        co_return opened;
    }

    auto socket =
        co_await net::connect_socket(request.host, request.port, request.socket, request.interactive);
    if (!socket) co_return failed(socket.message());
    OpenedTransport opened;
    opened.transport = net::to_transport(std::move(*socket));
    co_return opened;
}

}  // namespace quorv::ssh::proxy
