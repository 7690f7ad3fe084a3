#include "ssh/prompt/time_limit.hpp"

#include <algorithm>
#include <limits>

namespace quorv::ssh::prompt {

namespace {

using Wide = __int128;

Wide wide(std::chrono::nanoseconds d) {
    return std::max<Wide>(0, d.count());
}

std::chrono::nanoseconds saturated(Wide ns) {
    constexpr Wide largest = std::numeric_limits<std::chrono::nanoseconds::rep>::max();
    return std::chrono::nanoseconds(static_cast<std::chrono::nanoseconds::rep>(std::min(ns, largest)));
}

}  // namespace

std::chrono::nanoseconds connect_time_limit(std::optional<std::chrono::nanoseconds> connect_timeout,
                                            std::uint32_t connection_attempts,
                                            std::chrono::nanoseconds base) {
    constexpr Wide second = 1'000'000'000;
    const Wide b = wide(base);
    if (connection_attempts >= 2) {
        const Wide t = connect_timeout ? wide(*connect_timeout) : b;
        // At most about 2^63 + 2^32 × 2^63: well inside 128 bits.
        return saturated(b + Wide(connection_attempts) * (t + second));
    }
    if (!connect_timeout || wide(*connect_timeout) <= b) return saturated(b);
    return saturated(b + wide(*connect_timeout) + second);
}

}  // namespace quorv::ssh::prompt
