#include "vnc/status.hpp"

#include "vnc/events.hpp"

namespace quorv::vnc {

records::ConnectionState status_of(const DesktopConnected&) {
    return records::connection_state::Connected{};
}

records::ConnectionState status_of(const DesktopClosed& closed) {
    return records::connection_state::Closed{closed.reason};
}

records::ConnectionState status_of(const DesktopError& error) {
    return records::connection_state::Failed{error.message};
}

std::string status_event_name(std::string_view id) {
    return records::event_name(events::kStatus.pattern, id);
}

}  // namespace quorv::vnc
