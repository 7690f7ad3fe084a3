#include "vnc/status.hpp"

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

}  // namespace quorv::vnc
