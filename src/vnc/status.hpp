// The connection state of a remote desktop as its panel hears it: the event "vnc-status-" + id with
// a JSON object tagged by "state" ("connected", "closed" with "reason", "error" with "message").
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quorv::vnc {

struct DesktopConnected {};
struct DesktopClosed {
    std::string reason;
};
struct DesktopError {
    std::string message;
};

std::string status_json(const DesktopConnected&);
std::string status_json(const DesktopClosed& closed);
std::string status_json(const DesktopError& error);

// "vnc-status-" + id.
std::string status_event_name(std::string_view id);

// Sends one event with its JSON payload to the front end (failures are the sender's business).
using EventSender = std::function<void(std::string_view event, std::string payload_json)>;

}  // namespace quorv::vnc
