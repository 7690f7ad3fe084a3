// The events of a VNC desktop: its connection state as its panel hears it.
#pragma once

#include <tuple>

#include "records/event.hpp"
#include "records/session_records.hpp"

namespace quorv::vnc::events {

inline constexpr records::Event<records::ConnectionState> kStatus{"vnc-status-{id}"};

// Every event above, for the area's declaration (src/ipc/<area>/area.cmake).
inline constexpr auto kAll = std::tuple{kStatus};

}  // namespace quorv::vnc::events
