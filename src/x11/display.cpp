#include "x11/display.hpp"

#include <fmt/format.h>

namespace quorv::x11 {

namespace {

// An optional '+' and one or more decimal digits within 32 bits.
std::optional<std::uint32_t> read_u32(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > 0xFFFF'FFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

bool display_is_safe(std::string_view display) {
    for (char c : display)
        if (!is_ascii_alnum(c) && c != ':' && c != '/' && c != '.' && c != '-' && c != '_') return false;
    return true;
}

std::optional<std::uint32_t> display_number(std::string_view display) {
    const auto colon = display.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view rest = display.substr(colon + 1);
    rest = rest.substr(0, rest.find('.'));
    return read_u32(rest);
}

std::uint32_t display_screen(std::string_view display) {
    const auto colon = display.rfind(':');
    if (colon == std::string_view::npos) return 0;
    const std::string_view rest = display.substr(colon + 1);
    const auto dot = rest.find('.');
    if (dot == std::string_view::npos) return 0;
    return read_u32(rest.substr(dot + 1)).value_or(0);
}

std::string xauth_display(std::string_view display) {
    constexpr std::string_view localhost = "localhost:";
    if (display.starts_with(localhost)) return "unix:" + std::string(display.substr(localhost.size()));
    return std::string(display);
}

Result<DisplayEndpoint> display_endpoint(std::string_view display) {
    const auto number = display_number(display);
    if (!number)
        return make_error(Errc::invalid_argument,
                          fmt::format("cannot parse display number in \"{}\"", display));
    const std::string_view host = display.substr(0, display.rfind(':'));
    if (host.empty() || host == "unix")
        return DisplayEndpoint{DisplayEndpoint::Kind::unix_socket, *number, {}, 0};
    if (*number >= 65536 - 6000) return make_error(Errc::invalid_argument, "display number too large");
    return DisplayEndpoint{DisplayEndpoint::Kind::tcp, *number, std::string(host),
                           static_cast<std::uint16_t>(6000 + *number)};
}

}  // namespace quorv::x11
