#include "ssh/net/resolve.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "runtime/blocking.hpp"
#include "ssh/net/address.hpp"

namespace quorv::ssh::net {

namespace ip = boost::asio::ip;

Result<std::vector<ip::tcp::endpoint>> resolve_name_blocking(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        const char* reason = rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc);
        return make_error(Errc::network, "could not resolve " + host + ": " + reason);
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
    std::vector<ip::tcp::endpoint> endpoints;
    for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
        ip::tcp::endpoint endpoint;
        std::memcpy(endpoint.data(), ai->ai_addr, ai->ai_addrlen);
        endpoint.resize(ai->ai_addrlen);
        endpoints.push_back(endpoint);
    }
    return endpoints;
}

boost::asio::awaitable<Result<std::vector<ip::tcp::endpoint>>> resolve_host(std::string host,
                                                                            std::uint16_t port) {
    if (auto literal = parse_ip_literal(host)) {
        co_return std::vector<ip::tcp::endpoint>{ip::tcp::endpoint(*literal, port)};
    }
    co_return co_await runtime::run_blocking([&host, port] { return resolve_name_blocking(host, port); });
}

}  // namespace quorv::ssh::net
