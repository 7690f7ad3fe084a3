// Connection sharing as the terminal's connect sees it: the options' ControlPath settings in the
// form the master registry takes, and the registry the flows use.
#pragma once

#include <optional>

#include "ssh/control/control_settings.hpp"
#include "ssh/sshconf/session_options.hpp"

namespace quorv::ssh::control {
class ControlMasterRegistry;
}

namespace quorv::ssh::flow {

// The ControlPath, ControlMaster and ControlPersist of `options`; none when they name no ControlPath.
std::optional<control::ControlSettings> control_settings_of(const sshconf::SessionOptions& options);

// `masters`, or the process's registry when null.
control::ControlMasterRegistry& master_registry(control::ControlMasterRegistry* masters);

}  // namespace quorv::ssh::flow
