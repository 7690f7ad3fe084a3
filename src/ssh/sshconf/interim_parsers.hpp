// Value parsers the keyword evaluation needs until the full set of value parsers lands.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/result.hpp"

namespace quorv::ssh::sshconf {

// A configuration integer: "integer value missing.", "... invalid.", "... too small.", "... too large.".
Result<std::int64_t> parse_config_int(std::string_view text);
// A "+", "-" or "^" list of names from `known`; "unknown algorithm \"E\"" for the first unknown one.
Status check_algorithm_list(std::string_view text, std::span<const std::string_view> known);

}  // namespace quorv::ssh::sshconf
