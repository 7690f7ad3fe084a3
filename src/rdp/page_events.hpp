// The events of an RDP desktop that go to the page (rdp/events.hpp holds the driver's own): its
// connection state as its panel hears it.
#pragma once

#include "records/event.hpp"
#include "records/session_records.hpp"

namespace quorv::rdp::events {

inline constexpr records::Event<records::ConnectionState> kStatus{"rdp-status-{id}"};

}  // namespace quorv::rdp::events
