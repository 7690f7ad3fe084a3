#include "vault/limits.hpp"

#include <fmt/format.h>

namespace quorv::vault {

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

Status check_length(std::string_view what, std::string_view value, std::size_t limit) {
    // A text of no more bytes than the limit has no more characters either.
    if (value.size() <= limit || char_count(value) <= limit) return ok_status();
    return make_error(fmt::format("{} is too long: at most {} characters", what, limit));
}

}  // namespace quorv::vault
