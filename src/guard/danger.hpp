// The danger scale shared by the command guard and the recipe scan: benign, mutating, sensitive,
// unknown, destructive, in that order. Unknown is what the guard cannot place: a program it does
// not know, code handed to a shell or an interpreter, a script file; it asks wherever destructive
// does, and only destructive ranks above it. Its text is the lower-case word; its display name is
// capitalised.
#pragma once

#include <boost/describe/enum.hpp>

#include <optional>
#include <string_view>

namespace quorv::guard {

enum class DangerLevel { benign, mutating, sensitive, unknown, destructive };
BOOST_DESCRIBE_ENUM(DangerLevel, benign, mutating, sensitive, unknown, destructive)

// "benign", "mutating", "sensitive", "unknown", "destructive".
std::string_view danger_text(DangerLevel level) noexcept;
// "Benign", "Mutating", "Sensitive", "Unknown", "Destructive".
std::string_view danger_display_name(DangerLevel level) noexcept;
// The level whose text is exactly `text`; none otherwise.
std::optional<DangerLevel> danger_from_text(std::string_view text) noexcept;

}  // namespace quorv::guard
