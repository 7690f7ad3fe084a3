// The toolchain commands: the state of an external tool, and installing OpenTofu or Ansible.
//
//   toolchain_check    { tool: string }  -> ToolInstallStatus
//   toolchain_install  { tool: string }  -> ToolInstallStatus after the install
//                      (events "toolchain-install-<tool>" while it runs, one with done true last)
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <string>

#include "core/result.hpp"
#include "dispatch/call.hpp"
#include "records/traits.hpp"
#include "toolchain/status.hpp"

namespace quorv::state {
class AppState;
}

namespace quorv::ipc::toolchain_cmd {

struct ToolArgs {
    std::string tool;
};
BOOST_DESCRIBE_STRUCT(ToolArgs, (), (tool))

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

Task<toolchain::ToolInstallStatus> toolchain_check(state::AppState& state, ToolArgs& args);
Task<toolchain::ToolInstallStatus> toolchain_install(dispatch::FrontendCall& call, state::AppState& state,
                                                     ToolArgs& args);

}  // namespace quorv::ipc::toolchain_cmd
