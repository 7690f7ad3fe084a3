#include "devops/switches.hpp"

#include <cstddef>

namespace quorv::devops {

namespace {

std::size_t index_of(Tool tool) noexcept {
    return static_cast<std::size_t>(tool);
}

}  // namespace

std::string_view tool_label(Tool tool) noexcept {
    const std::size_t i = index_of(tool);
    return i < kToolLabels.size() ? kToolLabels[i] : std::string_view("DevOps");
}

std::string turned_off_text(Tool tool) {
    return std::string(tool_label(tool)) + " is turned off. Turn it on in Settings \xE2\x86\x92 DevOps.";
}

bool DevopsSwitches::enabled(Tool tool) const noexcept {
    const std::size_t i = index_of(tool);
    return i < flags_.size() && flags_[i].load(std::memory_order_acquire);
}

void DevopsSwitches::set(Tool tool, bool on) noexcept {
    const std::size_t i = index_of(tool);
    if (i < flags_.size()) flags_[i].store(on, std::memory_order_release);
}

Status DevopsSwitches::require_enabled(Tool tool) const {
    if (enabled(tool)) return ok_status();
    return make_error(Errc::unavailable, turned_off_text(tool));
}

}  // namespace quorv::devops
