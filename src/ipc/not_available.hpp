// The answer of a command whose area is not built yet: "`<name>` is not available in this build yet."
#pragma once

#include "dispatch/command.hpp"

namespace quorv::ipc {

dispatch::CommandResult not_available_inline(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> not_available_task(dispatch::FrontendCall& call);

}  // namespace quorv::ipc
