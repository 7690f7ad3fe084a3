#include "ipc/rdp/rdp_status.hpp"

#include "records/records.hpp"

namespace quorv::ipc {

std::function<void(const records::ConnectionState&)> rdp_status_forwarder(
    std::shared_ptr<dispatch::ShellContext> shell, std::string session_id) {
    return [shell = std::move(shell),
            event = "rdp-status-" + session_id](const records::ConnectionState& state) {
        (void)shell->emitter().emit_json(event, records::to_json(state));
    };
}

}  // namespace quorv::ipc
