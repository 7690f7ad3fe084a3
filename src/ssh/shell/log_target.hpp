// The log target of the SSH terminal's session code.
#pragma once

#include <string_view>

namespace quorv::ssh::shell {

inline constexpr std::string_view kLogTarget = "quorv_lib::ssh::client";
inline constexpr std::string_view kSessionOptionsLogTarget = "quorv_lib::ssh::session_opts";

}  // namespace quorv::ssh::shell
