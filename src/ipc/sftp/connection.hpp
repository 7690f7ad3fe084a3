// The live connection a file command names by `connectionId`: looked up under the registry's lock,
// which is let go before any remote work starts.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

#include "core/result.hpp"
#include "ssh/base/live.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::sftp_cmd {

inline constexpr std::string_view kLogTarget = "quorv_lib::ipc::sftp_commands";

// The connection's shared handle, or "Connection not found: {id}".
boost::asio::awaitable<Result<std::shared_ptr<ssh::SharedConnection>>> find_connection(state::AppState& state,
                                                                                       std::string id);

}  // namespace quorv::ipc::sftp_cmd
