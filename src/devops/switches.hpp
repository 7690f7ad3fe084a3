// The DevOps area switches: one on/off flag per area that declares a switch (devops/tool.hpp),
// all off when the process starts, set only by the switch command and read by the areas'
// commands without waiting. While an area is off its commands refuse with
// "<label> is turned off. Turn it on in Settings → DevOps.".
#pragma once

#include <array>
#include <atomic>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "devops/tool.hpp"

namespace quorv::devops {

// The label the area declares with its switch ("Ansible", "OpenTofu", "Databases", …).
std::string_view tool_label(Tool tool) noexcept;

// "<label> is turned off. Turn it on in Settings → DevOps."
std::string turned_off_text(Tool tool);

// The application state's slot of the switches (`state.slot<DevopsSwitches>()`).
class DevopsSwitches {
  public:
    bool enabled(Tool tool) const noexcept;
    void set(Tool tool, bool on) noexcept;
    // Passes while the area is on, else fails with turned_off_text.
    Status require_enabled(Tool tool) const;

  private:
    std::array<std::atomic<bool>, kToolCount> flags_{};
};

}  // namespace quorv::devops
