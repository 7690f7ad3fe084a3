// The connection state of a remote desktop as its panel hears it: the event "vnc-status-{id}"
// (vnc/events.hpp) with the connection state record, tagged by "state" ("connected", "closed" with
// "reason", "error" with "message").
#pragma once

#include <string>
#include <string_view>

#include "records/event.hpp"
#include "records/session_records.hpp"

namespace quorv::vnc {

struct DesktopConnected {};
struct DesktopClosed {
    std::string reason;
};
struct DesktopError {
    std::string message;
};

records::ConnectionState status_of(const DesktopConnected&);
records::ConnectionState status_of(const DesktopClosed& closed);
records::ConnectionState status_of(const DesktopError& error);

// The state's payload as it goes out.
template <class State>
std::string status_json(const State& state) {
    return records::to_json(status_of(state));
}

// "vnc-status-" + id, the name of the declaration.
std::string status_event_name(std::string_view id);

// Sends the desktop's declared events to the front end (failures are the sender's business).
using EventSender = records::EventSink;

}  // namespace quorv::vnc
