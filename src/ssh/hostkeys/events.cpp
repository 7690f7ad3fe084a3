#include "ssh/hostkeys/events.hpp"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <utility>

#include "logging/log.hpp"

namespace quorv::ssh::hostkeys {

namespace json = boost::json;

void send_event(const EventSender& events, std::string_view event, std::string payload_json) {
    if (!events) return;
    (void)events({}, event, std::move(payload_json));
}

void emit_hostkey_refused(const EventSender& events, std::string_view host, std::uint16_t port,
                          std::string_view reason) {
    QLOG_WARN(kClientLogTarget, "Host key for {}:{} refused: {}", host, port, reason);
    if (!events) return;
    json::object payload;
    payload["host"] = host;
    payload["port"] = port;
    payload["reason"] = reason;
    send_event(events, "ssh-hostkey-refused", json::serialize(payload));
}

StageSink connect_stage_sink(EventSender events, std::string connection_id) {
    if (!events) return {};
    return [events = std::move(events), id = std::move(connection_id)](std::string_view stage) {
        json::object payload;
        payload["id"] = id;
        payload["stage"] = stage;
        send_event(events, "ssh-connect-stage", json::serialize(payload));
    };
}

}  // namespace quorv::ssh::hostkeys
