#include "ssh/net/interfaces.hpp"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

namespace quorv::ssh::net {

namespace ip = boost::asio::ip;

std::vector<InterfaceAddress> list_interface_addresses() {
    ifaddrs* head = nullptr;
    if (::getifaddrs(&head) != 0) return {};
    std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(head, &::freeifaddrs);
    std::vector<InterfaceAddress> out;
    for (const ifaddrs* it = head; it != nullptr; it = it->ifa_next) {
        if (it->ifa_addr == nullptr || it->ifa_name == nullptr) continue;
        if (it->ifa_addr->sa_family == AF_INET) {
            const auto* sin = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
            ip::address_v4::bytes_type bytes;
            std::memcpy(bytes.data(), &sin->sin_addr, bytes.size());
            out.push_back({it->ifa_name, ip::address_v4(bytes)});
        } else if (it->ifa_addr->sa_family == AF_INET6) {
            const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(it->ifa_addr);
            ip::address_v6::bytes_type bytes;
            std::memcpy(bytes.data(), &sin6->sin6_addr, bytes.size());
            out.push_back({it->ifa_name, ip::address_v6(bytes)});
        }
    }
    return out;
}

namespace {
bool passed_over(const ip::address& address) {
    if (address.is_v4()) return address.to_v4().to_bytes()[0] == 127;
    const ip::address_v6 v6 = address.to_v6();
    return v6.is_loopback() || v6.is_link_local();
}
}  // namespace

std::optional<ip::address> pick_interface_address(std::span<const InterfaceAddress> list,
                                                  std::string_view name, bool v6) {
    std::optional<ip::address> first;
    for (const InterfaceAddress& entry : list) {
        if (entry.name != name || entry.address.is_v6() != v6) continue;
        if (!passed_over(entry.address)) return entry.address;
        if (!first) first = entry.address;
    }
    return first;
}

}  // namespace quorv::ssh::net
