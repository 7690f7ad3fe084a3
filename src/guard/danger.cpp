/*
 * Turns a danger level into its text or display name by using its value as an index into two
 * parallel tables, and finds a level from its text by searching the first.
 */
#include "guard/danger.hpp"

#include <array>
#include <cstddef>

namespace quorv::guard {

namespace {

// Both tables must keep the enum's order and length.
constexpr std::array<std::string_view, 5> kTexts{"benign", "mutating", "sensitive", "unknown", "destructive"};
constexpr std::array<std::string_view, 5> kDisplay{"Benign", "Mutating", "Sensitive", "Unknown",
                                                   "Destructive"};

}  // namespace

std::string_view danger_text(DangerLevel level) noexcept {
    // A value outside the enum makes at throw, which ends the program because the function is
    // noexcept.
    return kTexts.at(static_cast<std::size_t>(level));
}

std::string_view danger_display_name(DangerLevel level) noexcept {
    return kDisplay.at(static_cast<std::size_t>(level));
}

std::optional<DangerLevel> danger_from_text(std::string_view text) noexcept {
    for (std::size_t i = 0; i < kTexts.size(); ++i)
        if (kTexts.at(i) == text) return static_cast<DangerLevel>(i);
    return std::nullopt;
}

}  // namespace quorv::guard
