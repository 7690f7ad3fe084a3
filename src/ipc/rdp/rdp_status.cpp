#include "ipc/rdp/rdp_status.hpp"

#include "rdp/page_events.hpp"

namespace quorv::ipc {

std::function<void(const records::ConnectionState&)> rdp_status_forwarder(
    std::shared_ptr<dispatch::ShellContext> shell, std::string session_id) {
    return [shell = std::move(shell), id = std::move(session_id)](const records::ConnectionState& state) {
        (void)shell->emitter().send(rdp::events::kStatus, id, state);
    };
}

}  // namespace quorv::ipc
