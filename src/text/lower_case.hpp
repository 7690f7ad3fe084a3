// Lower-casing by the full Unicode mapping (one character may become several; a capital sigma at
// the end of a word becomes the final small sigma), for case-blind searches.
#pragma once

#include <string>
#include <string_view>

namespace quorv::text {

// Invalid UTF-8 becomes U+FFFD.
std::string lower_case(std::string_view text);

}  // namespace quorv::text
