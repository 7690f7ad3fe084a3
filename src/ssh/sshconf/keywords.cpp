/*
 * Maps keywords to their spelling and back through one array whose index is the enum value, since
 * both come from the same macro list.
 */
#include "ssh/sshconf/keywords.hpp"
#include "text/ascii.hpp"

#include <array>

namespace quorv::ssh::sshconf {
namespace {

// The size comes from the last enumerator, so a keyword added after it must also become the one
// `keyword_count` names, or the initializers no longer fit.
constexpr std::array<std::string_view, keyword_count> names = {
#define QUORV_SSH_KEYWORD_NAME(name) #name,
    QUORV_SSH_KEYWORDS(QUORV_SSH_KEYWORD_NAME)
#undef QUORV_SSH_KEYWORD_NAME
};

bool equal_ignoring_case(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (text::ascii_lower(a[i]) != text::ascii_lower(b[i])) return false;
    }
    return true;
}

}  // namespace

std::string_view keyword_name(Keyword keyword) {
    return names[static_cast<std::size_t>(keyword)];
}

std::optional<Keyword> find_keyword(std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (equal_ignoring_case(names[i], name)) return static_cast<Keyword>(i);
    }
    return std::nullopt;
}

}  // namespace quorv::ssh::sshconf
