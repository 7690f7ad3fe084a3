/*
 * Checks two kinds of option values, integers and algorithm lists, and words the error for the
 * first problem it reports. Neither function keeps state or changes the caller's text.
 */
#include "ssh/sshconf/interim_parsers.hpp"

#include <fmt/format.h>

namespace quorv::ssh::sshconf {

Result<std::int64_t> parse_config_int(std::string_view text) {
    if (text.empty()) return make_error("integer value missing.");
    const bool negative = text.front() == '-';
    std::size_t i = 0;
    while (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i == text.size()) return make_error("integer value invalid.");
    std::uint64_t value = 0;
    // Remembered instead of returned at once, so that a bad character later in the text still
    // wins: twenty nines followed by "x" are invalid, not too large.
    bool too_large = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return make_error("integer value invalid.");
        if (value > (static_cast<std::uint64_t>(INT64_MAX) - static_cast<unsigned>(c - '0')) / 10)
            too_large = true;
        if (!too_large) value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (too_large) return make_error("integer value too large.");
    // "-0" passes as 0 and "-5" is too small, so the result is always between 0 and 2147483647.
    if (negative && value != 0) return make_error("integer value too small.");
    if (value > 2147483647) return make_error("integer value too large.");
    return static_cast<std::int64_t>(value);
}

Status check_algorithm_list(std::string_view text, std::span<const std::string_view> known) {
    // Names after "-" are accepted unchecked.
    if (!text.empty() && text.front() == '-') return ok_status();
    if (!text.empty() && (text.front() == '^' || text.front() == '+')) text.remove_prefix(1);
    std::size_t start = 0;
    while (true) {
        // An empty piece counts as a name, so "a," looks up "a" and then "", which fails unless
        // known contains it.
        const std::size_t comma = text.find(',', start);
        const std::string_view name =
            text.substr(start, comma == std::string_view::npos ? comma : comma - start);
        bool found = false;
        for (std::string_view k : known) found = found || k == name;
        if (!found) return make_error(fmt::format("unknown algorithm \"{}\"", name));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return ok_status();
}

}  // namespace quorv::ssh::sshconf
