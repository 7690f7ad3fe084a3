// What the OpenTofu command tests share: the project areas' fixture with the OpenTofu switch on.
#pragma once

#include <string>

#include "project_commands.hpp"

namespace quorv::tofu_test {

inline constexpr const char* kSwitchOff =
    "OpenTofu is turned off. Turn it on in Settings \xE2\x86\x92 DevOps.";

using sessions::testing::quoted;

class TofuCommands : public sessions::testing::ProjectCommands {
  public:
    TofuCommands() : ProjectCommands("tofu") {}

    void switch_tofu(bool on) { switch_area(on); }
};

}  // namespace quorv::tofu_test
