#include "ssh/proxy/shell_safe.hpp"

#include <fmt/format.h>

namespace quorv::ssh::proxy {

namespace {
// Blanks, quotes, expansions, globbing, redirection, control operators, grouping, comments, the
// home directory and history expansion.
constexpr std::string_view kSpecial = " !\"#$&'()*;<>?[\\]^`{|}~";
}  // namespace

std::optional<std::string> shell_unsafe_reason(std::string_view value) {
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return fmt::format("a control character (0x{:02X})", byte);
        if (kSpecial.find(c) != std::string_view::npos) {
            if (c == ' ') return std::string("a blank");
            return fmt::format("the character '{}'", c);
        }
    }
    if (!value.empty() && value.front() == '-') return std::string("a leading '-'");
    return std::nullopt;
}

}  // namespace quorv::ssh::proxy
