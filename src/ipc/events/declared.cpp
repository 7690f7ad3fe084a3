/*
 * Unpacks the kDeclared tuple into a compile-time array of patterns, which one function hands out
 * and the other searches for a fit.
 */
#include "ipc/events/declared.hpp"

#include <array>

namespace quorv::ipc::events {

namespace {

// The array takes its size and order from the tuple, so a newly declared event needs no change
// here.
constexpr auto kPatterns = std::apply(
    [](const auto&... event) { return std::array<std::string_view, sizeof...(event)>{event.pattern...}; },
    kDeclared);

}  // namespace

std::span<const std::string_view> declared_patterns() {
    // The span views an array with static storage, so callers may keep it.
    return kPatterns;
}

bool is_declared_event(std::string_view name) {
    for (std::string_view pattern : kPatterns)
        if (records::name_fits(pattern, name)) return true;
    return false;
}

}  // namespace quorv::ipc::events
