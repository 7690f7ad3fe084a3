// The log target of the session options builder.
#pragma once

#include <string_view>

namespace quorv::ssh::sshconf {

inline constexpr std::string_view session_log_target = "quorv_lib::ssh::sshconf::session";

}  // namespace quorv::ssh::sshconf
