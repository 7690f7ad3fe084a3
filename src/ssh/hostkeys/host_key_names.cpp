/*
 * Works out the names a host key is filed under and answers the address questions behind them.
 * host_key_names joins the parts: it lowers the host's case, adds the port form and, when the
 * policy allows, asks the resolver for an address. The system resolver does its blocking lookup on
 * a separate thread, so that the caller waits only for a limited time.
 */
#include "ssh/hostkeys/host_key_names.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <fmt/format.h>

#include <future>
#include <memory>
#include <thread>

namespace quorv::ssh::hostkeys {

namespace {

// Only the first result is used; if it is neither IPv4 nor IPv6, the answer is none and later
// results are not tried. Port 0 is looked up as 22.
std::optional<std::string> resolve_first_address(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port == 0 ? 22 : port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr)
        return std::nullopt;
    // Frees the whole result list on every return below.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
    char text[INET6_ADDRSTRLEN] = {};
    if (found->ai_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) return std::nullopt;
    } else if (found->ai_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(found->ai_addr);
        if (::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text) == nullptr) return std::nullopt;
    } else {
        return std::nullopt;
    }
    return std::string(text);
}

}  // namespace

AddressResolver system_address_resolver(std::chrono::milliseconds limit) {
    return [limit](std::string_view host, std::uint16_t port) -> std::optional<std::string> {
        // The lookup runs on a thread of its own so that a resolver that does not answer costs at
        // most `limit`; the promise outlives an abandoned wait.
        auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
        auto answer = promise->get_future();
        // The thread can outlive this call, so it owns all it uses: a copy of the host, because
        // the view may dangle by then, and a share of the promise. Dropping the future of a
        // promise does not block, as one from std::async could.
        std::thread([promise, name = std::string(host), port] {
            promise->set_value(resolve_first_address(name, port));
        }).detach();
        if (answer.wait_for(limit) != std::future_status::ready) return std::nullopt;
        return answer.get();
    };
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string with_port(std::string_view name, std::uint16_t port) {
    if (port == 22 || port == 0) return std::string(name);
    return fmt::format("[{}]:{}", name, port);
}

bool is_address_literal(std::string_view host) {
    // inet_pton needs a terminating null, which a string_view does not promise, hence the copy.
    const std::string text(host);
    in_addr v4{};
    in6_addr v6{};
    return ::inet_pton(AF_INET, text.c_str(), &v4) == 1 || ::inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

bool is_loopback_host(std::string_view host) {
    if (ascii_lower(host) == "localhost") return true;
    const std::string text(host);
    in_addr v4{};
    // The address is in network order; after ntohl the first octet is in the top eight bits, so
    // the shift by 24 leaves it alone.
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

HostKeyNames host_key_names(const sshconf::HostKeyPolicy& policy, std::string_view host, std::uint16_t port,
                            const AddressResolver& resolver) {
    HostKeyNames names;
    if (policy.host_key_alias) {
        // ssh records and looks up an alias without the port: the alias already names one server.
        names.host_name = *policy.host_key_alias;
        // Set only where it differs from the bare alias: "web" on port 2222 gives "[web]:2222", on
        // port 22 nothing.
        if (port != 22 && port != 0) names.earlier_alias_name = with_port(*policy.host_key_alias, port);
    } else {
        names.host_name = with_port(ascii_lower(host), port);
    }
    // An empty resolver is tested last and skips the lookup, since calling an empty std::function
    // throws.
    if (policy.check_host_ip && !policy.host_key_alias && !policy.proxy_in_use && !is_address_literal(host) &&
        resolver) {
        // The address takes the same port form as the host. A failed or late lookup leaves the
        // name out and is no error.
        if (auto address = resolver(host, port)) names.address_name = with_port(*address, port);
    }
    return names;
}

std::vector<std::string> HostKeyNames::host_lookup_names() const {
    std::vector<std::string> names{host_name};
    if (earlier_alias_name) names.push_back(*earlier_alias_name);
    return names;
}

}  // namespace quorv::ssh::hostkeys
