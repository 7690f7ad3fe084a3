/*
 * Parses network texts into fixed 16-byte addresses and tests whether an address lies in one.
 * Parsing rejects bits set after the prefix, so each network has a single stored form.
 */
#include "ssh/sshconf/ip_network.hpp"

#include <arpa/inet.h>

#include <string>

namespace quorv::ssh::sshconf {

namespace {

// Compares from the highest bit of the first byte onward. With 0 bits nothing is compared and the
// result is true.
bool prefix_bits_equal(const std::array<std::uint8_t, 16>& a, const std::array<std::uint8_t, 16>& b,
                       unsigned bits) {
    for (unsigned i = 0; i < bits; ++i) {
        const unsigned byte = i / 8;
        const auto mask = static_cast<std::uint8_t>(0x80U >> (i % 8));
        if ((a[byte] & mask) != (b[byte] & mask)) return false;
    }
    return true;
}

}  // namespace

std::optional<IpNetwork> parse_ip_network(std::string_view text) {
    const std::size_t slash = text.find('/');
    const std::string address(text.substr(0, slash));
    IpNetwork network;
    unsigned full = 0;
    // inet_pton needs a terminated string, hence the copy in address.
    if (inet_pton(AF_INET, address.c_str(), network.bytes.data()) == 1) {
        network.family = LocalAddress::Family::ipv4;
        full = 32;
    } else if (inet_pton(AF_INET6, address.c_str(), network.bytes.data()) == 1) {
        network.family = LocalAddress::Family::ipv6;
        full = 128;
    } else {
        return std::nullopt;
    }
    unsigned prefix = full;
    if (slash != std::string_view::npos) {
        const std::string_view digits = text.substr(slash + 1);
        if (digits.empty()) return std::nullopt;
        prefix = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            prefix = prefix * 10 + static_cast<unsigned>(c - '0');
            // Stopping here keeps a long run of digits from wrapping around to a small prefix.
            if (prefix > 255) return std::nullopt;
        }
        if (prefix > full) return std::nullopt;
    }
    for (unsigned i = prefix; i < full; ++i) {
        if ((network.bytes[i / 8] & (0x80U >> (i % 8))) != 0) return std::nullopt;
    }
    network.prefix = static_cast<std::uint8_t>(prefix);
    return network;
}

// The family must match first, since IPv4 fills only 4 of the bytes.
bool network_contains(const IpNetwork& network, const LocalAddress& address) {
    return address.family == network.family &&
           prefix_bits_equal(network.bytes, address.bytes, network.prefix);
}

}  // namespace quorv::ssh::sshconf
