// The start of a remote-desktop session: re-attaches a page to a running session with the same id,
// or validates the configuration, starts the session thread "rdp-<id>" and the event pump, and
// registers the session. Called with the registry locked; connecting happens later, on the thread.
#pragma once

#include <memory>

#include "core/result.hpp"
#include "dispatch/call.hpp"
#include "rdp/registry.hpp"
#include "records/session_records.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::rdp_cmd {

Status start_rdp_session(rdp::RdpRegistry& registry, std::shared_ptr<dispatch::ShellContext> shell,
                         std::shared_ptr<state::AppState> state, records::RdpConnectParams params,
                         std::shared_ptr<dispatch::StreamChannel> on_frame);

}  // namespace quorv::ipc::rdp_cmd
