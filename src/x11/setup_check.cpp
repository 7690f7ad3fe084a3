#include "x11/setup_check.hpp"

#include <algorithm>

namespace quorv::x11 {

namespace {

constexpr std::size_t pad4(std::size_t n) {
    return (n + 3) & ~std::size_t{3};
}

bool same_in_constant_time(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() != b.size()) return false;
    std::uint8_t differences = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differences |= static_cast<std::uint8_t>(a[i] ^ b[i]);
    // Keep the compiler from stopping the loop at the first difference.
    volatile std::uint8_t seen = differences;
    return seen == 0;
}

}  // namespace

SetupOutcome check_x11_setup(std::vector<std::uint8_t>& gathered, const X11Record& forwarding) {
    if (gathered.size() < 12) return SetupIncomplete{};
    auto u16 = [&](std::size_t at) -> std::size_t {
        return gathered[0] == 'B' ? (std::size_t{gathered[at]} << 8) | gathered[at + 1]
                                  : (std::size_t{gathered[at + 1]} << 8) | gathered[at];
    };
    if (gathered[0] != 'B' && gathered[0] != 'l') return SetupRefused{"bad byte order byte"};
    const std::size_t name_length = u16(6);
    const std::size_t data_length = u16(8);
    const std::size_t data_at = 12 + pad4(name_length);
    const std::size_t total = data_at + pad4(data_length);
    if (gathered.size() < total) return SetupIncomplete{};

    const auto name = std::span(gathered).subspan(12, name_length);
    const std::string_view protocol = forwarding.auth_protocol;
    if (name_length != protocol.size() || !std::equal(name.begin(), name.end(), protocol.begin()))
        return SetupRefused{"different authentication protocol"};
    const auto data = std::span(gathered).subspan(data_at, data_length);
    if (!same_in_constant_time(data, forwarding.fake_cookie) || data_length != forwarding.real_cookie.size())
        return SetupRefused{"authentication data does not match"};
    std::copy(forwarding.real_cookie.begin(), forwarding.real_cookie.end(), data.begin());
    return SetupReady{total};
}

}  // namespace quorv::x11
