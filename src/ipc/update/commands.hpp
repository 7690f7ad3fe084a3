// The update area: asks the release feed whether a newer version exists.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "core/result.hpp"
#include "dispatch/command.hpp"

namespace quorv::ipc::update_cmd {

boost::asio::awaitable<Result<dispatch::Reply>> app_update_check(dispatch::FrontendCall& call);

}  // namespace quorv::ipc::update_cmd
