// The overall time limit of one connection attempt, from the host's ConnectTimeout and
// ConnectionAttempts and a base that the caller chooses (15 s for a host reached directly,
// 30 s through jump hosts). The connect wait loop counts only the time in which no host-key and
// no login question is open, so this is time the program spends, not the user.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace quorv::ssh::prompt {

inline constexpr std::chrono::seconds kDirectConnectBase{15};
inline constexpr std::chrono::seconds kJumpConnectBase{30};

// With B the base, T the ConnectTimeout (may be unset) and n the ConnectionAttempts:
// n of 2 or more gives B + n × (T + 1 s), T taken as B when unset; n of 0 or 1 gives B when T is
// unset or not longer than B, else B + T + 1 s. Exact to the nanosecond; a result beyond the
// duration's range is the largest duration. Negative durations count as zero.
std::chrono::nanoseconds connect_time_limit(std::optional<std::chrono::nanoseconds> connect_timeout,
                                            std::uint32_t connection_attempts, std::chrono::nanoseconds base);

}  // namespace quorv::ssh::prompt
