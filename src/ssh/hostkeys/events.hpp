// Front-end events of a connection in progress that the SSH core sends itself: the connect
// stages and the refusal of a host key (declared in ssh/events.hpp). The core is handed an event
// sink and never the front end's emitter; a failure to send is dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records/event.hpp"
#include "ssh/base/callbacks.hpp"

namespace quorv::ssh::hostkeys {

// The log target of the connection set-up's lines.
inline constexpr std::string_view kClientLogTarget = "quorv_lib::ssh::client";

// Sends one event to every window; empty: the connection has nobody to tell.
using EventSender = records::EventSink;

// Logs "Host key for {host}:{port} refused: {reason}" at warn level, then, when `events` is set,
// sends "ssh-hostkey-refused" with {"host", "port", "reason"}.
void emit_hostkey_refused(const EventSender& events, std::string_view host, std::uint16_t port,
                          std::string_view reason);

// A stage sink for a connection the front end follows: each stage is sent as
// "ssh-connect-stage" with {"id": connection_id, "stage": stage}. Empty `events` gives an empty
// sink (connections nobody follows report no stage).
StageSink connect_stage_sink(EventSender events, std::string connection_id);

}  // namespace quorv::ssh::hostkeys
