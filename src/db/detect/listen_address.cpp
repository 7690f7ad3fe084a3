/*
 * Reads an address from its right end: the port is checked first, and only then is the host
 * stripped and mapped to the form a client connects to.
 */
#include "db/detect/listen_address.hpp"

#include <array>

namespace quorv::db {

std::optional<std::uint16_t> parse_port_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Tested after each digit, so value stays at or below 655359 and cannot overflow however
        // long the text is.
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::optional<ListenAddress> parse_listen_address(std::string_view text) {
    // The last colon is the one before the port, so "[::]:3306" splits into "[::]" and "3306".
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto port = parse_port_number(text.substr(colon + 1));
    if (!port) return std::nullopt;

    std::string_view host = text.substr(0, colon);
    while (host.starts_with('[')) host.remove_prefix(1);
    while (host.ends_with(']')) host.remove_suffix(1);
    if (auto zone = host.find('%'); zone != std::string_view::npos) host = host.substr(0, zone);

    static constexpr std::array<std::string_view, 6> kLocal{"*",       "::",        "::1",
                                                            "0.0.0.0", "127.0.0.1", "localhost"};
    for (auto local : kLocal) {
        if (host == local) return ListenAddress{"127.0.0.1", *port};
    }
    return ListenAddress{std::string(host), *port};
}

}  // namespace quorv::db
