// The forward-only session of SessionType none.
#include "ssh/shell/forward_only.hpp"

#include "ssh/events.hpp"
#include "ssh/log/connection_log.hpp"

namespace quorv::ssh::shell {

namespace asio = boost::asio;

// The inputs are taken by value, so the coroutine frame owns the connection handle and the
// forwards until the loop ends.
asio::awaitable<void> run_forward_only(ForwardOnlyInputs inputs) {
    if (inputs.connection_log) log::end_connection_log_session(*inputs.connection_log);
    const std::string data_event = records::event_name(events::kData.pattern, inputs.connection_id);
    bool notice_sent = false;
    for (;;) {
        auto command = co_await inputs.input.receive();
        // An empty receive means the queue has ended, and it is handled like Close. Commands other
        // than Close and Ready match neither test and are dropped.
        if (!command || std::holds_alternative<control::SshCommand::Close>(command->value)) break;
        if (std::holds_alternative<control::SshCommand::Ready>(command->value) && !notice_sent) {
            notice_sent = true;
            if (inputs.output) (void)inputs.output(data_event, kForwardOnlyNotice);
        }
    }
    // Both ways out of the loop reach this exit event.
    if (inputs.events) (void)inputs.events.send(events::kExit, inputs.connection_id, std::nullopt);
}

}  // namespace quorv::ssh::shell
