// The events the monitoring area sends to the page, each declared once with its payload type.
#pragma once

#include <tuple>

#include "monitoring/host_stats.hpp"
#include "records/event.hpp"

namespace quorv::monitoring::events {

// A poller stored a new sample for the connection.
inline constexpr records::Event<HostStats> kSample{"monitoring-{id}"};

inline constexpr auto kAll = std::tuple{kSample};

}  // namespace quorv::monitoring::events
