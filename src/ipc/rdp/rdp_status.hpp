// The forwarder that relays a remote-desktop session's state to the front end.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "dispatch/call.hpp"
#include "records/session_records.hpp"

namespace quorv::ipc {

// The callback an RDP session reports its state through: each state goes to every window as
// "rdp-status-<session id>" (rdp/events.hpp); a failed emit is dropped.
std::function<void(const records::ConnectionState&)> rdp_status_forwarder(
    std::shared_ptr<dispatch::ShellContext> shell, std::string session_id);

}  // namespace quorv::ipc
