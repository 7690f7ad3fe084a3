// The time texts of Ansible projects: UTC to the whole second, "2026-03-01T09:05:07Z". Fixed
// width, so byte order is time order.
#pragma once

#include <cstdint>
#include <string>

namespace quorv::ansible {

// The text of `seconds` since 1970-01-01T00:00:00Z (earlier times count as 0).
std::string timestamp_text(std::int64_t seconds);
// The current time's text.
std::string now_timestamp();

}  // namespace quorv::ansible
