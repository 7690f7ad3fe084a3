// Classifying one command by danger: the built-in destructive table first, then (from the
// Sensitive level up) the sensitive table, and under Strict anything that is not a read-only
// command counts as mutating. The tables are compiled once, on first use, and shared by every
// thread; a match is an unanchored search, only whether it matches counts.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "guard/danger.hpp"

namespace quorv::guard {

// How much of the guard applies: Baseline the destructive table only, Sensitive both tables,
// Strict both tables and the read-only prefixes.
enum class GuardLevel { baseline, sensitive, strict };

struct Classification {
    DangerLevel level = DangerLevel::benign;
    // The matched entry's reason ("has side effects" for Strict's mutating); none when benign.
    std::optional<std::string> reason;

    bool operator==(const Classification&) const = default;
};

Classification classify_command(std::string_view command, GuardLevel level);

// The read-only commands of Strict: a command (trimmed of Unicode white space) that starts with one
// of these is not mutating.
std::span<const std::string_view> read_only_prefixes();

}  // namespace quorv::guard
