/*
 * Turns a lifetime in hours into an absolute end in seconds; no lifetime means no end.
 */
#include "vault/share_expiry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace quorv::vault {

Result<std::optional<std::int64_t>> share_expiry(std::int64_t now, std::optional<std::uint64_t> hours) {
    if (!hours) return std::optional<std::int64_t>{};
    constexpr std::int64_t kSecondsPerHour = 3600;
    const std::int64_t room = std::numeric_limits<std::int64_t>::max() - std::max<std::int64_t>(now, 0);
    // Dividing the room left keeps the multiplication below from overflowing. With `now` 1000, 2
    // hours give 8200.
    if (*hours > static_cast<std::uint64_t>(room / kSecondsPerHour))
        return make_error(fmt::format("Expiry of {} hours is too far in the future", *hours));
    return std::optional<std::int64_t>(now + static_cast<std::int64_t>(*hours) * kSecondsPerHour);
}

}  // namespace quorv::vault
