// The expiry time of an item offer: now plus a number of hours, refused with a sentence when it
// does not fit the stored 64-bit seconds.
#pragma once

#include <cstdint>
#include <optional>

#include "core/result.hpp"

namespace quorv::vault {

// None without hours; otherwise `now` + hours × 3600 seconds, or "Expiry of {} hours is too far in
// the future" when that exceeds the largest time the store can hold.
Result<std::optional<std::int64_t>> share_expiry(std::int64_t now, std::optional<std::uint64_t> hours);

}  // namespace quorv::vault
