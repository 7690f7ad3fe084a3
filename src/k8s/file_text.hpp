// The text of a file shown from inside a pod's container: how many of its last lines, and those
// lines (their line endings for the terminal view are text/line_endings.hpp's). Pure, so the unit
// tests link it without the client.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorv::k8s {

inline constexpr std::uint32_t kMaxFileLines = 100000;
inline constexpr std::uint32_t kDefaultFileLines = 500;

// The line count: `lines` lowered to 100000, 500 when absent.
std::uint32_t file_line_count(std::optional<std::uint32_t> lines);

// The last `count` lines of `text` (already UTF-8), each ending in LF; "" for none.
std::string last_lines(std::string_view text, std::uint32_t count);

}  // namespace quorv::k8s
