// Kubernetes times (RFC 3339, any offset, any fraction) and the one way they are written for the
// page: UTC, an upper-case "T" and "Z", seconds always, a fraction only when the time has one and
// with no trailing zeros (2024-05-01T08:30:00.25Z).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quorv::k8s {

std::optional<std::chrono::system_clock::time_point> parse_kube_time(std::string_view text);

// The page's form of `text`; none when it is not an RFC 3339 time.
std::optional<std::string> time_text(std::string_view text);

}  // namespace quorv::k8s
