// The events of a VNC desktop: its connection state as its panel hears it.
#pragma once

#include "records/event.hpp"
#include "records/session_records.hpp"

namespace quorv::vnc::events {

inline constexpr records::Event<records::ConnectionState> kStatus{"vnc-status-{id}"};

}  // namespace quorv::vnc::events
