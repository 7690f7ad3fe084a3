// Where the OpenTofu tool runs for a command: the project folder (from the store, both locks
// released when it answers) and this machine's toolchain or the connection of an SSH target (the
// registry of live connections held for the lookup only).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

#include "core/result.hpp"
#include "dispatch/call.hpp"
#include "records/event.hpp"
#include "ssh/base/live.hpp"
#include "state/app_state.hpp"
#include "tofu/cli/one_shot.hpp"
#include "tofu/project/project_record.hpp"
#include "tofu/run/run_records.hpp"

namespace quorv::ipc::tofu_cmd {

// What a run or one-shot of `project` adds to the tool's environment: the state passphrase as
// TF_VAR_quorv_state_passphrase when the project's encryption is active, else nothing.
tofu::EnvPairs project_environment(const tofu::TofuProject& project);

// The connection under `id`, or null.
boost::asio::awaitable<std::shared_ptr<ssh::SharedConnection>> live_connection(state::AppState& state,
                                                                               const std::string& id);

// This machine's toolchain, or the target's connection ("Connection not found: {}").
boost::asio::awaitable<Result<tofu::CliPlace>> place_for(state::AppState& state,
                                                         const tofu::TofuExecutionTarget& target);

}  // namespace quorv::ipc::tofu_cmd
