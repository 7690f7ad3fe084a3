/*
 * Reports connection progress and host-key refusals to the front end through an event sink that
 * may be empty. Send results are discarded, so a failed delivery does not affect the connection.
 */
#include "ssh/hostkeys/events.hpp"

#include <utility>

#include "logging/log.hpp"
#include "ssh/events.hpp"

namespace quorv::ssh::hostkeys {

void emit_hostkey_refused(const EventSender& events, std::string_view host, std::uint16_t port,
                          std::string_view reason) {
    // Logged before the sink is tested, so a refusal leaves a trace even when nobody is listening.
    QLOG_WARN(kClientLogTarget, "Host key for {}:{} refused: {}", host, port, reason);
    if (events) (void)events.send(events::kHostKeyRefused, {std::string(host), port, std::string(reason)});
}

StageSink connect_stage_sink(EventSender events, std::string connection_id) {
    if (!events) return {};
    // The closure owns the sink and the id, so it can outlive this call.
    return [events = std::move(events), id = std::move(connection_id)](std::string_view stage) {
        (void)events.send(events::kConnectStage, {id, std::string(stage)});
    };
}

}  // namespace quorv::ssh::hostkeys
