// The events of an RDP desktop that go to the page (rdp/events.hpp holds the driver's own): its
// connection state as its panel hears it, whether the server takes touch contacts, and why its
// sound is not played here.
#pragma once

#include <tuple>

#include "records/event.hpp"
#include "records/session_records.hpp"

namespace quorv::rdp::events {

inline constexpr records::Event<records::ConnectionState> kStatus{"rdp-status-{id}"};
inline constexpr records::Event<records::RdpTouchChannel> kTouch{"rdp-touch-{id}"};
inline constexpr records::Event<records::RdpSoundNotice> kSound{"rdp-sound-{id}"};

// Every event above, for the area's declaration (src/ipc/<area>/area.cmake).
inline constexpr auto kAll = std::tuple{kStatus, kTouch, kSound};

}  // namespace quorv::rdp::events
