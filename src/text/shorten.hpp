// Texts from outside made fit for showing, logging and quoting in messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorv::text {

// The text without control characters (U+0000..U+001F, U+007F..U+009F), cut to `limit` characters
// (code points) followed by "…" when it is longer. Nothing else is removed; a character is never split.
std::string clean_and_shorten(std::string_view text, std::size_t limit);

}  // namespace quorv::text
