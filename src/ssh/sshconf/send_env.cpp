#include "ssh/sshconf/send_env.hpp"

#include <algorithm>

#include "ssh/sshconf/value_parsers.hpp"

namespace quorv::ssh::sshconf {

std::vector<EnvVar> collect_send_env(std::span<const std::string> patterns, const Environment& env) {
    if (patterns.empty()) return {};
    std::vector<EnvVar> kept;
    for (EnvVar& var : env.list()) {
        const bool selected = std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
            return glob_match(var.first, pattern);
        });
        if (selected) kept.push_back(std::move(var));
    }
    std::stable_sort(kept.begin(), kept.end());
    return kept;
}

std::optional<std::uint32_t> parse_tunnel_device_id(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (text.size() == 3) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(text[0]) == 'a' && lower(text[1]) == 'n' && lower(text[2]) == 'y') return tunnel_any_unit;
    }
    const std::optional<std::uint32_t> number = parse_decimal_u32(text);
    if (!number || *number >= 0x7FFFFFFE) return std::nullopt;
    return number;
}

}  // namespace quorv::ssh::sshconf
