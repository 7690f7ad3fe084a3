// Time texts in UTC to the whole second, "2026-03-01T09:05:07Z": fixed width, so byte order is time
// order. The stored records of projects carry them.
#pragma once

#include <cstdint>
#include <string>

namespace quorv::text {

// The text of `seconds` since 1970-01-01T00:00:00Z (earlier times count as 0).
std::string utc_seconds_text(std::int64_t seconds);

// The current time's text.
std::string utc_now_text();

}  // namespace quorv::text
