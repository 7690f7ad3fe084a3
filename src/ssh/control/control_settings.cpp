#include "ssh/control/control_settings.hpp"

#include <cstdint>
#include <limits>

namespace quorv::ssh::control {

namespace {

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// Seconds of an OpenSSH time value: groups of digits, each with an optional unit; none when the
// text is not such a value or does not fit.
std::optional<std::uint64_t> parse_time(std::string_view text) {
    if (text.empty()) return std::nullopt;
    constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t total = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::uint64_t number = 0;
        std::size_t digits = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
            if (number > (kMax - 9) / 10) return std::nullopt;
            number = number * 10 + static_cast<std::uint64_t>(text[i] - '0');
        }
        if (digits == 0) return std::nullopt;
        std::uint64_t unit = 1;
        if (i < text.size()) {
            switch (ascii_lower(text[i])) {
                case 's':
                    unit = 1;
                    break;
                case 'm':
                    unit = 60;
                    break;
                case 'h':
                    unit = 3600;
                    break;
                case 'd':
                    unit = 86400;
                    break;
                case 'w':
                    unit = 604800;
                    break;
                default:
                    return std::nullopt;
            }
            ++i;
        }
        if (number > kMax / unit) return std::nullopt;
        number *= unit;
        if (total > kMax - number) return std::nullopt;
        total += number;
    }
    return total;
}

}  // namespace

ControlMasterMode parse_control_master(std::string_view word) {
    if (equals_ignoring_case(word, "yes")) return ControlMasterMode::yes;
    if (equals_ignoring_case(word, "auto")) return ControlMasterMode::auto_;
    if (equals_ignoring_case(word, "ask")) return ControlMasterMode::ask;
    if (equals_ignoring_case(word, "autoask")) return ControlMasterMode::autoask;
    return ControlMasterMode::no;
}

ControlPersist parse_control_persist(std::string_view word) {
    if (equals_ignoring_case(word, "yes") || equals_ignoring_case(word, "true"))
        return ControlPersist::forever();
    auto seconds = parse_time(word);
    if (!seconds) return ControlPersist::not_held();
    if (*seconds == 0) return ControlPersist::forever();
    return ControlPersist::after(std::chrono::seconds(static_cast<std::int64_t>(*seconds)));
}

std::string control_master_key(std::string_view user, std::string_view host, std::uint16_t port) {
    std::string key;
    key.reserve(user.size() + host.size() + 8);
    key.append(user);
    key.push_back('@');
    for (char c : host) key.push_back(ascii_lower(c));
    key.push_back(':');
    key.append(std::to_string(port));
    return key;
}

}  // namespace quorv::ssh::control
